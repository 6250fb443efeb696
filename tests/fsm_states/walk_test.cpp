// Bring-up and supervision on the simulated board: detection, waiting for
// configuration, the walk to "ready", supervision and its notifications.
#include "board_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace fsm_states {
namespace {

using ::testing::Test;

const std::vector<std::string> WALK = {
    "init -> waiting-configuration",      "waiting-configuration -> booting-first-half",
    "booting-first-half -> waiting-aco-module", "waiting-aco-module -> booting-aco-module",
    "booting-aco-module -> misc-config",  "misc-config -> waiting-rx-signal",
    "waiting-rx-signal -> booting-second-half", "booting-second-half -> ready",
};

class Walk : public BoardFixture {};

TEST_F(Walk, ConfiguredModuleWalksToReadyAndNotifiesEveryStep) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << "state " << fsm()->current() << "\n" << dump();

    std::vector<std::string> t = transitions();
    // The machine may pass init once more before the module is attached.
    t.erase(std::remove(t.begin(), t.end(), "init -> init"), t.end());
    ASSERT_GE(t.size(), WALK.size());
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + WALK.size()), WALK);

    // The state-change callback reports every step: DSP status through
    // both handlers, the module's operational status in alarm mode.
    EXPECT_GE(count_notified(netif_id, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS),
              2 * (WALK.size() - 1));
    EXPECT_GE(count_notified(MODULE_3, TAI_MODULE_ATTR_OPER_STATUS), 2u); // unknown -> initialise -> ready

    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_OPER_STATUS;
    ASSERT_EQ(get(MODULE_3, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.s32, TAI_MODULE_OPER_STATUS_READY);
    a = {};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
    ASSERT_EQ(get(netif_id, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.s32, 8);
    // The ready state's BER period (table default 10 s).
    a = {};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD;
    ASSERT_EQ(get(netif_id, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.u32, 10000000u);
    // The CFP2-ACO identity is stored in the module.
    char name[32] = {};
    a = {};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME;
    a.value.charlist = {sizeof name, name};
    ASSERT_EQ(get(MODULE_3, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(std::string(name, a.value.charlist.count), "KELVORI");
    // The RMS levels of the last tick.
    uint32_t lanes[4] = {};
    a = {};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS;
    a.value.u32list = {4, lanes};
    ASSERT_EQ(get(netif_id, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(lanes, lanes + 4), (std::vector<uint32_t>{70, 72, 74, 76}));
    EXPECT_NE(fsm()->libaco_loader(), nullptr);
}

// Without admin status up the module is not configured: the machine waits in
// waiting-configuration (module in low power) and moves on once it is.
TEST_F(Walk, WaitsForConfigurationUntilTheAdminStatusIsUp) {
    start();
    ASSERT_EQ(create_module(TAI_MODULE_ADMIN_STATUS_DOWN), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();
    // Two ticks later it is still there.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(fsm()->current(), FSM_STATE_WAITING_CONFIGURATION);
    EXPECT_EQ(board.peek(board_sim::cfp2aco::module_state), board_sim::cfp2aco::st_low_power);
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
    ASSERT_EQ(get(netif_id, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.s32, 2);

    a = {};
    a.id = TAI_MODULE_ATTR_ADMIN_STATUS;
    a.value.s32 = TAI_MODULE_ADMIN_STATUS_UP;
    ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(reaches(FSM_STATE_READY)) << dump();
}

// A module whose OUI is not in the supported list keeps the machine in
// waiting-aco-module; an empty list accepts any OUI.
TEST_F(Walk, UnsupportedVendorWaitsForTheModuleUntilTheListAcceptsIt) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI;
    uint32_t other[] = {0x00C1D7};
    a.value.u32list = {1, other};
    ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_ACO_MODULE)) << dump();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(fsm()->current(), FSM_STATE_WAITING_ACO_MODULE);
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_DEBUG, "CFP2ACO is not supported. oui: 0x1b7c"));

    a.value.u32list = {0, other};
    ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(reaches(FSM_STATE_READY)) << dump();
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_DEBUG, "accept any CFP2ACO oui: 0x1b7c"));
}

