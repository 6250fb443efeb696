#include "framework/fsm.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

#include "framework/logger.h"

namespace tai::framework {

namespace {

// The machine whose loop runs on this thread, and whether it was destroyed
// under the loop (its last reference dropped inside one of its callbacks).
thread_local const FSM* t_machine = nullptr;
thread_local bool t_machine_destroyed = false;

} // namespace

FSM::~FSM() {
    if (on_own_thread()) {
        // The last reference dropped inside a callback: joining ourselves
        // would end the process. Let the thread go; the loop sees the flag
        // when the callback returns and leaves without touching this object.
        t_machine_destroyed = true;
        std::lock_guard lk(m_mutex);
        if (m_thread.joinable()) {
            m_thread.detach();
        }
        m_eventfd.reset();
        return;
    }
    stop();
}

bool FSM::configured() {
    return true;
}

bool FSM::reads_again(FSMState) {
    return false;
}

fsm_callback FSM::cb(FSMState) {
    return {};
}

fsm_state_change_callback FSM::state_change_cb() {
    return {};
}

int FSM::start() {
    std::lock_guard lk(m_mutex);
    if (m_started) {
        return -1;
    }
    int fd = ::eventfd(0, 0);
    if (fd < 0) {
        return -1;
    }
    m_eventfd.reset(fd);
    m_started = true;
    m_running.store(true);
    try {
        m_thread = std::thread([this] {
            t_machine = this;
            t_machine_destroyed = false;
            loop();
            t_machine = nullptr;
            t_machine_destroyed = false;
        });
    } catch (...) {
        m_running.store(false);
        throw;
    }
    // Named before start() returns, so that every state-machine thread of
    // the process can be told apart (debuggers, /proc/<pid>/task/*/comm).
    // A name that cannot be set changes nothing else.
    (void)::pthread_setname_np(m_thread.native_handle(), THREAD_NAME);
    return 0;
}

void FSM::stop() {
    {
        std::lock_guard lk(m_mutex);
        if (!m_eventfd.valid()) {
            return;
        }
    }
    request_state(FSM_STATE_END);
    if (on_own_thread()) {
        return;
    }
    // Serialises stops from several threads, so that none closes the eventfd
    // while another still waits for the thread.
    std::lock_guard stop_lk(m_stop_mutex);
    std::thread thread;
    {
        std::lock_guard lk(m_mutex);
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard lk(m_mutex);
    if (m_eventfd.valid()) {
        m_eventfd.reset();
        m_current.store(FSM_STATE_INIT);
    }
}

uint64_t FSM::request_state(FSMState state) {
    if (state == NO_REQUEST) {
        return 0;
    }
    uint64_t ticket;
    {
        std::lock_guard lk(m_request_mutex);
        ticket = ++m_request_count;
        const FSMState pending = m_request.load();
        // The stop stays; otherwise the earlier state wins, so that a later
        // request never takes the place of one that sends the machine
        // further back.
        if (pending != FSM_STATE_END && (state == FSM_STATE_END || pending == NO_REQUEST || state < pending)) {
            m_request.store(state);
        }
        // Woken under the request mutex: the loop drains the eventfd under
        // it too, before it empties the slot (take_request), so a request's
        // wake-up is read away only together with the request itself.
        wake();
    }
    return ticket;
}

bool FSM::request_done(uint64_t ticket) const {
    return !m_running.load() || m_done.load() >= ticket;
}

void FSM::wake() {
    // Under the mutex, so that the descriptor cannot be closed (and its
    // number reused elsewhere in the process) between the check and the write.
    std::lock_guard lk(m_mutex);
    if (m_eventfd.valid()) {
        const uint64_t one = 1;
        // A full counter (2^64 - 2 pending wake-ups) is the only failure; a
        // wake-up is pending then anyway.
        [[maybe_unused]] ssize_t n = ::write(m_eventfd.get(), &one, sizeof one);
    }
}

int FSM::eventfd() const {
    std::lock_guard lk(m_mutex);
    return m_eventfd.get();
}

bool FSM::on_own_thread() const {
    return t_machine == this;
}

void FSM::drain_eventfd() {
    const int fd = eventfd();
    if (fd < 0) {
        return;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
    }
}

FSMState FSM::combine_request(FSMState, FSMState requested) {
    return requested;
}

bool FSM::take_request(FSMState& state, uint64_t& ticket, bool before_callback) {
    if (m_request.load() == NO_REQUEST) {
        return false;
    }
    {
        std::lock_guard lk(m_request_mutex);
        const FSMState pending = m_request.load();
        if (pending == NO_REQUEST) {
            return false;
        }
        const FSMState n = pending == FSM_STATE_END ? FSM_STATE_END : combine_request(state, pending);
        if (before_callback && n == state && pending != state) {
            return false;
        }
        // The wake-ups of the requests taken now are used up; left pending
        // they would wake the next waiting callback for nothing. Read before
        // the slot empties and under the request mutex: a request made once
        // the mutex is released keeps its own wake-up, which a waiting
        // callback needs to learn of it.
        drain_eventfd();
        state = n;
        ticket = m_request_count;
        // Shown before the slot empties, so that next() never falls back to
        // a state the loop has left.
        m_next.store(state);
        // An END stays recorded: nothing may request past a stop.
        if (pending != FSM_STATE_END) {
            m_request.store(NO_REQUEST);
        }
    }
    if (request_taken_hook hook = m_request_taken_hook.load()) {
        hook(*this);
    }
    return true;
}

// An exception must not leave the thread (it would end the host's process):
// a state callback that throws ends the loop like an empty one.
FSMState FSM::run_callback(FSMState current) {
    try {
        fsm_callback f = cb(current);
        return f ? f(current, this) : FSM_STATE_END;
    } catch (const std::exception& e) {
        TAI_ERROR("state callback of %d failed: %s", current, e.what());
    } catch (...) {
        TAI_ERROR("state callback of %d failed", current);
    }
    return FSM_STATE_END;
}

// A state-change callback that throws enters the state the callback asked for.
FSMState FSM::run_state_change_callback(FSMState current, FSMState next) {
    try {
        fsm_state_change_callback s = state_change_cb();
        return s ? s(current, next, this) : next;
    } catch (const std::exception& e) {
        TAI_ERROR("state-change callback %d -> %d failed: %s", current, next, e.what());
    } catch (...) {
        TAI_ERROR("state-change callback %d -> %d failed", current, next);
    }
    return next;
}

int FSM::loop() {
    for (;;) {
        const FSMState cur = m_current.load();
        FSMState n = cur;
        uint64_t ticket = 0;
        // A request made during the last state-change callback moves the
        // machine on without running the current state's callback.
        if (!take_request(n, ticket, true)) {
            n = run_callback(cur);
            if (t_machine_destroyed) {
                return 0;
            }
            // A request made while the callback ran takes the place of its
            // result (see combine_request).
            if (!take_request(n, ticket, false)) {
                m_next.store(n);
            }
        }
        const FSMState entered = run_state_change_callback(cur, n);
        if (t_machine_destroyed) {
            return 0;
        }
        m_previous.store(cur);
        m_current.store(entered);
        m_next.store(entered);
        if (ticket != 0) {
            m_done.store(ticket);
        }
        if (n == FSM_STATE_END) {
            m_running.store(false);
            return 0;
        }
    }
}

} // namespace tai::framework
