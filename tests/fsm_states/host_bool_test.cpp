// A host's bool is the byte it wrote: every bool attribute the adapter reads,
// written with a booldata byte of 7 (a host that filled the union through
// another member), is taken as true on every path that reads it (the store's
// comparison, the hardware write, the stored value a later state applies)
// and never loaded as a bool, which the sanitizer build would stop at.
#include "board_fixture.hpp"

#include <cstring>

#include "host_bool.h"

namespace fsm_states {
namespace {

using namespace board_sim;

constexpr uint32_t TX_CONTROL = cfp2aco::reg(0xB010);  // bit 13 transmitter disable
constexpr uint32_t TX_PULSE_SHAPING = 0x6814;          // bit 0 set: shaping off
constexpr uint32_t RX_PULSE_SHAPING = 0x3A80;          // 0 off, 1 on
constexpr uint32_t LOSI_COMMAND = 0x30090110;          // 1 on, 2 off
constexpr uint32_t CLOCK_MODE = 0x30090304;            // 3: SD-FEC with differential encoding

tai_attribute_t byte_attr(tai_attr_id_t id, unsigned char byte) {
    tai_attribute_t a{};
    a.id = id;
    std::memcpy(&a.value.booldata, &byte, 1);
    return a;
}

uint32_t last_write(const Board& b, uint32_t addr) {
    const std::vector<uint32_t> w = b.writes_to(addr);
    return w.empty() ? 0xFFFFFFFFu : w.back();
}

class HostBool : public BoardFixture {
protected:
    // Transitions into ready so far.
    size_t readies() const {
        size_t n = 0;
        for (const std::string& t : transitions()) {
            n += t.size() >= 9 && t.compare(t.size() - 9, 9, " -> ready") == 0;
        }
        return n;
    }
    tai_status_t constellation() {
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION;
        return get(netif_id, a);
    }
};

TEST_F(HostBool, ByteOfSevenIsTrueForEveryBoolTheAdapterReads) {
    struct Case {
        const char* name;
        tai_attr_id_t id;
        // The register a change of the setting writes (0: none).
        uint32_t reg;
        // The write sends the machine back (it comes to ready again).
        bool sends_back;
        // Puts the setting at false first (so that the write of 7 is a change).
        std::function<void()> before;
        // What true did, after the machine is ready again.
        std::function<void()> check;
    } cases[] = {
        {"transmitter disable", TAI_NETWORK_INTERFACE_ATTR_TX_DIS, TX_CONTROL, false, nullptr,
         [this] { EXPECT_NE(last_write(board, TX_CONTROL) & 0x2000u, 0u); }},
        {"transmit pulse shaping", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, TX_PULSE_SHAPING, false, nullptr,
         [this] { EXPECT_EQ(last_write(board, TX_PULSE_SHAPING) & 1u, 0u) << "shaping on"; }},
        {"receive pulse shaping", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, RX_PULSE_SHAPING, false, nullptr,
         [this] { EXPECT_EQ(last_write(board, RX_PULSE_SHAPING), 1u); }},
        // Sends the machine back to misc-config, which applies the stored
        // value again.
        {"LOSI", TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, LOSI_COMMAND, true, nullptr,
         [this] { EXPECT_EQ(last_write(board, LOSI_COMMAND), 1u); }},
        // Stored only; it decides whether the constellation is served.
        {"disable constellation", TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION, 0, false,
         [this] {
             ASSERT_EQ(set(netif_id, byte_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION,
                                                   0)),
                       TAI_STATUS_SUCCESS);
             ASSERT_NE(constellation(), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
         },
         [this] { EXPECT_EQ(constellation(), TAI_STATUS_ATTR_NOT_SUPPORTED_0); }},
        // Sends the machine back to the first boot half, whose parameter
        // record (and so the board's clock mode) carries it. DP-QPSK first:
        // the default DP-16QAM with SD-FEC has no line mode with it.
        {"differential encoding", TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING, CLOCK_MODE, true,
         [this] {
             tai_attribute_t m{};
             m.id = TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT;
             m.value.s32 = TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK;
             const size_t before = readies();
             ASSERT_EQ(set(netif_id, m), TAI_STATUS_SUCCESS);
             ASSERT_TRUE(eventually([&] { return readies() > before; }, 30s)) << dump();
             EXPECT_EQ(last_write(board, CLOCK_MODE), 4u) << "SD-FEC without differential encoding";
         },
         [this] { EXPECT_EQ(last_write(board, CLOCK_MODE), 3u); }},
    };

    board.poke(TX_PULSE_SHAPING, 1);
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            c.before();
        }
        board.clear_log();
        const size_t ready_before = readies();
        ASSERT_EQ(set(netif_id, byte_attr(c.id, 7)), TAI_STATUS_SUCCESS) << dump();
        // A machine sent back comes to ready once more (bounded wait).
        if (c.sends_back) {
            ASSERT_TRUE(eventually([&] { return readies() > ready_before; }, 30s)) << dump();
        }
        ASSERT_TRUE(reaches(FSM_STATE_READY, 30s)) << dump();
        c.check();

        // The stored or read value is true, and writing 7 again, or 1, is no
        // change at all.
        tai_attribute_t back{};
        back.id = c.id;
        ASSERT_EQ(get(netif_id, back), TAI_STATUS_SUCCESS);
        EXPECT_TRUE(host_bool(&back.value));
        board.clear_log();
        EXPECT_EQ(set(netif_id, byte_attr(c.id, 7)), TAI_STATUS_SUCCESS);
        EXPECT_EQ(set(netif_id, byte_attr(c.id, 1)), TAI_STATUS_SUCCESS);
        if (c.reg != 0) {
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(board.writes_to(c.reg).empty()) << "an unchanged value reaches no register";
        }
        EXPECT_EQ(fsm()->current(), FSM_STATE_READY);
    }
}

} // namespace
} // namespace fsm_states