// Supervision: lanes outside the window send the machine back to
// waiting-rx-signal (statistics kept); an unplugged CFP2-ACO module to
// waiting-aco-module, which drops the loader, the statistics and the alarm
// caches.
TEST_F(Walk, SupervisionFollowsTheSignalAndTheModule) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    auto machine = fsm();
    auto netif = machine->netif();

    set_rms({50, 60, 70, 80}); // spread 30 > 20
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_RX_SIGNAL, 3s)) << dump();
    EXPECT_NE(machine->libaco_loader(), nullptr);
    EXPECT_NE(netif->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS), nullptr);

    set_rms({60, 65, 70, 75});
    ASSERT_TRUE(reaches(FSM_STATE_READY, 3s)) << dump();

    board.set_module_present(false);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_ACO_MODULE, 3s)) << dump();
    EXPECT_EQ(machine->libaco_loader(), nullptr);
    EXPECT_EQ(netif->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS), nullptr);
    EXPECT_EQ(netif->alarm_cache().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS), nullptr);
    const std::vector<std::string> t = transitions();
    EXPECT_NE(std::find(t.begin(), t.end(), "ready -> waiting-rx-signal"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "ready -> waiting-aco-module"), t.end());

    board.set_module_present(true);
    EXPECT_TRUE(reaches(FSM_STATE_READY, 3s)) << dump();
}

// An attribute that asks for misc-config while the line runs goes
// 200 -> 104 -> 200, and the ready state starts again.
TEST_F(Walk, MiscConfigRequestedInReadyGoesBackToReady) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    const size_t before = transitions().size();
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI;
    a.value.booldata = true;
    ASSERT_EQ(set(netif_id, a), TAI_STATUS_SUCCESS);
    auto m = fsm();
    ASSERT_TRUE(eventually([&] {
        const auto t = transitions();
        return std::find(t.begin(), t.end(), "misc-config -> ready") != t.end();
    })) << dump();
    const std::vector<std::string> t = transitions();
    ASSERT_GE(t.size(), before + 2);
    EXPECT_EQ(std::vector<std::string>(t.begin() + before, t.begin() + before + 2),
              (std::vector<std::string>{"ready -> misc-config", "misc-config -> ready"}));
}

// A second request for misc-config that comes while the first runs (here
// made from the notification of the state change into it, as an attribute
// write in that moment would) passes misc-config -> misc-config; the second
// run must still go back to ready, not to misc-config for ever.
class MiscConfigAgain : public BoardFixture {
protected:
    static void again(void* context, tai_object_id_t, uint32_t count, const tai_attribute_t* list) {
        auto* self = static_cast<MiscConfigAgain*>(context);
        for (uint32_t i = 0; i < count; ++i) {
            if (list[i].id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS && list[i].value.s32 == 9 &&
                self->armed.load() && !self->requested.exchange(true)) {
                self->machine->request_state(FSM_STATE_MISC_CONFIG);
            }
        }
    }
    std::atomic<bool> armed{false};
    std::atomic<bool> requested{false};
    tai::kor::S_FSM machine;
};

TEST_F(MiscConfigAgain, RequestedTwiceInARowStillGoesBackToReady) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    tai_attribute_t notify{};
    notify.id = TAI_NETWORK_INTERFACE_ATTR_NOTIFY;
    notify.value.notification = {this, &again};
    ASSERT_EQ(set(netif_id, notify), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    machine = fsm();
    const size_t before = transitions().size();
    armed = true;
    machine->request_state(FSM_STATE_MISC_CONFIG);
    ASSERT_TRUE(eventually([&] {
        const auto t = transitions();
        return std::find(t.begin() + static_cast<long>(before), t.end(), "misc-config -> ready") != t.end();
    }, 3s)) << dump();
    EXPECT_TRUE(requested.load());
    const auto t = transitions();
    EXPECT_EQ(std::count(t.begin() + static_cast<long>(before), t.end(), "misc-config -> misc-config"), 1) << dump();
    machine.reset();
}

struct BerCase {
    uint32_t period_us;
    uint32_t current_us; // CURRENT_BER_PERIOD the ready state stores
};

std::string period_name(const BerCase& c) { return "period_" + std::to_string(c.period_us) + "us"; }
void PrintTo(const BerCase& c, std::ostream* os) { *os << period_name(c); }

class BerPeriod : public BoardFixture, public ::testing::WithParamInterface<BerCase> {};

