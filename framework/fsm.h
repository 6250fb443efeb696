#pragma once

#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "framework/fd.h"
#include "framework/fsm_state.h"

namespace tai::framework {

// The location text ("1" to "8") that keys a module's state machine.
using Location = std::string;

// A state callback: (current state, the machine as user pointer) -> the
// state to go to.
using fsm_callback = std::function<FSMState(FSMState, void*)>;
// The state-change callback: (current state, next state, the machine as user
// pointer) -> the state the machine enters.
using fsm_state_change_callback = std::function<FSMState(FSMState, FSMState, void*)>;

// One state machine: one thread running state callbacks, one eventfd that
// wakes a callback waiting in select.
//
// Host threads never run callbacks. They ask for a state with
// request_state(), which records the request, shows it in next() and wakes
// the thread. The loop takes the request after each state callback (it
// replaces the callback's result) and before each pass (a request made during
// the state-change callback is acted on without running another state
// callback), so no request is ever lost. A requested FSM_STATE_END stays:
// no later request overrides a stop.
//
// Ownership: the thread holds no reference to the machine; objects and the
// machine point at each other, so the last reference may still drop on the
// machine's own thread (a copy held by a callback). The machine is then
// destroyed there without a join: the loop ends as soon as that callback
// returns and touches nothing of the machine any more, so a callback must
// not use members after dropping such a copy. Anywhere else, stop() and the
// destructor join the thread. A derived
// class whose callbacks use its own members calls stop() at the start of its
// destructor, before those members go.
class FSM {
public:
    FSM() = default;
    FSM(const FSM&) = delete;
    FSM& operator=(const FSM&) = delete;
    virtual ~FSM();

    // The name every state-machine thread carries (at most 15 characters).
    static constexpr const char* THREAD_NAME = "tai-fsm";

    virtual bool configured();
    virtual fsm_callback cb(FSMState state);
    virtual fsm_state_change_callback state_change_cb();

    // Opens the eventfd and starts the thread: 0, or -1 when the machine was
    // started before or no eventfd could be opened. A thread that cannot be
    // created raises std::system_error.
    int start();

    // Requests FSM_STATE_END, wakes the thread and, unless called from the
    // machine's own thread, joins it and closes the eventfd (current state 0
    // afterwards). From the own thread it only requests: the loop ends when
    // the running callback returns, and the owner's stop() joins. Safe to
    // call more than once.
    void stop();

    // Asks the thread to move to state: records the request (an outstanding
    // FSM_STATE_END is kept), writes it to next() and wakes the thread.
    void request_state(FSMState state);

    // Adds 1 to the eventfd so that a callback waiting in select returns.
    void wake();

    FSMState current() const { return m_current.load(); }
    FSMState next() const { return m_next.load(); }
    FSMState previous() const { return m_previous.load(); }

    // The wake-up descriptor for the state callbacks' select, -1 when the
    // machine is not started. Valid on the machine's own thread for as long
    // as the loop runs.
    int eventfd() const;

    // True on the machine's own thread (inside its callbacks).
    bool on_own_thread() const;

protected:
    // For the state callbacks: reads and discards pending wake-ups without
    // blocking.
    void drain_eventfd();

private:
    static constexpr FSMState NO_REQUEST = INT_MIN;

    int loop();
    FSMState run_callback(FSMState current);
    FSMState run_state_change_callback(FSMState current, FSMState next);
    bool take_request(FSMState& state);

    std::atomic<FSMState> m_current{FSM_STATE_INIT};
    std::atomic<FSMState> m_next{FSM_STATE_INIT};
    std::atomic<FSMState> m_previous{FSM_STATE_INIT};
    // The state another thread asked for, NO_REQUEST when none is pending.
    std::atomic<FSMState> m_request{NO_REQUEST};

    // Guards m_eventfd, m_thread and m_started; never held while joining.
    mutable std::mutex m_mutex;
    // Held by stop() from another thread for its whole run, join included.
    std::mutex m_stop_mutex;
    unique_fd m_eventfd;
    std::thread m_thread;
    bool m_started = false;
};

} // namespace tai::framework
