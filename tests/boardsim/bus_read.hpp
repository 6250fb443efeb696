// A bus read of a simulated board that must succeed, for the simulator's
// own tests.
#pragma once

#include "board_sim.hpp"

#include <gtest/gtest.h>

namespace board_sim::test {

inline uint32_t rd(Board &b, uint32_t addr)
{
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(b.read(addr, &v), 0) << std::hex << addr;
    return v;
}

} // namespace board_sim::test
