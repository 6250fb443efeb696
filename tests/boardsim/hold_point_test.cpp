// The simulator's hold point: a thread that makes the chosen access stops
// there until the test lets it go, or until the hold's limit passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "board_sim.hpp"

namespace {

using namespace std::chrono_literals;
using board_sim::Board;
using board_sim::Op;

// A read (or write) of addr from another thread: its result once done.
std::future<int> access_from_thread(Board& board, Op op, uint32_t addr) {
    return std::async(std::launch::async, [&board, op, addr] {
        uint32_t v = 0;
        return op == Op::read ? board.read(addr, &v) : board.write(addr, 7);
    });
}

struct HoldCase {
    const char* what;
    Op op;
    uint32_t addr;
    bool held; // the access matches the hold
};

TEST(HoldPoint, StopsOnlyTheMatchingAccessUntilReleased) {
    const HoldCase cases[] = {
        {"matching write", Op::write, 0x100, true},
        {"read of the address", Op::read, 0x100, false},
        {"write elsewhere", Op::write, 0x104, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        board.hold_when([](Op op, uint32_t addr, uint32_t value) {
            return op == Op::write && addr == 0x100 && value == 7;
        });
        auto done = access_from_thread(board, c.op, c.addr);
        if (!c.held) {
            ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(done.get(), 0);
            EXPECT_FALSE(board.wait_held(0ms));
            continue;
        }
        ASSERT_TRUE(board.wait_held(5s));
        EXPECT_EQ(board.held_access().addr, 0x100u);
        EXPECT_EQ(board.held_access().value, 7u);
        // Held before the access takes effect.
        EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
        EXPECT_EQ(board.peek(0x100), 0u);
        board.release_hold();
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(done.get(), 0);
        EXPECT_EQ(board.peek(0x100), 7u);
        // Fired once: the same access goes through now.
        auto again = access_from_thread(board, Op::write, 0x100);
        EXPECT_EQ(again.wait_for(5s), std::future_status::ready);
    }
}

// A test that never releases does not hang the held thread for ever.
TEST(HoldPoint, HeldThreadGoesOnOnceTheLimitPasses) {
    Board board;
    board.hold_when([](Op, uint32_t addr, uint32_t) { return addr == 0x200; }, 100ms);
    auto done = access_from_thread(board, Op::read, 0x200);
    ASSERT_TRUE(board.wait_held(5s));
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
}

// Releasing a hold that has not fired disarms it.
TEST(HoldPoint, ReleaseBeforeItFiresDisarms) {
    Board board;
    board.hold_when([](Op, uint32_t, uint32_t) { return true; });
    board.release_hold();
    auto done = access_from_thread(board, Op::read, 0x300);
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(board.wait_held(0ms));
}

} // namespace
