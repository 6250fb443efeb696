// The state machine over its built-in I2C register-bridge access, on the
// fake I2C bus: the access chosen at construction, and the network
// interface's removal, during which the bridge refuses every transfer so
// that a long hardware step ends early.
#include "adapter/hw.h"
#include "board_fixture.hpp"

#include <cstdlib>

#include "fake_i2c_control.hpp"

namespace fsm_states {
namespace {

constexpr int BUS_3 = 45; // 2 x location + 39

class BuiltInAccess : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        fake = fake_i2c::api();
        ASSERT_NE(fake, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
        ::setenv("FAKE_I2C_PROFILES", "instant,board,cfp2aco,dsp,dsp_meas", 1);
        fake->reset();
        fake->set_fast_sleep(1);
        prepare_board(fake->board_of(BUS_3));
        host_handler = false;
    }
    void TearDown() override {
        BoardFixture::TearDown();
        fake->set_fast_sleep(0);
        fake->reset();
        ::unsetenv("FAKE_I2C_PROFILES");
    }
    board_sim::Board& bus_board() { return fake->board_of(BUS_3); }
    const fake_i2c::Api* fake = nullptr;
};

int refusing_io_handler(const char*, tai_module_io_handler_t*) { return -3; }

// A host whose I/O-handler callback fails gets the built-in access.
TEST_F(BuiltInAccess, FailingHostCallbackFallsBackToTheBridgeOfTheLocation) {
    failing_io_handler = &refusing_io_handler;
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_WARN,
                             "failed to get IO handler from the callback for module 3. use default handler"));
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(reaches(FSM_STATE_READY)) << dump();
    EXPECT_FALSE(fake->transfers(BUS_3).empty());
}

// The machine hangs in the transmitter-off wait of booting-aco-module (the
// module never settles; up to 100 tries 1 s apart). The removal's refused
// transfers make the wait fail at its next read.
TEST_F(BuiltInAccess, NetworkInterfaceRemovalCutsALongHardwareStepShort) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI;
    uint32_t other[] = {0x00C1D7};
    a.value.u32list = {1, other};
    ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_ACO_MODULE)) << dump();
    bus_board().set_param(board_sim::cfp2aco::transition_reads_param, 1000000);
    a.value.u32list = {0, other}; // any OUI
    ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_BOOTING_ACO_MODULE)) << dump();
    ASSERT_TRUE(eventually([&] { return log.contains(TAI_LOG_LEVEL_DEBUG, "set line status to tx-off"); }));

    // From here the wait's 1 s sleeps are real.
    fake->set_fast_sleep(0);
    auto machine = fsm();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_LE(machine->current(), FSM_STATE_WAITING_CONFIGURATION);
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_ERROR, "failed to set line status to tx-off")) << dump();
    // The bridge works again once the removal is done.
    EXPECT_FALSE(machine->hw()->bridge().interrupted.load());
    uint32_t v = 0;
    EXPECT_EQ(machine->hw()->read_register(0x30090000, v), 0);
}

} // namespace
} // namespace fsm_states
