// The board class: routing sweep over its 25 dispatchers, argument
// narrowing, the dispatcher log lines and the object model.
//
// The (dispatcher, slot) list is written out by hand, independently of the
// slot list the library is generated from; each row is looked up by name in
// libkor-dsp.so and called through that symbol.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "class_fake.hpp"
#include "sys/kor_sys_mem.h"
#include "tests/support/kor_log_capture.hpp"

using namespace board_test;

namespace {

// Targets for the out-pointer arguments. They live at namespace scope because the route table
// stores their addresses once and compares them on later calls; the recorders note the address and
// never write through it.
u32 word;
u8 byte;
kor_cond_wait_detail detail;
kor_dsp_device *dsp_out;
kor_line_device *line_out;
kor_client_device *client_out;
kor_utility_device *utility_out;
char info[16];

// One row per dispatcher. The call goes through whatever symbol it is handed, so a test exercises
// the address found by name in the library and not the one bound at link time.
struct Route {
    const char *name;
    int slot;
    // Address this executable got from the linker, to be compared with the dlsym result.
    void *linked;
    std::function<int(void *sym, kor_board_device *b)> call;
    std::vector<unsigned long long> args; // what the slot receives
};

// F is a function type obtained with decltype, so a call through the cast pointer still gets the
// header prototype's argument conversions.
template <class F> F *as(void *sym) { return reinterpret_cast<F *>(sym); }

// call_args brings its own parentheses and lands right after the cast symbol, forming the call.
// The variadic part is the expected argument list, empty when the board is the sole parameter.
// ROUTE(dac_up, 24, (b, 1), 1) gives the name "kor_board_dac_up", the call dac_up(b, 1) and args
// {1}.
#define ROUTE(n, s, call_args, ...)                                                               \
    Route                                                                                         \
    {                                                                                             \
        "kor_board_" #n, s, reinterpret_cast<void *>(&kor_board_##n),                             \
            [](void *sym, kor_board_device *b) { return as<decltype(kor_board_##n)>(sym) call_args; }, \
        {                                                                                         \
            __VA_ARGS__                                                                           \
        }                                                                                         \
    }

// Same integer form the recorders use for pointers, so addresses and numbers fit in one argument
// vector.
unsigned long long A(const void *p) { return reinterpret_cast<uintptr_t>(p); }

const std::vector<Route> &routes()
{
    // Values for u8 parameters fit in 8 bits here, so what is passed equals what is expected;
    // narrowing has its own test. The u64 values use the upper 32 bits, so a parameter cut to 32
    // bits would show.
    static const std::vector<Route> table = {
        ROUTE(setup, 1, (b)),
        ROUTE(setup_1, 2, (b)),
        ROUTE(setup_2, 3, (b)),
        ROUTE(down, 4, (b)),
        ROUTE(fw_download, 5, (b, 7, 0x123456789ABCDEF0ull, 0xFFFFFFFFu), 7, 0x123456789ABCDEF0ull, 0xFFFFFFFFu),
        ROUTE(line_bringup, 6, (b)),
        ROUTE(line_status_set, 7, (b, 6), 6),
        ROUTE(client_bringup, 8, (b)),
        ROUTE(reg_read, 9, (b, 0x30091004u, &word), 0x30091004u, A(&word)),
        ROUTE(reg_write, 10, (b, 0x300900D0u, 0x47), 0x300900D0u, 0x47),
        ROUTE(reg_cond_wait, 12, (b, 10, 1000, 0x30090318u, 0xFFFFFFFFu, 0), 10, 1000, 0x30090318u, 0xFFFFFFFFu, 0),
        ROUTE(reg_cond_wait_detail, 13, (b, &detail), A(&detail)),
        ROUTE(reg_wait, 14, (b, 500), 500),
        ROUTE(dsp_device_get, 15, (b, &dsp_out), A(&dsp_out)),
        ROUTE(line_device_get, 16, (b, 0, &line_out), 0, A(&line_out)),
        ROUTE(client_device_get, 17, (b, 1, &client_out), 1, A(&client_out)),
        ROUTE(utility_device_get, 18, (b, &utility_out), A(&utility_out)),
        ROUTE(pcie_term_info_get, 19, (b, info), A(info)),
        ROUTE(losi_control_set, 20, (b, 1), 1),
        ROUTE(losi_control_get, 21, (b, &byte), A(&byte)),
        ROUTE(close, 22, (b)),
        ROUTE(pll_setting, 23, (b, 0xFEDCBA9876543210ull), 0xFEDCBA9876543210ull),
        ROUTE(dac_up, 24, (b, 1), 1),
        ROUTE(ln_clk_setting, 25, (b)),
        ROUTE(chip_type_sel, 26, (b, 0x10002u), 0x10002u),
    };
    return table;
}

class BoardRouting : public testing::Test {
protected:
    void SetUp() override
    {
        so_ = dlopen(KOR_DSP_SO_PATH, RTLD_NOW);
        ASSERT_NE(so_, nullptr) << dlerror();
        // The recorder list is one static shared by the whole process, so calls left by an earlier
        // test must be dropped.
        calls().clear();
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when the handle is still null.
        if (so_)
            dlclose(so_);
    }
    void *sym(const Route &r) { return dlsym(so_, r.name); }

    void *so_ = nullptr;
    // Constructed with the fixture, so capturing starts before SetUp. INFO is needed because the
    // start and end lines are logged at that level.
    kor_test::LogCapture log_{KOR_LV_INFO};
};

TEST_F(BoardRouting, ListCoversEveryDispatcherOnceAndEachIsExported)
{
    std::set<std::string> names;
    std::set<int> slots;
    for (const auto &r : routes()) {
        // insert reports false for a value already present, so a copied row fails under its own
        // name instead of merely upsetting the final count.
        EXPECT_TRUE(names.insert(r.name).second) << r.name << " listed twice";
        EXPECT_TRUE(slots.insert(r.slot).second) << "slot " << r.slot << " listed twice";
        void *s = sym(r);
        EXPECT_NE(s, nullptr) << r.name;
        EXPECT_EQ(s, r.linked) << r.name << ": the library's symbol is the one callers link";
    }
    EXPECT_EQ(routes().size(), size_t{KOR_BOARD_DISPATCHERS});
    EXPECT_EQ(slots.count(0), 0u) << "the name has no dispatcher";
    EXPECT_EQ(slots.count(11), 0u) << "slot 11 is reserved";
}

TEST_F(BoardRouting, NullBoardAnswers3BetweenStartAndEnd)
{
    for (const auto &r : routes()) {
        // Cleared per row, because the whole captured text is compared below: a missing, extra or
        // reordered line fails the row.
        log_.clear();
        EXPECT_EQ(r.call(sym(r), nullptr), 3) << r.name;
        const std::vector<std::string> want = {std::string(r.name) + " start.", "NULL pointer error (ERR_CODE:3)",
                                               std::string(r.name) + " end.(RET_value:3)"};
        EXPECT_EQ(log_.texts(), want) << r.name;
        EXPECT_TRUE(log_.has({"name=non", "level=ERR", "NULL pointer error"})) << r.name;
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(BoardRouting, NullTableAnswers3)
{
    // Value initialisation leaves ops null, so a dispatcher has to check the table pointer as well
    // as the board pointer before it reads a slot.
    kor_board_device board{};
    for (const auto &r : routes())
        EXPECT_EQ(r.call(sym(r), &board), 3) << r.name;
}

TEST_F(BoardRouting, EmptySlotAnswers6WithNotSupported)
{
    // The table exists but its slots are null. That must give 6, distinct from the 3 for a null
    // board or table.
    static const kor_board_ops empty{};
    kor_board_device board{&empty};
    for (const auto &r : routes()) {
        log_.clear();
        EXPECT_EQ(r.call(sym(r), &board), 6) << r.name;
        const std::vector<std::string> want = {std::string(r.name) + " start.", "Not supported API (ERR_CODE:6)",
                                               std::string(r.name) + " end.(RET_value:6)"};
        EXPECT_EQ(log_.texts(), want) << r.name;
        // Exactly two of the three lines match, the start and the end; the error line must not be
        // logged as INFO under this name.
        EXPECT_EQ(log_.count({"name=non", "level=INFO", std::string("func=") + r.name}), 2u) << r.name;
    }
}

// Two passes per row. With a single slot filled, a dispatcher reading another slot meets a null
// entry and cannot return the expected number. With the full table, the recorded slot number shows
// where the call went. reg_wait on slot 14 must return 1014 both times and record the argument
// 500.
TEST_F(BoardRouting, EachDispatcherReachesItsOwnSlotWithItsArguments)
{
    for (const auto &r : routes()) {
        // Only the row's slot filled: its answer comes back.
        kor_board_ops one = only_slot(board_recorders(), r.slot);
        kor_board_device alone{&one};
        calls().clear();
        log_.clear();
        EXPECT_EQ(r.call(sym(r), &alone), 1000 + r.slot) << r.name;
        // The end line has to report the slot's own return value, not just a success or error code
        // of the dispatcher.
        EXPECT_EQ(log_.texts().back(), std::string(r.name) + " end.(RET_value:" + std::to_string(1000 + r.slot) + ")");
        // Every slot filled: the row's slot is the one called, once.
        kor_board_device all{&board_recorders()};
        calls().clear();
        EXPECT_EQ(r.call(sym(r), &all), 1000 + r.slot) << r.name;
        // Fatal on purpose: the next line indexes the first entry, which does not exist if nothing
        // was recorded.
        ASSERT_EQ(calls().size(), 1u) << r.name;
        EXPECT_EQ(calls()[0], (Call{r.slot, &all, r.args})) << r.name;
    }
}

// The u8 arguments reach their slot narrowed to 8 bits; u32 and u64 values
// pass unchanged.
struct NarrowCase {
    const char *what;
    std::function<int(kor_board_device *)> call;
    int slot;
    // Values expected after narrowing, not the ones passed in.
    std::vector<unsigned long long> args;
};

TEST_F(BoardRouting, U8ArgumentsAreNarrowedBeforeTheSlot)
{
    // Narrowing keeps the low 8 bits: 0xABC becomes 0xBC and 256 becomes 0. The values with the
    // top bit set also catch a signed step on the way, since 0x80000000 would then be recorded
    // sign-extended as 0xFFFFFFFF80000000.
    const std::vector<NarrowCase> cases = {
        {"line index 256 reaches the slot as 0", [](auto b) { return kor_board_line_device_get(b, 256, &line_out); },
         16, {0, A(&line_out)}},
        {"client index 0x101 -> 1", [](auto b) { return kor_board_client_device_get(b, 0x101, &client_out); }, 17,
         {1, A(&client_out)}},
        {"losi 0x100 -> 0", [](auto b) { return kor_board_losi_control_set(b, 0x100); }, 20, {0}},
        {"losi 0x1FF -> 0xFF", [](auto b) { return kor_board_losi_control_set(b, 0x1FF); }, 20, {0xFF}},
        {"dac_up 0x302 -> 2", [](auto b) { return kor_board_dac_up(b, 0x302); }, 24, {2}},
        {"fw_download target only narrowed",
         [](auto b) { return kor_board_fw_download(b, 0xABC, 0xFFFFFFFFFFFFFFFFull, 0x80000000u); }, 5,
         {0xBC, 0xFFFFFFFFFFFFFFFFull, 0x80000000u}},
        {"line status is a u32", [](auto b) { return kor_board_line_status_set(b, 0x106); }, 7, {0x106}},
        {"chip type is a u32", [](auto b) { return kor_board_chip_type_sel(b, 0xFFFFFFFFu); }, 26, {0xFFFFFFFFu}},
    };
    kor_board_device board{&board_recorders()};
    for (const auto &c : cases) {
        calls().clear();
        EXPECT_EQ(c.call(&board), 1000 + c.slot) << c.what;
        ASSERT_EQ(calls().size(), 1u) << c.what;
        EXPECT_EQ(calls()[0], (Call{c.slot, &board, c.args})) << c.what;
    }
}

TEST(BoardObject, AllocationIsZeroFilledWithThePrivatePartAfterTheClassFields)
{
    // The allocation message is logged at DEBUG, below the level the routing fixture captures.
    kor_test::LogCapture log(KOR_LV_DEBUG);
    kor_board_device *b = kor_alloc_board_driver(40);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ops, nullptr);
    auto *priv = static_cast<unsigned char *>(kor_board_driver_priv(b));
    // The private part has no pointer of its own; it starts directly behind the class fields, in
    // the same allocation.
    EXPECT_EQ(priv, reinterpret_cast<unsigned char *>(b) + sizeof(kor_board_device));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(priv[i], 0) << i;
    // The logged size is the total, class fields plus the 40 private bytes.
    const std::string size = "size=" + std::to_string(sizeof(kor_board_device) + 40) + "[byte])";
    EXPECT_TRUE(log.has({"name=non", "level=DEBUG", "Memory allocate (address=", size}));
    KOR_FREE(b);

    // Zero and negative private sizes both yield a bare object. The logged size must be exactly
    // the class part, so -5 may not be added to it and shrink the allocation.
    for (int none : {0, -5}) {
        log.clear();
        kor_board_device *bare = kor_alloc_board_driver(none);
        ASSERT_NE(bare, nullptr);
        EXPECT_TRUE(log.has({"size=" + std::to_string(sizeof(kor_board_device)) + "[byte])"})) << none;
        KOR_FREE(bare);
    }
}

} // namespace
