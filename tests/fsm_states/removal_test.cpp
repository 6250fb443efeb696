// Removal handshakes and stop over the simulated board: the host's remove
// calls return once the machine has left the states that use the object.
#include "board_fixture.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace fsm_states {
namespace {

class Removal : public BoardFixture {
protected:
    bool logged(const std::string& transition) const {
        const auto t = transitions();
        return std::find(t.begin(), t.end(), transition) != t.end();
    }
    // Holds the machine in waiting-aco-module: the board's OUI is not
    // accepted.
    void hold_in_waiting_aco_module() {
        start();
        ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
        tai_attribute_t a{};
        a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI;
        static uint32_t other[] = {0x00C1D7};
        a.value.u32list = {1, other};
        ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
        ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
        ASSERT_TRUE(reaches(FSM_STATE_WAITING_ACO_MODULE)) << dump();
    }
};

TEST_F(Removal, NetworkInterfaceRemovedDuringBringUpLeavesTheMachineWaitingForConfiguration) {
    hold_in_waiting_aco_module();
    auto machine = fsm();
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    // Returned only once the thread had left the states that use it.
    EXPECT_LE(machine->current(), FSM_STATE_WAITING_CONFIGURATION);
    EXPECT_EQ(machine->netif(), nullptr);
    EXPECT_FALSE(machine->removing());
    EXPECT_EQ(platform->get_object(netif_id), nullptr);
    EXPECT_TRUE(logged("waiting-aco-module -> waiting-configuration")) << dump();
    // Not configured without it: the machine stays.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(machine->current(), FSM_STATE_WAITING_CONFIGURATION);

    // A new network interface brings it up again (the OUI list now open).
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI;
    a.value.u32list = {0, nullptr};
    ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(reaches(FSM_STATE_READY)) << dump();
}

TEST_F(Removal, NetworkInterfaceRemovedInReadyWaitsForTheStateChange) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    auto machine = fsm();
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    EXPECT_EQ(machine->current(), FSM_STATE_WAITING_CONFIGURATION);
    EXPECT_TRUE(logged("ready -> waiting-configuration")) << dump();
    // Below the optical bring-up: no loader any more.
    EXPECT_EQ(machine->libaco_loader(), nullptr);
}

TEST_F(Removal, ModuleRemovedAfterItsInterfacesLeavesTheMachineInInit) {
    start(true); // presence mode: the machine outlives the module
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    tai_object_id_t hostif1 = 0;
    ASSERT_EQ(create_hostif(1, &hostif1), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    auto machine = fsm();
    EXPECT_EQ(platform->remove(MODULE_3), TAI_STATUS_OBJECT_IN_USE);
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_WARN, "can't remove a module before removing its siblings"));
    ASSERT_EQ(platform->remove(hostif1), TAI_STATUS_SUCCESS);
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    ASSERT_EQ(platform->remove(MODULE_3), TAI_STATUS_SUCCESS);
    const FSMState cur = machine->current();
    EXPECT_TRUE(cur == FSM_STATE_INIT || cur == FSM_STATE_NO_MODULE) << cur;
    EXPECT_EQ(machine->module(), nullptr);
    // A board that answers without a module object keeps it there.
    std::this_thread::sleep_for(1200ms);
    EXPECT_LE(machine->current(), FSM_STATE_NO_MODULE);
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_DEBUG, "state: waiting-configuration") ||
                log.contains(TAI_LOG_LEVEL_DEBUG, "state: init"))
        << dump();
}

// A removal while the board is gone returns at once: the machine already
// waits in no-module.
TEST_F(Removal, ModuleRemovedWhileTheBoardIsUnpluggedReturnsAtOnce) {
    board.set_board_present(false);
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(platform->remove(MODULE_3), TAI_STATUS_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(machine->module(), nullptr);
}

class RemovalFromHandler : public BoardFixture {
protected:
    // The network interface's notification handler: removes the interface
    // once it is told the DSP is ready (on the machine's own thread).
    static void remove_on_ready(void* context, tai_object_id_t, uint32_t count, const tai_attribute_t* list) {
        auto* self = static_cast<RemovalFromHandler*>(context);
        for (uint32_t i = 0; i < count; ++i) {
            if (list[i].id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS && list[i].value.s32 == 8 &&
                !self->removed.exchange(true)) {
                self->result = self->platform->remove(self->netif_id);
            }
        }
    }
    std::atomic<bool> removed{false};
    std::atomic<tai_status_t> result{1};
};

// A host that removes the interface from inside its notification handler
// must not hang the machine: the removal returns at once and the machine
// goes to waiting-configuration when the running callback returns.
TEST_F(RemovalFromHandler, NetworkInterfaceRemovedInsideANotificationDoesNotHang) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_attribute_t notify{};
    notify.id = TAI_NETWORK_INTERFACE_ATTR_NOTIFY;
    notify.value.notification = {this, &remove_on_ready};
    std::vector<tai_attribute_t> list(2);
    list[0].id = TAI_NETWORK_INTERFACE_ATTR_INDEX;
    list[0].value.u32 = 0;
    list[1] = notify;
    ASSERT_EQ(platform->create(TAI_OBJECT_TYPE_NETWORK_INTERFACE, module_id, 2, list.data(), &netif_id),
              TAI_STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] { return removed.load(); })) << dump();
    ASSERT_TRUE(eventually([&] { return result.load() != 1; }));
    EXPECT_EQ(result.load(), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION, 3s)) << dump();
    EXPECT_EQ(fsm()->netif(), nullptr);
    EXPECT_FALSE(fsm()->removing());
}

