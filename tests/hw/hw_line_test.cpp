// Line optics and module identity: channel and grid arithmetic, laser
// limits, powers, VOA, ICR and the identity texts, as the CFP2-ACO
// registers they read and write.
#include <cmath>
#include <limits>

#include "hw_fixture.hpp"
#include "profile_board.hpp"

using namespace hw_test;
using tai::kor::channel_info;

namespace {

namespace cfp2 = board_sim::cfp2aco;

// The word packs three fields: the grid code in the top three bits, a tuned flag at 0x400 and the
// channel number in the low ten bits. 0xA159 is code 5 (6.25 GHz) and channel 0x159 = 345.
constexpr uint32_t CH_WORD = 0xB400;
// Receives the same value as the channel word. A failed write here is logged and tolerated, while
// a failed write of the channel word fails the call.
constexpr uint32_t CH_COPY = 0xB420;
// One bit per supported grid: 0x04 is 100 GHz, 0x08 is 50, 0x10 is 33 and 0x80 is 6.25; 0x60
// covers 25 and 12.5. The two lowest bits name no grid.
constexpr uint32_t CAPS = 0x8196;

// First-channel frequency registers for a value in THz + units of 0.05 GHz.
void set_ch1(board_sim::Board& b, uint32_t thz, uint32_t ghz005) {
    // Each register takes one byte, high byte first. 7000 units are 0x1B58, so 0x818C gets 0x1B
    // and 0x818D gets 0x58; 7000 x 0.05 GHz is the 350 GHz above 191 THz.
    b.poke(cfp(0x818A), thz >> 8);
    b.poke(cfp(0x818B), thz & 0xFF);
    b.poke(cfp(0x818C), ghz005 >> 8);
    b.poke(cfp(0x818D), ghz005 & 0xFF);
}

class Line : public HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        board.set_param(cfp2::transition_reads_param, 0);
        set_ch1(board, 191, 7000); // 191.35 THz
        board.poke(cfp(CAPS), 0x80); // 6.25 GHz only
        // The tuned first channel, in THz, 0.05 GHz and MHz parts. It starts equal to the untuned
        // one, so a test that needs to tell them apart has to change it.
        board.poke(cfp(0xB490), 191);
        board.poke(cfp(0xB491), 7000);
        board.poke(cfp(0xB492), 0);
        // Comes last so that tests counting reads and writes start from an empty log.
        board.clear_log();
    }
    // The fallback flag selects what an unusable frequency does: false returns an error to the
    // caller, true returns 0 and turns the transmitter off.
    int set_freq(uint64_t hz, bool fallback, attr_validator_f guard = {}) {
        tai_attribute_value_t v{};
        v.u64 = hz;
        return hw->set_frequency(&v, fallback, std::move(guard));
    }
    // The low byte is enough for the line status: in these tests 0x47 is ready and 0x57 is
    // transmitter off, so the two differ in bit 0x10.
    uint32_t control() { return board.peek(cfp2::control_word) & 0xFF; }
};

