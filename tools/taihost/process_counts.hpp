// What a host process holds, for checks that an adapter gives back what it
// took: its threads, its open descriptors and its resident memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace taihost {

inline size_t count_entries(const char *dir) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        ++n;
    }
    return n;
}

inline size_t threads() { return count_entries("/proc/self/task"); }
// The directory walk's own descriptor is among them.
inline size_t descriptors() { return count_entries("/proc/self/fd"); }

// Resident set size in KiB (VmRSS), 0 when it cannot be read.
inline size_t rss_kib() {
    size_t kib = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmRSS: %zu", &kib) == 1) {
                break;
            }
        }
        std::fclose(f);
    }
    return kib;
}

// Waits until the threads and descriptors are back to the given counts;
// false, with what differs in *why, when they are not within the bound.
inline bool settled(size_t want_threads, size_t want_fds, std::string *why,
                    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto limit = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < limit) {
        if (threads() == want_threads && descriptors() == want_fds) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "threads " + std::to_string(threads()) + " (want " + std::to_string(want_threads) + "), descriptors " +
           std::to_string(descriptors()) + " (want " + std::to_string(want_fds) + ")";
    return false;
}

} // namespace taihost
