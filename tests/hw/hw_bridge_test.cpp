// The hardware layer over its built-in I2C register-bridge access, on the
// fake I2C bus.
#include <gtest/gtest.h>

#include <cerrno>

#include "adapter/hw.h"
#include "fake_i2c_control.hpp"
#include "framework/exception.h"
#include "profile_cfp2aco.hpp"

using tai::kor::HW;

namespace {

// Builds a driver stack without a host handler, so that its register traffic goes out on the fake
// bus, where it can be inspected and made to fail. A test sets faults or registers through the
// shim's control table, calls HW and then reads one bus's log. SetUp and TearDown both reset the
// shim, as its state outlives a single test.
class BridgeStack : public ::testing::Test {
protected:
    void SetUp() override {
        fake = fake_i2c::api();
        ASSERT_NE(fake, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
        fake->reset();
        fake->set_fast_sleep(1);
    }
    void TearDown() override {
        fake->set_fast_sleep(0);
        fake->reset();
    }
    std::vector<fake_i2c_xfer> of_kind(int bus, int kind) {
        std::vector<fake_i2c_xfer> out;
        for (const auto& x : fake->log(bus))
            if (x.kind == kind)
                out.push_back(x);
        return out;
    }
    const fake_i2c::Api* fake = nullptr;
};

TEST_F(BridgeStack, LocationSelectsTheBusAndTheBridgeSlave) {
    auto hw = std::make_unique<HW>("3", nullptr);
    // The location picks the bus: 1, 3 and 8 show up on buses 41, 45 and 55, which fits 39 + 2 *
    // location.
    auto opens = of_kind(45, FAKE_I2C_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    auto slaves = of_kind(45, FAKE_I2C_SLAVE_SET);
    ASSERT_EQ(slaves.size(), 1u);
    EXPECT_EQ(slaves[0].slave, 0x6A);
    EXPECT_FALSE(hw->bridge().interrupted.load());

    // Register accesses of the stack are bridge transactions on that bus.
    fake->board_of(45).poke(0x4A0, 3);
    u32 v = 0;
    ASSERT_EQ(kor_dsp_reg_read(hw->dsp(), 0x4A0, &v, nullptr), 0);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(kor_line_reg_write(hw->line(), 0xB410, 0x64, nullptr), 0);
    // The line device sits behind a window at 0x40000000, so its register 0xB410 is 0x4000B410 in
    // the board's map.
    EXPECT_EQ(fake->board_of(45).peek(0x4000B410), 0x64u);

    hw.reset();
    EXPECT_EQ(of_kind(45, FAKE_I2C_CLOSE).size(), 1u) << "destruction closes the bridge descriptor";

    HW eight("8", nullptr);
    EXPECT_EQ(of_kind(55, FAKE_I2C_OPEN).size(), 1u);
}

TEST_F(BridgeStack, FailedOpenThrowsFailure) {
    fake->fail_open(45, ENOENT);
    try {
        HW hw("3", nullptr);
        FAIL() << "constructed";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), TAI_STATUS_FAILURE);
    }
    // Opening must work again, or the slave address step would not be reached.
    fake->fail_open(45, 0);
    fake->fail_slave(45, ENXIO);
    EXPECT_THROW(HW("3", nullptr), tai::Exception);
}

TEST_F(BridgeStack, NonDecimalLocationOpensNothing) {
    // A parse that stopped at the first non-digit would take this for location 3 and open bus 45.
    EXPECT_THROW(HW("3x", nullptr), tai::Exception);
    for (int bus = 39; bus < 60; ++bus)
        EXPECT_TRUE(of_kind(bus, FAKE_I2C_OPEN).empty()) << bus;
}

TEST_F(BridgeStack, InterruptedBridgeRefusesEveryTransfer) {
    HW hw("1", nullptr);
    // Drops the traffic of construction, so the empty log below speaks for the refused calls
    // alone.
    fake->log_clear(41);
    hw.set_interrupted(true);
    u32 v = 0;
    EXPECT_NE(kor_dsp_reg_read(hw.dsp(), 0x4A0, &v, nullptr), 0);
    EXPECT_EQ(hw.check_module(), 0);
    EXPECT_EQ(hw.get_line_status(), 0);
    EXPECT_TRUE(fake->transfers(41).empty());
    hw.set_interrupted(false);
    EXPECT_EQ(kor_dsp_reg_read(hw.dsp(), 0x4A0, &v, nullptr), 0);
    EXPECT_FALSE(fake->transfers(41).empty());
}

TEST_F(BridgeStack, BuiltInAccessSleepsForTheDriverWaits) {
    HW hw("2", nullptr);
    // Forgets waits recorded during construction; the 25 ms below are then logged as 25 * 1000 =
    // 25000 microseconds.
    fake->sleep_clear();
    EXPECT_EQ(kor_io_wait(hw.io(), 25), 0);
    auto sleeps = fake->sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.back(), 25000u) << "the bridge's wait callback sleeps the milliseconds asked for";
}

} // namespace
