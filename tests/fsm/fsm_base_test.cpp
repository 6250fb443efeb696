#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/fsm.h"
#include "test_machine.h"
#include "tests/support/eventually.hpp"

namespace {

using namespace tai::framework;
using test::Gate;
using test::eventually;
using test::TestMachine;
using Transitions = std::vector<std::pair<FSMState, FSMState>>;

// Signals when the thread that armed it exits (thread_local destructors
// run at thread exit, after everything else the thread did).
struct ThreadExit {
    std::promise<void>* exited = nullptr;
    ~ThreadExit() {
        if (exited) {
            exited->set_value();
        }
    }
};
thread_local ThreadExit t_exit;

TEST(FsmBase, BareMachineEndsAfterOnePass) {
    FSM fsm;
    EXPECT_EQ(fsm.eventfd(), -1);
    ASSERT_EQ(fsm.start(), 0);
    EXPECT_GE(fsm.eventfd(), 0);
    ASSERT_TRUE(eventually([&] { return fsm.current() == FSM_STATE_END; }));
    EXPECT_EQ(fsm.next(), FSM_STATE_END);
    EXPECT_EQ(fsm.previous(), FSM_STATE_INIT);
    EXPECT_TRUE(fsm.configured());
    fsm.stop();
    EXPECT_EQ(fsm.current(), FSM_STATE_INIT);
    EXPECT_EQ(fsm.eventfd(), -1);
}

// Every state-machine thread carries one name, so that a host (or a test)
// can tell the adapter's threads from its own.
TEST(FsmBase, ThreadCarriesTheMachineThreadName) {
    TestMachine fsm;
    std::promise<std::string> name;
    Gate started;
    fsm.callbacks[0] = [&name, &started](TestMachine& m, FSMState) {
        // The name is given by start(), which may not have returned yet.
        EXPECT_TRUE(started.wait());
        char text[16] = {};
        ::pthread_getname_np(::pthread_self(), text, sizeof text);
        name.set_value(text);
        return m.wait_for_wake();
    };
    ASSERT_EQ(fsm.start(), 0);
    started.open();
    auto f = name.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), FSM::THREAD_NAME);
    EXPECT_EQ(std::string(FSM::THREAD_NAME), "tai-fsm");
    fsm.stop();
}

TEST(FsmBase, StartsOnlyOnce) {
    TestMachine fsm;
    ASSERT_EQ(fsm.start(), 0);
    const int fd = fsm.eventfd();
    EXPECT_EQ(fsm.start(), -1);
    EXPECT_EQ(fsm.eventfd(), fd);
    fsm.stop();
    // A stopped machine does not come back either.
    EXPECT_EQ(fsm.start(), -1);
}

TEST(FsmBase, CallbackEndingTheLoopWinsOverStateChangeResult) {
    TestMachine fsm;
    fsm.callbacks[0] = [](TestMachine&, FSMState) { return FSM_STATE_END; };
    fsm.on_change = [](TestMachine&, FSMState, FSMState) { return 5; };
    ASSERT_EQ(fsm.start(), 0);
    ASSERT_TRUE(fsm.wait_transitions(1));
    ASSERT_TRUE(eventually([&] { return fsm.current() == 5; }));
    EXPECT_EQ(fsm.next(), 5);
    fsm.stop();
    EXPECT_EQ(fsm.calls(5), 0);
    EXPECT_EQ(fsm.transitions(), (Transitions{{0, FSM_STATE_END}}));
}

TEST(FsmBase, StateChangeResultBecomesCurrentAndCallbackRunsAgain) {
    TestMachine fsm;
    Gate second_pass;
    fsm.callbacks[0] = [](TestMachine&, FSMState) { return 100; };
    fsm.callbacks[7] = [&](TestMachine& m, FSMState) {
        EXPECT_EQ(m.previous(), 0);
        second_pass.open();
        return m.wait_for_wake();
    };
    fsm.on_change = [](TestMachine&, FSMState, FSMState next) { return next == 100 ? 7 : next; };
    ASSERT_EQ(fsm.start(), 0);
    ASSERT_TRUE(second_pass.wait());
    EXPECT_EQ(fsm.current(), 7);
    fsm.stop();
    EXPECT_EQ(fsm.transitions(), (Transitions{{0, 100}, {7, FSM_STATE_END}}));
}

