// Records the driver library's sleeps instead of sleeping (kor_sys_wait's
// test seam) for the life of the object.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "sys/kor_sys_lib.h"

namespace kor_test {

// Have one instance alive at a time: the sleep hook is a plain function without a context
// argument, so it finds its object through the static pointer in current().
class SleepRecord {
  public:
    SleepRecord()
    {
        // The pointer is in place before the hook is installed, so the first sleep already has a
        // list to go to.
        current() = this;
        kor_sys_set_sleep_hook(&SleepRecord::hook);
    }
    ~SleepRecord()
    {
        // The hook goes first; clearing the pointer then leaves hook() with nothing to write to.
        kor_sys_set_sleep_hook(nullptr);
        current() = nullptr;
    }
    std::vector<u32> sleeps() const
    {
        std::lock_guard<std::mutex> g(mu_);
        return sleeps_;
    }
    size_t count(u32 ms) const
    {
        size_t n = 0;
        // Walks the copy that sleeps() returns, so the lock is not held while counting.
        for (u32 s : sleeps())
            n += s == ms;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(mu_);
        sleeps_.clear();
    }

  private:
    static SleepRecord *&current()
    {
        static SleepRecord *p = nullptr;
        return p;
    }
    static void hook(u32 ms)
    {
        if (SleepRecord *r = current()) {
            std::lock_guard<std::mutex> g(r->mu_);
            r->sleeps_.push_back(ms);
        }
    }
    mutable std::mutex mu_;
    std::vector<u32> sleeps_;
};

} // namespace kor_test
