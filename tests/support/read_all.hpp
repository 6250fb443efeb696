// Reads a descriptor until its writers have all closed it, for at most a
// bounded time: a writer that never closes fails the test instead of
// hanging it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace kor_test {

// Appends what fd gives to out until end of file (true) or until limit has
// passed (false).
inline bool read_all(int fd, std::chrono::milliseconds limit, std::string &out) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            return true;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

} // namespace kor_test
