#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tai::framework {

// A lock handed over in arrival order. A plain mutex lets a thread that
// releases it and takes it again at once pass over a waiter, time after
// time; here every lock() draws a ticket and sleeps until that ticket is
// served, so each waiter gets the lock before anyone who comes after it.
// Lockable like a mutex (std::lock_guard, std::unique_lock); not recursive.
class ticket_lock {
public:
    ticket_lock() = default;
    ticket_lock(const ticket_lock&) = delete;
    ticket_lock& operator=(const ticket_lock&) = delete;

    void lock() {
        std::unique_lock lk(m_mutex);
        const uint64_t ticket = m_next++;
        m_turn.wait(lk, [&] { return m_serving == ticket; });
    }

    // Notifies under the mutex: once it is released the next holder may
    // run, release and destroy the lock before this call would return.
    void unlock() noexcept {
        std::lock_guard lk(m_mutex);
        ++m_serving;
        m_turn.notify_all();
    }

    // The threads waiting for their turn, the holder not counted.
    uint64_t waiting() const {
        std::lock_guard lk(m_mutex);
        return m_next == m_serving ? 0 : m_next - m_serving - 1;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    uint64_t m_next = 0;    // the ticket the next lock() draws
    uint64_t m_serving = 0; // the ticket that holds the lock, or the next one
};

} // namespace tai::framework
