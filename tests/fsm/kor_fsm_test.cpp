/*
 * Checks the module state machine mostly with empty slots: state names, status codes, the callback
 * table, and what its accessors and hooks answer when nothing is attached. One table of expected
 * values drives both the status test and the callback test. Most machines here are never started,
 * so a request changes the next state while the current one stays at init. The last test runs a
 * real thread and checks the transitions it logs, up to the end caused by destruction.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/kor_fsm.h"
#include "framework/config.h"
#include "log_capture.h"
#include "request_machine.h"

namespace {

using namespace tai::framework;
using tai::kor::to_string;
using test::LogCapture;

// One expected row per state number. Numbers that are no state share the name "unknown" and both
// statuses 0, and, like the end state, have no callback.
struct StateRow {
    FSMState state;
    const char* name;
    int module_status; // module attribute 5
    int dsp_status;    // network-interface DSP_STATUS
    bool has_callback;
};

// Every state of the module state machine, and numbers that are none.
const StateRow state_rows[] = {
    {0, "init", 0, 1, true},
    {1, "no-module", 0, 1, true},
    {100, "waiting-configuration", 1, 2, true},
    {101, "booting-first-half", 1, 3, true},
    {102, "waiting-aco-module", 1, 4, true},
    {103, "booting-aco-module", 1, 5, true},
    {104, "misc-config", 1, 9, true},
    {105, "waiting-rx-signal", 1, 6, true},
    {106, "booting-second-half", 1, 7, true},
    {200, "ready", 2, 8, true},
    {300, "end", 0, 0, false},
    {2, "unknown", 0, 0, false},
    {107, "unknown", 0, 0, false},
    {-1, "unknown", 0, 0, false},
};

TEST(KorFsm, StateNamesAndStatusesFollowTheNextState) {
    for (const auto& row : state_rows) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(to_string(row.state), row.name);
        // Not started: the request only shows in the next state. (A fresh
        // machine each time: a requested end stays.)
        tai::kor::FSM fsm("3", test::no_board_services());
        fsm.request_state(row.state);
        EXPECT_EQ(fsm.next(), row.state);
        EXPECT_EQ(fsm.current(), FSM_STATE_INIT);
        // Both statuses derive from next(), not current(): after a request for 102 the machine is
        // still in init, yet it reports module status 1 and DSP status 4.
        EXPECT_EQ(fsm.get_module_status(), row.module_status);
        EXPECT_EQ(fsm.get_dsp_status(), row.dsp_status);
    }
}

TEST(KorFsm, CallbackTableCoversEveryStateAndLogsTheOthers) {
    tai::kor::FSM fsm("3", test::no_board_services());
    for (const auto& row : state_rows) {
        SCOPED_TRACE(row.state);
        LogCapture log;
        // Only tests whether a callback exists; none is run. The lookup itself logs the error for
        // a state without one, so the capture has to be in place before this line.
        EXPECT_EQ(static_cast<bool>(fsm.cb(row.state)), row.has_callback);
        std::vector<std::string> errors = log.texts(TAI_LOG_LEVEL_ERROR);
        if (row.has_callback) {
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{std::string("[module(3)] unhandled state: ") + row.name});
        }
    }
}

TEST(KorFsm, KeepsLocationAndPrefix) {
    // Declared before the machine so that it outlives it: the machine keeps this pointer, as the
    // services() check shows, and not a copy of the table.
    const tai_service_method_table_t services{nullptr, &test::no_board_io_handler};
    tai::kor::FSM fsm("7", &services);
    EXPECT_EQ(fsm.location(), "7");
    EXPECT_EQ(fsm.prefix(), "[module(7)]");
    EXPECT_EQ(fsm.services(), &services);
    EXPECT_FALSE(fsm.removing());
    EXPECT_FALSE(fsm.configured());
}

TEST(KorFsm, EmptySlotsRefuseNullAndHaveNothingToRemove) {
    tai::kor::FSM fsm("1", test::no_board_services());
    EXPECT_EQ(fsm.set_module(nullptr), -1);
    EXPECT_EQ(fsm.set_netif(nullptr), -1);
    EXPECT_EQ(fsm.set_hostif(nullptr), -1);
    EXPECT_EQ(fsm.remove_module(), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(fsm.remove_netif(), TAI_STATUS_ITEM_NOT_FOUND);
    // Both valid indexes are empty and 2 and -1 are out of range; all four must give the same
    // status. The hostif(5) read below likewise returns null for an index outside the table.
    for (int index : {0, 1, 2, -1}) {
        EXPECT_EQ(fsm.remove_hostif(index), TAI_STATUS_ITEM_NOT_FOUND) << index;
    }
    EXPECT_EQ(fsm.module(), nullptr);
    EXPECT_EQ(fsm.netif(), nullptr);
    EXPECT_EQ(fsm.hostif(0), nullptr);
    EXPECT_EQ(fsm.hostif(5), nullptr);
}

TEST(KorFsm, AttributeHooksWithoutAttachedObjects) {
    tai::kor::FSM fsm("1", test::no_board_services());
    tai_attribute_t attr{};
    attr.id = TAI_NETWORK_INTERFACE_ATTR_TX_DIS;
    FSMState state = 200;
    // Writes and reads differ for an unattached object: a write succeeds and leaves the requested
    // state alone, while a read fails because there is no object to answer it.
    EXPECT_EQ(fsm.set_attribute(0x3000000010000, &attr, &state), TAI_STATUS_SUCCESS);
    EXPECT_EQ(state, 200);
    EXPECT_EQ(fsm.get_attribute(0x3000000010000, &attr), TAI_STATUS_INVALID_OBJECT_ID);
}

// Without a plug-in loader the plug-in path hands back the framework's own
// status for the first attribute, or -12 when it gave none.
TEST(KorFsm, PluginPathWithoutLoader) {
    tai::kor::FSM fsm("1", test::no_board_services());
    tai_attribute_t list[2]{};
    // Two entries with different statuses show that the first one is returned, unchanged and with
    // its +3, rather than the last or a merged value.
    const error_info unsupported[] = {{3, TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 3}, {4, TAI_STATUS_ATTR_NOT_SUPPORTED_0}};
    const error_info uninitialized[] = {{0, TAI_STATUS_UNINITIALIZED}};
    FSMState state = 200;
    EXPECT_EQ(fsm.get_libaco_attribute(2, list, unsupported), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 3);
    EXPECT_EQ(fsm.set_libaco_attribute(2, list, &state, unsupported), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 3);
    EXPECT_EQ(fsm.get_libaco_attribute(1, list, uninitialized), TAI_STATUS_UNINITIALIZED);
    EXPECT_EQ(fsm.get_libaco_attribute(1, list, nullptr), TAI_STATUS_UNINITIALIZED);
    EXPECT_EQ(fsm.set_libaco_attribute(1, list, &state, nullptr), TAI_STATUS_UNINITIALIZED);
    EXPECT_EQ(state, 200);
}

// Every pass logs its transition, and destruction stops a waiting machine.
TEST(KorFsm, StartedMachineFollowsRequestsAndStops) {
    // Lives outside the inner block so that it still captures when the machine is destroyed there;
    // the transition to end is logged only then.
    LogCapture log;
    {
        auto fsm = std::make_shared<test::RequestMachine>("4");
        ASSERT_EQ(fsm->start(), 0);
        fsm->request_state(FSM_STATE_MISC_CONFIG);
        // Waits for the machine's thread to take up the request, for at least 10 seconds in 1 ms
        // steps. Leaving the block earlier could let the stop replace the request, and the first
        // expected log line would be missing.
        for (int i = 0; i < 10000 && fsm->current() != FSM_STATE_MISC_CONFIG; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(fsm->current(), FSM_STATE_MISC_CONFIG);
        EXPECT_EQ(fsm->get_dsp_status(), 9);
    }
    const std::vector<std::string> info = log.texts(TAI_LOG_LEVEL_INFO);
    // Exactly two lines: the request moves 0 to 104, and the destructor's stop moves 104 to 300. A
    // waiting callback that returned without a request would add a line and fail the comparison.
    EXPECT_EQ(info, (std::vector<std::string>{"[module(4)] init -> misc-config", "[module(4)] misc-config -> end"}));
}

} // namespace