// The frequency is ch1 + (channel - 1) x spacing + fine tuning. For channel 345 that is 191.35 THz
// + 344 x 6.25 GHz = 193.5 THz. Channel numbers start at 1, so channel 1 is ch1 itself.
TEST_F(Line, ChannelInfoFromTheChannelWord) {
    struct Case {
        const char* name;
        uint32_t word, fine;
        double ch1;
        // The reported grid is the code in the word plus one, with 0 kept for a code that has no
        // spacing. In that case the frequency stays at ch1 whatever the channel number is.
        uint16_t grid, channel;
        // The flag is reported as its mask, 0x400, not as 1.
        uint32_t tuned;
        uint64_t frequency;
    } cases[] = {
        {"6.25 GHz channel 345", 0xA159, 0, 191.35e12, 6, 345, 0, 193500000000000ull},
        {"100 GHz channel 1", 0x0001, 0, 191.35e12, 1, 1, 0, 191350000000000ull},
        {"33 GHz channel 3", 0x4003, 0, 191.35e12, 3, 3, 0, 191416000000000ull},
        {"fine tuning -1 MHz", 0x2002, 0xFFFF, 191.35e12, 2, 2, 0, 191399999000000ull},
        // Tuned: the first channel comes from 0xB490-0xB492 (MHz part 5).
        {"tuned", 0xA559, 0, 191.350005e12, 6, 345, 0x400, 193500005000000ull},
        {"grid code 6 has no spacing", 0xC00A, 0, 191.35e12, 0, 10, 0, 191350000000000ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.poke(cfp(CH_WORD), c.word);
        // Fine tuning is a signed 16-bit count of MHz, so 0xFFFF moves the result down by 1 MHz,
        // not up by 65535.
        board.poke(cfp(0xB430), c.fine);
        // Set for each case, tuned or not. The untuned cases still expect exactly 191.35 THz,
        // which shows that the extra 5 MHz counts only when bit 0x400 is set in the word.
        board.poke(cfp(0xB492), 5);
        channel_info ci;
        ASSERT_EQ(hw->get_channel_info(ci, {}), 0);
        EXPECT_DOUBLE_EQ(ci.ch1, c.ch1);
        EXPECT_EQ(ci.grid, c.grid);
        EXPECT_EQ(ci.channel, c.channel);
        EXPECT_EQ(ci.tuned, c.tuned);
        EXPECT_EQ(ci.word, c.word);
        EXPECT_EQ(ci.frequency, c.frequency);
    }
}

TEST_F(Line, ChannelInfoGuardGetsNoValueAndStopsTheReads) {
    GuardProbe g;
    channel_info ci;
    // A marker: if the guard stops the call, the caller's structure must come back unchanged.
    ci.channel = 77;
    EXPECT_EQ(hw->get_channel_info(ci, g.stop(TAI_STATUS_UNINITIALIZED)), TAI_STATUS_UNINITIALIZED);
    EXPECT_EQ(g.calls, 1);
    // A read of the channel has no attribute value to validate, so the guard is handed a null
    // pointer. A guard used here must cope with that.
    EXPECT_EQ(g.last, nullptr);
    EXPECT_EQ(ci.channel, 77);
    EXPECT_EQ(board.count(board_sim::Op::read), 0u);
    board.fail(cfp(CH_WORD), board_sim::Dir::read);
    EXPECT_EQ(hw->get_channel_info(ci, g.pass()), -1);
}

// The number is the distance from ch1 divided by the spacing, rounded, plus one: 250 GHz on the
// 100 GHz grid is 2.5, rounded to 3, so channel 4. With several grids the finer one is preferred,
// and a coarser one replaces it only when strictly closer. At ch1 + 3.3 THz both 6.25 GHz (528
// steps) and 33 GHz (100 steps) fit exactly, so 6.25 GHz stays and gives 0xA000 + 529 = 0xA211.
TEST_F(Line, FrequencyBecomesTheChannelWord) {
    const double ch1 = 191.35e12;
    struct Case {
        const char* name;
        // The word in place before the call. It differs from the expected word in each case,
        // because an equal word would not be written. Its 0x400 bit has to survive into the new
        // word.
        uint32_t caps, old_word;
        double hz;
        uint32_t word;
    } cases[] = {
        {"6.25 GHz grid", 0x80, 0x0001, 193.5e12, 0xA159},
        {"tuned bit kept", 0x80, 0x0401, 193.5e12, 0xA559},
        {"33 GHz farther keeps 6.25", 0x90, 0x0001, 193.5e12, 0xA159},
        {"tie keeps 6.25", 0x90, 0x0001, ch1 + 3.3e12, 0xA211},
        {"33 GHz strictly closer", 0x30, 0x0001, ch1 + 66e9, 0x4003},
        {"33 GHz alone", 0x10, 0x0001, ch1 + 330e9, 0x400B},
        {"100 GHz rounds half away from zero", 0x04, 0x0001, ch1 + 250e9, 0x0004},
        {"50 GHz before 100", 0x0C, 0x0001, ch1 + 100e9, 0x2003},
        {"12.5 GHz before 25", 0x60, 0x0001, ch1 + 25e9, 0x8003},
        {"ch1 itself", 0x80, 0x0005, ch1, 0xA001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.poke(cfp(CAPS), c.caps);
        board.poke(cfp(CH_WORD), c.old_word);
        // Starts with the transmitter off, so that 0x47 at the end can only come from the call.
        board.poke(cfp2::control_word, 0x57);
        board.poke(cfp2::module_state, cfp2::st_tx_off);
        board.clear_log();
        ASSERT_EQ(set_freq(static_cast<uint64_t>(c.hz), false), 0) << log.dump();
        EXPECT_EQ(writes(cfp(CH_COPY)), std::vector<uint32_t>{c.word});
        EXPECT_EQ(writes(cfp(CH_WORD)), std::vector<uint32_t>{c.word});
        EXPECT_EQ(control(), 0x47u) << "line status ready";
    }
}

TEST_F(Line, FrequencyTakesTheFineTuningOffsetIntoAccount) {
    board.poke(cfp(0xB430), 0xFFFF); // -1 MHz
    ASSERT_EQ(set_freq(193500000000000ull - 1000000, false), 0);
    EXPECT_EQ(writes(cfp(CH_WORD)), std::vector<uint32_t>{0xA159});
}

TEST_F(Line, UnchangedWordIsNotRewrittenButTheLineStatusIsSet) {
    // 0xA159 is what 193.5 THz works out to on the 6.25 GHz grid, so the computed word equals the
    // one already in the register.
    board.poke(cfp(CH_WORD), 0xA159);
    ASSERT_EQ(set_freq(193500000000000ull, false), 0);
    EXPECT_TRUE(writes(cfp(CH_WORD)).empty());
    EXPECT_TRUE(writes(cfp(CH_COPY)).empty());
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "0xB400 is already set to 0xa159")) << log.dump();
    // The line status step does not depend on the two register writes: it runs although both were
    // skipped.
    EXPECT_EQ(control(), 0x47u);
}

