// Misc-config with every stored value present, over the simulated board: the
// order of its hardware steps, and which failures end it and which it only
// warns about.
#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../fsm_states/board_fixture.hpp"
#include "../support/attr_builders.hpp"

namespace fsm_states {
namespace {

using board_sim::Dir;
using board_sim::Op;
using kor_test::flt_attr;
using kor_test::s32_attr;
using kor_test::u64_attr;

namespace cfp = board_sim::cfp2aco;

// The first register each step touches.
constexpr uint32_t TX_CONTROL = cfp::reg(0xB010);   // transmitter disable
constexpr uint32_t LOOP = 0xD00;                    // DSP loopback word (line, then client)
constexpr uint32_t OUTPUT_POWER = cfp::reg(0xB410); // output power set point
constexpr uint32_t VOA_CONTROL = cfp::reg(0xBB8D);  // receive attenuator control
constexpr uint32_t VOA_MAX = cfp::reg(0xBB95);
constexpr uint32_t TX_SHAPING = 0x6814;             // transmit pulse shaping
constexpr uint32_t RX_SHAPING = 0x3A80;             // receive pulse shaping
constexpr uint32_t CL_SETUP = 0x2318;               // client BJ-FEC setup
constexpr uint32_t GRID_CAPS = cfp::reg(0x8196);    // laser grid capabilities (frequency)
constexpr uint32_t CHANNEL = cfp::reg(0xB400);      // channel word (first access of the frequency step)
constexpr uint32_t VOA_SET = cfp::reg(0xBB93);      // receive attenuation, 0.01 dB
constexpr uint32_t ICR_MAPPING = cfp::reg(0xBB8A);  // receiver mapping (first access of the ICR step)

class MiscConfig : public BoardFixture {
protected:
    // Up to ready with a value stored for every item misc-config writes: the
    // network interface's, and FEC and loopback of both host interfaces.
    void SetUp() override {
        BoardFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        board.poke(VOA_MAX, 2000);
        start();
        ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
        static uint16_t icr[4] = {11, 12, 13, 14};
        tai_attribute_t icr_attr{};
        icr_attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR;
        icr_attr.value.u16list = {4, icr};
        tai_attribute_t tx_dis{};
        tx_dis.id = TAI_NETWORK_INTERFACE_ATTR_TX_DIS;
        tx_dis.value.booldata = false;
        ASSERT_EQ(create_netif({tx_dis,
                                s32_attr(TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE,
                                         TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_NONE),
                                flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 1.5f),
                                flt_attr(TAI_NETWORK_INTERFACE_ATTR_VOA_RX, 2.5f), icr_attr}),
                  TAI_STATUS_SUCCESS);
        for (uint32_t i = 0; i < 2; ++i) {
            ASSERT_EQ(create_hostif(i, &hostifs[i]), TAI_STATUS_SUCCESS);
            ASSERT_EQ(set(hostifs[i], s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_RS)),
                      TAI_STATUS_SUCCESS);
            ASSERT_EQ(set(hostifs[i], s32_attr(TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE,
                                               TAI_HOST_INTERFACE_LOOPBACK_TYPE_NONE)),
                      TAI_STATUS_SUCCESS);
        }
        ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
        machine = fsm();
    }
    void TearDown() override {
        board.release_hold();
        machine.reset();
        BoardFixture::TearDown();
    }

    // Requests misc-config from ready and waits for where it goes.
    std::string run_misc_config() {
        const size_t before = transitions().size();
        board.clear_log();
        machine->request_state(FSM_STATE_MISC_CONFIG);
        std::string out;
        eventually([&] {
            const auto t = transitions();
            for (size_t i = before; i < t.size(); ++i) {
                if (t[i].rfind("misc-config -> ", 0) == 0) {
                    out = t[i];
                    return true;
                }
            }
            return false;
        });
        return out;
    }

    tai_object_id_t hostifs[2] = {};
    tai::kor::S_FSM machine;
};

