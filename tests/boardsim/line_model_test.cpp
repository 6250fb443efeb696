// The simulator's line model: error counters that advance with time and the
// line mode's bit rates, wrap, latch and clear as the chip's registers do,
// and a signal that can be dropped. The manual clock makes every count exact.
#include "line_model.hpp"

#include "bus_read.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace board_sim;

namespace {

using board_sim::test::rd;

uint64_t rd64(Board &b, uint32_t hi)
{
    const uint64_t h = rd(b, hi);
    return (h << 32) | rd(b, hi + 4);
}

// Operation-mode words as bring-up leaves them (table row, variant bit,
// client bits).
constexpr uint32_t MODE_16QAM_SD = 0x130001 | 0x1000000 | 0x4005F0;
constexpr uint32_t MODE_16QAM = 0x000001 | 0x1000000 | 0x5F0;
constexpr uint32_t MODE_QPSK_SD_DIFF = 0x030000 | 0x1000000 | 0x550;
constexpr uint32_t MODE_QPSK_SD = 0x130000 | 0x1000000 | 0x550;

class Line : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(b.apply("line"));
        m = LineModel::of(b);
        ASSERT_NE(m, nullptr);
        m->set_manual_clock(true);
    }
    void mode(uint32_t word) { ASSERT_EQ(b.write(0xD30, word), 0); }
    // Every counter of both channels read once, so that the next reads
    // cover only what follows.
    void drain()
    {
        for (uint32_t c = 0; c < 2; ++c) {
            for (uint32_t a : {0xC650u, 0xC644u, 0xC6C4u})
                rd(b, a + c * 0x3000);
            for (uint32_t a : {0x7204u, 0x720Cu})
                rd64(b, a + c * 0x800);
        }
    }

    Board b;
    LineModel *m = nullptr;
};

