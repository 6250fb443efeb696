// Waiting-configuration's last tick: it reads the values that record the
// state, then still refreshes the module's identity, offers the parameter
// record and changes state before the machine is in booting-first-half. A
// host write or removal that lands in that stretch (the machine's thread
// held there on purpose) must still be acted on, and a removal must find
// the tick's view of the network interface whole.
#include "adapter/hw.h"
#include "board_fixture.hpp"

#include "../support/attr_builders.hpp"
#include "dsp/tarnwave_200.h"

#include <algorithm>
#include <atomic>
#include <future>

namespace fsm_states {
namespace {

namespace cfp = board_sim::cfp2aco;

// A read of the CFP2-ACO identity page (vendor name to firmware version):
// only the identity refresh reads there.
bool identity_read(board_sim::Op op, uint32_t addr) {
    return op == board_sim::Op::read && addr >= cfp::reg(0x8000) && addr < cfp::reg(0x8100);
}

class TickWindow : public BoardFixture {
protected:
    void TearDown() override {
        board.release_hold();
        BoardFixture::TearDown();
    }
    // For a notification handler (on_note) that writes once: the machine it
    // watches until then, and the write's result (1: not made yet). Members,
    // so that they outlive the machine's thread.
    std::atomic<tai::kor::FSM*> watched{nullptr};
    std::atomic<tai_status_t> written{1};
    // Claims the one write for a notification to an object of type made
    // while the machine changes from waiting-configuration to booting-first-
    // half. (By type: the change may come before the creation call that
    // attached the network interface has returned its identifier.)
    bool claim(const Notification& n, tai_object_type_t type) {
        tai::kor::FSM* m = watched.load();
        return m != nullptr && (n.oid >> 48) == type && m->current() == FSM_STATE_WAITING_CONFIGURATION &&
               m->next() == FSM_STATE_BOOTING_FIRST_HALF && watched.compare_exchange_strong(m, nullptr);
    }
    size_t low_power_steps() const {
        size_t n = 0;
        for (const std::string& t : log.texts(TAI_LOG_LEVEL_DEBUG)) {
            n += t == "[module(3)] set CFP2ACO to low power mode";
        }
        return n;
    }
    size_t count_transition(const std::string& t) const {
        const auto all = transitions();
        return static_cast<size_t>(std::count(all.begin(), all.end(), t));
    }
    // ERROR lines from line from on.
    std::vector<std::string> errors_since(size_t from) const {
        std::vector<std::string> out;
        const auto lines = log.lines();
        for (size_t i = from; i < lines.size(); ++i) {
            if (lines[i].level == TAI_LOG_LEVEL_ERROR) {
                out.push_back(lines[i].text);
            }
        }
        return out;
    }
    int32_t read_s32(tai_object_id_t oid, tai_attr_id_t id) {
        tai_attribute_t a{};
        a.id = id;
        EXPECT_EQ(get(oid, a), TAI_STATUS_SUCCESS);
        return a.value.s32;
    }
    // The machine went back to waiting-configuration for the write (a second
    // low-power step) and waits there: the module in low power, not ready,
    // its admin status down.
    void expect_held_back_in_low_power(const tai::kor::S_FSM& machine) {
        ASSERT_TRUE(eventually([&] {
            return low_power_steps() >= 2 && machine->current() == FSM_STATE_WAITING_CONFIGURATION &&
                   !machine->request_pending() && board.peek(cfp::module_state) == cfp::st_low_power;
        })) << "current " << machine->current() << "\n" << dump();
        EXPECT_EQ(board.peek(cfp::control_word), 0x77u);
        EXPECT_NE(read_s32(module_id, TAI_MODULE_ATTR_OPER_STATUS), TAI_MODULE_OPER_STATUS_READY);
        EXPECT_EQ(read_s32(module_id, TAI_MODULE_ATTR_ADMIN_STATUS), TAI_MODULE_ADMIN_STATUS_DOWN);
        // Booting-first-half's own work never ran.
        EXPECT_EQ(count_transition("booting-first-half -> waiting-aco-module"), 0u) << dump();
    }
};

// A write that waiting-configuration's tick has to act on, and how the
// machine shows that it did.
struct WriteCase {
    const char* name;
    bool on_module; // written to the module, else to the network interface
    std::vector<tai_attribute_t> write;
    std::vector<tai_attribute_t> create; // the network interface's creation values
    // The parameter record the DSP was given shows the values (null: the
    // write is the admin status, which holds the machine back instead).
    bool (*applied)(const kor_tarnwave_200_param& param);
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

tai_attribute_t sd_fec(int32_t v) {
    return kor_test::s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, v);
}
tai_attribute_t differential_encoding(bool v) {
    return kor_test::value_attr(TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING, &tai_attribute_value_t::booldata, v);
}

// Each write gives a line mode the DSP accepts (SD-FEC off goes with
// differential encoding; MLD with DP-QPSK).
const WriteCase write_cases[] = {
    {"admin_status_down",
     true,
     {kor_test::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN)},
     {},
     nullptr},
    {"hd_fec_type",
     false,
     {kor_test::s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, 1)},
     {},
     [](const kor_tarnwave_200_param& p) { return p.client[0].fec_type == 0 && p.client[1].fec_type == 0; }},
    {"sd_fec_type_and_differential_encoding",
     false,
     {sd_fec(0), differential_encoding(true)},
     {},
     [](const kor_tarnwave_200_param& p) { return p.sd_fec_type == 0 && p.diff_encoding == 1; }},
    {"mld",
     false,
     {kor_test::s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, 2)},
     {kor_test::s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK),
      sd_fec(0), differential_encoding(true)},
     [](const kor_tarnwave_200_param& p) { return p.mld == 1 && p.modulation == 3; }},
};