TEST_F(Line, UnusableFrequencyIsRefusedFromTheHostAndTurnsTheTransmitterOffInMiscConfig) {
    board.poke(cfp(CH_WORD), 0x0001);
    // Below ch1.
    EXPECT_EQ(set_freq(191000000000000ull, false), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bus_writes(), 0u);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN,
                        "assigned frequency ( 191000000000000 ) is lower than ch1 ( 191350000000000.000000 )"))
        << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "using ch1 frequency"));
    // Above the last channel number: 1023 steps make n = 0x400.
    log.clear();
    // 1023 steps give channel 1024 = 0x400, which no longer fits in ten bits and would land on the
    // tuned flag. The highest usable channel is 0x3FF, 1022 steps above ch1.
    EXPECT_EQ(set_freq(191350000000000ull + 1023ull * 6250000000ull, false), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bus_writes(), 0u);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR,
                        "assigned frequency ( 197743750000000 ) is too high (ch = 0x400 > 0x03FF)"))
        << log.dump();

    // The opposite start from the tuning tests: line ready, so that switching the transmitter off
    // shows as bit 0x10 being set.
    board.poke(cfp2::control_word, 0x47);
    board.poke(cfp2::module_state, cfp2::st_ready);
    // The same frequency as in the first call. With the fallback it reports success and leaves the
    // channel word alone, so the log and the line status are what show that it was not applied.
    EXPECT_EQ(set_freq(191000000000000ull, true), 0);
    EXPECT_TRUE(writes(cfp(CH_WORD)).empty());
    EXPECT_EQ(control(), 0x57u) << "transmitter off";
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "tx: false"));
}