// The BER period is rounded down to whole seconds, at least 1 s; 0 turns
// the measurement off.
TEST_P(BerPeriod, ReadyStateStoresThePeriodItUses) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_attribute_t p{};
    p.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD;
    p.value.u32 = GetParam().period_us;
    ASSERT_EQ(create_netif({p}), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD;
    ASSERT_TRUE(eventually([&] { return get(netif_id, a) == TAI_STATUS_SUCCESS && a.value.u32 == GetParam().current_us; },
                           2s))
        << a.value.u32;
    EXPECT_EQ(log.contains(TAI_LOG_LEVEL_DEBUG, "[module(3)] BER measurement disabled"), GetParam().period_us == 0);
}

INSTANTIATE_TEST_SUITE_P(Periods, BerPeriod,
                         ::testing::Values(BerCase{0, 0}, BerCase{500000, 1000000}, BerCase{2500000, 2000000}),
                         [](const auto& info) { return period_name(info.param); });

// With a 1 s period the first BER expiry (after 1 s) stores the statistics
// and notifies them, and the host interfaces' counters.
TEST_F(Walk, BerPeriodNotifiesStatisticsAndClientCounters) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_attribute_t p{};
    p.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD;
    p.value.u32 = 1000000;
    ASSERT_EQ(create_netif({p}), TAI_STATUS_SUCCESS);
    tai_object_id_t hostif0 = 0;
    ASSERT_EQ(create_hostif(0, &hostif0), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();

    const std::vector<tai_attr_id_t> stats = {
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER,
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER,
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER,
    };
    const std::vector<tai_attr_id_t> counters = {7, 8, 6, 9, 11, 12, 10, 13};
    auto has = [this](tai_object_id_t oid, const std::vector<tai_attr_id_t>& ids) {
        for (const auto& n : notifications()) {
            if (n.oid == oid && n.ids == ids) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(eventually([&] { return has(netif_id, stats) && has(hostif0, counters); }, 3s)) << dump();
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_DEBUG, "[module(3)] calc BER ( interval 1 s )"));
    // PRBS off: its BER is stored as NaN and its status false.
    auto netif = fsm()->netif();
    const S_AttributeValue prbs = netif->config().get(TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRBS_BER);
    ASSERT_NE(prbs, nullptr);
    EXPECT_TRUE(std::isnan(prbs->flt));
    const S_AttributeValue ok = netif->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->booldata);
    // Two channels (16-QAM): one entry each.
    const S_AttributeValue hd =
        netif->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hd->floatlist.count, 2u);
}

// A failing step falls back to no-module, which looks at the board again
// only after a full tick and then restarts the bring-up.
TEST_F(Walk, FailedStepFallsBackToNoModuleAndRetriesAfterATick) {
    board.fail(0x2300, board_sim::Dir::read); // the firmware boot signature
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] {
        const auto t = transitions();
        return std::find(t.begin(), t.end(), "booting-first-half -> no-module") != t.end();
    })) << dump();
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_ERROR, "boot first half failed"));
    // Not at once around again: the no-module state waits a tick.
    std::this_thread::sleep_for(500ms);
    size_t boots = 0;
    for (const auto& t : transitions()) {
        boots += t == "waiting-configuration -> booting-first-half";
    }
    EXPECT_EQ(boots, 1u);
    board.clear_faults();
    EXPECT_TRUE(reaches(FSM_STATE_READY, 3s)) << dump();
}

// Presence mode: the presence callback is called on each rising edge of
// board presence, never with false.
TEST_F(Walk, PresenceIsReportedOnEachRisingEdgeOnly) {
    board.set_board_present(false);
    start(true);
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(presence_calls().empty());
    EXPECT_LT(fsm()->current(), FSM_STATE_WAITING_CONFIGURATION);

    board.set_board_present(true);
    ASSERT_TRUE(reaches(FSM_STATE_READY, 3s)) << dump();
    EXPECT_EQ(presence_calls(), std::vector<std::string>{"true:3"});

    board.set_board_present(false);
    ASSERT_TRUE(reaches(FSM_STATE_NO_MODULE, 3s)) << dump();
    std::this_thread::sleep_for(1200ms);
    board.set_board_present(true);
    ASSERT_TRUE(reaches(FSM_STATE_READY, 4s)) << dump();
    EXPECT_EQ(presence_calls(), (std::vector<std::string>{"true:3", "true:3"}));
}

} // namespace
} // namespace fsm_states
