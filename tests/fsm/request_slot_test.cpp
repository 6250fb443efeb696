// The request slot: requests made before the machine's thread acts on them,
// the tickets a removal waits on, and what a failed write asks for.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/kor_fsm.h"
#include "framework/config.h"
#include "framework/object.h"
#include "../support/attr_builders.hpp"
#include "log_capture.h"
#include "request_machine.h"
#include "test_machine.h"
#include "tests/support/eventually.hpp"

namespace {

using namespace tai::framework;
using test::Gate;
using test::eventually;
using test::TestMachine;

// A module machine without a board whose ready state is held on a gate the
// first time it runs and then returns the state the case gives; every
// other state follows requests (as test::RequestMachine).
class HeldInReady : public tai::kor::FSM {
public:
    explicit HeldInReady(FSMState result) : tai::kor::FSM("5", test::no_board_services()), m_result(result) {}
    ~HeldInReady() override { stop(); }

    fsm_callback cb(FSMState state) override {
        if (!tai::kor::FSM::cb(state)) {
            return {};
        }
        return [this](FSMState current, void*) {
            if (current == FSM_STATE_READY && !m_held.exchange(true)) {
                entered.open();
                EXPECT_TRUE(release.wait());
                return m_result;
            }
            const int fd = eventfd();
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, -1) < 0) {
            }
            drain_eventfd();
            return next();
        };
    }

    Gate entered, release;

private:
    const FSMState m_result;
    std::atomic<bool> m_held{false};
};

struct PairCase {
    const char* what;
    FSMState result; // what the held ready callback returns of its own
    std::vector<FSMState> requests;
    FSMState entered;
};

