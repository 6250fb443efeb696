// Attribute routing of the module state machine over the simulated board:
// which identifier reaches which hardware method, the readiness guards, the
// stored-value answers, DSP-status requests, client counters and the
// plug-in path. The machine's states only follow requests here, so each
// case runs in the state it names.
#include <dlfcn.h>
#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../hw/dsp_overlay.hpp"
#include "../hw/hw_fixture.hpp"
#include "../support/attr_builders.hpp"
#include "adapter/kor.h"
#include "adapter/kor_fsm.h"
#include "adapter/libaco.h"

namespace tai::kor {
// Gives a machine its hardware layer where the constructor did not build one.
struct FSMTestAccess {
    static void set_hw(FSM& fsm, std::unique_ptr<HW> hw) { fsm.m_hw = std::move(hw); }
};
} // namespace tai::kor

namespace {

using namespace hw_test;
using namespace tai::framework;
using kor_test::flt_attr;
using tai::kor::FSM;

board_sim::Board* g_board = nullptr;

int board_io_handler(const char*, tai_module_io_handler_t* handler) {
    boardsim_io_handler(g_board, handler);
    return 0;
}
const tai_service_method_table_t board_services = {nullptr, board_io_handler};

// States that only wait for a request and follow it; the state change passes
// the requested state through.
class RouteMachine : public FSM {
public:
    RouteMachine() : FSM("3", &board_services) {}
    fsm_callback cb(FSMState state) override {
        if (state == FSM_STATE_END) {
            return {};
        }
        return [this](FSMState, void*) {
            const int fd = eventfd();
            fd_set set;
            int ret;
            do {
                FD_ZERO(&set);
                FD_SET(fd, &set);
                ret = ::select(fd + 1, &set, nullptr, nullptr, nullptr);
            } while (ret < 0 && errno == EINTR);
            drain_eventfd();
            return next();
        };
    }
    fsm_state_change_callback state_change_cb() override {
        return [](FSMState, FSMState next, void*) { return next; };
    }
};

char location_text[] = "3";

class Route : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.apply("cfp2aco"));
        ASSERT_TRUE(board.apply("dsp"));
        ASSERT_TRUE(board.apply("board"));
        ASSERT_TRUE(board.apply("dsp_meas"));
        g_board = &board;
        fsm = std::make_shared<RouteMachine>();
        if (fsm->hw() == nullptr) {
            tai_module_io_handler_t handler{};
            boardsim_io_handler(&board, &handler);
            tai::kor::FSMTestAccess::set_hw(*fsm, std::make_unique<tai::kor::HW>("3", &handler));
        }
        ASSERT_EQ(fsm->start(), 0);

        tai_attribute_t m[2]{};
        m[0].id = TAI_MODULE_ATTR_LOCATION;
        m[0].value.charlist = {1, location_text};
        m[1].id = TAI_MODULE_ATTR_ADMIN_STATUS;
        m[1].value.s32 = TAI_MODULE_ADMIN_STATUS_UP;
        module = std::make_shared<tai::kor::Module>(2, m, fsm);
        module->bind_hooks();
        ASSERT_EQ(fsm->set_module(module), 0);
        tai_attribute_t index{};
        index.id = 0;
        netif = std::make_shared<tai::kor::NetIf>(module, 1, &index);
        netif->bind_hooks();
        ASSERT_EQ(fsm->set_netif(netif), 0);
        for (uint32_t i = 0; i < 2; ++i) {
            index.value.u32 = i;
            hostif[i] = std::make_shared<tai::kor::HostIf>(module, 1, &index);
            hostif[i]->bind_hooks();
            ASSERT_EQ(fsm->set_hostif(hostif[i]), 0);
        }
        board.clear_log();
        log.clear();
    }
    void TearDown() override {
        dsp.reset();
        fsm->reset_libaco();
        if (orvanta != nullptr) {
            dlclose(orvanta);
        }
        // The objects and the machine point at each other.
        fsm->remove_hostif(1);
        fsm->remove_hostif(0);
        fsm->remove_netif();
        fsm->remove_module();
        fsm->stop();
        hostif[0].reset();
        hostif[1].reset();
        netif.reset();
        module.reset();
        fsm.reset();
        g_board = nullptr;
    }

    void enter(FSMState state) {
        fsm->request_state(state);
        for (int i = 0; i < 10000 && fsm->current() != state; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(fsm->current(), state);
    }
    void overlay() { dsp = std::make_unique<DspOverlay>(fsm->hw()->dsp()); }
    // The built plug-in, opened by path so that the loader's open of its
    // bare file name finds it.
    void load_orvanta() {
        if (orvanta == nullptr) {
            orvanta = dlopen(ORVANTA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(orvanta, nullptr) << dlerror();
        }
        kor_tarnwave_200_param param{};
        fsm->reset_libaco(std::make_shared<tai::kor::libaco>("QUELIX", fsm->hw()->board(), 3, param));
        ASSERT_EQ(fsm->libaco_loader()->library_name(), "libaco-orvanta.so") << log.dump();
    }
    tai_status_t host_set(const std::shared_ptr<BaseObject>& obj, tai_attribute_t attr) {
        return obj->set_attributes(1, &attr);
    }

    kor_test::SleepRecord sleeps;
    board_sim::Board board;
    LogCapture log;
    std::shared_ptr<RouteMachine> fsm;
    std::shared_ptr<tai::kor::Module> module;
    std::shared_ptr<tai::kor::NetIf> netif;
    std::shared_ptr<tai::kor::HostIf> hostif[2];
    std::unique_ptr<DspOverlay> dsp;
    void* orvanta = nullptr;
};

// Which network-interface writes reach the hardware in which state: the five
// deferred ones are only stored before the optical bring-up.
TEST_F(Route, WritesReachTheHardwareUnlessDeferred) {
    uint16_t lanes[4] = {1, 0, 1, 0};
    uint16_t icr[4] = {10, 20, 30, 40};
    struct Case {
        const char* what;
        tai_attribute_t attr;
        bool deferred;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, tai_attr_id_t id, auto fill, bool deferred) {
        tai_attribute_t a{};
        a.id = id;
        fill(a.value);
        cases.push_back({what, a, deferred});
    };
    add("tx dis", TAI_NETWORK_INTERFACE_ATTR_TX_DIS, [](auto& v) { v.booldata = true; }, true);
    add("output power", TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, [](auto& v) { v.flt = 1.5f; }, true);
    add("laser freq", TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, [](auto& v) { v.u64 = 193100000000000ULL; }, true);
    add("voa rx", TAI_NETWORK_INTERFACE_ATTR_VOA_RX, [](auto& v) { v.flt = 2.0f; }, true);
    add("icr", TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR, [&](auto& v) { v.u16list = {4, icr}; }, true);
    add("losi", TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, [](auto& v) { v.booldata = true; }, false);
    add("rx coarse skew", TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW,
        [&](auto& v) { v.u16list = {4, lanes}; }, false);
    add("loopback", TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE,
        [](auto& v) { v.s32 = TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW; }, false);
    add("pulse shaping tx", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, [](auto& v) { v.booldata = true; }, false);
    for (FSMState state : {FSM_STATE_WAITING_CONFIGURATION, FSM_STATE_WAITING_ACO_MODULE, FSM_STATE_BOOTING_ACO_MODULE,
                           FSM_STATE_READY}) {
        enter(state);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " in state " << state);
            board.clear_log();
            FSMState requested = state;
            const tai_status_t ret = fsm->set_attribute(netif->id(), &c.attr, &requested);
            const size_t accesses = board.log().size();
            if (c.deferred && state < FSM_STATE_BOOTING_ACO_MODULE) {
                EXPECT_EQ(ret, TAI_STATUS_SUCCESS);
                EXPECT_EQ(accesses, 0u) << "stored only";
            } else {
                EXPECT_GT(accesses, 0u) << "reached the board (result " << ret << ")";
            }
        }
    }
}

