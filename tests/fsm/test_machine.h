#pragma once
// A small state machine for the loop tests: per-state callbacks set by the
// test, every transition recorded, and gates that hold a callback until the
// test has done what it checks.

#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/fsm.h"

namespace test {

using tai::framework::FSMState;

// One-shot signal between the test thread and the machine's thread.
class Gate {
public:
    void open() {
        std::lock_guard lk(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // False when the gate did not open within the limit (a hung machine
    // fails the test instead of the whole run).
    bool wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

class TestMachine : public tai::framework::FSM {
public:
    using Callback = std::function<FSMState(TestMachine&, FSMState)>;
    using Change = std::function<FSMState(TestMachine&, FSMState current, FSMState next)>;

    // Set before start(): callbacks by state; states without one wait for a
    // wake-up and return next(). on_change decides the state entered (next
    // when empty).
    std::map<FSMState, Callback> callbacks;
    Change on_change;
    bool record = true;
    std::function<void()> on_destroy;
    std::atomic<bool> is_configured{true};

    bool configured() override { return is_configured.load(); }

    ~TestMachine() override {
        stop();
        if (on_destroy) {
            on_destroy();
        }
    }

    tai::framework::fsm_callback cb(FSMState state) override {
        std::lock_guard lk(m_mutex);
        ++m_calls[state];
        auto it = callbacks.find(state);
        if (it == callbacks.end()) {
            return [this](FSMState, void*) { return wait_for_wake(); };
        }
        Callback fn = it->second;
        return [this, fn](FSMState current, void* user) {
            EXPECT_EQ(user, this);
            return fn(*this, current);
        };
    }

    tai::framework::fsm_state_change_callback state_change_cb() override {
        return [this](FSMState current, FSMState next, void* user) {
            EXPECT_EQ(user, this);
            FSMState entered = on_change ? on_change(*this, current, next) : next;
            if (record) {
                std::lock_guard lk(m_mutex);
                m_transitions.emplace_back(current, next);
                m_cv.notify_all();
            }
            return entered;
        };
    }

    // The waiting pattern of the module's states: select on the eventfd,
    // consume the wake-up, return the requested state.
    FSMState wait_for_wake() {
        const int fd = eventfd();
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        if (::select(fd + 1, &set, nullptr, nullptr, nullptr) == 1) {
            drain_eventfd();
        }
        return next();
    }

    std::vector<std::pair<FSMState, FSMState>> transitions() {
        std::lock_guard lk(m_mutex);
        return m_transitions;
    }

    int calls(FSMState state) {
        std::lock_guard lk(m_mutex);
        return m_calls[state];
    }

    // Waits until at least count transitions are recorded.
    bool wait_transitions(size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, limit, [&] { return m_transitions.size() >= count; });
    }

    using FSM::drain_eventfd;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::pair<FSMState, FSMState>> m_transitions;
    std::map<FSMState, int> m_calls;
};

} // namespace test
