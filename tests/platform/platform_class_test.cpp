// The platform class: every dispatcher of the slot list over a fake whose
// slots all record, and over a fake with no slot filled.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sys/kor_sys_mem.h"
#include "tests/support/kor_log_capture.hpp"

using kor_test::LogCapture;

namespace {

// Checks that the platform functions pass their arguments to the right slot, return its answer and
// log the call. The recorders append what they receive to g_calls and return a number made from
// their slot; rows() pairs each entry of the slot list with a call and the indexes its slot should
// see. The fixture offers one device with all slots filled and one with none, and the same rows
// run over both. Since g_calls is shared, it is cleared before each test and again before each
// recorded row.
struct Call {
    int slot;
    kor_platform_device *platform;
    int first = -1, second = -1; // index arguments as the slot saw them
    void *out = nullptr;
};
std::vector<Call> g_calls;

// The result, 101 to 108 for slots 1 to 8, identifies the slot and cannot be mistaken for the
// error answers 3 and 6. An index left at -1 means the slot takes none.
int rec(int slot, kor_platform_device *p, int a = -1, int b = -1, void *out = nullptr)
{
    g_calls.push_back({slot, p, a, b, out});
    return 100 + slot;
}

// Returns a fixed text and records nothing, so slot 0 never shows up in g_calls.
const char *rec_name(kor_platform_device *) { return "fake-chassis"; }
int rec_board(kor_platform_device *p, u8 board, kor_board_device **o) { return rec(1, p, board, -1, o); }
int rec_dsp(kor_platform_device *p, u8 board, kor_dsp_device **o) { return rec(2, p, board, -1, o); }
int rec_line(kor_platform_device *p, u8 board, u8 line, kor_line_device **o) { return rec(3, p, board, line, o); }
int rec_client(kor_platform_device *p, u8 board, u8 client, kor_client_device **o)
{
    return rec(4, p, board, client, o);
}
int rec_utility(kor_platform_device *p, u8 board, kor_utility_device **o) { return rec(5, p, board, -1, o); }
int rec_suspend(kor_platform_device *p) { return rec(6, p); }
int rec_resume(kor_platform_device *p) { return rec(7, p); }
int rec_close(kor_platform_device *p) { return rec(8, p); }

const kor_platform_ops recording_ops = {
    .name = rec_name,
    .board_device_get = rec_board,
    .dsp_device_get = rec_dsp,
    .line_device_get = rec_line,
    .client_device_get = rec_client,
    .utility_device_get = rec_utility,
    .suspend_io = rec_suspend,
    .resume_io = rec_resume,
    .close = rec_close,
};
// All members are NULL, which differs from having no table at all: the two cases give different
// errors.
const kor_platform_ops empty_ops = {};

// Index arguments go in above 8 bits: the slot must see them narrowed.
constexpr u32 kBoard = 0x100 + 5;
// Narrowed to 8 bits, 0x105 becomes 5 and 0x201 becomes 1. The two differ, so swapped arguments
// would be noticed.
constexpr u32 kSub = 0x200 + 1;
// A made-up address that is compared but never dereferenced; the recorders do not write through
// it.
void *const kOut = reinterpret_cast<void *>(0x1000);

// One row per slot of the list, with the dispatcher called as a caller would.
struct Row {
    int slot;
    std::string name;
    std::function<int(kor_platform_device *)> call;
    int first, second;
};

template <typename T>
T *out_as()
{
    // T is itself a pointer type, so for kor_board_device * this gives the kor_board_device **
    // that the getter expects.
    return static_cast<T *>(kOut);
}

std::vector<Row> rows()
{
    // The slot call of each row, from the dispatcher's arguments.
    std::vector<std::function<int(kor_platform_device *)>> calls(KOR_PLATFORM_OPS_SLOTS);
    // Suspend, resume and close keep the -1 pair, as they take no index.
    std::vector<std::pair<int, int>> args(KOR_PLATFORM_OPS_SLOTS, {-1, -1});
    calls[1] = [](kor_platform_device *p) { return kor_platform_board_device_get(p, kBoard, out_as<kor_board_device *>()); };
    calls[2] = [](kor_platform_device *p) { return kor_platform_dsp_device_get(p, kBoard, out_as<kor_dsp_device *>()); };
    calls[3] = [](kor_platform_device *p) {
        return kor_platform_line_device_get(p, kBoard, kSub, out_as<kor_line_device *>());
    };
    calls[4] = [](kor_platform_device *p) {
        return kor_platform_client_device_get(p, kBoard, kSub, out_as<kor_client_device *>());
    };
    calls[5] = [](kor_platform_device *p) {
        return kor_platform_utility_device_get(p, kBoard, out_as<kor_utility_device *>());
    };
    calls[6] = [](kor_platform_device *p) { return kor_platform_suspend_io(p); };
    calls[7] = [](kor_platform_device *p) { return kor_platform_resume_io(p); };
    calls[8] = [](kor_platform_device *p) { return kor_platform_close(p); };
    for (int s : {1, 2, 5})
        args[s] = {5, -1};
    for (int s : {3, 4})
        args[s] = {5, 1};

    std::vector<Row> out;
// Each entry of the included list expands to one push_back, so the rows follow the list's own
// order and number.
#define KOR_PLATFORM_OP(slot, member, ...) \
    out.push_back({slot, "kor_platform_" #member, calls[slot], args[slot].first, args[slot].second});
#include "platform/kor_platform_ops.def"
    return out;
}

class PlatformClass : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_calls.clear();
        // One device has a private part and the other has none; the dispatchers must work with
        // both.
        full = kor_alloc_platform_driver(16);
        none = kor_alloc_platform_driver(0);
        ASSERT_NE(full, nullptr);
        ASSERT_NE(none, nullptr);
        // Allocation leaves ops NULL, so the tables have to be installed before any dispatch.
        full->ops = &recording_ops;
        none->ops = &empty_ops;
    }
    void TearDown() override
    {
        // Freed directly, because the recording close slot releases nothing and the other device
        // has no close slot.
        kor_sys_free(full, "test");
        kor_sys_free(none, "test");
    }
    kor_platform_device *full = nullptr;
    kor_platform_device *none = nullptr;
};

TEST_F(PlatformClass, ListCoversSlotsOneToEightInOrder)
{
    auto r = rows();
    ASSERT_EQ(r.size(), 8u);
    for (size_t i = 0; i < r.size(); i++)
        EXPECT_EQ(r[i].slot, (int)i + 1);
}

TEST_F(PlatformClass, EveryDispatcherReachesItsSlotWithIndexesNarrowed)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        g_calls.clear();
        // The slot's answer must come back unchanged, for example 108 from close.
        EXPECT_EQ(row.call(full), 100 + row.slot);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].slot, row.slot);
        EXPECT_EQ(g_calls[0].platform, full);
        EXPECT_EQ(g_calls[0].first, row.first);
        EXPECT_EQ(g_calls[0].second, row.second);
        // The calls without an index have no output pointer either, so there is nothing to compare
        // for them.
        if (row.first >= 0) {
            EXPECT_EQ(g_calls[0].out, kOut);
        }
        // Compares the complete list, so an extra line would fail as well as a missing one.
        EXPECT_EQ(log.texts(), (std::vector<std::string>{row.name + " start.",
                                                          row.name + " end.(RET_value:" +
                                                              std::to_string(100 + row.slot) + ")"}));
        EXPECT_EQ(log.count({"name=non", "level=INFO"}), 2u);
    }
}

