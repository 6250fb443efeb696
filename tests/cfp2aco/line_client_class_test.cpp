// The line and client classes: every dispatcher reaches its own slot, an
// empty slot answers 6, a missing object or table 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/kor_client.h"
#include "device/kor_line.h"
#include "tests/support/kor_log_capture.hpp"

namespace {

// Names of the recorder functions in the order they ran. It keeps its contents between tests, so a
// test that compares it clears it first.
std::vector<std::string> g_calls;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// The .def file is a list of rows, and each inclusion expands them with the macro defined just
// before it. Here a row becomes a function with the slot's own parameter list, which it leaves
// unused, hence the suppressed warning. Line recorders answer 40 and client recorders 41, so a
// result also tells which class was reached.
#define KOR_LINE_OP(name, params, args)                                        \
    int rec_line_##name params                                                 \
    {                                                                          \
        g_calls.push_back(#name);                                              \
        return 40;                                                             \
    }
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP
#define KOR_CLIENT_OP(name, params, args)                                      \
    int rec_client_##name params                                               \
    {                                                                          \
        g_calls.push_back(#name);                                              \
        return 41;                                                             \
    }
#include "device/kor_client_ops.def"
#undef KOR_CLIENT_OP
#pragma GCC diagnostic pop

kor_line_ops recording_line_ops()
{
    // Value-initialised, so a slot without a row in the .def file stays null instead of holding a
    // stray pointer.
    kor_line_ops ops{};
#define KOR_LINE_OP(name, params, args) ops.name = rec_line_##name;
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP
    return ops;
}

kor_client_ops recording_client_ops()
{
    kor_client_ops ops{};
#define KOR_CLIENT_OP(name, params, args) ops.name = rec_client_##name;
#include "device/kor_client_ops.def"
#undef KOR_CLIENT_OP
    return ops;
}

// Built from the same rows as the calls below, so it equals g_calls only if each dispatcher
// reached its own slot exactly once and in row order.
const std::vector<std::string> line_rows = {
#define KOR_LINE_OP(name, params, args) #name,
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP
};

// `value` is a register value in reg_write and its address in reg_read.
struct ValueArg {
    // The parameter type picks the conversion: a u32 parameter gets the number, a u32 pointer
    // parameter gets the address of v. The pointer conversion is not const, so the local must not
    // be const either.
    u32 v = 0;
    operator u32() const { return v; }
    operator u32 *() { return &v; }
};

// Locals named as the rows' arguments, so every row's call compiles here.
#define LINE_ARGUMENT_LOCALS                                                   \
    u32 addr = 1, vendor_word = 0, status_word = 0;                            \
    ValueArg value;                                                            \
    u32 *vendor = &vendor_word, *status = &status_word;                        \
    u32 bufsize = 32;                                                          \
    const char *desc = nullptr;                                                \
    char buf[32] = {};                                                         \
    u16 drv[4] = {}, icr[4] = {};                                              \
    int skew = 0;                                                              \
    void *skew_fres = &skew

} // namespace

TEST(LineClass, EveryDispatcherReachesItsSlot)
{
    static const kor_line_ops rec = recording_line_ops();
    kor_line_device *line = kor_alloc_line_driver(0);
    ASSERT_NE(line, nullptr);
    // The device stores a pointer to the table and not a copy, so the table has to live as long as
    // the device is used.
    line->ops = &rec;
    LINE_ARGUMENT_LOCALS;
    g_calls.clear();
    std::vector<int> results;
// The args column is a parenthesised argument list naming the locals here, including `line`, so
// each row expands to one complete call.
#define KOR_LINE_OP(name, params, args) results.push_back(kor_line_##name args);
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP
    EXPECT_EQ(g_calls, line_rows);
    EXPECT_EQ(results, std::vector<int>(KOR_LINE_OPS_SLOTS, 40));
    // Ties the slot constant to the number of rows, so a row added on one side alone makes this
    // fail.
    EXPECT_EQ(line_rows.size(), size_t{KOR_LINE_OPS_SLOTS});
    // Freed directly because the close slot holds a recorder, which releases nothing.
    free(line);
}

TEST(LineClass, EmptySlotsAndMissingObjects)
{
    kor_test::LogCapture log(KOR_LV_INFO);
    static const kor_line_ops none{};
    kor_line_device *line = kor_alloc_line_driver(0);
    line->ops = &none;
    kor_line_device *no_table = kor_alloc_line_driver(0);
    // The rows name the variable `line`, so it is pointed at other objects below. This copy keeps
    // the first device reachable for the final free.
    kor_line_device *saved_line = line;
    LINE_ARGUMENT_LOCALS;
    std::vector<int> empty_results;
#define KOR_LINE_OP(name, params, args) empty_results.push_back(kor_line_##name args);
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP
    EXPECT_EQ(empty_results, std::vector<int>(KOR_LINE_OPS_SLOTS, 6));
    // One error line for each slot, so no dispatcher fails silently or logs twice.
    EXPECT_EQ(log.count({"level=ERR", "Not supported API (ERR_CODE:6)"}), size_t{KOR_LINE_OPS_SLOTS});

    std::vector<int> null_results;
    // The first pass has no object at all, the second an object whose table was never set. Both
    // must answer 3, which gives two results for each slot.
    for (kor_line_device *obj : {static_cast<kor_line_device *>(nullptr), no_table}) {
        line = obj;
#define KOR_LINE_OP(name, params, args) null_results.push_back(kor_line_##name args);
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP
    }
    EXPECT_EQ(null_results, std::vector<int>(2 * KOR_LINE_OPS_SLOTS, 3));
    EXPECT_TRUE(log.has({"name=non", "level=INFO", "kor_line_icr_set start."}));
    EXPECT_TRUE(log.has({"name=non", "level=INFO", "kor_line_icr_set end.(RET_value:3)"}));
    free(no_table);
    free(saved_line);
}

TEST(ClientClass, RoutingEmptySlotsAndNull)
{
    static const kor_client_ops rec = recording_client_ops();
    static const kor_client_ops none{};
    kor_client_device *client = kor_alloc_client_driver(8);
    ASSERT_NE(client, nullptr);
    u32 addr = 1;
    ValueArg value;
    const char *desc = nullptr;
    g_calls.clear();
    std::vector<int> results;
    // Three slots per pass: the recording table gives 41 three times, the empty one 6 three times,
    // and the null client after the loop adds three 3s. Only the first pass adds names to g_calls.
    for (const kor_client_ops *ops : {&rec, &none}) {
        client->ops = ops;
#define KOR_CLIENT_OP(name, params, args) results.push_back(kor_client_##name args);
#include "device/kor_client_ops.def"
#undef KOR_CLIENT_OP
    }
    kor_client_device *saved = client;
    client = nullptr;
#define KOR_CLIENT_OP(name, params, args) results.push_back(kor_client_##name args);
#include "device/kor_client_ops.def"
#undef KOR_CLIENT_OP
    client = saved;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"close", "reg_read", "reg_write"}));
    EXPECT_EQ(results, (std::vector<int>{41, 41, 41, 6, 6, 6, 3, 3, 3}));
    // The private part starts directly behind the device structure, so the distance in bytes is
    // the size of that structure.
    EXPECT_EQ(static_cast<char *>(kor_client_driver_priv(client)) - reinterpret_cast<char *>(client),
              static_cast<ptrdiff_t>(sizeof(kor_client_device)));
    free(client);
}