TEST_F(Line, FrequencyFailures) {
    GuardProbe g;
    tai_attribute_value_t v{};
    v.u64 = 193500000000000ull;
    EXPECT_EQ(hw->set_frequency(nullptr, false, g.stop(0)), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(g.calls, 0) << "argument checks come before the guard";
    // The guard's status is returned as it is, so a guard that stops with 0 makes the call report
    // success without touching the hardware.
    EXPECT_EQ(hw->set_frequency(&v, false, g.stop(0)), 0) << "a stopping guard's status";
    EXPECT_EQ(g.last, &v);
    EXPECT_EQ(board.count(board_sim::Op::read), 0u);

    board.fail(cfp(CAPS), board_sim::Dir::read);
    EXPECT_EQ(hw->set_frequency(&v, false, {}), -1);
    // A fault set with fail stays until it is cleared; without this the next call would fail on
    // the same read and never reach the grid check.
    board.clear_faults();
    board.poke(cfp(CAPS), 0x03); // no grid bit at all
    EXPECT_EQ(hw->set_frequency(&v, false, {}), -1);
    // Covers the calls so far: neither a failed capability read nor a missing grid leaves a
    // half-finished tuning behind.
    EXPECT_EQ(bus_writes(), 0u);
    board.poke(cfp(CAPS), 0x80);
    board.fail(cfp(CH_WORD), board_sim::Dir::write);
    EXPECT_EQ(hw->set_frequency(&v, false, {}), -1);
}

// The copy register does not decide the result, but its failure shows; the
// channel word and the line status are still written.
TEST_F(Line, FailingChannelCopyWriteIsLoggedAndTheTuningGoesOn) {
    board.poke(cfp(CH_WORD), 0x0001);
    board.poke(cfp2::control_word, 0x57);
    board.poke(cfp2::module_state, cfp2::st_tx_off);
    board.fail_once(cfp(CH_COPY), board_sim::Dir::write);
    ASSERT_EQ(set_freq(193500000000000ull, true), 0) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "[module(3)] kor_line_reg_write 0xB420 = 0xa159 failed: 2")) << log.dump();
    EXPECT_EQ(writes(cfp(CH_WORD)), std::vector<uint32_t>{0xA159});
    EXPECT_EQ(control(), 0x47u) << "line status ready";

    // A working copy register says nothing of it.
    log.clear();
    // Puts the old word back. The first call left 0xA159 in the register, and with that the second
    // call would skip the copy write, so the absence of a warning would prove nothing.
    board.poke(cfp(CH_WORD), 0x0001);
    ASSERT_EQ(set_freq(193500000000000ull, true), 0);
    EXPECT_EQ(log.count(TAI_LOG_LEVEL_WARN, "0xB420"), 0u) << log.dump();
}

