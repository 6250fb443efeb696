// The utility class: its five dispatchers and the name query, and the DSP
// utility (the class's one implementation).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "class_fake.hpp"
#include "sys/kor_sys_mem.h"
#include "tests/support/kor_log_capture.hpp"

using namespace board_test;

namespace {

// This word and the buffer below serve mainly as addresses: the recorder has to report exactly
// these pointers. They are global so that the capture-free lambdas in the table can name them.
u32 size_word;
char context[32];

// Turns a pointer into the integer form in which the recorders keep their arguments, so expected
// and recorded calls can be compared directly.
unsigned long long A(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// One row per dispatcher: its exported name, the slot it must reach, a way to call it through a
// looked-up address, and the arguments that must arrive after the device.
struct URoute {
    const char *name;
    int slot;
    std::function<int(void *sym, kor_utility_device *u)> call;
    std::vector<unsigned long long> args;
};

// dlsym gives an untyped address; this gives it the function type again. The macro takes that type
// from the declaration with decltype, so a changed signature fails to compile instead of being
// called wrongly.
template <class F> F *as(void *sym) { return reinterpret_cast<F *>(sym); }

// Here call_args is a whole parenthesised list that uses the lambda's u, and the trailing
// arguments are the ones expected at the slot. UROUTE(close, 1, (u)) thus looks up
// "kor_utility_close", calls it with the device alone and expects no further arguments.
#define UROUTE(n, s, call_args, ...)                                                                  \
    URoute                                                                                            \
    {                                                                                                 \
        "kor_utility_" #n, s,                                                                         \
            [](void *sym, kor_utility_device *u) { return as<decltype(kor_utility_##n)>(sym) call_args; }, \
        {                                                                                             \
            __VA_ARGS__                                                                               \
        }                                                                                             \
    }

const std::vector<URoute> &uroutes()
{
    static const std::vector<URoute> table = {
        UROUTE(close, 1, (u)),
        UROUTE(context_size_get, 2, (u, &size_word), A(&size_word)),
        UROUTE(context_save, 3, (u, context, &size_word), A(context), A(&size_word)),
        UROUTE(context_resume, 4, (u, context), A(context)),
        UROUTE(context_ver_chk, 5, (u, context), A(context)),
    };
    return table;
}

// Loads the shared library for each test, so the dispatchers are reached through its exported
// names and a function missing from the exports is noticed.
class UtilityRouting : public testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every function at load time, so an undefined one fails here with a
        // message rather than in the middle of a test.
        so_ = dlopen(KOR_DSP_SO_PATH, RTLD_NOW);
        ASSERT_NE(so_, nullptr) << dlerror();
        calls().clear();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there is no library to close.
        if (so_)
            dlclose(so_);
    }
    void *sym(const URoute &r) { return dlsym(so_, r.name); }

    void *so_ = nullptr;
    kor_test::LogCapture log_{KOR_LV_INFO};
};

// Takes each dispatcher through a null device, a device without ops, an empty slot and a filled
// slot. The log texts are compared as complete lists, so an additional line is a failure too.
TEST_F(UtilityRouting, EveryDispatcherFollowsThePattern)
{
    static const kor_utility_ops empty{};
    kor_utility_device none{};
    kor_utility_device bare{&empty};
    kor_utility_device all{&utility_recorders()};
    for (const auto &r : uroutes()) {
        void *s = sym(r);
        ASSERT_NE(s, nullptr) << r.name;

        log_.clear();
        EXPECT_EQ(r.call(s, nullptr), 3) << r.name;
        EXPECT_EQ(log_.texts(), (std::vector<std::string>{std::string(r.name) + " start.",
                                                          "NULL pointer error (ERR_CODE:3)",
                                                          std::string(r.name) + " end.(RET_value:3)"}));
        EXPECT_EQ(r.call(s, &none), 3) << r.name;

        log_.clear();
        EXPECT_EQ(r.call(s, &bare), 6) << r.name;
        EXPECT_EQ(log_.texts(), (std::vector<std::string>{std::string(r.name) + " start.",
                                                          "Not supported API (ERR_CODE:6)",
                                                          std::string(r.name) + " end.(RET_value:6)"}));

        // With a single slot filled, a dispatcher that goes through the wrong one finds it empty
        // and answers 6. The right one answers 1000 plus its number, so slot 3 gives 1003.
        kor_utility_ops one_ops = only_slot(utility_recorders(), r.slot);
        kor_utility_device one{&one_ops};
        EXPECT_EQ(r.call(s, &one), 1000 + r.slot) << r.name;

        // The call just above was recorded as well; without this the size check would see two
        // entries.
        calls().clear();
        EXPECT_EQ(r.call(s, &all), 1000 + r.slot) << r.name;
        ASSERT_EQ(calls().size(), 1u) << r.name;
        EXPECT_EQ(calls()[0], (Call{r.slot, &all, r.args})) << r.name;
    }
}

// The name query returns text, so it has no code to report an error with. It gives an empty
// string, not null, and logs nothing, not even the start and end lines of the other five.
TEST_F(UtilityRouting, NameAnswersEmptyTextSilentlyWhenThereIsNothingToAsk)
{
    static const kor_utility_ops empty{};
    kor_utility_device none{};
    kor_utility_device bare{&empty};
    kor_utility_device all{&utility_recorders()};
    log_.clear();
    EXPECT_STREQ(kor_utility_name(nullptr), "");
    EXPECT_STREQ(kor_utility_name(&none), "");
    EXPECT_STREQ(kor_utility_name(&bare), "");
    EXPECT_STREQ(kor_utility_name(&all), "recorder");
    EXPECT_TRUE(log_.lines().empty());
}

// A DSP device whose close slot counts its calls: the utility must never
// close it.
int dsp_closes;
int counting_close(kor_dsp_device *) { return ++dsp_closes, 0; }

// Follows one DSP utility from creation to close, with the name read both through the class and
// directly.
TEST(DspUtility, KeepsItsNameAndLeavesItsDspOpenOnClose)
{
    kor_test::LogCapture log(KOR_LV_DEBUG);
    static kor_dsp_ops dsp_ops{};
    dsp_ops.close = counting_close;
    kor_dsp_device dsp{};
    dsp.ops = &dsp_ops;
    dsp_closes = 0;

    kor_utility_device *u = kor_dsp_utility_driver_init("util-0", &dsp);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(kor_utility_name(u), "util-0");
    EXPECT_STREQ(kor_dsp_utility_name(u), "util-0");
    EXPECT_TRUE(log.has({"name=non", "level=DEBUG", "func=kor_dsp_utility_driver_init",
                         "kor_dsp_utility_driver_init start."}));
    EXPECT_TRUE(log.has({"name=util-0", "level=DEBUG", "driver = 0x"}));
    EXPECT_FALSE(log.has({"kor_dsp_utility_driver_init end.(RET_value:0)"}));

    // Only name and close are filled.
    u32 size = 0;
    // These four slots are empty, so the dispatcher answers 6 and nothing is stored in size or
    // context.
    EXPECT_EQ(kor_utility_context_size_get(u, &size), 6);
    EXPECT_EQ(kor_utility_context_save(u, context, &size), 6);
    EXPECT_EQ(kor_utility_context_resume(u, context), 6);
    EXPECT_EQ(kor_utility_context_ver_chk(u, context), 6);

    log.clear();
    EXPECT_EQ(kor_utility_close(u), 0);
    EXPECT_EQ(dsp_closes, 0);
    EXPECT_TRUE(log.has({"name=util-0", "driver = 0x"}));
    // The freeing is logged under "non", while the line before it still carries the utility's
    // name.
    EXPECT_TRUE(log.has({"name=non", "Memory free (address="}));
}

TEST(DspUtility, LongNameIsCutTo31Characters)
{
    const std::string forty(40, 'n');
    // A null DSP is accepted, and close copes with it too, in line with the utility leaving its
    // DSP alone.
    kor_utility_device *u = kor_dsp_utility_driver_init(forty.c_str(), nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(kor_utility_name(u)), forty.substr(0, 31));
    EXPECT_EQ(kor_utility_close(u), 0);
}

TEST(DspUtility, NullNameMakesNoObject)
{
    kor_test::LogCapture log(KOR_LV_DEBUG);
    EXPECT_EQ(kor_dsp_utility_driver_init(nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.has({"name=non", "level=ERR", "name pointer error (ERR_CODE:3)"}));
    EXPECT_TRUE(log.has({"kor_dsp_utility_driver_init end.(RET_value:0)"}));
    // The name is checked before memory is requested, so there is nothing to give back on this
    // path.
    EXPECT_FALSE(log.has({"Memory allocate"}));
}

// Its two exported functions refuse what is not a DSP utility instead of
// reading it as one: a missing object or another kind of utility.
TEST(DspUtility, DirectCallsRefuseWhatIsNotADspUtility)
{
    kor_test::LogCapture log(KOR_LV_ERR);
    static const kor_utility_ops other_ops{};
    // A real object with its ops set, so checking for a null device or null ops would let it
    // through; the functions have to recognise their own kind.
    kor_utility_device *other = kor_alloc_utility_driver(64);
    ASSERT_NE(other, nullptr);
    other->ops = &other_ops;
    std::memset(kor_utility_driver_priv(other), 'x', 64); // no terminator anywhere
    // The cast gives both list entries the same type, without which the loop's list would not
    // compile.
    for (kor_utility_device *u : {static_cast<kor_utility_device *>(nullptr), other}) {
        log.clear();
        EXPECT_STREQ(kor_dsp_utility_name(u), "");
        EXPECT_EQ(kor_dsp_utility_close(u), 3);
        EXPECT_TRUE(log.has({"name=non", "NULL pointer error (ERR_CODE:3)"}));
    }
    // The refused close must not have freed the object, or this would free it a second time.
    kor_sys_free(other, "test");
}

} // namespace