TEST_F(Route, WritesWithoutARouteAndOfUnknownObjects) {
    enter(FSM_STATE_READY);
    for (tai_attr_id_t id : {tai_attr_id_t(TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING),
                             tai_attr_id_t(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT), tai_attr_id_t(0x10018000)}) {
        tai_attribute_t a{};
        a.id = id;
        FSMState st = 200;
        EXPECT_EQ(fsm->set_attribute(netif->id(), &a, &st), TAI_STATUS_ATTR_NOT_SUPPORTED_0) << id;
    }
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B;
    FSMState st = 200;
    EXPECT_EQ(fsm->set_attribute(module->id(), &a, &st), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    // Host interfaces and strangers: nothing done.
    a.id = TAI_NETWORK_INTERFACE_ATTR_TX_DIS;
    EXPECT_EQ(fsm->set_attribute(hostif[0]->id(), &a, &st), TAI_STATUS_SUCCESS);
    EXPECT_EQ(fsm->set_attribute(0x3000000770000, &a, &st), TAI_STATUS_SUCCESS);
    EXPECT_EQ(st, 200);
    EXPECT_EQ(board.log().size(), 0u);
    EXPECT_EQ(fsm->get_attribute(0x3000000770000, &a), TAI_STATUS_INVALID_OBJECT_ID);
}

// The module's register attribute: min is the address, max the value.
TEST_F(Route, ModuleRegisterAndScript) {
    tai_attribute_t reg{};
    reg.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER;
    reg.value.u32range = {0x30091000, 0xA5};
    ASSERT_EQ(host_set(module, reg), TAI_STATUS_SUCCESS);
    EXPECT_EQ(board.writes_to(0x30091000), std::vector<uint32_t>{0xA5});
    board.poke(0x30091008, 0x1234);
    reg.value.u32range = {0x30091008, 0};
    ASSERT_EQ(module->get_attributes(1, &reg), TAI_STATUS_SUCCESS);
    EXPECT_EQ(reg.value.u32range.min, 0x30091008u);
    EXPECT_EQ(reg.value.u32range.max, 0x1234u);

    char script[] = "W30091010 00000007\n";
    tai_attribute_t s{};
    s.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SCRIPT;
    s.value.charlist = {static_cast<uint32_t>(std::strlen(script)), script};
    ASSERT_EQ(host_set(module, s), TAI_STATUS_SUCCESS);
    EXPECT_EQ(board.writes_to(0x30091010), std::vector<uint32_t>{7});
}

// The host's view: a deferred write in state 100 is stored and read back
// from the store; in state 200 it goes to the hardware at once, and a
// hardware failure is returned and not stored.
TEST_F(Route, OutputPowerBeforeAndAfterTheOpticalBringup) {
    enter(FSM_STATE_WAITING_CONFIGURATION);
    ASSERT_EQ(host_set(netif, flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 1.5f)), TAI_STATUS_SUCCESS);
    EXPECT_EQ(board.count(board_sim::Op::write), 0u);
    tai_attribute_t back{};
    back.id = TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER;
    ASSERT_EQ(netif->get_attributes(1, &back), TAI_STATUS_SUCCESS);
    EXPECT_FLOAT_EQ(back.value.flt, 1.5f);
    EXPECT_EQ(board.log().size(), 0u) << "the read did not touch the module either";

    enter(FSM_STATE_READY);
    board.clear_log();
    ASSERT_EQ(host_set(netif, flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 2.0f)), TAI_STATUS_SUCCESS);
    EXPECT_EQ(board.writes_to(cfp(0xB410)), std::vector<uint32_t>{200});

    board.fail(cfp(0xB410), board_sim::Dir::write);
    EXPECT_EQ(host_set(netif, flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 3.0f)), -1);
    const S_AttributeValue stored = netif->config().get(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER);
    ASSERT_TRUE(stored);
    EXPECT_FLOAT_EQ(stored->flt, 2.0f) << "a refused value is not stored";
}

