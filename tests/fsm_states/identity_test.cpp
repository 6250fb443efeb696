// The CFP2-ACO identity read by the waiting states: a failed read is a
// failed step, never a vendor.
#include "board_fixture.hpp"

#include <algorithm>

namespace fsm_states {
namespace {

class Identity : public BoardFixture {};

// The vendor name's fifth register fails: a cut name ("KELV") would choose
// the plug-in. The machine waits for the module instead, stores no name,
// creates no loader, and comes up once the register answers again.
TEST_F(Identity, FailedVendorNameReadKeepsTheMachineWaitingForTheModule) {
    board.fail(board_sim::cfp2aco::vendor_name + 4, board_sim::Dir::read);
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_ACO_MODULE)) << dump();
    // Two ticks of failed identity reads.
    std::this_thread::sleep_for(2200ms);
    EXPECT_EQ(fsm()->current(), FSM_STATE_WAITING_ACO_MODULE) << dump();
    const auto t = transitions();
    EXPECT_EQ(std::find(t.begin(), t.end(), "waiting-aco-module -> booting-aco-module"), t.end()) << dump();
    EXPECT_EQ(fsm()->libaco_loader(), nullptr);
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_ERROR, "failed to get CFP2ACO vendor info")) << dump();
    char name[32] = {};
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME;
    a.value.charlist = {sizeof name, name};
    if (get(MODULE_3, a) == TAI_STATUS_SUCCESS) {
        EXPECT_EQ(a.value.charlist.count, 0u) << std::string(name, a.value.charlist.count);
    }

    board.clear_faults();
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    a.value.charlist = {sizeof name, name};
    ASSERT_EQ(get(MODULE_3, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(std::string(name, a.value.charlist.count), "KELVORI");
}

} // namespace
} // namespace fsm_states
