// Laser frequency and grid arithmetic on the module's registers: tuning by
// channel on the 6.25 GHz or 33 GHz grid, the first-channel frequency, fine
// tuning, the grid and wavelength limits.
#include "plugin_fixture.hpp"

#include <cmath>

using namespace orvanta_test;

namespace {

class OrvantaFreq : public PluginTest {
protected:
    // First channel programmed at thz THz + mhz50 x 50 MHz + mhz1 MHz (the
    // source bit 10 of 0xB400 set), fine tuning fine_mhz.
    void program_ch1(uint32_t thz, uint32_t mhz50, uint32_t mhz1, uint32_t b400 = 0x0401)
    {
        poke_line(0xB490, thz);
        poke_line(0xB491, mhz50);
        poke_line(0xB492, mhz1);
        poke_line(0xB400, b400 | 0x0400);
    }
    // The module's own first channel at thz THz + mhz50 x 50 MHz.
    void own_ch1(uint32_t thz, uint32_t mhz50)
    {
        poke_pair(0x818A, thz);
        poke_pair(0x818C, mhz50);
    }
};

constexpr uint64_t ch1_hz = 191350000000000ull; // 191 THz + 7000 x 50 MHz

TEST_F(OrvantaFreq, TuningPicksTheGridThatFitsBest)
{
    struct Case {
        const char *name;
        int16_t fine_mhz;
        uint64_t target;
        uint32_t b400; // what 0xB400 gets
        int32_t grid;  // the TAI grid spacing read back
    };
    const Case cases[] = {
        {"193.1 THz is 280 steps of 6.25 GHz", 0, 193100000000000ull, 0x0400 | 0xA000 | 281, 6},
        {"66 GHz up fits 2 steps of 33 GHz", 0, ch1_hz + 66000000000ull, 0x0400 | 0x4000 | 3, 3},
        {"330 GHz up fits 10 steps of 33 GHz", 0, ch1_hz + 330000000000ull, 0x0400 | 0x4000 | 11, 3},
        {"the first channel itself ties and takes 6.25 GHz", 0, ch1_hz, 0x0400 | 0xA000 | 1, 6},
        {"the nearest 6.25 GHz channel", 0, ch1_hz + 12500000000ull + 3100000000ull, 0x0400 | 0xA000 | 3, 6},
        {"tuning counts from first channel plus fine tuning", 100, ch1_hz + 100000000ull + 12500000000ull,
         0x0400 | 0xA000 | 3, 6},
        {"negative fine tuning", -300, ch1_hz - 300000000ull + 99000000000ull, 0x0400 | 0x4000 | 4, 3},
        // No range check: one step below the first channel wraps to
        // channel 65535 on 6.25 GHz, which misses by far, so 33 GHz
        // channel 0 (field 1) is taken.
        {"below the first channel", 0, ch1_hz - 6250000000ull, 0x0400 | 0x4000 | 1, 3},
        // Channel 1100 on the 6.25 GHz grid: the field keeps 10 bits.
        {"beyond 1022 channels", 0, ch1_hz + 1100ull * 6250000000ull, 0x0400 | 0xA000 | ((1100 + 1) & 0x3FF), 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program_ch1(191, 7000, 0);
        poke_line(0xB430, static_cast<uint16_t>(c.fine_mhz));
        board.clear_log();
        ASSERT_EQ(set_u64(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, c.target), TAI_STATUS_SUCCESS);
        EXPECT_EQ(writes(), (std::vector<RegWrite>{{true, 0xB400, c.b400}}));
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING).s32, c.grid);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ).u64, c.target) << "the request is cached";
    }
}

TEST_F(OrvantaFreq, ExactTargetsReadBackAsTheCurrentFrequency)
{
    program_ch1(191, 7000, 0);
    for (uint64_t target : std::initializer_list<uint64_t>{193100000000000ull, ch1_hz + 66000000000ull, ch1_hz + 330000000000ull, ch1_hz,
                            ch1_hz + 6250000000ull * 1000}) {
        ASSERT_EQ(set_u64(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, target), 0);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ).u64, target);
    }
}

TEST_F(OrvantaFreq, TuningOnTheModulesOwnFirstChannel)
{
    own_ch1(191, 7000);
    poke_line(0xB400, 0x2001); // 50 GHz, channel 0, own first channel
    poke_line(0xB490, 196);    // programmed first channel, not in use
    ASSERT_EQ(set_u64(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, 193100000000000ull), 0);
    EXPECT_EQ(peek_line(0xB400), 0xA000u | 281);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ).u64, ch1_hz);
}

