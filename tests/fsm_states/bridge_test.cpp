// The state machine over its built-in I2C register-bridge access, on the
// fake I2C bus: the access chosen at construction, and the network
// interface's removal, during which the bridge refuses every transfer so
// that a long hardware step ends early.
#include "adapter/hw.h"
#include "board_fixture.hpp"

#include <atomic>
#include <cstdlib>
#include <future>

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

// A network interface removed over the built-in bridge, then the module (the
// usual teardown): the refused transfers cut the running callback short, and
// the state the removal asks for still reaches the hardware. The CFP2-ACO
// ends in low power, as over a host handler, and the removal's own states
// fail nowhere.
struct RemovalCase {
    const char* name;
    FSMState state;    // where the removal lands
    bool hold;         // held at the thread's first access in state (a step that runs straight through)
    uint32_t control;  // with hold: only once the module's control word reads this (0: any)
    const char* cut;   // the ERROR line of the step the refusal cuts short ("" for none)
    int64_t transition_reads; // the module's reads per transitional state (0: the profile's)
    bool admin_down;  // the state is entered from ready by admin status down
    bool powered;     // the module is left powered (ready) before the bring-up
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class BuiltInAccessRemoval : public BuiltInAccess, public ::testing::WithParamInterface<RemovalCase> {
protected:
    // A hold that never fired must not keep the machine (its predicate holds
    // a reference) beyond the platform.
    void TearDown() override {
        if (held_board != nullptr) {
            held_board->release_hold();
        }
        BuiltInAccess::TearDown();
    }
    board_sim::Board* held_board = nullptr;
};

TEST_P(BuiltInAccessRemoval, EndsWithTheModuleInLowPower) {
    namespace cfp = board_sim::cfp2aco;
    const RemovalCase c = GetParam();
    // Taken once: while the machine's thread is held inside a transfer the
    // fake bus is locked, and looking the board up again would wait for it.
    board_sim::Board& bus = bus_board();
    held_board = &bus;
    if (c.transition_reads > 0) {
        bus.set_param(board_sim::cfp2aco::transition_reads_param, c.transition_reads);
    }
    // Whether the bridge still refused transfers when the machine entered
    // waiting-configuration for the removal (-1: not entered). Told by the
    // state change's DSP status notification, on the machine's thread,
    // before the state's callback runs.
    std::atomic<tai::kor::FSM*> watched{nullptr};
    std::atomic<int> refused_on_entry{-1};
    on_note = [&](const Notification& n) {
        tai::kor::FSM* m = watched.load();
        for (size_t i = 0; m != nullptr && i < n.ids.size(); ++i) {
            if (n.ids[i] == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS && n.values[i].s32 == 2) {
                int none = -1;
                refused_on_entry.compare_exchange_strong(none, m->hw()->bridge().interrupted.load() ? 1 : 0);
            }
        }
    };
    if (c.powered) {
        bus.poke(cfp::control_word, 0x47);
        bus.poke(cfp::module_state, cfp::st_ready);
    }
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    if (c.admin_down) {
        ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
        ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    }
    if (c.hold) {
        bus.hold_when([machine, &bus, &c](board_sim::Op, uint32_t, uint32_t) {
            return machine->on_own_thread() && machine->current() == c.state &&
                   (c.control == 0 || bus.peek(cfp::control_word) == c.control);
        });
    }
    if (c.admin_down) {
        tai_attribute_t down{};
        down.id = TAI_MODULE_ATTR_ADMIN_STATUS;
        down.value.s32 = TAI_MODULE_ADMIN_STATUS_DOWN;
        ASSERT_EQ(set(module_id, down), TAI_STATUS_SUCCESS);
    } else {
        ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    }
    if (c.hold) {
        ASSERT_TRUE(bus.wait_held(10s)) << dump();
    } else {
        ASSERT_TRUE(reaches(c.state)) << dump();
        ASSERT_NE(bus.peek(cfp::control_word), 0x77u) << "already in low power";
    }
    const size_t from = log.lines().size();

    watched.store(machine.get());
    auto removal = std::async(std::launch::async, [&] { return platform->remove(netif_id); });
    if (c.hold) {
        // The removal has begun (its request is made) before the held step
        // goes on; its next transfer is refused.
        EXPECT_TRUE(eventually([&] { return machine->request_pending(); }, 2s));
        bus.release_hold();
    }
    const bool returned = removal.wait_for(10s) == std::future_status::ready;
    bus.release_hold();
    ASSERT_TRUE(returned) << dump();
    EXPECT_EQ(removal.get(), TAI_STATUS_SUCCESS);
    EXPECT_FALSE(machine->hw()->bridge().interrupted.load());
    // Its low-power step can reach the module.
    EXPECT_EQ(refused_on_entry.load(), 0) << "1: entered with the bridge refusing, -1: not entered";
    watched.store(nullptr);
    ASSERT_EQ(platform->remove(module_id), TAI_STATUS_SUCCESS);

    EXPECT_EQ(bus.peek(cfp::control_word), 0x77u) << "not in low power\n" << dump();
    EXPECT_EQ(bus.peek(cfp::module_state), cfp::st_low_power) << dump();
    // ERROR lines only from the step cut short, none once the removal's
    // state is entered.
    const auto lines = log.lines();
    bool cut = false;
    bool entered = false;
    for (size_t i = from; i < lines.size(); ++i) {
        const auto& l = lines[i];
        if (l.level == TAI_LOG_LEVEL_INFO && l.text.find(" -> waiting-configuration") != std::string::npos) {
            entered = true;
        }
        if (l.level != TAI_LOG_LEVEL_ERROR) {
            continue;
        }
        cut = cut || l.text == c.cut;
        EXPECT_TRUE(!entered && *c.cut != '\0')
            << "ERROR " << l.text << (entered ? " (after the removal's state)" : "");
    }
    // The refusal still cuts the running step short.
    EXPECT_TRUE(*c.cut == '\0' || cut) << dump();
}

INSTANTIATE_TEST_SUITE_P(
    States, BuiltInAccessRemoval,
    ::testing::Values(RemovalCase{"ready", FSM_STATE_READY, false, 0, "", 0, false, false},
                      RemovalCase{"booting_first_half", FSM_STATE_BOOTING_FIRST_HALF, true, 0,
                                  "boot first half failed", 0, false, false},
                      // Inside the transmitter-off wait (the module takes 5
                      // reads to settle), the module switched to transmitter off.
                      RemovalCase{"booting_aco_module", FSM_STATE_BOOTING_ACO_MODULE, true, 0x57,
                                  "failed to set line status to tx-off", 5, false, false},
                      // Waiting-configuration's own low-power step, at its
                      // first transfer: entered from ready for admin status
                      // down, and as the first state of a bring-up of a module
                      // left transmitting.
                      RemovalCase{"waiting_configuration_after_admin_down", FSM_STATE_WAITING_CONFIGURATION, true,
                                  0, "[module(3)] failed to set low power mode", 0, true, false},
                      RemovalCase{"waiting_configuration_of_a_bring_up", FSM_STATE_WAITING_CONFIGURATION, true, 0,
                                  "[module(3)] failed to set low power mode", 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal begins just before the removal's request is made: a step
// refused in that instant takes the machine to no-module before there is a
// request to take. Opened wide here: the refusal alone, the machine's fall
// from ready, then the removal. It still enters the removal's
// waiting-configuration, which puts the module into low power.
TEST_F(BuiltInAccess, RemovalAfterItsRefusalTookTheMachineToNoModuleEndsInLowPower) {
    namespace cfp = board_sim::cfp2aco;
    board_sim::Board& bus = bus_board();
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(bus.peek(cfp::control_word), 0x77u) << "already in low power";
    machine->hw()->set_interrupted(true);
    // The ready state's next board check is refused.
    ASSERT_TRUE(eventually([&] { return machine->current() == FSM_STATE_NO_MODULE; })) << dump();
    const size_t from = log.lines().size();
    // The usual teardown: the module goes right after its interface, so
    // the module is left as the removal left it.
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    EXPECT_FALSE(machine->hw()->bridge().interrupted.load());
    ASSERT_EQ(platform->remove(module_id), TAI_STATUS_SUCCESS);
    EXPECT_EQ(bus.peek(cfp::control_word), 0x77u) << "not in low power\n" << dump();
    EXPECT_EQ(bus.peek(cfp::module_state), cfp::st_low_power) << dump();
    const auto lines = log.lines();
    for (size_t i = from; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].level, TAI_LOG_LEVEL_ERROR) << lines[i].text;
    }
}

// A board check refused for a removal says nothing of the board: the host
// is not told of a new insertion when the board answers again. (The refusal
// opened wide as above, in waiting-configuration, presence mode.)
TEST_F(BuiltInAccess, BoardCheckRefusedForARemovalIsNoNewInsertion) {
    const auto presences_of_3 = [&] {
        size_t n = 0;
        for (const std::string& p : presence_calls()) {
            n += p == "true:3";
        }
        return n;
    };
    start(true);
    ASSERT_EQ(create_module(TAI_MODULE_ADMIN_STATUS_DOWN), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(presences_of_3(), 1u);
    machine->hw()->set_interrupted(true);
    // The next tick's board check is refused.
    ASSERT_TRUE(eventually([&] { return machine->current() == FSM_STATE_NO_MODULE; })) << dump();
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    ASSERT_EQ(platform->remove(module_id), TAI_STATUS_SUCCESS);
    // Created again, the module is taken up at init's next look at the
    // board, which calls the presence callback first when it takes the
    // board for a new one.
    ASSERT_EQ(create_module(TAI_MODULE_ADMIN_STATUS_DOWN), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();
    EXPECT_EQ(presences_of_3(), 1u) << dump();
}

// A network interface created and removed at once, 200 times in a row, every
// other time with the module left transmitting, while the machine stays in
// waiting-configuration for the module (admin status up):
// each removal lands wherever the machine then is (the previous removal's
// low-power step, a tick's identity refresh or parameter record, the way up
// to booting-first-half) and every one ends in the removal's
// waiting-configuration, never in no-module, with the module in low power.
TEST_F(BuiltInAccess, InterfaceCreatedAndRemovedAtOnceEndsInLowPowerEveryTime) {
    namespace cfp = board_sim::cfp2aco;
    board_sim::Board& bus = bus_board();
    bus.poke(cfp::control_word, 0x47); // left transmitting
    bus.poke(cfp::module_state, cfp::st_ready);
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();
    const auto in_low_power = [&] {
        return machine->current() == FSM_STATE_WAITING_CONFIGURATION && bus.peek(cfp::control_word) == 0x77u &&
               bus.peek(cfp::module_state) == cfp::st_low_power;
    };
    // The latest entry of waiting-configuration has finished its low-power
    // step: a tick has read the module's identity since (the step's own
    // polls must not meet the module switched back to transmitting).
    const auto between_ticks = [&] {
        const auto texts = log.texts(TAI_LOG_LEVEL_DEBUG);
        for (auto t = texts.rbegin(); t != texts.rend(); ++t) {
            if (*t == "[module(3)] set CFP2ACO to low power mode") {
                return false;
            }
            if (t->rfind("accept any CFP2ACO oui", 0) == 0 || t->rfind("CFP2ACO is supported", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    for (int round = 0; round < 200; ++round) {
        // Every other round begins with the module in low power from the
        // round before, then left transmitting again; the others begin at
        // once, inside the previous removal's low-power step.
        if (round % 2 == 0) {
            ASSERT_TRUE(eventually([&] { return in_low_power() && between_ticks(); }))
                << "round " << round << "\n" << dump();
            bus.poke(cfp::control_word, 0x47);
            bus.poke(cfp::module_state, cfp::st_ready);
        }
        ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS) << "round " << round;
        auto removal = std::async(std::launch::async, [&] { return platform->remove(netif_id); });
        ASSERT_EQ(removal.wait_for(10s), std::future_status::ready) << "round " << round << "\n" << dump();
        ASSERT_EQ(removal.get(), TAI_STATUS_SUCCESS);
        ASSERT_EQ(machine->current(), FSM_STATE_WAITING_CONFIGURATION) << "round " << round << "\n" << dump();
    }
    EXPECT_TRUE(eventually(in_low_power)) << dump();
    for (const std::string& t : transitions()) {
        EXPECT_EQ(t.find("no-module"), std::string::npos) << t;
    }
    EXPECT_FALSE(log.contains(TAI_LOG_LEVEL_ERROR, "[module(3)] create param failed")) << dump();
}

} // namespace
} // namespace fsm_states