TEST_F(PlatformClass, EmptySlotsAnswerSixAndMissingObjectsThree)
{
    // A device that exists but has no table must be treated like a NULL device.
    kor_platform_device no_table{nullptr};
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(row.call(none), 6);
        EXPECT_TRUE(log.has({"level=ERR", "text=\"Not supported API (ERR_CODE:6)\""}));
        // Removes the lines of the unsupported call, so the count of two covers the NULL device
        // and the one without a table.
        log.clear();
        EXPECT_EQ(row.call(nullptr), 3);
        EXPECT_EQ(row.call(&no_table), 3);
        EXPECT_EQ(log.count({"level=ERR", "text=\"NULL pointer error (ERR_CODE:3)\""}), 2u);
        EXPECT_TRUE(log.has({"text=\"" + row.name + " end.(RET_value:3)\""}));
    }
    // The full device is not used in this test, so a recorded call would mean a dispatcher reached
    // a slot it was not given.
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(PlatformClass, NameIsSlotZeroOrEmptyWithoutLogging)
{
    LogCapture log;
    kor_platform_device no_table{nullptr};
    EXPECT_STREQ(kor_platform_name(full), "fake-chassis");
    EXPECT_STREQ(kor_platform_name(none), "");
    EXPECT_STREQ(kor_platform_name(&no_table), "");
    EXPECT_STREQ(kor_platform_name(nullptr), "");
    // Unlike the other dispatchers, the name function writes no start, end or error line, even for
    // a NULL device.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PlatformClass, AllocationGivesAZeroedPrivatePartAfterTheTable)
{
    kor_platform_device *p = kor_alloc_platform_driver(64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ops, nullptr);
    auto *priv = static_cast<unsigned char *>(kor_platform_driver_priv(p));
    // The private part begins directly behind the public structure, in the same allocation, so one
    // free releases both.
    EXPECT_EQ(priv, reinterpret_cast<unsigned char *>(p) + sizeof(kor_platform_device));
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(priv[i], 0) << i;
    kor_sys_free(p, "test");
}

} // namespace
