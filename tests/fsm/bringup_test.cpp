// The bring-up states over the simulated board: the presence callback once
// per insertion, a refused DSP parameter record, a board pulled while the
// machine waits for configuration, and creation values whose routes are
// not supported.
#include <algorithm>
#include <string>
#include <vector>

#include "../fsm_states/board_fixture.hpp"
#include "../support/attr_builders.hpp"

namespace fsm_states {
namespace {

using kor_test::s32_attr;

class Bringup : public BoardFixture {
protected:
    size_t count(const std::string& transition) const {
        const auto t = transitions();
        return static_cast<size_t>(std::count(t.begin(), t.end(), transition));
    }
    size_t debug_count(const std::string& text) const {
        const auto d = log.texts(TAI_LOG_LEVEL_DEBUG);
        return static_cast<size_t>(std::count(d.begin(), d.end(), text));
    }
};

// Falls back to init (a DSP status write of 1, a module removal) while the
// board stays in: no new insertion. Pulled and put back: one more.
TEST_F(Bringup, PresenceIsReportedOncePerInsertion) {
    start(true);
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    EXPECT_EQ(presence_calls(), std::vector<std::string>{"true:3"});

    // Back to no-module and up again.
    ASSERT_EQ(set(netif_id, s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS, 1)),
              TAI_STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] { return count("ready -> no-module") == 1; })) << dump();
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();

    // A module removal leaves the machine in init, where it waits.
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    ASSERT_EQ(platform->remove(MODULE_3), TAI_STATUS_SUCCESS);
    std::this_thread::sleep_for(1200ms);
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    EXPECT_EQ(presence_calls(), std::vector<std::string>{"true:3"}) << dump();

    board.set_board_present(false);
    ASSERT_TRUE(reaches(FSM_STATE_NO_MODULE, 3s)) << dump();
    std::this_thread::sleep_for(1500ms);
    board.set_board_present(true);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    EXPECT_EQ(presence_calls(), (std::vector<std::string>{"true:3", "true:3"}));
}

// 16-QAM with OTL4.4 lanes, no SD-FEC and differential encoding maps to no
// line mode: the DSP refuses the record. The machine stays in
// waiting-configuration and says so; a later write that makes the record
// acceptable (DP-QPSK gives the interoperability mode) brings it up without
// a request of its own.
TEST_F(Bringup, RefusedParameterRecordWaitsAndIsTriedAgain) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_attribute_t diff{};
    diff.id = TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING;
    diff.value.booldata = true;
    ASSERT_EQ(create_netif({s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, 2),
                            s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, 0), diff}),
              TAI_STATUS_SUCCESS);
    const std::string refused = "[module(3)] param set failed. check netif configuration";
    ASSERT_TRUE(eventually([&] { return debug_count(refused) > 0; })) << dump();
    std::this_thread::sleep_for(2200ms);
    auto machine = fsm();
    EXPECT_EQ(machine->current(), FSM_STATE_WAITING_CONFIGURATION);
    EXPECT_EQ(machine->next(), FSM_STATE_WAITING_CONFIGURATION);
    tai_attribute_t status{};
    status.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
    ASSERT_EQ(get(netif_id, status), TAI_STATUS_SUCCESS);
    EXPECT_EQ(status.value.s32, 2) << "waiting-configuration";
    EXPECT_EQ(count("waiting-configuration -> booting-first-half"), 0u);
    // Said once, not on every try.
    EXPECT_EQ(debug_count(refused), 1u);
    EXPECT_EQ(debug_count("[module(3)] keep staying in waiting_configuration state"), 1u);

    const size_t before = transitions().size();
    ASSERT_EQ(set(netif_id, s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT,
                                TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK)),
              TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    const auto t = transitions();
    ASSERT_GT(t.size(), before);
    EXPECT_EQ(t[before], "waiting-configuration -> booting-first-half") << dump();
}

// The board pulled while the machine waits for configuration: it falls back
// to no-module as the other waiting states do.
TEST_F(Bringup, BoardPulledWhileWaitingForConfigurationFallsBack) {
    start();
    ASSERT_EQ(create_module(TAI_MODULE_ADMIN_STATUS_DOWN), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();
    board.set_board_present(false);
    ASSERT_TRUE(reaches(FSM_STATE_NO_MODULE, 3s)) << dump();
    EXPECT_EQ(count("waiting-configuration -> no-module"), 1u);
    // Back in, it waits for configuration again.
    board.set_board_present(true);
    EXPECT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION, 3s)) << dump();
}

// Creation values whose routes answer "not supported" are kept, as any
// other creation value; the object is created.
TEST_F(Bringup, CreationValuesWithoutARouteAreStored) {
    start();
    static char location[] = "3";
    // Any other failure still fails the creation: a script the hardware
    // layer refuses.
    static char script[] = "Q 1 2";
    tai_attribute_t bad[2]{};
    bad[0].id = TAI_MODULE_ATTR_LOCATION;
    bad[0].value.charlist = {1, location};
    bad[1].id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SCRIPT;
    bad[1].value.charlist = {sizeof script - 1, script};
    const tai_status_t refused = platform->create(TAI_OBJECT_TYPE_MODULE, 0, 2, bad, &module_id);
    EXPECT_NE(refused, TAI_STATUS_SUCCESS);
    EXPECT_FALSE(tai::framework::is_not_supported(refused)) << refused;

    tai_attribute_t module_list[2]{};
    module_list[0].id = TAI_MODULE_ATTR_LOCATION;
    module_list[0].value.charlist = {1, location};
    module_list[1].id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B;
    module_list[1].value.u32 = 0x5A;
    ASSERT_EQ(platform->create(TAI_OBJECT_TYPE_MODULE, 0, 2, module_list, &module_id), TAI_STATUS_SUCCESS);
    auto module = std::static_pointer_cast<tai::kor::Module>(platform->get_object(module_id));
    ASSERT_NE(module, nullptr);
    const S_AttributeValue reserved = module->config().get(TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->u32, 0x5Au);

    ASSERT_EQ(create_netif({s32_attr(TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING,
                                TAI_NETWORK_INTERFACE_TX_GRID_SPACING_50_GHZ)}),
              TAI_STATUS_SUCCESS);
    auto netif = std::static_pointer_cast<tai::kor::NetIf>(platform->get_object(netif_id));
    ASSERT_NE(netif, nullptr);
    const S_AttributeValue grid = netif->config().get(TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->s32, TAI_NETWORK_INTERFACE_TX_GRID_SPACING_50_GHZ);
}

} // namespace
} // namespace fsm_states