// Requests made while the thread is busy are not replaced by later, larger
// ones, nor by the callback's own result; the stop always wins.
TEST(RequestSlot, RequestsMadeBeforeTheThreadActsSendTheMachineToTheSmallest) {
    const PairCase cases[] = {
        {"101 then 104", FSM_STATE_READY, {101, 104}, 101},
        {"104 then 101", FSM_STATE_READY, {104, 101}, 101},
        {"100 then 104", FSM_STATE_READY, {100, 104}, 100},
        {"0 then 104", FSM_STATE_READY, {0, 104}, 0},
        {"300 then 0", FSM_STATE_READY, {300, 0}, 300},
        {"300 then 104", FSM_STATE_READY, {300, 104}, 300},
        {"104 then 300", FSM_STATE_READY, {104, 300}, 300},
        {"the callback's own 105 gives way to 104", FSM_STATE_WAITING_RX_SIGNAL, {104}, 104},
        {"the callback's own 1 is further back than 104", FSM_STATE_NO_MODULE, {104}, 1},
        {"the callback's own 102 is further back than a clear's 200", FSM_STATE_WAITING_ACO_MODULE, {200}, 102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        HeldInReady fsm(c.result);
        ASSERT_EQ(fsm.start(), 0);
        fsm.request_state(FSM_STATE_READY);
        ASSERT_TRUE(fsm.entered.wait());
        FSMState shown = c.requests.front();
        for (FSMState r : c.requests) {
            fsm.request_state(r);
            shown = (shown == FSM_STATE_END || r == FSM_STATE_END) ? FSM_STATE_END : std::min(shown, r);
        }
        // The status reads show the pending request from the moment it is made.
        EXPECT_EQ(fsm.next(), shown);
        fsm.release.open();
        const std::string want = "[module(5)] ready -> " + tai::kor::to_string(c.entered);
        ASSERT_TRUE(eventually([&] {
            const auto info = log.texts(TAI_LOG_LEVEL_INFO);
            return std::find(info.begin(), info.end(), want) != info.end();
        })) << want;
        if (c.entered != FSM_STATE_END) {
            EXPECT_TRUE(eventually([&] { return fsm.current() == c.entered; }));
        }
        fsm.stop();
        // One pass out of ready, straight to the smallest state.
        const auto info = log.texts(TAI_LOG_LEVEL_INFO);
        ASSERT_GE(info.size(), 2u);
        EXPECT_EQ(info[1], want);
    }
}

// A request from other threads while callbacks run: whatever the order, the
// smallest one wins and the stop still ends the machine.
TEST(RequestSlot, ConcurrentRequestsKeepTheSmallest) {
    for (int round = 0; round < 50; ++round) {
        HeldInReady fsm(FSM_STATE_READY);
        ASSERT_EQ(fsm.start(), 0);
        fsm.request_state(FSM_STATE_READY);
        ASSERT_TRUE(fsm.entered.wait());
        std::vector<std::thread> hosts;
        std::atomic<bool> go{false};
        for (int t = 0; t < 4; ++t) {
            hosts.emplace_back([&fsm, &go, t] {
                while (!go.load()) {
                }
                for (int i = 0; i < 50; ++i) {
                    fsm.request_state(i == 25 && t == 2 ? 101 : 104 + (i + t) % 2);
                }
            });
        }
        go = true;
        for (auto& h : hosts) {
            h.join();
        }
        EXPECT_EQ(fsm.next(), 101);
        fsm.release.open();
        ASSERT_TRUE(eventually([&] { return fsm.current() == 101; }));
        fsm.stop();
    }
}

// A removal's ticket: done only once the loop has acted on it, that is after
// the callback running at the time of the request has returned.
TEST(RequestSlot, TicketIsDoneOnceTheLoopHasActedOnIt) {
    TestMachine fsm;
    const uint64_t before_start = fsm.request_state(100);
    EXPECT_TRUE(fsm.request_done(before_start)) << "no loop runs";

    TestMachine machine;
    Gate running, release;
    machine.callbacks[0] = [&](TestMachine& m, FSMState) {
        if (m.calls(0) == 1) {
            running.open();
            EXPECT_TRUE(release.wait());
        }
        return m.wait_for_wake();
    };
    ASSERT_EQ(machine.start(), 0);
    ASSERT_TRUE(running.wait());
    const uint64_t first = machine.request_state(100);
    const uint64_t second = machine.request_state(104); // merged into the first
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(machine.request_done(first));
    EXPECT_FALSE(machine.request_done(second));
    release.open();
    ASSERT_TRUE(eventually([&] { return machine.request_done(second); }));
    EXPECT_TRUE(machine.request_done(first));
    EXPECT_EQ(machine.current(), 100);
    // A request made after the take is not covered by it.
    const uint64_t third = machine.request_state(1);
    ASSERT_TRUE(eventually([&] { return machine.request_done(third); }));
    EXPECT_EQ(machine.current(), 1);
    machine.stop();
    EXPECT_TRUE(machine.request_done(machine.request_state(100))) << "the loop has ended";
}

// A stale wake-up (its request already taken) does not end a waiting state:
// only a pending request does.
TEST(RequestSlot, WaitingStatesIgnoreWakeUpsWithoutARequest) {
    test::LogCapture log;
    auto fsm = std::make_shared<tai::kor::FSM>("6", test::no_board_services());
    ASSERT_EQ(fsm->start(), 0);
    // No board: init waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 20; ++i) {
        fsm->wake();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(log.texts(TAI_LOG_LEVEL_INFO).empty()) << "a wake-up without a request moved the machine";
    // A request to move on without a board leaves it in init (it only sends
    // the machine back); its callback runs again.
    const uint64_t t = fsm->request_state(FSM_STATE_READY);
    ASSERT_TRUE(eventually([&] { return fsm->request_done(t); }));
    EXPECT_EQ(fsm->current(), FSM_STATE_INIT);
    EXPECT_EQ(log.texts(TAI_LOG_LEVEL_INFO), std::vector<std::string>{"[module(6)] init -> init"});
    fsm->stop();
}

// ---------------------------------------------------------------- objects

constexpr tai_object_type_t HOSTIF = TAI_OBJECT_TYPE_HOST_INTERFACE;
constexpr tai_attr_id_t FEC = TAI_HOST_INTERFACE_ATTR_FEC_TYPE;             // records 104
constexpr tai_attr_id_t LOOPBACK = TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE; // records 104, slow failing setter

struct SlowTable {};

Gate* g_in_setter = nullptr;
Gate* g_setter_release = nullptr;

} // namespace

template <>
const AttributeInfoMap<HOSTIF>& Config<HOSTIF, SlowTable>::m_info = *new AttributeInfoMap<HOSTIF>{
    AttributeInfo<HOSTIF>(TAI_HOST_INTERFACE_ATTR_INDEX),
    AttributeInfo<HOSTIF>(FEC).set_fsm_state(FSM_STATE_MISC_CONFIG),
    AttributeInfo<HOSTIF>(LOOPBACK)
        .set_fsm_state(FSM_STATE_MISC_CONFIG)
        .set_setter([](const tai_attribute_t*, FSMState*, void*) {
            if (g_in_setter != nullptr) {
                g_in_setter->open();
                EXPECT_TRUE(g_setter_release->wait());
            }
            return TAI_STATUS_FAILURE;
        }),
};