// Reads of hardware values before their block is up: stored values where
// the host can configure one, -12 otherwise.
TEST_F(Route, ReadGuardsAnswerStoredValuesOrUninitialized) {
    overlay();
    struct Case {
        tai_attr_id_t id;
        FSMState state;
        tai_status_t result;
        bool hardware;
    } cases[] = {
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION, 104, TAI_STATUS_UNINITIALIZED, false},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION, 200, TAI_STATUS_SUCCESS, true},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY, 102, TAI_STATUS_UNINITIALIZED, false},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY, 105, TAI_STATUS_SUCCESS, true},
        // Stored-value answers: the table default of the receive skew.
        {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW, 100, TAI_STATUS_SUCCESS, false},
        {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW, 104, TAI_STATUS_SUCCESS, false},
        {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW, 105, TAI_STATUS_SUCCESS, true},
        // A module value: the optical bring-up is enough.
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ, 102, TAI_STATUS_UNINITIALIZED, false},
        {TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING, 100, TAI_STATUS_UNINITIALIZED, false},
        // Never stored and no default: nothing to answer before 103.
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER, 102, TAI_STATUS_UNINITIALIZED, false},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER, 103, TAI_STATUS_SUCCESS, true},
    };
    dsp->cd = 1234;
    dsp->dgd = 17;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << c.id << std::dec << " state " << c.state);
        enter(c.state);
        board.clear_log();
        dsp->calls.clear();
        uint16_t lanes[4] = {9, 9, 9, 9};
        tai_attribute_t a{};
        a.id = c.id;
        if (c.id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW) {
            a.value.u16list = {4, lanes};
        }
        EXPECT_EQ(netif->get_attributes(1, &a), c.result);
        EXPECT_EQ(!board.log().empty() || !dsp->calls.empty(), c.hardware);
        if (c.id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW && !c.hardware) {
            EXPECT_EQ(std::vector<uint16_t>(lanes, lanes + 4), (std::vector<uint16_t>{0, 0, 1, 1}));
        }
        if (c.result == 0 && c.id == TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION) {
            EXPECT_EQ(a.value.u64, 1234u);
        }
        if (c.result == 0 && c.id == TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY) {
            EXPECT_EQ(a.value.u32, 17u);
        }
    }
}