// The positions in the board's log of the nth access (from 0) of op to addr
// at or after from; the log's size when there is none.
size_t position(const std::vector<board_sim::Access>& log, Op op, uint32_t addr, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].op == static_cast<int>(op) && log[i].addr == addr) {
            return i;
        }
    }
    return log.size();
}

TEST_F(MiscConfig, WritesEveryStoredValueInItsOrder) {
    ASSERT_EQ(run_misc_config(), "misc-config -> ready") << dump();
    const auto access = board.log();
    const size_t tx_dis = position(access, Op::write, TX_CONTROL);
    const size_t line_loop = position(access, Op::read, LOOP, tx_dis);
    const size_t power = position(access, Op::write, OUTPUT_POWER, line_loop);
    const size_t voa = position(access, Op::read, VOA_CONTROL, power);
    const size_t tx_shaping = position(access, Op::read, TX_SHAPING, voa);
    const size_t rx_shaping = position(access, Op::write, RX_SHAPING, tx_shaping);
    const size_t fec0 = position(access, Op::read, CL_SETUP, rx_shaping);
    const size_t loop0 = position(access, Op::write, LOOP, fec0);
    const size_t fec1 = position(access, Op::read, CL_SETUP, loop0);
    const size_t loop1 = position(access, Op::write, LOOP, fec1);
    const size_t frequency = position(access, Op::read, GRID_CAPS, loop1);
    const std::vector<size_t> steps = {tx_dis, line_loop, power, voa, tx_shaping, rx_shaping,
                                       fec0, loop0, fec1, loop1, frequency};
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_LT(steps[i], access.size()) << "step " << i << " missing or out of order";
    }
    // The receiver settings, between the attenuator and the pulse shaping.
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_DEBUG, "setting icr to ((11, 12), (13, 14))")) << dump();
    // With DP-QPSK only the first host interface is configured.
    ASSERT_EQ(set(netif_id, s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT,
                                     TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK)),
              TAI_STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] {
        const auto t = transitions();
        return std::count(t.begin(), t.end(), "booting-second-half -> ready") >= 2;
    })) << dump();
    ASSERT_EQ(run_misc_config(), "misc-config -> ready") << dump();
    const auto qpsk = board.log();
    const size_t first = position(qpsk, Op::read, CL_SETUP);
    ASSERT_LT(first, qpsk.size());
    EXPECT_EQ(position(qpsk, Op::read, CL_SETUP, first + 1), qpsk.size()) << "second host interface configured";
}

struct FailureCase {
    const char* what;
    Op op;
    uint32_t addr;
    const char* message; // logged at level, "" for none
    tai_log_level_t level;
    const char* next;
};