struct ModeCase {
    const char *name;
    uint32_t word;
    int channels;
    bool sd_fec;
    double line_rate;
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class LineModes : public Line, public ::testing::WithParamInterface<ModeCase> {};

// One second at known rates gives each counter rate x bit rate errors, for
// each channel the mode carries; the other channel and, without SD-FEC, the
// SD-FEC counters stay at 0.
TEST_P(LineModes, CountersAdvanceWithTimeAndTheModesBitRates)
{
    const ModeCase &p = GetParam();
    m->set_rates(0, {2e-3, 1e-5, 1e-9, 1e-6});
    m->set_rates(1, {4e-3, 3e-5, 2e-9, 2e-6});
    mode(p.word);
    EXPECT_EQ(m->channels(), p.channels);
    EXPECT_EQ(m->sd_fec(), p.sd_fec);
    EXPECT_DOUBLE_EQ(m->line_rate(), p.line_rate);
    drain();
    m->advance(1000);
    for (int c = 0; c < 2; ++c) {
        const uint32_t frm = static_cast<uint32_t>(c) * 0x3000, pn = static_cast<uint32_t>(c) * 0x800;
        const LineModel::Rates r = m->rates(c);
        const double on = c < p.channels ? 1.0 : 0.0;
        const double sd = p.sd_fec ? on : 0.0;
        const double hd_in = p.sd_fec ? r.pre_hd_fec : r.pre_fec;
        SCOPED_TRACE(c);
        EXPECT_EQ(rd(b, 0xC650 + frm), static_cast<uint32_t>(std::floor(on * hd_in * LineModel::otu4_rate)));
        EXPECT_EQ(rd(b, 0xC644 + frm), static_cast<uint32_t>(std::floor(on * r.post_fec * LineModel::otu4_rate)));
        EXPECT_EQ(rd(b, 0xC6C4 + frm), static_cast<uint32_t>(std::floor(on * r.prbs * LineModel::prbs_rate)));
        // The corrected bits at the driver's pre-SD-FEC measurement rate,
        // whatever the mode's line rate: the driver's BER gives pre_fec back.
        EXPECT_EQ(rd64(b, 0x7204 + pn), static_cast<uint64_t>(std::floor(sd * r.pre_fec * LineModel::pre_sd_fec_rate)));
        EXPECT_EQ(rd64(b, 0x720C + pn), static_cast<uint64_t>(std::floor(sd * r.pre_hd_fec * p.line_rate)));
        EXPECT_EQ(rd(b, 0x7400 + pn) & 1, sd != 0 ? 1u : 0u);
        EXPECT_EQ(rd(b, 0xC6C0 + frm) & 1, on != 0 ? 0u : 1u) << "not synchronised";
    }
    EXPECT_EQ(rd(b, 0x7200) & 1, p.sd_fec ? 1u : 0u);
    // Read again at once: the 32-bit counters and the SD-FEC pairs cleared.
    EXPECT_EQ(rd(b, 0xC650), 0u);
    EXPECT_EQ(rd64(b, 0x7204), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LineModes,
    ::testing::Values(ModeCase{"Qam16SdFec", MODE_16QAM_SD, 2, true, 131102674900.0},
                      ModeCase{"Qam16", MODE_16QAM, 2, false, LineModel::otu4_rate},
                      ModeCase{"QpskSdFecDiff", MODE_QPSK_SD_DIFF, 1, true, 127156440528.0},
                      ModeCase{"QpskSdFec", MODE_QPSK_SD, 1, true, 131102674900.0}),
    [](const ::testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

TEST_F(Line, NothingCountsBeforeBringUpWritesTheLineMode)
{
    m->set_rates(0, {1e-2, 1e-2, 1e-2, 1e-2});
    m->advance(1000);
    EXPECT_EQ(rd(b, 0xC650), 0u);
    EXPECT_EQ(rd64(b, 0x7204), 0u);
    EXPECT_EQ(m->channels(), 0);
    EXPECT_EQ(rd(b, 0x7200) & 1, 0u);
}

// The fractions carry over: ten reads 100 ms apart add up to the count of
// one read after a second. Each read tells the count and time it covered.
TEST_F(Line, ReadsAddUpAndRecordWhatTheyCovered)
{
    m->set_rates(0, {3.3e-8, 0, 0, 0});
    mode(MODE_16QAM);
    drain();
    uint64_t sum = 0;
    for (int i = 0; i < 10; ++i) {
        m->advance(100);
        sum += rd(b, 0xC650);
    }
    EXPECT_EQ(sum, static_cast<uint64_t>(std::floor(3.3e-8 * LineModel::otu4_rate)));
    const auto reads = m->reads(0xC650);
    ASSERT_GE(reads.size(), 10u);
    EXPECT_NEAR(reads.back().elapsed_ms, 100.0, 1e-6);
    EXPECT_EQ(reads.back().count, reads.back().value);
}

// 0.05 x OTU4 rate x 1 s is above 2^32: the 32-bit register shows the count
// modulo 2^32, the record the whole count.
TEST_F(Line, ThirtyTwoBitCountersWrap)
{
    m->set_rates(0, {0.05, 0, 0, 0});
    mode(MODE_16QAM);
    drain();
    m->advance(1000);
    const uint64_t count = static_cast<uint64_t>(std::floor(0.05 * LineModel::otu4_rate));
    ASSERT_GT(count, 0xFFFFFFFFull);
    EXPECT_EQ(rd(b, 0xC650), static_cast<uint32_t>(count));
    EXPECT_EQ(m->reads(0xC650).back().count, count);
}

// High word first: it latches the 64-bit count, the low word reads the
// latched half even after more errors came. The pre-LDPC PRBS count runs on
// across reads until its restart is written.
TEST_F(Line, WidePairsLatchOnTheHighWord)
{
    m->set_rates(0, {0.04, 0, 0, 0.05});
    mode(MODE_QPSK_SD);
    drain();
    m->advance(1000);
    const uint64_t corrected = static_cast<uint64_t>(std::floor(0.04 * LineModel::pre_sd_fec_rate));
    ASSERT_GT(corrected >> 32, 0u);
    EXPECT_EQ(rd(b, 0x7204), static_cast<uint32_t>(corrected >> 32));
    m->advance(1000);
    EXPECT_EQ(rd(b, 0x7208), static_cast<uint32_t>(corrected));

    const uint64_t prbs1 = rd64(b, 0x7420);
    m->advance(1000);
    const uint64_t prbs2 = rd64(b, 0x7420);
    EXPECT_GT(prbs1, 0u);
    EXPECT_NEAR(static_cast<double>(prbs2), 3 * 0.05 * 131102674900.0, 2.0) << "not cleared by reads";
    ASSERT_EQ(b.write(0x740C, 1), 0);
    EXPECT_EQ(rd64(b, 0x7420), 0u);
    m->advance(1000);
    EXPECT_NEAR(static_cast<double>(rd64(b, 0x7420)), 0.05 * 131102674900.0, 1.0);
}

// Without signal nothing counts, the flags show it and the lane levels, the
// DSP state and the module's loss of signal read as a lost line; the stored
// values come back with the signal.
TEST_F(Line, DroppedSignalStopsTheCountersAndShowsOnTheLine)
{
    b.poke(0x3170, 70);
    b.poke(0x4A0, 3);
    b.poke(0x4000B01D, 0x1);
    m->set_rates(0, {1e-3, 1e-5, 1e-9, 0});
    mode(MODE_16QAM_SD);
    drain();
    m->advance(500);
    m->set_signal(false);
    m->advance(5000);
    const uint32_t before = rd(b, 0xC650);
    EXPECT_EQ(before, static_cast<uint32_t>(std::floor(1e-5 * LineModel::otu4_rate * 0.5)));
    EXPECT_EQ(rd(b, 0x3170), 0u);
    EXPECT_EQ(rd(b, 0x4A0), 0u);
    EXPECT_EQ(rd(b, 0x4000B01D), 0x21u);
    EXPECT_EQ(rd(b, 0x7200) & 1, 0u);
    EXPECT_EQ(rd(b, 0xC6C0) & 1, 1u);

    m->set_signal(true);
    m->advance(1000);
    // The fraction left by the first read carries over.
    EXPECT_EQ(before + rd(b, 0xC650), static_cast<uint32_t>(std::floor(1e-5 * LineModel::otu4_rate * 1.5)));
    EXPECT_EQ(rd(b, 0x3170), 70u);
    EXPECT_EQ(rd(b, 0x4A0), 3u);
    EXPECT_EQ(rd(b, 0x4000B01D), 0x1u);
    EXPECT_EQ(rd(b, 0x7200) & 1, 1u);
}

TEST_F(Line, RatesOfAChannelThatDoesNotExistAreRefused)
{
    EXPECT_THROW(m->set_rates(2, {}), std::out_of_range);
    EXPECT_THROW(m->rates(-1), std::out_of_range);
    Board bare;
    EXPECT_EQ(LineModel::of(bare), nullptr);
}

} // namespace