// A host that removes everything from inside a notification handler of the
// ready state, with no presence callback: the machine's last owner is then
// the network interface the running callback notified, and the machine goes
// once that callback drops it. The callback must not touch the machine after
// the notification (the sanitizer build reports a use after free).
class RemovalOfAllFromHandler : public BoardFixture {
protected:
    static void remove_all(void* context, tai_object_id_t, uint32_t, const tai_attribute_t*) {
        auto* self = static_cast<RemovalOfAllFromHandler*>(context);
        if (!self->armed.load() || self->removed.exchange(true)) {
            return;
        }
        self->netif_result = self->platform->remove(self->netif_id);
        self->module_result = self->platform->remove(self->module_id);
        self->done = true;
    }
    std::atomic<bool> armed{false};
    std::atomic<bool> removed{false};
    std::atomic<bool> done{false};
    std::atomic<tai_status_t> netif_result{1};
    std::atomic<tai_status_t> module_result{1};
};

TEST_F(RemovalOfAllFromHandler, MachineDroppedInsideAReadyTickIsNotUsedAfterwards) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_attribute_t alarm{};
    alarm.id = TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION;
    alarm.value.notification = {this, &remove_all};
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(set(netif_id, alarm), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    std::weak_ptr<tai::kor::FSM> machine = fsm();
    armed = true; // the next 1 s tick's alarm notification removes both
    ASSERT_TRUE(eventually([&] { return done.load(); })) << dump();
    EXPECT_EQ(netif_result.load(), TAI_STATUS_SUCCESS);
    EXPECT_EQ(module_result.load(), TAI_STATUS_SUCCESS);
    EXPECT_EQ(platform->get_object(module_id), nullptr);
    // The machine goes on its own thread once the running callback returns.
    EXPECT_TRUE(eventually([&] { return machine.expired(); })) << dump();
    std::this_thread::sleep_for(200ms); // lets the detached thread finish
}

struct StopCase {
    const char* name;
    int admin_status;
    FSMState state;
    const char* transition;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stop : public BoardFixture, public ::testing::WithParamInterface<StopCase> {};

// Stopping (the first step of the machine's destruction) ends a waiting
// machine at once: one pass through the state-change callback with "end",
// then the thread is joined. The objects' removals afterwards return at once.
TEST_P(Stop, WaitingMachineEndsAtOnce) {
    start(true);
    ASSERT_EQ(create_module(GetParam().admin_status), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(GetParam().state)) << dump();
    auto machine = fsm();
    const auto t0 = std::chrono::steady_clock::now();
    machine->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(machine->current(), FSM_STATE_INIT); // reset once the thread is joined
    const auto t = transitions();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), GetParam().transition) << dump();
    const auto t1 = std::chrono::steady_clock::now();
    platform.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 500ms);
}

// A host process may hold more descriptors than select() can watch: the
// machine's eventfd and timers then sit above FD_SETSIZE, and the waiting
// states must still wait and wake on them.
TEST_F(BoardFixture, WaitingStatesWorkOnDescriptorsAboveFdSetSize) {
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlim_t want = FD_SETSIZE + 64;
    if (lim.rlim_cur < want) {
        if (lim.rlim_max < want) {
            GTEST_SKIP() << "descriptor limit too low";
        }
        rlimit raised = lim;
        raised.rlim_cur = want;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    std::vector<int> filler;
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0 && fd < FD_SETSIZE + 8; fd = ::open("/dev/null", O_RDONLY)) {
        filler.push_back(fd);
    }
    start(true);
    ASSERT_EQ(create_module(TAI_MODULE_ADMIN_STATUS_DOWN), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();
    auto machine = fsm();
    EXPECT_GE(machine->eventfd(), FD_SETSIZE);
    const auto t0 = std::chrono::steady_clock::now();
    machine->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    const auto t = transitions();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), "waiting-configuration -> end") << dump();
    platform.reset();
    for (int fd : filler) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

INSTANTIATE_TEST_SUITE_P(
    States, Stop,
    ::testing::Values(StopCase{"waiting_configuration", TAI_MODULE_ADMIN_STATUS_DOWN,
                               FSM_STATE_WAITING_CONFIGURATION, "waiting-configuration -> end"},
                      StopCase{"ready", TAI_MODULE_ADMIN_STATUS_UP, FSM_STATE_READY, "ready -> end"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fsm_states
