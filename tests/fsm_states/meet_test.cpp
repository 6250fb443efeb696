// Host calls that meet the machine's thread at a chosen point: the thread is
// held (at a register access of the simulated board, or where the loop has
// just taken a request) until the host call has landed, so each case
// exercises the one interleaving it names instead of waiting for chance.
// Every wait is bounded: a regression fails instead of hanging.
#include "board_fixture.hpp"

#include "../support/attr_builders.hpp"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace fsm_states {
namespace {

// ---- a request that lands right after the loop took the one before ----

// The gap hook's arming and what it reports to the test.
std::atomic<bool> g_gap_armed{false};
std::promise<void>* g_in_gap = nullptr;

// Holds the loop where it has just taken a request, until another request
// is pending and its wake-up has been written (or 2 s have passed).
void hold_gap_open(FSM& machine) {
    if (!g_gap_armed.exchange(false)) {
        return;
    }
    g_in_gap->set_value();
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (!machine.request_pending() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    pollfd p{machine.eventfd(), POLLIN, 0};
    ::poll(&p, 1, 1000);
}

class RequestGap : public BoardFixture {
protected:
    void TearDown() override {
        if (auto m = fsm()) {
            m->set_request_taken_hook(nullptr);
        }
        g_gap_armed.store(false);
        BoardFixture::TearDown();
    }
};

// Board absent: the machine waits in init for a board that does not come,
// woken only by its eventfd. A clear on the network interface asks for the
// state it is in; the removal's request lands right after the loop took
// the clear's. The removal still returns: its wake-up is not read away.
TEST_F(RequestGap, RemovalRequestedRightAfterTheLoopTookARequestIsNotLost) {
    board.set_board_present(false);
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_TRUE(eventually([&] { return machine->current() <= FSM_STATE_NO_MODULE && !machine->request_pending(); }));

    std::promise<void> in_gap;
    g_in_gap = &in_gap;
    machine->set_request_taken_hook(&hold_gap_open);
    g_gap_armed.store(true);
    auto netif = platform->get_object(netif_id);
    ASSERT_EQ(netif->clear_attributes(0, nullptr), TAI_STATUS_SUCCESS);
    ASSERT_EQ(in_gap.get_future().wait_for(2s), std::future_status::ready) << "the loop never took the clear's request";

    auto removal = std::async(std::launch::async, [&] { return platform->remove(netif_id); });
    const bool returned = removal.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "removal still waits: current " << machine->current() << ", next " << machine->next();
    if (!returned) {
        machine->wake(); // let the lost request through, so the test can end
    }
    EXPECT_EQ(removal.get(), TAI_STATUS_SUCCESS);
    EXPECT_EQ(machine->netif(), nullptr);
    EXPECT_LE(machine->current(), FSM_STATE_NO_MODULE);
}

// ---- writes that change nothing the running state uses ----

// Holds the machine's thread at its first register access in state.
void hold_in(board_sim::Board& board, const tai::kor::S_FSM& machine, FSMState state) {
    board.hold_when([machine, state](board_sim::Op, uint32_t, uint32_t) {
        return machine->on_own_thread() && machine->current() == state;
    });
}

class Meet : public BoardFixture {
protected:
    void TearDown() override {
        board.release_hold();
        BoardFixture::TearDown();
    }
    // Notifications of the network interface whose DSP status is code.
    size_t dsp_status_notes(int code) {
        size_t n = 0;
        for (const auto& note : notifications()) {
            for (size_t i = 0; note.oid == netif_id && i < note.ids.size(); ++i) {
                n += note.ids[i] == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS &&
                     note.values[i].s32 == code;
            }
        }
        return n;
    }
    size_t count_transition(const std::string& t) {
        const auto all = transitions();
        return static_cast<size_t>(std::count(all.begin(), all.end(), t));
    }
};

struct StatusCase {
    FSMState state;
    int code; // the DSP status code of state
    const char* name;
};

// The ctest name carries the printed parameter: the state's name, not its
// bytes (a pointer among them).
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class CurrentDspStatus : public Meet, public ::testing::WithParamInterface<StatusCase> {};

// The host writes back the DSP status it reads while the machine runs the
// state's callback (held at its first register access there): no request,
// no second entry into the state, no second notification of its code.
TEST_P(CurrentDspStatus, WrittenBackChangesNothing) {
    const StatusCase c = GetParam();
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    hold_in(board, machine, c.state);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(board.wait_held(10s)) << "never held in " << c.name << "\n" << dump();
    const size_t notes_before = dsp_status_notes(c.code);

    tai_attribute_t status{};
    status.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
    status.value.s32 = c.code;
    ASSERT_EQ(set(netif_id, status), TAI_STATUS_SUCCESS);
    // The thread is held: a request made would still be pending.
    EXPECT_FALSE(machine->request_pending()) << "next " << machine->next();
    EXPECT_EQ(machine->current(), c.state);
    board.release_hold();

    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    // One ready tick later (its alarm notification), a re-entry made at the
    // release would have shown.
    const size_t notes = notifications().size();
    EXPECT_TRUE(eventually([&] { return notifications().size() > notes; }, 5s));
    const std::string self = std::string(c.name) + " -> " + c.name;
    EXPECT_EQ(count_transition(self), 0u) << dump();
    EXPECT_EQ(dsp_status_notes(c.code), notes_before) << dump();
}

INSTANTIATE_TEST_SUITE_P(States, CurrentDspStatus,
                         ::testing::Values(StatusCase{FSM_STATE_BOOTING_ACO_MODULE, 5, "booting-aco-module"},
                                           StatusCase{FSM_STATE_BOOTING_SECOND_HALF, 7, "booting-second-half"},
                                           StatusCase{FSM_STATE_READY, 8, "ready"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct ConfigCase {
    const char* what;
    bool on_module;       // written to the module, else to the network interface
    bool netif;           // a network interface exists
    int admin_status;     // the module's admin status at creation
    tai_attribute_t write; // a value that differs from the stored one
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.what; }

class WaitingConfigurationWrite : public Meet, public ::testing::WithParamInterface<ConfigCase> {};

// An attribute that waiting-configuration reads on every tick (the
// parameter record's values, the admin status), written while the module is
// not configured and the machine runs waiting-configuration: no request, no
// second entry, no second low-power step.
TEST_P(WaitingConfigurationWrite, EntersNothingAgain) {
    const ConfigCase c = GetParam();
    start();
    ASSERT_EQ(create_module(c.admin_status), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    hold_in(board, machine, FSM_STATE_WAITING_CONFIGURATION);
    if (c.netif) {
        ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    }
    ASSERT_TRUE(board.wait_held(10s)) << dump();
    ASSERT_EQ(set(c.on_module ? module_id : netif_id, c.write), TAI_STATUS_SUCCESS);
    EXPECT_FALSE(machine->request_pending()) << "next " << machine->next();
    board.release_hold();
    // Past the state's next tick (1 s): a re-entry would have come at once.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(machine->current(), FSM_STATE_WAITING_CONFIGURATION);
    EXPECT_EQ(count_transition("waiting-configuration -> waiting-configuration"), 0u) << dump();
    size_t low_power = 0;
    for (const std::string& t : log.texts(TAI_LOG_LEVEL_DEBUG)) {
        low_power += t == "[module(3)] set CFP2ACO to low power mode";
    }
    EXPECT_EQ(low_power, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, WaitingConfigurationWrite,
    ::testing::Values(
        ConfigCase{"sd_fec", false, true, TAI_MODULE_ADMIN_STATUS_DOWN,
                   kor_test::s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, 0)},
        ConfigCase{"hd_fec", false, true, TAI_MODULE_ADMIN_STATUS_DOWN,
                   kor_test::s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, 1)},
        ConfigCase{"mld", false, true, TAI_MODULE_ADMIN_STATUS_DOWN,
                   kor_test::s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, 2)},
        ConfigCase{"differential_encoding", false, true, TAI_MODULE_ADMIN_STATUS_DOWN,
                   kor_test::value_attr(TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING,
                                        &tai_attribute_value_t::booldata, true)},
        ConfigCase{"admin_status", true, false, TAI_MODULE_ADMIN_STATUS_UP,
                   kor_test::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN)}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace fsm_states