TEST_F(Route, StatusReadsAndStoredOnlyAnswers) {
    enter(FSM_STATE_READY);
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION;
    EXPECT_EQ(netif->get_attributes(1, &a), TAI_STATUS_ATTR_NOT_SUPPORTED_0) << "disabled by default";
    a = {};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
    ASSERT_EQ(netif->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.s32, 8);
    a = {};
    a.id = TAI_MODULE_ATTR_OPER_STATUS;
    ASSERT_EQ(module->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.s32, TAI_MODULE_OPER_STATUS_READY);
    // PRBS status is the store's, never the hardware's.
    board.clear_log();
    a = {};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS;
    EXPECT_EQ(fsm->get_attribute(netif->id(), &a), TAI_STATUS_UNINITIALIZED);
    EXPECT_TRUE(board.log().empty());
    // Identifiers the router does not serve.
    for (tai_attr_id_t id : {tai_attr_id_t(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT),
                             tai_attr_id_t(TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE)}) {
        a = {};
        a.id = id;
        EXPECT_EQ(fsm->get_attribute(netif->id(), &a), TAI_STATUS_ATTR_NOT_SUPPORTED_0) << id;
    }
    a = {};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B;
    EXPECT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
}

// A DSP-status write can only send the machine back.
TEST_F(Route, DspStatusWritesOnlySendTheMachineBack) {
    struct Case {
        FSMState from;
        int32_t code;
        tai_status_t result;
        FSMState after;
    } cases[] = {
        {200, 2, TAI_STATUS_SUCCESS, 100},
        {105, 8, TAI_STATUS_SUCCESS, 105},
        {200, 9, TAI_STATUS_SUCCESS, 104},
        {200, 10, TAI_STATUS_INVALID_PARAMETER, 200},
        {200, 0, TAI_STATUS_INVALID_PARAMETER, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " in state " << c.from);
        enter(c.from);
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
        a.value.s32 = c.code;
        EXPECT_EQ(host_set(netif, a), c.result);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(fsm->next(), c.after);
        EXPECT_EQ(fsm->current(), c.after);
    }
}

TEST_F(Route, BerPeriodIsStoredForTheReadyState) {
    enter(FSM_STATE_READY);
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD;
    a.value.u32 = 5000000;
    ASSERT_EQ(host_set(netif, a), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(board.log().empty());
    EXPECT_EQ(netif->config().get(a.id)->u32, 5000000u);
}

TEST_F(Route, TributaryMapping) {
    tai_object_id_t ids[2] = {7, 7};
    tai_object_map_t map{};
    map.value = {1, ids};
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_TRIBUTARY_MAPPING;
    a.value.objmaplist = {0, &map, 1};
    EXPECT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.objmaplist.count, 1u);
    EXPECT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(map.key, netif->id());
    EXPECT_EQ(map.value.count, 2u);
    ASSERT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(ids[0], hostif[0]->id());
    EXPECT_EQ(ids[1], hostif[1]->id());

    // A caller list with room for more mappings gets back exactly one.
    tai_object_id_t more_ids[2] = {7, 7};
    tai_object_map_t maps[3] = {map, {0, {2, more_ids}}, {0, {2, more_ids}}};
    a.value.objmaplist = {3, maps, 3};
    ASSERT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.objmaplist.count, 1u);
    EXPECT_EQ(maps[0].key, netif->id());
    a.value.objmaplist = {1, &map, 1};

    // Only the host interfaces that exist: an empty slot is not answered,
    // and the one that is left comes first whichever slot it is in.
    ASSERT_EQ(fsm->remove_hostif(1), TAI_STATUS_SUCCESS);
    ids[0] = ids[1] = 7;
    map.value.count = 2;
    ASSERT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(map.value.count, 1u);
    EXPECT_EQ(ids[0], hostif[0]->id());
    ASSERT_EQ(fsm->set_hostif(hostif[1]), 0);
    ASSERT_EQ(fsm->remove_hostif(0), TAI_STATUS_SUCCESS);
    map.value.count = 2;
    ASSERT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(map.value.count, 1u);
    EXPECT_EQ(ids[0], hostif[1]->id());
    // One host interface needs room for one identifier only.
    map.value.count = 1;
    ASSERT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(ids[0], hostif[1]->id());
    // None: the network interface maps to an empty list.
    ASSERT_EQ(fsm->remove_hostif(1), TAI_STATUS_SUCCESS);
    map.value.count = 2;
    ASSERT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.objmaplist.count, 1u);
    EXPECT_EQ(map.key, netif->id());
    EXPECT_EQ(map.value.count, 0u);

    // Without a network interface: no mapping.
    ASSERT_EQ(fsm->remove_netif(), TAI_STATUS_SUCCESS);
    a.value.objmaplist = {1, &map, 1};
    ASSERT_EQ(fsm->get_attribute(module->id(), &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.objmaplist.count, 0u);
}