TEST_F(OrvantaFreq, CurrentFrequencyFromChannelGridAndFineTuning)
{
    struct Case {
        const char *name;
        uint32_t b400;
        int16_t fine_mhz;
        double want_hz;
    };
    const double ch1 = 191350120000000.0; // 191 THz + 7002 x 50 MHz + 20 MHz
    const Case cases[] = {
        {"100 GHz channel 3", 0x0400 | 0x0000 | 4, 0, ch1 + 3 * 100e9},
        {"50 GHz channel 10", 0x0400 | 0x2000 | 11, 0, ch1 + 10 * 50e9},
        {"33 GHz channel 2", 0x0400 | 0x4000 | 3, 0, ch1 + 2 * 33e9},
        {"25 GHz channel 7, fine +250 MHz", 0x0400 | 0x6000 | 8, 250, ch1 + 7 * 25e9 + 250e6},
        {"12.5 GHz channel 1, fine -1 GHz", 0x0400 | 0x8000 | 2, -1000, ch1 + 12.5e9 - 1e9},
        {"6.25 GHz channel 1022", 0x0400 | 0xA000 | 1023, 0, ch1 + 1022 * 6.25e9},
        {"channel field 0 is one step below", 0x0400 | 0x2000 | 0, 0, ch1 - 50e9},
        // Codes without a spacing count no steps.
        {"grid code 0xC000", 0x0400 | 0xC000 | 9, 5, ch1 + 5e6},
        {"grid code 0xE000", 0x0400 | 0xE000 | 9, 0, ch1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program_ch1(191, 7002, 20, c.b400);
        poke_line(0xB430, static_cast<uint16_t>(c.fine_mhz));
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ).u64, static_cast<uint64_t>(c.want_hz));
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ).u64, 191350120000000ull);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ).s64, c.fine_mhz * 1000000LL);
    }
}

TEST_F(OrvantaFreq, AFrequencyBelowZeroReadsAsZero)
{
    // Own first channel 0 and channel field 0: one 100 GHz step below 0 Hz.
    poke_line(0xB400, 0x0000);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ).u64, 0u);
}

TEST_F(OrvantaFreq, GridSpacingReadMapsEveryCode)
{
    const int32_t want[6] = {
        TAI_NETWORK_INTERFACE_TX_GRID_SPACING_100_GHZ, TAI_NETWORK_INTERFACE_TX_GRID_SPACING_50_GHZ,
        TAI_NETWORK_INTERFACE_TX_GRID_SPACING_33_GHZ,  TAI_NETWORK_INTERFACE_TX_GRID_SPACING_25_GHZ,
        TAI_NETWORK_INTERFACE_TX_GRID_SPACING_12_5_GHZ, TAI_NETWORK_INTERFACE_TX_GRID_SPACING_6_25_GHZ,
    };
    for (uint32_t code = 0; code < 6; ++code) {
        poke_line(0xB400, (code << 13) | 0x0400 | 5);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING).s32, want[code]) << code;
    }
    for (uint32_t code : {0xC000u, 0xE000u}) {
        poke_line(0xB400, code | 5);
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING;
        a.value.s32 = 77;
        EXPECT_EQ(get(a), TAI_STATUS_FAILURE) << code;
        EXPECT_EQ(a.value.s32, 77) << "the value is left alone";
    }
}

TEST_F(OrvantaFreq, FineTuneWriteReadsBack)
{
    for (int64_t hz : {-300000000LL, 0LL, 1000000LL, 32767000000LL, -32768000000LL}) {
        ASSERT_EQ(set_s64(TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, hz), 0);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ).s64, hz);
    }
}

TEST_F(OrvantaFreq, FirstChannelWriteRenumbersTheLaserAndKeepsTheTransmitterState)
{
    // The control word holds 0x4000 during the change; a disabled
    // transmitter (0x2000) stays disabled during and after it.
    struct Case {
        const char *name;
        uint32_t control;           // 0xB010 before
        uint32_t during, after;     // what 0xB010 gets
        bool disabled;              // the transmitter disable read back
    };
    const Case cases[] = {
        {"transmitter enabled", 0x0000, 0x4000, 0x0000, false},
        {"transmitter disabled", 0x2000, 0x6000, 0x2000, true},
        {"disabled, other bits set", 0x2011, 0x6000, 0x2000, true},
        {"enabled, other bits set", 0x0011, 0x4000, 0x0000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program_ch1(191, 7000, 0, 0xA000 | 281); // laser at 193.1 THz
        poke_line(0xB010, c.control);
        board.clear_log();
        ASSERT_EQ(set_u64(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ, 191350120000000ull), 0);
        // 193.1 THz - 191.35012 THz = 279.98 steps of 6.25 GHz: channel 280.
        EXPECT_EQ(writes(), (std::vector<RegWrite>{{true, 0xB010, c.during},
                                                   {true, 0xB490, 191},
                                                   {true, 0xB491, 7002},
                                                   {true, 0xB492, 20},
                                                   {true, 0xB400, 0x0400 | 0xA000 | 281},
                                                   {true, 0xB010, c.after}}));
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ).u64, 191350120000000ull);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_DIS).booldata, c.disabled);
    }
}