TEST_F(Line, GridSupportListsTheCapabilityBits) {
    // 0x94 = 0x80 + 0x10 + 0x04. The list runs from the lowest bit to the highest, so from the
    // widest grid to the narrowest.
    board.poke(cfp(CAPS), 0x94); // 100, 33 and 6.25 GHz
    int32_t buf[6] = {};
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT;
    a.value.s32list = {6, buf};
    ASSERT_EQ(hw->get_grid_support(&a, {}), 0);
    ASSERT_EQ(a.value.s32list.count, 3u);
    EXPECT_EQ(buf[0], TAI_NETWORK_INTERFACE_TX_GRID_SPACING_100_GHZ);
    EXPECT_EQ(buf[1], TAI_NETWORK_INTERFACE_TX_GRID_SPACING_33_GHZ);
    EXPECT_EQ(buf[2], TAI_NETWORK_INTERFACE_TX_GRID_SPACING_6_25_GHZ);

    // The count is the capacity on the way in and the number of grids on the way out. Two entries
    // cannot hold three grids, so the call reports 3 and the caller can come back with a larger
    // buffer.
    a.value.s32list = {2, buf};
    EXPECT_EQ(hw->get_grid_support(&a, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.s32list.count, 3u) << "the needed count, as TAI lists answer an overflow";

    board.poke(cfp(CAPS), 0xFC);
    // The capacity has to be set again, since the overflow above left 3 in it and six entries are
    // now needed.
    a.value.s32list = {6, buf};
    ASSERT_EQ(hw->get_grid_support(&a, {}), 0);
    EXPECT_EQ(a.value.s32list.count, 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(buf[i], i + 1);
    EXPECT_EQ(hw->get_grid_support(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
}

// Powers are signed hundredths of a dBm: 0xFF38 is -200, so -2 dBm. The receive VOA is unsigned:
// 0xFFFF is 655.35 dB, not -0.01. For the flags, the second value of each pair (0xDFFF, 0xDF) sets
// the other bits, so a test of the wrong bit would show.
TEST_F(Line, LineAttributesFromTheirRegisters) {
    struct Case {
        tai_attr_id_t id;
        std::vector<std::pair<uint32_t, uint32_t>> regs;
        std::function<void(const tai_attribute_value_t&)> check;
    };
    // The laser limits are read as a wavelength in steps of 0.025 nm. 0xF4CD is 62669 steps or
    // 1566.725 nm, and the speed of light divided by that gives 191349763359875 Hz. A wavelength
    // of 0 falls back to a channel frequency: the fixture's first channel for the minimum, the
    // last channel for the maximum.
    const Case cases[] = {
        {TAI_NETWORK_INTERFACE_ATTR_TX_DIS, {{0xB010, 0x2000}}, [](auto& v) { EXPECT_TRUE(v.booldata); }},
        {TAI_NETWORK_INTERFACE_ATTR_TX_DIS, {{0xB010, 0xDFFF}}, [](auto& v) { EXPECT_FALSE(v.booldata); }},
        {TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, {{0xB410, 0xFF38}}, [](auto& v) { EXPECT_FLOAT_EQ(v.flt, -2.0f); }},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER, {{0xB4A0, 150}}, [](auto& v) { EXPECT_FLOAT_EQ(v.flt, 1.5f); }},
        {TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, {{0xB430, 0xFFFF}},
         [](auto& v) { EXPECT_EQ(v.s64, -1000000); }},
        {TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, {{0xB430, 0x7FFF}},
         [](auto& v) { EXPECT_EQ(v.s64, 32767000000); }},
        {TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ, {{0x8014, 0xF4}, {0x8015, 0xCD}},
         [](auto& v) { EXPECT_EQ(v.u64, 191349763359875ull); }},
        {TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ, {{0x8014, 0}, {0x8015, 0}},
         [](auto& v) { EXPECT_EQ(v.u64, 191350000000000ull); }},
        {TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ, {{0x8012, 0xEE}, {0x8013, 0x48}},
         [](auto& v) { EXPECT_EQ(v.u64, 196585218360656ull); }},
        // Last channel 196.1 THz: 196 THz and 2000 x 0.05 GHz.
        {TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ,
         {{0x8012, 0}, {0x8013, 0}, {0x818E, 0}, {0x818F, 196}, {0x8190, 0x07}, {0x8191, 0xD0}},
         [](auto& v) { EXPECT_EQ(v.u64, 196100000000000ull); }},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER, {{0xB4E0, 0xFC18}},
         [](auto& v) { EXPECT_FLOAT_EQ(v.flt, -10.0f); }},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER, {{0xBBF8, 0xFFFF}},
         [](auto& v) { EXPECT_FLOAT_EQ(v.flt, -0.01f); }},
        {TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER, {{0xBBF4, 25}},
         [](auto& v) { EXPECT_FLOAT_EQ(v.flt, 0.25f); }},
        {TAI_NETWORK_INTERFACE_ATTR_VOA_RX, {{0xBB93, 0xFFFF}}, [](auto& v) { EXPECT_FLOAT_EQ(v.flt, 655.35f); }},
        {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS, {{0xB01D, 0x20}},
         [](auto& v) { EXPECT_TRUE(v.booldata); }},
        {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS, {{0xB01D, 0xDF}},
         [](auto& v) { EXPECT_FALSE(v.booldata); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << c.id);
        // Values stay on the board for the cases that follow. The cases for a zero wavelength
        // therefore write the zeros themselves, over what the case before them left.
        for (auto [reg, val] : c.regs)
            board.poke(cfp(reg), val);
        tai_attribute_t a{};
        a.id = c.id;
        ASSERT_EQ(hw->get_line_attribute(&a, {}), 0);
        c.check(a.value);
    }
}

TEST_F(Line, LineAttributeGuardUnknownIdentifierAndFailures) {
    GuardProbe g;
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER;
    EXPECT_EQ(hw->get_line_attribute(&a, g.stop(TAI_STATUS_UNINITIALIZED)), TAI_STATUS_UNINITIALIZED);
    // Unlike the channel read, this one hands the guard the caller's own value.
    EXPECT_EQ(g.last, &a.value);
    EXPECT_EQ(board.count(board_sim::Op::read), 0u);
    EXPECT_EQ(hw->get_line_attribute(nullptr, g.pass()), TAI_STATUS_INVALID_PARAMETER);

    a.id = TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT;
    EXPECT_EQ(hw->get_line_attribute(&a, {}), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER;
    board.fail(cfp(0xB4E0), board_sim::Dir::read);
    EXPECT_EQ(hw->get_line_attribute(&a, {}), -1);
    // The grid list through the attribute read: an empty list overflows.
    a.id = TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT;
    // A capacity of 0 with no buffer asks for the size alone. The answer is 1, as the fixture's
    // capability register has a single grid bit set.
    a.value.s32list = {0, nullptr};
    EXPECT_EQ(hw->get_line_attribute(&a, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.s32list.count, 1u);
}

TEST_F(Line, TxDisSetsOrClearsTheControlRegister) {
    // Two unrelated bits, to show the difference between the directions: disabling adds 0x2000 and
    // keeps them (0x2011), enabling drops them too.
    board.poke(cfp(0xB010), 0x0011);
    tai_attribute_value_t v{};
    v.booldata = true;
    ASSERT_EQ(hw->set_tx_dis(&v, {}), 0);
    EXPECT_EQ(board.peek(cfp(0xB010)), 0x2011u);
    v.booldata = false;
    ASSERT_EQ(hw->set_tx_dis(&v, {}), 0);
    EXPECT_EQ(board.peek(cfp(0xB010)), 0u) << "enabling writes 0 to the whole register";

    GuardProbe g;
    // Clears the accesses of the calls above, so that the count below belongs to the stopped call.
    board.clear_log();
    EXPECT_EQ(hw->set_tx_dis(&v, g.stop(0)), 0);
    EXPECT_EQ(board.count(board_sim::Op::read) + bus_writes(), 0u);
    EXPECT_EQ(hw->set_tx_dis(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
    board.fail(cfp(0xB010), board_sim::Dir::write);
    EXPECT_EQ(hw->set_tx_dis(&v, {}), -1);
}

// The register takes hundredths of a dBm as a signed 16-bit number: -3.33 dBm is -333, written as
// 0xFEB3. 400 dBm would be 40000, above 32767, and is refused instead of wrapping to a negative
// power.
TEST_F(Line, OutputPowerSetPoint) {
    struct Case {
        float dbm;
        int result;
        std::vector<uint32_t> written;
    } cases[] = {
        {4.0f, 0, {400}},
        {-3.33f, 0, {0xFEB3}},
        {0.005f, 0, {1}},       // rounds half away from zero
        {-0.005f, 0, {0xFFFF}},
        {327.66f, 0, {0x7FFE}},
        {-327.68f, 0, {0x8000}},
        {400.0f, TAI_STATUS_INVALID_ATTR_VALUE_0, {}},
        {-400.0f, TAI_STATUS_INVALID_ATTR_VALUE_0, {}},
        {std::nanf(""), TAI_STATUS_INVALID_ATTR_VALUE_0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbm);
        // Needed per case: an empty list of writes then shows that a refused value never reached
        // the register.
        board.clear_log();
        tai_attribute_value_t v{};
        v.flt = c.dbm;
        EXPECT_EQ(hw->set_line_output_power(&v, {}), c.result);
        EXPECT_EQ(writes(cfp(0xB410)), c.written);
    }
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "out of range output power value: 400.000000")) << log.dump();
}

TEST_F(Line, OutputPowerRangeCheckComesBeforeTheGuardAndReadBackAfterTheWrite) {
    GuardProbe g;
    tai_attribute_value_t v{};
    v.flt = 400.0f;
    EXPECT_EQ(hw->set_line_output_power(&v, g.stop(0)), TAI_STATUS_INVALID_ATTR_VALUE_0);
    EXPECT_EQ(g.calls, 0);
    v.flt = 4.0f;
    EXPECT_EQ(hw->set_line_output_power(&v, g.stop(0)), 0);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(bus_writes(), 0u);

    // A module that clamps the set point at 3 dBm.
    board.on_write(cfp(0xB410), [](board_sim::Board& b, uint32_t a, uint32_t val) {
        // The signed comparison keeps negative set points, which are large as unsigned numbers,
        // from being clamped.
        if (static_cast<int16_t>(val) > 300)
            b.poke(a, 300);
    });
    // The value read back, 300, differs from the 400 written, and that difference is what makes
    // the call fail. A caller that gets this error must not assume that the old power is still
    // set.
    EXPECT_EQ(hw->set_line_output_power(&v, {}), TAI_STATUS_INVALID_ATTR_VALUE_0);
    EXPECT_EQ(writes(cfp(0xB410)), std::vector<uint32_t>{400}) << "the set point stays written";
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "out of range output power value: 4.000000, current: 3.000000"))
        << log.dump();
    board.fail(cfp(0xB410), board_sim::Dir::read);
    // A read back that fails is a bus failure, -1, and not a range error.
    EXPECT_EQ(hw->set_line_output_power(&v, {}), -1);
}

TEST_F(Line, VoaSetPointInHundredthsOfADecibel) {
    board.poke(cfp(0xBB95), 2000); // 20 dB
    struct Case {
        float db;
        int result;
        std::vector<uint32_t> written;
        std::vector<uint32_t> control; // writes of the VOA control register
    } cases[] = {
        {5.999f, 0, {599}, {0x0601}},  // truncated, not rounded
        {0.0f, 0, {0}, {0x0601}},
        {20.0f, 0, {2000}, {0x0601}},
        // Above the maximum: known only once the VOA is switched on.
        {20.01f, TAI_STATUS_INVALID_ATTR_VALUE_0, {}, {0x0601}},
        // Negative or NaN: refused before anything is written.
        {-0.5f, TAI_STATUS_INVALID_ATTR_VALUE_0, {}, {}},
        {std::nanf(""), TAI_STATUS_INVALID_ATTR_VALUE_0, {}, {}},
        {-std::numeric_limits<float>::infinity(), TAI_STATUS_INVALID_ATTR_VALUE_0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        // A successful case leaves 0x0601 behind, with bit 9 set, and the next one would then skip
        // the control write it expects. Bit 0 has to survive: 0x0001 becomes 0x0601.
        board.poke(cfp(0xBB8D), 0x0001);
        board.clear_log();
        tai_attribute_value_t v{};
        v.flt = c.db;
        EXPECT_EQ(hw->set_line_voa_rx(&v, {}), c.result);
        EXPECT_EQ(writes(cfp(0xBB93)), c.written);
        EXPECT_EQ(writes(cfp(0xBB8D)), c.control) << "VOA control enabled first";
    }
    board.poke(cfp(0xBB95), 1999);
    log.clear();
    tai_attribute_value_t v{};
    v.flt = 20.0f;
    EXPECT_EQ(hw->set_line_voa_rx(&v, {}), TAI_STATUS_INVALID_ATTR_VALUE_0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "out of range rx voa value: 20.000000, max: 19.000000"))
        << log.dump();

    // Bit 9 already set: the control register is left alone.
    board.poke(cfp(0xBB8D), 0x0200);
    board.clear_log();
    v.flt = 1.0f;
    EXPECT_EQ(hw->set_line_voa_rx(&v, {}), 0);
    EXPECT_TRUE(writes(cfp(0xBB8D)).empty());
    GuardProbe g;
    board.clear_log();
    EXPECT_EQ(hw->set_line_voa_rx(&v, g.stop(0)), 0);
    EXPECT_EQ(board.count(board_sim::Op::read), 0u);
    board.fail(cfp(0xBB95), board_sim::Dir::read);
    // The maximum is needed for the range check, so a failure to read it fails the call.
    EXPECT_EQ(hw->set_line_voa_rx(&v, {}), -1);
}

// A negative or NaN attenuation is refused as the output power is: before
// the guard runs and before the VOA control is touched.
TEST_F(Line, NegativeOrNanVoaIsRefusedBeforeTheGuard) {
    board.poke(cfp(0xBB95), 2000);
    for (float db : {-1.0f, std::nanf("")}) {
        SCOPED_TRACE(db);
        board.poke(cfp(0xBB8D), 0x0001);
        board.clear_log();
        log.clear();
        GuardProbe g;
        tai_attribute_value_t v{};
        v.flt = db;
        // The guard would stop with 0, so getting the range error shows which check ran first.
        EXPECT_EQ(hw->set_line_voa_rx(&v, g.stop(0)), TAI_STATUS_INVALID_ATTR_VALUE_0);
        EXPECT_EQ(g.calls, 0);
        EXPECT_TRUE(board.trace().empty()) << "no access at all";
        EXPECT_EQ(board.peek(cfp(0xBB8D)), 0x0001u);
        EXPECT_EQ(log.count(TAI_LOG_LEVEL_WARN, "out of range rx voa value: "), 1u) << log.dump();
    }
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "out of range rx voa value: nan")) << log.dump();
}