// A request written by another thread while a callback runs replaces the
// result the callback returns, whatever it is: the stop's 300, a removal's
// 100 or 0 and an object's request alike.
TEST(FsmBase, RequestWhileCallbackRunsReplacesItsResult) {
    struct Case {
        FSMState requested;
        bool by_stop;
    };
    for (const Case c : {Case{FSM_STATE_END, true}, Case{100, false}, Case{0, false}, Case{104, false}}) {
        SCOPED_TRACE(c.requested);
        TestMachine fsm;
        Gate running, release;
        fsm.callbacks[200] = [&](TestMachine&, FSMState) { return 200; };
        fsm.callbacks[0] = [&](TestMachine& m, FSMState current) {
            if (m.calls(0) > 1) {
                return m.wait_for_wake();
            }
            running.open();
            EXPECT_TRUE(release.wait());
            return current == 0 ? 200 : current; // its own result, not reading the eventfd
        };
        ASSERT_EQ(fsm.start(), 0);
        ASSERT_TRUE(running.wait());
        std::future<void> stopper;
        if (c.by_stop) {
            stopper = std::async(std::launch::async, [&] { fsm.stop(); });
            ASSERT_TRUE(eventually([&] { return fsm.next() == FSM_STATE_END; }));
        } else {
            fsm.request_state(c.requested);
            EXPECT_EQ(fsm.next(), c.requested);
        }
        release.open();
        ASSERT_TRUE(fsm.wait_transitions(1));
        EXPECT_EQ(fsm.transitions().front(), std::make_pair(FSMState{0}, c.requested));
        if (c.by_stop) {
            stopper.get();
        } else {
            ASSERT_TRUE(eventually([&] { return fsm.current() == c.requested; }));
            fsm.stop();
        }
        EXPECT_EQ(fsm.calls(200), 0);
    }
}

// A request written while the state-change callback runs is acted on next:
// the state entered does not run its callback over it.
TEST(FsmBase, RequestDuringStateChangeIsKept) {
    TestMachine fsm;
    Gate changing, release;
    fsm.callbacks[0] = [](TestMachine&, FSMState) { return 200; };
    fsm.callbacks[200] = [](TestMachine&, FSMState) { return 200; };
    fsm.on_change = [&](TestMachine&, FSMState current, FSMState next) {
        if (current == 0) {
            changing.open();
            EXPECT_TRUE(release.wait());
        }
        return next;
    };
    ASSERT_EQ(fsm.start(), 0);
    ASSERT_TRUE(changing.wait());
    fsm.request_state(100);
    release.open();
    ASSERT_TRUE(eventually([&] { return fsm.current() == 100; }));
    EXPECT_EQ(fsm.previous(), 200);
    fsm.stop();
    EXPECT_EQ(fsm.transitions(), (Transitions{{0, 200}, {200, 100}, {100, FSM_STATE_END}}));
    EXPECT_EQ(fsm.calls(200), 0);
}

// A stop made while the state-change callback runs ends the loop without
// running the entered state's callback (which might not wait at all).
TEST(FsmBase, StopDuringStateChangeEndsWithoutAnotherCallback) {
    TestMachine fsm;
    Gate changing, release;
    fsm.callbacks[0] = [](TestMachine&, FSMState) { return 101; };
    fsm.callbacks[101] = [](TestMachine&, FSMState) { return 101; };
    fsm.on_change = [&](TestMachine&, FSMState current, FSMState next) {
        if (current == 0) {
            changing.open();
            EXPECT_TRUE(release.wait());
        }
        return next;
    };
    ASSERT_EQ(fsm.start(), 0);
    ASSERT_TRUE(changing.wait());
    auto stopper = std::async(std::launch::async, [&] { fsm.stop(); });
    ASSERT_TRUE(eventually([&] { return fsm.next() == FSM_STATE_END; }));
    release.open();
    stopper.get();
    EXPECT_EQ(fsm.transitions(), (Transitions{{0, 101}, {101, FSM_STATE_END}}));
    EXPECT_EQ(fsm.calls(101), 0);
}

// Once a stop is recorded, later requests (a removal, an object write) do
// not take its place.
TEST(FsmBase, StopIsNotOverriddenByLaterRequests) {
    TestMachine fsm;
    Gate running, release;
    fsm.callbacks[0] = [&](TestMachine&, FSMState) {
        running.open();
        EXPECT_TRUE(release.wait());
        return 200;
    };
    ASSERT_EQ(fsm.start(), 0);
    ASSERT_TRUE(running.wait());
    auto stopper = std::async(std::launch::async, [&] { fsm.stop(); });
    ASSERT_TRUE(eventually([&] { return fsm.next() == FSM_STATE_END; }));
    fsm.request_state(100);
    fsm.request_state(0);
    EXPECT_EQ(fsm.next(), FSM_STATE_END);
    release.open();
    stopper.get();
    EXPECT_EQ(fsm.transitions(), (Transitions{{0, FSM_STATE_END}}));
}

// No exception may leave the machine's thread (it would end the host).
TEST(FsmBase, ThrowingCallbackEndsTheLoop) {
    TestMachine fsm;
    fsm.callbacks[0] = [](TestMachine&, FSMState) -> FSMState { throw std::runtime_error("boom"); };
    fsm.on_change = [](TestMachine&, FSMState, FSMState next) -> FSMState {
        if (next == FSM_STATE_END) {
            throw std::runtime_error("boom again");
        }
        return next;
    };
    ASSERT_EQ(fsm.start(), 0);
    ASSERT_TRUE(eventually([&] { return fsm.current() == FSM_STATE_END; }));
    fsm.stop();
}