// A failing transmitter, loopback, pulse shaping, host-interface or
// frequency step ends misc-config in no-module; a failing output power or
// attenuator is a warning and misc-config goes on.
TEST_F(MiscConfig, FailuresEndItOrAreWarnings) {
    const FailureCase cases[] = {
        {"transmitter disable", Op::write, TX_CONTROL, "", TAI_LOG_LEVEL_ERROR, "misc-config -> no-module"},
        {"line loopback", Op::read, LOOP, "", TAI_LOG_LEVEL_ERROR, "misc-config -> no-module"},
        {"output power", Op::write, OUTPUT_POWER, "failed to set output power to 1.500000", TAI_LOG_LEVEL_WARN,
         "misc-config -> ready"},
        {"receive attenuator", Op::read, VOA_CONTROL, "failed to set voa rx to 2.500000", TAI_LOG_LEVEL_WARN,
         "misc-config -> ready"},
        {"transmit pulse shaping", Op::read, TX_SHAPING, "failed to set pulse shaping tx", TAI_LOG_LEVEL_ERROR,
         "misc-config -> no-module"},
        {"receive pulse shaping", Op::write, RX_SHAPING, "failed to set pulse shaping rx", TAI_LOG_LEVEL_ERROR,
         "misc-config -> no-module"},
        {"host-interface FEC", Op::read, CL_SETUP, "", TAI_LOG_LEVEL_ERROR, "misc-config -> no-module"},
        {"laser frequency", Op::read, GRID_CAPS, "", TAI_LOG_LEVEL_ERROR, "misc-config -> no-module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
        board.fail(c.addr, c.op == Op::write ? Dir::write : Dir::read);
        EXPECT_EQ(run_misc_config(), c.next) << dump();
        board.clear_faults();
        if (*c.message != '\0') {
            EXPECT_TRUE(log.contains(c.level, c.message)) << dump();
        }
    }
}

// A host write that lands inside one of misc-config's steps, between the
// step's read of the stored value and its hardware write, for every item
// misc-config writes.
struct HostWriteCase {
    const char* what;
    Op op;          // the step's access at which the machine's thread is held
    uint32_t addr;
    bool hostif;    // written to host interface 0, else to the network interface
    tai_attribute_t write;
    // What the board and the host's read-back show once the machine is back
    // in ready.
    std::function<void()> check;
    // Held only at an access after the first one to this address (0: at the
    // first matching access): the loopback word is read by the line's step
    // and again by each host interface's.
    uint32_t after = 0;
};

tai_attribute_t bool_attr(tai_attr_id_t id, bool v) {
    tai_attribute_t a{};
    a.id = id;
    a.value.booldata = v;
    return a;
}

// The machine's thread is held at the step's access (the step has read the
// stored value by then); the host writes a new value meanwhile; the thread
// is let go once the write has returned or 300 ms have passed (a write that
// waits for the step to end does not return before). Either way the host's
// value is what the hardware ends up with and what it reads back.
TEST_F(MiscConfig, HostWriteInsideAStepIsNotUndone) {
    static uint16_t icr[4] = {21, 22, 23, 24};
    tai_attribute_t icr_attr{};
    icr_attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR;
    icr_attr.value.u16list = {4, icr};
    const uint64_t freq = 193600000000000ULL;
    const auto read_back = [this](tai_attr_id_t id, tai_attribute_value_t& v) {
        tai_attribute_t a{};
        a.id = id;
        a.value = v;
        EXPECT_EQ(get(netif_id, a), TAI_STATUS_SUCCESS) << std::hex << id;
        v = a.value;
    };
    const auto hostif_read_back = [this](tai_attr_id_t id) {
        tai_attribute_t a{};
        a.id = id;
        EXPECT_EQ(get(hostifs[0], a), TAI_STATUS_SUCCESS) << std::hex << id;
        return a.value.s32;
    };
    const HostWriteCase cases[] = {
        {"transmitter disable", Op::read, TX_CONTROL, false, bool_attr(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, true),
         [&] {
             EXPECT_EQ(board.peek(TX_CONTROL) & 0x2000u, 0x2000u);
             tai_attribute_value_t v{};
             read_back(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, v);
             EXPECT_TRUE(v.booldata);
         }},
        {"line loopback", Op::read, LOOP, false,
         s32_attr(TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW),
         [&] {
             EXPECT_EQ(board.peek(LOOP) & 0x40u, 0x40u) << "shallow line loopback bit";
             tai_attribute_value_t v{};
             read_back(TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, v);
             EXPECT_EQ(v.s32, TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW);
         }},
        {"output power", Op::write, OUTPUT_POWER, false, flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 3.0f),
         [&] {
             EXPECT_EQ(board.peek(OUTPUT_POWER) & 0xFFFFu, 300u);
             tai_attribute_value_t v{};
             read_back(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, v);
             EXPECT_FLOAT_EQ(v.flt, 3.0f);
         }},
        {"receive attenuator", Op::read, VOA_CONTROL, false, flt_attr(TAI_NETWORK_INTERFACE_ATTR_VOA_RX, 5.0f),
         [&] {
             EXPECT_EQ(board.peek(VOA_SET) & 0xFFFFu, 500u);
             tai_attribute_value_t v{};
             read_back(TAI_NETWORK_INTERFACE_ATTR_VOA_RX, v);
             EXPECT_FLOAT_EQ(v.flt, 5.0f);
         }},
        {"receiver settings", Op::read, ICR_MAPPING, false, icr_attr,
         [&] {
             uint16_t back[4] = {};
             tai_attribute_value_t v{};
             v.u16list = {4, back};
             read_back(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR, v);
             EXPECT_EQ(std::vector<uint16_t>(back, back + 4), std::vector<uint16_t>(icr, icr + 4));
         }},
        {"transmit pulse shaping", Op::read, TX_SHAPING, false,
         bool_attr(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, true),
         [&] {
             EXPECT_EQ(board.peek(TX_SHAPING) & 1u, 0u) << "bypass bit set: shaping off";
             tai_attribute_value_t v{};
             read_back(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, v);
             EXPECT_TRUE(v.booldata);
         }},
        {"receive pulse shaping", Op::write, RX_SHAPING, false,
         bool_attr(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, true),
         [&] {
             EXPECT_EQ(board.peek(RX_SHAPING), 1u);
             tai_attribute_value_t v{};
             read_back(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, v);
             EXPECT_TRUE(v.booldata);
         }},
        {"laser frequency", Op::read, CHANNEL, false, u64_attr(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, freq),
         [&] {
             tai_attribute_value_t v{};
             read_back(TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ, v);
             EXPECT_EQ(v.u64, freq);
         }},
        // Host-interface values are only stored by the host's write (no
        // hardware hook), and they record misc-config: a write that lands
        // while misc-config runs, whether it waits for the channel's step or
        // slips in after the step read the old value, asks for misc-config
        // again, and that run applies it. So this path cannot lose the
        // write even where the step reads the value without the object's
        // mutex; the rows pin that the value reaches the board all the same.
        {"host-interface FEC", Op::read, CL_SETUP, true,
         s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_NONE),
         [&] {
             std::string last;
             for (const std::string& t : log.texts(TAI_LOG_LEVEL_DEBUG)) {
                 if (t.rfind("hostif 0 : BJFEC", 0) == 0) {
                     last = t;
                 }
             }
             EXPECT_EQ(last, "hostif 0 : BJFEC off");
             EXPECT_EQ(board.peek(CL_SETUP) & 0x500u, 0u) << "client 0's BJ-FEC bits";
             EXPECT_EQ(hostif_read_back(TAI_HOST_INTERFACE_ATTR_FEC_TYPE), TAI_HOST_INTERFACE_FEC_TYPE_NONE);
         }},
        // Held inside client 0's loopback step (its read of the loopback word
        // comes after that client's FEC step).
        {"host-interface loopback", Op::read, LOOP, true,
         s32_attr(TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE, TAI_HOST_INTERFACE_LOOPBACK_TYPE_SHALLOW),
         [&] {
             EXPECT_EQ(board.peek(LOOP) & 0x4u, 0x4u) << "client 0's near-end loop bit";
             EXPECT_EQ(hostif_read_back(TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE),
                       TAI_HOST_INTERFACE_LOOPBACK_TYPE_SHALLOW);
         },
         CL_SETUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
        const size_t before = transitions().size();
        auto m = machine;
        auto past = std::make_shared<bool>(c.after == 0); // the predicate runs one call at a time
        board.hold_when([m, &c, past](Op op, uint32_t addr, uint32_t) {
            if (!m->on_own_thread() || m->current() != FSM_STATE_MISC_CONFIG) {
                return false;
            }
            const bool held = *past && op == c.op && addr == c.addr;
            *past = *past || addr == c.after;
            return held;
        });
        machine->request_state(FSM_STATE_MISC_CONFIG);
        ASSERT_TRUE(board.wait_held(5s)) << "misc-config never reached the step\n" << dump();
        const tai_object_id_t oid = c.hostif ? hostifs[0] : netif_id;
        auto host = std::async(std::launch::async, [&] { return set(oid, c.write); });
        host.wait_for(300ms);
        board.release_hold();
        ASSERT_EQ(host.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(host.get(), TAI_STATUS_SUCCESS);
        ASSERT_TRUE(eventually([&] {
            const auto t = transitions();
            return t.size() > before && t.back() == "misc-config -> ready" && !machine->request_pending() &&
                   machine->current() == FSM_STATE_READY;
        })) << dump();
        c.check();
    }
}

} // namespace
} // namespace fsm_states