TEST_F(Route, PluginNameOfTheLoader) {
    char name[32];
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME;
    a.value.charlist = {sizeof name, name};
    ASSERT_EQ(module->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.charlist.count, 0u) << "no loader";

    // A loader on the default methods opened nothing.
    kor_tarnwave_200_param param{};
    fsm->reset_libaco(std::make_shared<tai::kor::libaco>("KELVORI", fsm->hw()->board(), 3, param));
    a.value.charlist = {sizeof name, name};
    ASSERT_EQ(module->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.charlist.count, 0u);

    load_orvanta();
    std::memset(name, '#', sizeof name);
    a.value.charlist = {4, name};
    EXPECT_EQ(module->get_attributes(1, &a), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.charlist.count, 17u);
    EXPECT_EQ(name[0], '#') << "nothing copied";
    ASSERT_EQ(module->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(std::string(name, a.value.charlist.count), "libaco-orvanta.so");
    EXPECT_EQ(name[17], '#') << "no terminator written";
}

// Client counters accumulate the clear-on-read registers in the store.
TEST_F(Route, HostInterfaceCountersAccumulate) {
    enter(FSM_STATE_READY);
    tai_attribute_t a{};
    a.id = TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS;
    // Whatever the caller's buffer holds is not a count.
    a.value.u32 = 0xDEAD;
    board.poke(0xB40C, 0x20);
    ASSERT_EQ(hostif[0]->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.u32, 0x20u);
    board.poke(0xB40C, 0x10);
    a.value.u32 = 0;
    ASSERT_EQ(hostif[0]->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.u32, 0x30u);
    EXPECT_EQ(hostif[0]->config().get(a.id)->u32, 0x30u);
    // The other interface has its own registers and count.
    board.poke(0xE40C, 5);
    ASSERT_EQ(hostif[1]->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.u32, 5u);

    // Before the receive side is up: -12, the value holding the stored count,
    // nothing added.
    enter(FSM_STATE_MISC_CONFIG);
    board.clear_log();
    a.value.u32 = 0;
    EXPECT_EQ(hostif[0]->get_attributes(1, &a), TAI_STATUS_UNINITIALIZED);
    EXPECT_TRUE(board.log().empty());
    EXPECT_EQ(hostif[0]->config().get(a.id)->u32, 0x30u);

    // A failing register read keeps the stored count.
    enter(FSM_STATE_READY);
    board.fail(0xB40C, board_sim::Dir::read);
    EXPECT_EQ(hostif[0]->get_attributes(1, &a), -1);
    EXPECT_EQ(hostif[0]->config().get(a.id)->u32, 0x30u);
}

TEST_F(Route, HostInterfaceAlarmsAndWritesStoreOnly) {
    enter(FSM_STATE_READY);
    board.poke(0xC024, 1u);
    int32_t alarms[16];
    tai_attribute_t a{};
    a.id = TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM;
    a.value.s32list = {16, alarms};
    ASSERT_EQ(hostif[0]->get_attributes(1, &a), TAI_STATUS_SUCCESS);
    ASSERT_EQ(a.value.s32list.count, 1u);
    EXPECT_EQ(alarms[0], TAI_HOST_INTERFACE_PCS_ALARM_LOSS_OF_SIGNAL);

    // Host-interface writes are stored and never reach the hardware.
    board.clear_log();
    tai_attribute_t fec{};
    fec.id = TAI_HOST_INTERFACE_ATTR_FEC_TYPE;
    fec.value.s32 = TAI_HOST_INTERFACE_FEC_TYPE_RS;
    ASSERT_EQ(host_set(hostif[0], fec), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(board.log().empty());
    EXPECT_EQ(hostif[0]->config().get(fec.id)->s32, TAI_HOST_INTERFACE_FEC_TYPE_RS);
}

// Attributes the network interface's table does not hold go to the plug-in.
TEST_F(Route, UnknownNetifAttributesReachThePlugin) {
    enter(FSM_STATE_READY);
    tai_attribute_t list[3]{};
    list[0].id = TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT;
    list[1].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    list[2].id = 0x10018077;

    // No loader: the framework's own status, with the position.
    EXPECT_EQ(netif->get_attributes(3, list), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1);
    EXPECT_EQ(netif->set_attributes(1, &list[1]), TAI_STATUS_ATTR_NOT_SUPPORTED_0);

    load_orvanta();
    // The plug-in serves entry 1 and refuses entry 2: the position in the
    // caller's list.
    EXPECT_EQ(netif->get_attributes(3, list), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 2);
    EXPECT_EQ(list[0].value.s32, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM);
    board.poke(cfp(0xB01D), 0x20);
    ASSERT_EQ(netif->get_attributes(2, list), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(list[1].value.booldata);

    // The first failure ends the list: later entries are not forwarded.
    tai_attribute_t three[3]{};
    three[0].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    three[1].id = 0x10018077;
    three[2].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    three[2].value.booldata = false;
    EXPECT_EQ(netif->get_attributes(3, three), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1);
    EXPECT_FALSE(three[2].value.booldata);

    // A table attribute without a value is the framework's, not the
    // plug-in's: it answers -12.
    tai_attribute_t mixed[2]{};
    mixed[0].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    mixed[1].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS;
    EXPECT_EQ(netif->get_attributes(2, mixed), TAI_STATUS_UNINITIALIZED);
}

TEST_F(Route, PluginPathDirectCalls) {
    tai_attribute_t list[2]{};
    list[0].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    list[1].id = 0x10018077;
    FSMState st = 200;
    // No loader, no framework status: not there yet.
    EXPECT_EQ(fsm->get_libaco_attribute(1, list, nullptr), TAI_STATUS_UNINITIALIZED);
    load_orvanta();
    EXPECT_EQ(fsm->get_libaco_attribute(0, list, nullptr), TAI_STATUS_SUCCESS);
    // Without infos the position is the entry's own.
    EXPECT_EQ(fsm->get_libaco_attribute(2, list, nullptr), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1);
    // Infos name the caller's positions; a first status of another family
    // goes back unforwarded.
    const error_info infos[] = {{4, TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 4}, {6, TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 6}};
    EXPECT_EQ(fsm->get_libaco_attribute(2, list, infos), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 6);
    EXPECT_EQ(fsm->set_libaco_attribute(2, list, &st, infos), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 4)
        << "the plug-in serves no RX LOS write";
    const error_info other[] = {{0, TAI_STATUS_UNINITIALIZED}};
    EXPECT_EQ(fsm->get_libaco_attribute(1, list, other), TAI_STATUS_UNINITIALIZED);
    EXPECT_EQ(st, 200);
}

// The machine's thread replaces and drops the loader while host threads
// route plug-in attributes through it: a host call keeps the loader it took
// alive until it returns.
TEST_F(Route, LoaderReplacedWhileHostThreadsUseIt) {
    load_orvanta();
    std::atomic<bool> done{false};
    std::thread host([&] {
        const error_info infos[] = {{0, TAI_STATUS_ATTR_NOT_SUPPORTED_0}};
        while (!done.load()) {
            tai_attribute_t a{};
            a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
            const tai_status_t r = fsm->get_libaco_attribute(1, &a, infos);
            EXPECT_TRUE(r == TAI_STATUS_SUCCESS || r == TAI_STATUS_ATTR_NOT_SUPPORTED_0) << r;
        }
    });
    kor_tarnwave_200_param param{};
    for (int i = 0; i < 200; ++i) {
        fsm->reset_libaco(std::make_shared<tai::kor::libaco>("QUELIX", fsm->hw()->board(), 3, param));
        if (i % 2 == 0) {
            fsm->reset_libaco();
        }
    }
    done.store(true);
    host.join();
}

} // namespace
