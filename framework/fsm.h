#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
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
// request_state(), which records the request in a single slot, shows it in
// next() and wakes the thread. The slot keeps the smallest of the requests
// made before the loop takes it, except that FSM_STATE_END (the stop) always
// wins and stays: no later request overrides a stop. The loop takes the slot
// after each state callback, whatever the callback returned, and before each
// pass (a request made during the state-change callback is acted on without
// running another state callback), so no request is ever lost. What a taken
// request makes of the state the loop would go to otherwise is
// combine_request(): the base takes the requested state; the module machine
// enters the smaller of the two, so that a request only ever sends it back.
// request_state() returns a ticket; request_done() tells when the loop has
// acted on it, i.e. when the callback that ran at the time of the request
// has returned and the state change that follows has been made.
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
    // Whether the callback of state will still read the stored values of the
    // attributes that record state by itself (on its next tick, say), so
    // that a change of one made now needs no new entry into state. Asked
    // after the change is stored: a callback that may leave state with what
    // it has read must answer false from its read on. The base answers
    // false: a change of such an attribute while the machine is in that
    // state enters it again, since the callback may have read the old value
    // already.
    virtual bool reads_again(FSMState state);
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

    // Asks the thread to go back to state (FSM_STATE_END: to stop): records
    // the request (the smaller of it and one still pending; a pending
    // FSM_STATE_END is kept), shows it in next() and wakes the thread.
    // Returns the request's ticket for request_done().
    uint64_t request_state(FSMState state);

    // True once the loop has acted on the request of ticket (or on a request
    // made after it), or when no loop runs (not started, or ended): every
    // callback that was running when the request was made has returned.
    bool request_done(uint64_t ticket) const;

    // True while a request waits for the loop. A waiting state callback that
    // is woken returns as soon as one does; a wake-up without one is stale.
    bool request_pending() const { return m_request.load() != NO_REQUEST; }

    // Adds 1 to the eventfd so that a callback waiting in select returns.
    void wake();

    FSMState current() const { return m_current.load(); }
    // The state the machine goes to next: a pending request, else the state
    // the loop moves to (or is in).
    FSMState next() const {
        const FSMState r = m_request.load();
        return r != NO_REQUEST ? r : m_next.load();
    }
    FSMState previous() const { return m_previous.load(); }

    // The wake-up descriptor for the state callbacks' select, -1 when the
    // machine is not started. Valid on the machine's own thread for as long
    // as the loop runs.
    int eventfd() const;

    // True on the machine's own thread (inside its callbacks).
    bool on_own_thread() const;

    // For tests only: called on the machine's thread each time the loop has
    // taken a request out of the slot (the slot is free again for the next
    // one), before the loop acts on it; a test holds the thread there to let
    // another request land at that very point. Null (the default) calls
    // nothing.
    using request_taken_hook = void (*)(FSM& machine);
    void set_request_taken_hook(request_taken_hook hook) { m_request_taken_hook.store(hook); }

protected:
    // For the state callbacks: reads and discards pending wake-ups without
    // blocking.
    void drain_eventfd();

    // The state the loop goes to for a request taken while it was going to
    // state (a callback's result, or at the start of a pass the state just
    // entered). The base answers the request. Never asked for a stop, which
    // always wins. Runs on the machine's thread with the request slot
    // locked: it must not request states itself.
    virtual FSMState combine_request(FSMState state, FSMState requested);

private:
    static constexpr FSMState NO_REQUEST = INT_MIN;

    int loop();
    FSMState run_callback(FSMState current);
    FSMState run_state_change_callback(FSMState current, FSMState next);
    // Takes a pending request into state (see combine_request) and records
    // in ticket what the take covers. False when none is pending, and before
    // a callback (state is the one just entered) also when the request would
    // leave state as it is without asking for it: the callback of state then
    // runs and the request is taken after it.
    bool take_request(FSMState& state, uint64_t& ticket, bool before_callback);

    std::atomic<FSMState> m_current{FSM_STATE_INIT};
    std::atomic<FSMState> m_next{FSM_STATE_INIT};
    std::atomic<FSMState> m_previous{FSM_STATE_INIT};
    // The request slot: the state other threads asked for, NO_REQUEST when
    // none is pending. Written under m_request_mutex, read without it.
    std::atomic<FSMState> m_request{NO_REQUEST};
    // Tickets: the number of requests made so far, and the highest ticket
    // the loop has acted on (a pass that took the slot has completed).
    uint64_t m_request_count = 0; // under m_request_mutex
    std::atomic<uint64_t> m_done{0};
    // True from start() until the loop returns.
    std::atomic<bool> m_running{false};
    mutable std::mutex m_request_mutex;
    std::atomic<request_taken_hook> m_request_taken_hook{nullptr};

    // Guards m_eventfd, m_thread and m_started; never held while joining.
    // Lock order: m_request_mutex first, then this one.
    mutable std::mutex m_mutex;
    // Held by stop() from another thread for its whole run, join included.
    std::mutex m_stop_mutex;
    unique_fd m_eventfd;
    std::thread m_thread;
    bool m_started = false;
};

} // namespace tai::framework