class LastTickWrite : public TickWindow, public ::testing::WithParamInterface<WriteCase> {
protected:
    // What the write's row expects once it has been acted on.
    void expect_acted_on(const tai::kor::S_FSM& machine) {
        const WriteCase& c = GetParam();
        if (c.applied == nullptr) {
            expect_held_back_in_low_power(machine);
            return;
        }
        // The network interface's values: the machine comes up with them.
        ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
        kor_tarnwave_200_param param{};
        ASSERT_EQ(kor_tarnwave_200_param_get(machine->hw()->dsp(), &param), 0);
        EXPECT_TRUE(c.applied(param)) << dump();
    }
    // Through the machine's slots (see claim).
    tai_status_t write(tai::kor::FSM& machine) {
        const WriteCase& c = GetParam();
        const auto count = static_cast<uint32_t>(c.write.size());
        if (c.on_module) {
            auto m = machine.module();
            return m ? m->set_attributes(count, c.write.data()) : TAI_STATUS_ITEM_NOT_FOUND;
        }
        auto n = machine.netif();
        return n ? n->set_attributes(count, c.write.data()) : TAI_STATUS_ITEM_NOT_FOUND;
    }
};

// The tick has read the values (the module is configured) and refreshes the
// identity on its way to booting-first-half; the thread is held at the
// refresh's first CFP2-ACO read while the host writes.
TEST_P(LastTickWrite, DuringTheIdentityRefreshIsActedOn) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    board.hold_when([machine](board_sim::Op op, uint32_t addr, uint32_t) {
        return machine->on_own_thread() && machine->current() == FSM_STATE_WAITING_CONFIGURATION &&
               identity_read(op, addr) && machine->configured();
    });
    ASSERT_EQ(create_netif(GetParam().create), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(board.wait_held(10s)) << dump();
    ASSERT_EQ(write(*machine), TAI_STATUS_SUCCESS);
    board.release_hold();
    expect_acted_on(machine);
}

// The tick has left with what it read; the state change to booting-first-
// half is under way: its notification to the other object's handler, on
// the machine's thread, waits until another host thread's write has
// returned (the notified object's mutex is held meanwhile).
TEST_P(LastTickWrite, DuringTheChangeToBootingFirstHalfIsActedOn) {
    const bool on_module = GetParam().on_module;
    on_note = [this, on_module](const Notification& n) {
        tai::kor::FSM* m = watched.load();
        if (!claim(n, on_module ? TAI_OBJECT_TYPE_NETWORK_INTERFACE : TAI_OBJECT_TYPE_MODULE)) {
            return;
        }
        auto w = std::async(std::launch::async, [this, m] { return write(*m); });
        if (w.wait_for(5s) == std::future_status::ready) {
            written = w.get();
        }
    };
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    watched = machine.get();
    ASSERT_EQ(create_netif(GetParam().create), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] { return written.load() != 1; })) << dump();
    EXPECT_EQ(written.load(), TAI_STATUS_SUCCESS);
    expect_acted_on(machine);
}