namespace {

class SlowObject : public Object<HOSTIF, SlowTable> {
public:
    explicit SlowObject(std::shared_ptr<FSM> fsm) : Object(std::move(fsm), 0, nullptr) {}
    tai_object_id_t id() const override { return 0x2000000050000; }
};

using kor_test::s32_attr;

// A write that fails without writing anything asks for nothing, also when
// the machine has moved on while the setter ran; one that wrote something
// before failing asks for what that asks for.
TEST(RequestSlot, FailedWriteAsksOnlyForWhatItWrote) {
    struct Case {
        const char* what;
        std::vector<tai_attribute_t> write;
        FSMState next;
    };
    const Case cases[] = {
        {"nothing written", {s32_attr(LOOPBACK, 1)}, FSM_STATE_READY},
        {"FEC written first", {s32_attr(FEC, 1), s32_attr(LOOPBACK, 1)}, FSM_STATE_MISC_CONFIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fsm = std::make_shared<TestMachine>();
        Gate waiting;
        fsm->callbacks[FSM_STATE_WAITING_CONFIGURATION] = [&waiting](TestMachine& m, FSMState) {
            waiting.open();
            return m.wait_for_wake();
        };
        ASSERT_EQ(fsm->start(), 0);
        fsm->request_state(FSM_STATE_WAITING_CONFIGURATION);
        ASSERT_TRUE(waiting.wait());
        auto object = std::make_shared<SlowObject>(fsm);

        Gate in_setter, setter_release;
        g_in_setter = &in_setter;
        g_setter_release = &setter_release;
        std::thread writer([&] {
            EXPECT_EQ(object->set_attributes(static_cast<uint32_t>(c.write.size()), c.write.data()),
                      TAI_STATUS_FAILURE);
        });
        ASSERT_TRUE(in_setter.wait());
        // The machine moves on from 100 to 200 while the setter runs.
        fsm->request_state(FSM_STATE_READY);
        ASSERT_TRUE(eventually([&] { return fsm->current() == FSM_STATE_READY; }));
        setter_release.open();
        writer.join();
        g_in_setter = nullptr;
        g_setter_release = nullptr;
        EXPECT_TRUE(eventually([&] { return fsm->next() == c.next && fsm->current() == c.next; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(fsm->current(), c.next);
        EXPECT_EQ(fsm->calls(FSM_STATE_WAITING_CONFIGURATION), 1) << "sent back to where the write began";
        fsm->stop();
    }
}

// A machine whose requests only send it back (as the module machine's do)
// and whose states wait on the eventfd alone: a request the loop declines
// at the start of a pass is seen only through its wake-up.
class SendBackMachine : public TestMachine {
protected:
    FSMState combine_request(FSMState state, FSMState requested) override { return std::min(state, requested); }
};

std::atomic<bool> g_hold_after_take{false};
Gate* g_taken = nullptr;

// Holds the loop right after it took a request, until the next request is
// pending and its wake-up written (bounded).
void hold_after_take(tai::framework::FSM& machine) {
    if (!g_hold_after_take.exchange(false)) {
        return;
    }
    g_taken->open();
    eventually([&] { return machine.request_pending(); });
    pollfd p{machine.eventfd(), POLLIN, 0};
    ::poll(&p, 1, 1000);
}

// The second request lands right after the loop took the first; it would
// not change the state just entered, so only its wake-up can bring it to
// the loop, and that wake-up is still there.
TEST(RequestSlot, RequestRightAfterATakeKeepsItsWakeUp) {
    SendBackMachine machine;
    machine.callbacks[0] = [](TestMachine&, FSMState) { return FSMState{50}; };
    machine.set_request_taken_hook(&hold_after_take);
    ASSERT_EQ(machine.start(), 0);
    ASSERT_TRUE(eventually([&] { return machine.current() == 50; }));

    Gate taken;
    g_taken = &taken;
    g_hold_after_take.store(true);
    machine.request_state(50);
    ASSERT_TRUE(taken.wait());
    const uint64_t ticket = machine.request_state(60);
    const bool done = eventually([&] { return machine.request_done(ticket); });
    EXPECT_TRUE(done) << "current " << machine.current() << ", next " << machine.next();
    if (!done) {
        machine.wake(); // lets the stop through
    }
    machine.set_request_taken_hook(nullptr);
}

} // namespace