TEST_F(OrvantaFreq, FirstChannelFieldsTruncateAndRound)
{
    struct Case {
        uint64_t hz;
        uint32_t thz, mhz50, mhz1;
    };
    const Case cases[] = {
        {191350120000000ull, 191, 7002, 20},
        {191350012500000ull, 191, 7000, 13}, // 12.5 MHz: the half rounds up
        {191399999000000ull, 191, 7999, 49},
        {196000000000000ull, 196, 0, 0},
        {1000000ull, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hz);
        program_ch1(191, 7000, 0);
        ASSERT_EQ(set_u64(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ, c.hz), 0);
        EXPECT_EQ(peek_line(0xB490), c.thz);
        EXPECT_EQ(peek_line(0xB491), c.mhz50);
        EXPECT_EQ(peek_line(0xB492), c.mhz1);
        EXPECT_NE(peek_line(0xB400) & 0x0400, 0u);
    }
}

TEST_F(OrvantaFreq, FirstChannelZeroReturnsToTheModulesOwn)
{
    own_ch1(191, 7000);
    program_ch1(192, 0, 0, 0xA000 | 1); // laser at 192 THz on a programmed first channel
    board.clear_log();
    ASSERT_EQ(set_u64(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ, 0), 0);
    // 192 THz - 191.35 THz = 104 steps of 6.25 GHz, bit 10 clear; nothing
    // but 0xB400 is written.
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{true, 0xB400, 0xA000 | 105}}));
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ).u64, ch1_hz);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ).u64, 192000000000000ull);
}

TEST_F(OrvantaFreq, GridSupportList)
{
    struct Case {
        uint32_t caps;
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {0x1400, {1, 3}},
        {0xFC00, {1, 2, 3, 4, 5, 6}},
        {0x83FF, {6}},
        {0x0000, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caps);
        poke_pair(0x8196, c.caps);
        int32_t room[8] = {-9, -9, -9, -9, -9, -9, -9, -9};
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT;
        a.value.s32list = {8, room};
        ASSERT_EQ(get(a), TAI_STATUS_SUCCESS);
        EXPECT_EQ(std::vector<int32_t>(room, room + a.value.s32list.count), c.want);
        EXPECT_EQ(room[c.want.size()], -9) << "nothing past the count";
    }
}

TEST_F(OrvantaFreq, GridSupportListTooShort)
{
    poke_pair(0x8196, 0x1400);
    int32_t room[1] = {-9};
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT;
    a.value.s32list = {1, room};
    EXPECT_EQ(get(a), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.s32list.count, 2u);
    EXPECT_EQ(room[0], -9) << "nothing copied";

    // A list with room but no storage.
    a.value.s32list = {6, nullptr};
    EXPECT_EQ(get(a), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(OrvantaFreq, LaserLimitsFromWavelengths)
{
    struct Case {
        uint32_t shortest, longest; // 0.025 nm steps
    };
    // w = 1 gives about 1.2e19 Hz, beyond the signed 64-bit range.
    const Case cases[] = {{61000, 62669}, {1, 0xFFFF}, {60000, 60000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shortest);
        poke_pair(0x8012, c.shortest);
        poke_pair(0x8014, c.longest);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ).u64,
                  static_cast<uint64_t>(std::round(299792458.0 / (c.shortest * 2.5e-11))));
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ).u64,
                  static_cast<uint64_t>(std::round(299792458.0 / (c.longest * 2.5e-11))));
    }
    // 1525 nm is about 196.6 THz.
    poke_pair(0x8012, 61000);
    EXPECT_NEAR(static_cast<double>(got(TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ).u64), 196.59e12, 0.01e12);
    // No wavelength data: no limit.
    poke_pair(0x8012, 0);
    poke_pair(0x8014, 0);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ).u64, 0u);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ).u64, 0u);
}

} // namespace