TEST(FsmBase, DestroyingMachineWaitingInSelectReturns) {
    auto fsm = std::make_unique<TestMachine>();
    Gate waiting;
    fsm->callbacks[0] = [&](TestMachine& m, FSMState) {
        waiting.open();
        return m.wait_for_wake();
    };
    ASSERT_EQ(fsm->start(), 0);
    ASSERT_TRUE(waiting.wait());
    TestMachine* raw = fsm.get();
    Transitions seen;
    raw->on_destroy = [&] { seen = raw->transitions(); };
    fsm.reset();
    EXPECT_EQ(seen, (Transitions{{0, FSM_STATE_END}}));
}

TEST(FsmBase, RequestWakesWaitingCallback) {
    TestMachine fsm;
    Gate in_104;
    fsm.callbacks[104] = [&](TestMachine& m, FSMState) {
        in_104.open();
        return m.wait_for_wake();
    };
    ASSERT_EQ(fsm.start(), 0);
    fsm.request_state(104);
    ASSERT_TRUE(in_104.wait());
    EXPECT_EQ(fsm.current(), 104);
    EXPECT_EQ(fsm.previous(), 0);
    fsm.stop();
    EXPECT_EQ(fsm.transitions(), (Transitions{{0, 104}, {104, FSM_STATE_END}}));
}

// eventfd() may hand out descriptor 0; it must work like any other.
TEST(FsmBase, EventfdZeroIsAValidDescriptor) {
    const int saved_stdin = ::dup(0);
    ASSERT_GE(saved_stdin, 0);
    ::close(0);
    {
        TestMachine fsm;
        Gate in_105;
        fsm.callbacks[105] = [&](TestMachine& m, FSMState) {
            in_105.open();
            return m.wait_for_wake();
        };
        ASSERT_EQ(fsm.start(), 0);
        EXPECT_EQ(fsm.eventfd(), 0);
        fsm.request_state(105);
        EXPECT_TRUE(in_105.wait());
        fsm.stop();
        EXPECT_EQ(fsm.transitions(), (Transitions{{0, 105}, {105, FSM_STATE_END}}));
        EXPECT_EQ(fsm.eventfd(), -1);
        EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "the eventfd was not closed";
    }
    ASSERT_EQ(::dup2(saved_stdin, 0), 0);
    ::close(saved_stdin);
}

TEST(FsmBase, StopFromOwnThreadDoesNotJoin) {
    TestMachine fsm;
    fsm.callbacks[0] = [](TestMachine& m, FSMState) {
        m.stop();
        EXPECT_EQ(m.next(), FSM_STATE_END);
        EXPECT_GE(m.eventfd(), 0);
        return 101;
    };
    ASSERT_EQ(fsm.start(), 0);
    ASSERT_TRUE(fsm.wait_transitions(1));
    fsm.stop();
    EXPECT_EQ(fsm.transitions(), (Transitions{{0, FSM_STATE_END}}));
    EXPECT_EQ(fsm.calls(101), 0);
}

// Objects and machine point at each other, so the last reference can drop
// inside a callback; the machine is then destroyed on its own thread, which
// must neither join itself nor touch the freed machine afterwards.
TEST(FsmBase, LastReferenceDroppedOnOwnThread) {
    auto holder = std::make_shared<std::shared_ptr<TestMachine>>(std::make_shared<TestMachine>());
    TestMachine& fsm = **holder;
    std::promise<int> destroyed;
    fsm.on_destroy = [&] { destroyed.set_value(0); };
    std::weak_ptr<std::shared_ptr<TestMachine>> weak_holder = holder;
    std::promise<void> thread_exited;
    Gate go;
    fsm.callbacks[0] = [weak_holder, &thread_exited, &go](TestMachine&, FSMState) {
        t_exit.exited = &thread_exited;
        EXPECT_TRUE(go.wait());
        if (auto h = weak_holder.lock()) {
            std::shared_ptr<TestMachine> last = std::move(*h);
        } // the machine is destroyed here, on its own thread
        return 101;
    };
    ASSERT_EQ(fsm.start(), 0);
    const int fd = fsm.eventfd();
    go.open();
    auto done = destroyed.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(thread_exited.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the eventfd was not closed";
}

// Host threads hammer a machine whose callbacks never wait; the stop still
// ends it and the last request before it is taken.
TEST(FsmBase, ConcurrentRequestsNeverLoseTheStop) {
    TestMachine fsm;
    fsm.record = false;
    std::atomic<int> passes{0};
    for (FSMState s : {0, 1, 100, 101, 102, 103, 104}) {
        fsm.callbacks[s] = [&passes](TestMachine&, FSMState current) {
            passes.fetch_add(1);
            return current;
        };
    }
    ASSERT_EQ(fsm.start(), 0);
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t) {
        hosts.emplace_back([&fsm, t] {
            for (int i = 0; i < 500; ++i) {
                fsm.request_state(100 + (i + t) % 5);
            }
        });
    }
    for (auto& h : hosts) {
        h.join();
    }
    fsm.request_state(1);
    ASSERT_TRUE(eventually([&] { return fsm.current() == 1; }));
    fsm.stop();
    EXPECT_GT(passes.load(), 0);
    EXPECT_EQ(fsm.current(), FSM_STATE_INIT);
}

} // namespace