INSTANTIATE_TEST_SUITE_P(Attributes, LastTickWrite, ::testing::ValuesIn(write_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Admin status written down from a notification handler of the change to
// booting-first-half, on the machine's own thread: the handler of the
// network interface (another object), and the module's own handler.
struct HandlerCase {
    const char* name;
    bool own_object; // the module's handler writes the module
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class HandlerWrite : public TickWindow, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerWrite, DuringTheChangeToBootingFirstHalfIsActedOn) {
    const HandlerCase c = GetParam();
    on_note = [this, c](const Notification& n) {
        if (claim(n, c.own_object ? TAI_OBJECT_TYPE_MODULE : TAI_OBJECT_TYPE_NETWORK_INTERFACE)) {
            written = set(module_id, kor_test::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN));
        }
    };
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    watched = machine.get();
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] { return written.load() != 1; })) << dump();
    EXPECT_EQ(written.load(), TAI_STATUS_SUCCESS);
    expect_held_back_in_low_power(machine);
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerWrite,
                         ::testing::Values(HandlerCase{"network_interface_handler", false},
                                           HandlerCase{"module_own_handler", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Between two ticks nothing has been read that the next tick does not read
// again: admin status up, written while the machine waits for its second
// tick (held at that tick's board check), brings the module up from this
// very entry of waiting-configuration.
TEST_F(TickWindow, WriteBetweenTwoTicksEntersNothingAgain) {
    start();
    ASSERT_EQ(create_module(TAI_MODULE_ADMIN_STATUS_DOWN), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);
    // The first tick refreshes the identity; the board check after that is
    // the second tick's first access.
    auto refreshed = std::make_shared<std::atomic<bool>>(false);
    board.hold_when([machine, refreshed](board_sim::Op op, uint32_t addr, uint32_t) {
        if (!machine->on_own_thread() || machine->current() != FSM_STATE_WAITING_CONFIGURATION) {
            return false;
        }
        if (identity_read(op, addr)) {
            refreshed->store(true);
        }
        return refreshed->load() && op == board_sim::Op::read && addr == cfp::board_status;
    });
    ASSERT_TRUE(board.wait_held(10s)) << dump();
    ASSERT_EQ(set(module_id, kor_test::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP)),
              TAI_STATUS_SUCCESS);
    EXPECT_FALSE(machine->request_pending()) << "next " << machine->next();
    board.release_hold();
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    EXPECT_EQ(low_power_steps(), 1u) << dump();
    EXPECT_EQ(count_transition("waiting-configuration -> waiting-configuration"), 0u) << dump();
}

// The network interface removed from ready; the removal's waiting-
// configuration is held at its first tick's identity read, which comes
// after the tick found the interface and the module configured. The
// removal detaches the interface only once that tick is over: the tick
// logs no ERROR and the machine does not fall to no-module.
TEST_F(TickWindow, RemovalDuringTheRemovalsOwnFirstTickFindsTheTickWhole) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    auto machine = fsm();
    board.hold_when([machine](board_sim::Op op, uint32_t addr, uint32_t) {
        return machine->on_own_thread() && machine->current() == FSM_STATE_WAITING_CONFIGURATION &&
               identity_read(op, addr) && machine->netif() != nullptr;
    });
    const size_t from = log.lines().size();
    auto removal = std::async(std::launch::async, [&] { return platform->remove(netif_id); });
    const bool held = board.wait_held(10s);
    // Room for a removal that does not wait for the tick to detach the
    // interface under it (it polls the state every 1 ms).
    const bool returned_while_held = removal.wait_for(300ms) == std::future_status::ready;
    board.release_hold();
    ASSERT_TRUE(held) << dump();
    // The thread's next board check is the next tick's: the held tick is
    // over by then.
    board.hold_when([machine](board_sim::Op op, uint32_t addr, uint32_t) {
        return machine->on_own_thread() && op == board_sim::Op::read && addr == cfp::board_status;
    });
    ASSERT_EQ(removal.wait_for(10s), std::future_status::ready) << dump();
    EXPECT_EQ(removal.get(), TAI_STATUS_SUCCESS);
    EXPECT_FALSE(returned_while_held) << "the interface went in the middle of the tick";
    EXPECT_EQ(machine->netif(), nullptr);
    ASSERT_TRUE(board.wait_held(10s)) << dump();
    board.release_hold();
    EXPECT_EQ(machine->current(), FSM_STATE_WAITING_CONFIGURATION);
    EXPECT_EQ(errors_since(from), std::vector<std::string>{}) << dump();
    EXPECT_EQ(count_transition("waiting-configuration -> no-module"), 0u) << dump();
    EXPECT_EQ(count_transition("ready -> waiting-configuration"), 1u) << dump();
}

} // namespace
} // namespace fsm_states
