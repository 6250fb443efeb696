// Host calls that meet the machine's thread at a chosen point: the thread is
// held (at a register access of the simulated board, or where the loop has
// just taken a request) until the host call has landed, so each case
// exercises the one interleaving it names instead of waiting for chance.
// Every wait is bounded: a regression fails instead of hanging.
#include "board_fixture.hpp"

#include <poll.h>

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

} // namespace
} // namespace fsm_states