// The list has exactly four entries in both directions. A write with another count is refused as a
// bad parameter, whereas a short read overflows and reports the size it needs.
TEST_F(Line, IcrListsOfFour) {
    uint16_t vals[4] = {0x10, 0x11, 0x12, 0x13};
    tai_attribute_value_t v{};
    v.u16list = {3, vals};
    GuardProbe g;
    EXPECT_EQ(hw->set_line_icr(&v, g.stop(0)), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(v.u16list.count, 3u) << "a write leaves the caller's value alone";
    EXPECT_EQ(g.calls, 0);
    v.u16list.count = 4;
    ASSERT_EQ(hw->set_line_icr(&v, {}), 0);
    uint16_t back[4] = {};
    tai_attribute_value_t r{};
    r.u16list = {3, back};
    EXPECT_EQ(hw->get_line_icr(&r, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(r.u16list.count, 4u);
    // Works without setting the capacity again, because the overflow has just stored 4 in the
    // count and the buffer has room for four.
    ASSERT_EQ(hw->get_line_icr(&r, {}), 0);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), std::vector<uint16_t>(vals, vals + 4));
    EXPECT_EQ(hw->get_line_icr(&r, g.stop(TAI_STATUS_UNINITIALIZED)), TAI_STATUS_UNINITIALIZED);
    tai_attribute_value_t broken{};
    broken.u16list = {4, nullptr};
    EXPECT_EQ(hw->set_line_icr(&broken, {}), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hw->get_line_icr(&broken, {}), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(Line, IdentityTextsOfTheModuleAndTheBoard) {
    board.poke(0x30092000, 123456);
    // The upper half is the major number and the lower half the minor one, printed in hexadecimal:
    // 0x0011 gives "11", not "17". The board's serial number, in contrast, is printed in decimal.
    board.poke(0x30090000, 0x00020011);
    tai::kor::cfp2aco_info info;
    ASSERT_EQ(hw->get_cfp2aco_vendor_info(info), 0);
    EXPECT_EQ(info.vendor_name, "KELVORI");
    EXPECT_EQ(info.oui, 0x001B7Cu);
    EXPECT_EQ(info.part_number, "KLV-ACO-200G-A1");
    EXPECT_EQ(info.serial_number, "KV23110042");
    EXPECT_EQ(info.firmware_version, "2.7");
    EXPECT_EQ(hw->get_serial_number(), "123456/KV23110042");
    EXPECT_EQ(hw->get_firmware_versions(), "2.11/2.7");

    // The board's part comes first and the module's part after a slash. Without a module the slash
    // goes as well, and without a board the text is empty; neither case is reported as an error.
    board.set_module_present(false);
    EXPECT_EQ(hw->get_serial_number(), "123456");
    EXPECT_EQ(hw->get_firmware_versions(), "2.11");
    board.set_board_present(false);
    EXPECT_EQ(hw->get_serial_number(), "");
    EXPECT_EQ(hw->get_firmware_versions(), "");
}

TEST_F(Line, IdentityStopsAtTheFirstFailingRead) {
    // The fourth character of the serial number. The three read before it are dropped, so the
    // field stays empty instead of holding a cut number, and the firmware version after it is not
    // read.
    board.fail(cfp(0x8044 + 3), board_sim::Dir::read);
    tai::kor::cfp2aco_info info;
    EXPECT_EQ(hw->get_cfp2aco_vendor_info(info), -1);
    EXPECT_EQ(info.part_number, "KLV-ACO-200G-A1") << "fields already filled stay filled";
    EXPECT_EQ(info.serial_number, "");
    EXPECT_EQ(info.firmware_version, "");
}

// One transient failure anywhere in the vendor name is a failed read, never
// a vendor: a cut or empty name would choose the plug-in (or none).
TEST_F(Line, FailedVendorNameReadIsAFailure) {
    // The name itself is shorter than fifteen characters. A failure in the registers behind its
    // end has to count as well, so the read may not stop at the end of the text.
    for (uint32_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        board.clear_faults();
        board.fail_once(cfp(0x8021 + i), board_sim::Dir::read);
        // A new structure for each position, so that the zero OUI checked below cannot be left
        // over from another pass.
        tai::kor::cfp2aco_info info;
        info.vendor_name = "before";
        EXPECT_EQ(hw->get_cfp2aco_vendor_info(info), -1);
        EXPECT_EQ(info.vendor_name, "before") << "no name taken from a failed read";
        EXPECT_EQ(info.oui, 0u) << "the identity read stops there";
    }
    board.clear_faults();
    tai::kor::cfp2aco_info info;
    // With the fault gone the same call succeeds, so a failed read leaves nothing behind that
    // blocks a retry.
    EXPECT_EQ(hw->get_cfp2aco_vendor_info(info), 0);
    EXPECT_EQ(info.vendor_name, "KELVORI");
}

} // namespace
