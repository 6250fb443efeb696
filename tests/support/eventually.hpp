#pragma once
// Polls a condition that no callback reports, every millisecond for up to
// ten seconds; answers its last value, so a test fails instead of hanging.
#include <chrono>
#include <thread>

namespace test {

template <typename Pred>
bool eventually(Pred pred)
{
    for (int i = 0; i < 10000; ++i) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

} // namespace test
