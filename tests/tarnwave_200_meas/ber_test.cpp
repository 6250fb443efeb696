// BER, FEC counters and line monitors of the tarnwave-200, against the
// simulated board with counter values set between start and get.
#include "meas_fixture.hpp"
#include "line_model.hpp"

#include <cmath>

namespace meas_test {
namespace {

// Rates are in bits per second, and the tests expect a BER of count × 1000 / (ms × rate). For the
// FEC counters, 1118 errors in 10000 ms give 1118 / (10 × 111809973568), about 1e-9.
constexpr double otu4 = 111809973568.0;
// Divisor for the PRBS counters: 103125 errors in ten seconds make 103125 / 1.03125e12 = 1e-7.
constexpr double prbs_rate = 1.03125e11;
// Divisor for the corrected bits of the LP-SDFEC. It is a fixed measurement rate, used whatever
// the line mode.
constexpr double pre_sdfec_rate = 126279499559.0;

class BerTest : public MeasTest {
protected:
    // LP-SDFEC counters valid, with the given corrected bits of channel A.
    void lp_sdfec_counters(u64 corrected_a)
    {
        // Valid flag of channel A's PRBS error counter, which is split over 0x7420 (high word) and
        // 0x7424 (low word). Channel B has the same layout 0x800 higher, and its flag is cleared
        // below so that a test sees one valid and one invalid channel.
        board().poke(0x7400, 1);
        board().poke(0x7420, 0);
        board().poke(0x7424, 7);
        board().poke(0x7C00, 0);
        // One flag at 0x7200 covers the corrected-bit counters of both channels, unlike the flags
        // per channel above.
        board().poke(0x7200, 1);
        // The 64-bit count goes in high word first: 0x1'0000'0005 is poked as 1 and 5.
        board().poke(0x7204, static_cast<u32>(corrected_a >> 32));
        board().poke(0x7208, static_cast<u32>(corrected_a));
    }
    kor_block_ber_data get(int expect)
    {
        kor_block_ber_data b;
        // The fill pattern makes any field the driver leaves unwritten show up as 0xAA instead of
        // passing for a zero.
        memset(&b, 0xAA, sizeof(b));
        // EXPECT rather than ASSERT, so the record comes back after a failed get too. Several
        // tests check how much of it was filled before the error.
        EXPECT_EQ(kor_dsp_block_ber_get(dsp_, &b), expect);
        return b;
    }
};

TEST_F(BerTest, BlockBerOverTenSecondsFromKnownCounters)
{
    // The start takes the time stamps that the get measures from; without it the get ends with 13.
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    // Counters between start and get.
    board().poke(0xC650, 1118);
    board().poke(0xC644, 17);
    // The largest 32-bit count, used on channel B to catch an overflow when the driver scales by
    // 1000.
    board().poke(0xF650, 0xFFFFFFFFu);
    board().poke(0xC6C4, 103125);
    board().poke(0xF6C0, 1); // channel B PRBS not synchronised
    // A count just above 32 bits, so that a lost high word would leave 5 instead of 4294967301.
    lp_sdfec_counters(0x1'0000'0000ull + 5);
    // Time moves only when a test moves it, so the intervals below are exact.
    Clock::now += 10000;

    const kor_block_ber_data b = get(0);
    EXPECT_EQ(b.efec_interval_ms, 10000u);
    EXPECT_EQ(b.prbs_interval_ms, 10000u);
    EXPECT_EQ(b.lp_sdfec_interval_ms, 10000u);
    EXPECT_EQ(b.gfec_interval_ms, 0u); // no channel uses GFEC
    EXPECT_EQ(b.efec[0].used, 1);
    EXPECT_EQ(b.efec[0].tbcnt, 1118u);
    EXPECT_EQ(b.efec[0].ebcnt, 17u);
    EXPECT_NEAR(b.efec[0].ber, 9.999107989e-10, 1e-18);
    // counter x 1000 does not fit 32 bits: the arithmetic is in double
    EXPECT_NEAR(b.efec[1].ber, 3.8413096e-3, 1e-10);
    EXPECT_EQ(b.gfec[0].used, 0);
    EXPECT_EQ(b.gfec[1].used, 0);
    EXPECT_EQ(b.prbs[0].sync, 1);
    EXPECT_EQ(b.prbs[1].sync, 0);
    EXPECT_DOUBLE_EQ(b.prbs[0].ber, 103125 * 1000.0 / (10000 * prbs_rate));
    EXPECT_EQ(b.lp_sdfec[0].filled, 1);
    EXPECT_EQ(b.lp_sdfec[0].cnt_valid, 1);
    EXPECT_EQ(b.lp_sdfec[0].prbs_err_bits, 7u);
    EXPECT_EQ(b.lp_sdfec[0].corrected_bits, 0x1'0000'0005ull);
    EXPECT_DOUBLE_EQ(b.lp_sdfec[0].pre_sdfec_ber, 4294967301.0 * 1000.0 / (10000 * pre_sdfec_rate));
    // filled says that the block was written, cnt_valid that the hardware flag was set. Channel B
    // therefore has the first without the second.
    EXPECT_EQ(b.lp_sdfec[1].filled, 1);
    EXPECT_EQ(b.lp_sdfec[1].cnt_valid, 0);

    // Reserved bytes are zero whatever the caller's buffer held.
    const auto *raw = reinterpret_cast<const u8 *>(&b);
    // Sample offsets inside the reserved areas; with the 0xAA fill, a byte the driver skipped
    // would fail here.
    for (size_t off : {size_t{8}, size_t{40}, size_t{144}, size_t{295}, size_t{424}, size_t{471}})
        EXPECT_EQ(raw[off], 0) << "byte " << off;
    EXPECT_EQ(b.efec[0].rsv0, 0);
    EXPECT_EQ(b.prbs[0].rsv0[0], 0);
}

TEST_F(BerTest, EachGetMeasuresFromThePreviousOne)
{
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    Clock::now += 10000;
    get(0);
    // The first get moved the stamps, so the second interval is 2500 ms and not the 12500 ms since
    // the start.
    Clock::now += 2500;
    board().poke(0xC650, 1000);
    const kor_block_ber_data b = get(0);
    EXPECT_EQ(b.efec_interval_ms, 2500u);
    EXPECT_EQ(b.prbs_interval_ms, 2500u);
    // 1000 errors in 2.5 s give 1000 / (2.5 × 111809973568), about 3.58e-9. Dividing by the time
    // since the start would give a fifth of that.
    EXPECT_DOUBLE_EQ(b.efec[0].ber, 1000 * 1000.0 / (2500 * otu4));
}

TEST_F(BerTest, NoBaselineOrZeroIntervalAnswers13WhereItIsFound)
{
    kor_test::LogCapture log;
    // No start: no baseline for any kind. Channel A's FEC block is filled,
    // then its 13 ends the get there.
    board().poke(0xC650, 5);
    kor_block_ber_data b = get(KOR_ERR_BER_TIME);
    // Exactly one line: the error is reported where it is found and not again by the callers above
    // it.
    EXPECT_EQ(log.count({"level=ERR"}), 1u) << ::testing::PrintToString(log.texts());
    EXPECT_TRUE(log.has({"efec_ber calculation error (ERR_CODE:13)"}));
    EXPECT_EQ(b.efec[0].used, 1);
    // The raw count is stored before the interval is judged, so it survives the error.
    EXPECT_EQ(b.efec[0].tbcnt, 5u);
    EXPECT_EQ(b.prbs[0].sync, 0) << "channel A's PRBS is not read";
    EXPECT_EQ(b.efec[1].used, 0) << "channel B is not read";
    // The access log backs up the zeros in the record: the registers after the stop were not read
    // at all, rather than read and dropped.
    EXPECT_EQ(board().count(Op::read, 0xC6C0), 0u);
    EXPECT_EQ(board().count(Op::read, 0xF650), 0u);

    // A get right after a start: 0 ms.
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    get(KOR_ERR_BER_TIME);

    // GFEC channels report through the GFEC block and message.
    set_param(adapter_param(0));
    // Drops the EFEC messages of the gets above. The clock has not moved since the start, so there
    // is no positive GFEC interval to measure and the next get must fail as well.
    log.clear();
    b = get(KOR_ERR_BER_TIME);
    EXPECT_TRUE(log.has({"gfec_ber calculation error (ERR_CODE:13)"}));
    EXPECT_EQ(b.gfec[0].used, 1);
    EXPECT_EQ(b.efec[0].used, 0);
}

// A 13 in channel A ends the get before the kinds it did not reach: their
// stamps stay where they were, so the next get measures their whole
// interval.
TEST_F(BerTest, StopAtChannelALeavesTheUnreadKindsStamps)
{
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    // Kept because the PRBS stamp must still equal this time after the stopped get.
    const u64 started = Clock::now;
    Clock::now += 5000;
    // Restarting EFEC alone splits the stamps: EFEC now measures from 5000 ms after the start,
    // PRBS still from the start itself.
    ASSERT_EQ(kor_dsp_efec_start(dsp_), 0); // a fresh EFEC baseline: 0 ms at the get below
    // Limits the read counts below to the accesses of the get.
    board().clear_log();
    get(KOR_ERR_BER_TIME);
    EXPECT_EQ(board().count(Op::read, 0xC6C0), 0u) << "PRBS not read";
    EXPECT_EQ(priv()->prbs_time, started) << "the PRBS stamp did not move";

    Clock::now += 10000;
    const kor_block_ber_data b = get(0);
    EXPECT_EQ(b.efec_interval_ms, 10000u);
    // 5000 ms before the stopped get plus 10000 ms after it. Had that get moved the PRBS stamp,
    // this would be 10000.
    EXPECT_EQ(b.prbs_interval_ms, 15000u) << "measured from the start, not from the stopped get";
}

// An OTL4 client on channel A answers 15 after channel A's blocks; channel B
// is not read.
TEST_F(BerTest, Otl4ClientOnChannelAEndsTheGetAfterItsBlocks)
{
    // The start runs while both clients are still supported, because a start with an OTL4 client
    // answers 15 by itself, as the channel B test shows.
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    kor_tarnwave_200_param p = adapter_param();
    // Client type 0 is OTL4; the adapter's record uses 1.
    p.client[0].client_type = 0;
    set_param(p);
    Clock::now += 10000;
    board().poke(0xC6C4, 42);
    kor_test::LogCapture log;
    const kor_block_ber_data b = get(KOR_ERR_CLIENT_TYPE);
    EXPECT_EQ(log.count({"level=ERR"}), 1u) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(b.efec[0].used, 1);
    EXPECT_EQ(b.prbs[0].err_cnt, 42u);
    // The BER is worked out too, not just the count: the client type is refused after channel A's
    // blocks are complete.
    EXPECT_GT(b.prbs[0].ber, 0.0);
    EXPECT_EQ(b.efec[1].used, 0);
    EXPECT_EQ(board().count(Op::read, 0xF650), 0u);
    EXPECT_EQ(b.lp_sdfec[0].filled, 0) << "the LP-SDFEC blocks come after a clean walk only";
}

TEST_F(BerTest, SdFecOffEndsWith13AfterFecAndPrbsBlocks)
{
    kor_tarnwave_200_param p = adapter_param();
    p.sd_fec_type = 0;
    p.diff_encoding = 1; // line mode 9
    set_param(p);
    kor_test::LogCapture log;
    // Leaving out the LP-SDFEC baseline is no error for the start. The missing baseline shows up
    // as 13 in the get.
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    EXPECT_EQ(board().count(Op::read, 0x7400), 0u) << "no LP-SDFEC baseline without SD-FEC";
    board().poke(0xC650, 1118);
    Clock::now += 10000;
    const kor_block_ber_data b = get(KOR_ERR_BER_TIME);
    EXPECT_TRUE(log.has({"lp_sdfec_ber calculation error (ERR_CODE:13)"}));
    // The FEC and PRBS results obtained before the error stay usable, so a caller can read them in
    // spite of the 13.
    EXPECT_NEAR(b.efec[0].ber, 9.999107989e-10, 1e-18);
    EXPECT_EQ(b.prbs[0].sync, 1);
    EXPECT_EQ(b.lp_sdfec[0].filled, 1);
    // Channel A's LP-SDFEC block is marked filled before its interval fails, and channel B's is
    // not reached.
    EXPECT_EQ(b.lp_sdfec[1].filled, 0);
}

TEST_F(BerTest, Otl4ClientOnChannelBAnswers15)
{
    kor_tarnwave_200_param p = adapter_param();
    p.client[1].client_type = 0;
    set_param(p);
    kor_test::LogCapture log;
    // The start walks channel A first, so A is already restarted when B's client type is refused.
    EXPECT_EQ(kor_dsp_block_ber_start(dsp_), KOR_ERR_CLIENT_TYPE);
    EXPECT_TRUE(log.has({"client type OTL4 is not supported yet (ERR_CODE:15)"}));
    EXPECT_EQ(board().writes_to(0x740C), std::vector<u32>{1}) << "channel A restarted";
    // 0x7C0C is channel B's counterpart of 0x740C, 0x800 higher; the refused channel gets no
    // restart.
    EXPECT_TRUE(board().writes_to(0x7C0C).empty());
    EXPECT_EQ(priv()->prbs_time, Clock::now) << "the PRBS baseline is set after the stop";

    // The stamps set by the refused start are valid baselines, so this get finds a 10000 ms
    // interval and ends with 15, not 13.
    Clock::now += 10000;
    board().poke(0xF6C4, 42);
    const kor_block_ber_data b = get(KOR_ERR_CLIENT_TYPE);
    EXPECT_EQ(b.efec[1].used, 1);
    EXPECT_EQ(b.prbs[1].err_cnt, 42u);
    EXPECT_GT(b.prbs[1].ber, 0.0);
}

TEST_F(BerTest, FailedCounterReadKeepsTheBaseline)
{
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    // The common stamp of the start; a failed get must leave both kinds at this value.
    const u64 t0 = Clock::now;
    Clock::now += 10000;
    // A failing EFEC read of channel B: the get fails and no baseline moves.
    board().fail_once(0xF644, Dir::read);
    get(KOR_ERR_DEVICE);
    EXPECT_EQ(priv()->efec_time, t0);
    // Channel A's PRBS block comes before channel B's EFEC read in the walk, yet the PRBS stamp
    // has not moved: an access error holds back the stamps of kinds already read.
    EXPECT_EQ(priv()->prbs_time, t0);
    Clock::now += 5000;
    const kor_block_ber_data b = get(0);
    // 10000 ms up to the failed get plus 5000 ms after it. The failed get loses no time from the
    // measurement.
    EXPECT_EQ(b.efec_interval_ms, 15000u);
    EXPECT_EQ(b.prbs_interval_ms, 15000u);

    // The counter reads of their own keep the stamp on failure as well.
    const u64 efec_before = priv()->efec_time;
    Clock::now += 1000;
    board().fail_once(0xF650, Dir::read);
    kor_fec_cnt_data cnt;
    EXPECT_EQ(kor_dsp_efec_get(dsp_, &cnt), KOR_ERR_DEVICE);
    EXPECT_EQ(priv()->efec_time, efec_before);
    // Channel A's part is already in the record when channel B's read fails, so the result code
    // has to be checked before the counts are used.
    EXPECT_EQ(cnt.used[0], 1);
    // fail_once affects a single read, so the repeated call succeeds and moves the stamp.
    EXPECT_EQ(kor_dsp_efec_get(dsp_, &cnt), 0);
    EXPECT_EQ(priv()->efec_time, Clock::now);

    // The start reads the counters of a channel whose valid flag is set. Without this flag it
    // would not reach the failing register.
    board().poke(0x7400, 1);
    board().fail_once(0x7424, Dir::read);
    const u64 lp_before = priv()->lp_sdfec_time;
    Clock::now += 1000;
    EXPECT_EQ(kor_dsp_lp_sdfec_start(dsp_), KOR_ERR_DEVICE);
    EXPECT_EQ(priv()->lp_sdfec_time, lp_before);
}

TEST_F(BerTest, ClockFailureCodes)
{
    kor_test::LogCapture log;
    // From here on the clock hook returns an error instead of a time.
    Clock::fail = true;
    EXPECT_EQ(kor_dsp_block_ber_start(dsp_), KOR_ERR_CNT_MTIME);
    EXPECT_TRUE(log.has({"get mtime error lp_sdfec (ERR_CODE:6004)"}));
    // The stamp is attempted, and its failure reported, although no channel uses GFEC in this
    // record.
    EXPECT_EQ(kor_dsp_gfec_start(dsp_), KOR_ERR_CNT_MTIME);
    EXPECT_TRUE(log.has({"get mtime error gfec (ERR_CODE:6004)"}));
    // The clock has to work for the start. Otherwise the get below would have no baseline and
    // could end with 13 instead of the clock error, which has a code of its own in the get.
    Clock::fail = false;
    ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
    Clock::fail = true;
    get(KOR_ERR_BER_MTIME);
}

TEST_F(BerTest, FecCounterReadersUseTheirOwnOrders)
{
    // Four distinct values, so that the position of each register in cnt can be told from the
    // result.
    board().poke(0xC650, 1);
    board().poke(0xF650, 2);
    board().poke(0xC644, 3);
    board().poke(0xF644, 4);
    kor_fec_cnt_data c;
    ASSERT_EQ(kor_dsp_efec_get(dsp_, &c), 0);
    EXPECT_EQ(c.used[0], 1);
    EXPECT_EQ(c.used[1], 1);
    // EFEC order: 0xC650 and 0xF650 for channels A and B first, then 0xC644 and 0xF644.
    EXPECT_EQ(std::vector<u32>(c.cnt, c.cnt + 4), (std::vector<u32>{1, 2, 3, 4}));
    ASSERT_EQ(kor_dsp_gfec_get(dsp_, &c), 0);
    EXPECT_EQ(c.used[0], 0) << "no GFEC channel";
    EXPECT_EQ(std::vector<u32>(c.cnt, c.cnt + 4), (std::vector<u32>{0, 0, 0, 0}));

    kor_tarnwave_200_param p = adapter_param(0);
    p.client[0].fec_type = 1; // A EFEC, B GFEC
    // Also clears the access log, which the read count at the end of the test depends on.
    set_param(p);
    ASSERT_EQ(kor_dsp_efec_get(dsp_, &c), 0);
    EXPECT_EQ(std::vector<u32>(c.cnt, c.cnt + 4), (std::vector<u32>{1, 0, 3, 0}));
    ASSERT_EQ(kor_dsp_gfec_get(dsp_, &c), 0);
    EXPECT_EQ(c.used[1], 1);
    // GFEC puts the 0x…644 registers first, so channel B's 4 lands in cnt[1] and its 2 in cnt[3].
    // Slots of a channel with the other FEC type stay 0.
    EXPECT_EQ(std::vector<u32>(c.cnt, c.cnt + 4), (std::vector<u32>{0, 4, 0, 2}));
    EXPECT_EQ(board().count(Op::read, 0xC650), 1u) << "the GFEC get read channel B only";
}

TEST_F(BerTest, LpSdfecCountersFollowTheirValidBits)
{
    kor_lp_sdfec_cnt_data c;
    // Nothing valid: only the three flag registers are read.
    ASSERT_EQ(kor_dsp_lp_sdfec_get(dsp_, &c), 0);
    // The flags at 0x7400, 0x7C00 and 0x7200. Counters behind a clear flag are not read.
    EXPECT_EQ(board().count(Op::read), 3u);
    EXPECT_EQ(c.ldpc_valid, 0);

    // Channel B's flag alone, to show that the two channels are judged independently.
    board().poke(0x7C00, 1);
    board().poke(0x7C20, 0x12);
    board().poke(0x7C24, 0x34);
    board().poke(0x7200, 1);
    // The remaining pairs are high word then low word, with a different value in each word so that
    // a swapped pair or channel would show.
    board().poke(0x720C, 1);
    board().poke(0x7210, 2);
    board().poke(0x7A04, 3);
    board().poke(0x7A08, 4);
    board().poke(0x7A0C, 5);
    board().poke(0x7A10, 6);
    ASSERT_EQ(kor_dsp_lp_sdfec_get(dsp_, &c), 0);
    EXPECT_EQ(c.cnt_valid[0], 0);
    EXPECT_EQ(c.cnt_valid[1], 1);
    // 0x12 in the high word and 0x34 in the low word: (0x12 << 32) | 0x34.
    EXPECT_EQ(c.prbs_err_bits[1], 0x12'0000'0034ull);
    EXPECT_EQ(c.ldpc_valid, 1);
    EXPECT_EQ(c.ldpc_read, 1);
    EXPECT_EQ(c.third_cnt[0], 0x1'0000'0002ull);
    EXPECT_EQ(c.corrected_bits[1], 0x3'0000'0004ull);
    EXPECT_EQ(c.third_cnt[1], 0x5'0000'0006ull);
}

TEST_F(BerTest, NullRecordsAndBadChannelsAnswer3WithoutAccess)
{
    u32 u = 0;
    kor_bjfec_cnt_data bj;
    EXPECT_EQ(kor_dsp_block_ber_get(dsp_, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_lp_sdfec_get(dsp_, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_efec_get(dsp_, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_gfec_get(dsp_, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_rms_get(dsp_, nullptr, 0), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_dgd_get(dsp_, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_cd_get(dsp_, nullptr, 1550.0), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_cl_bjfec_get(dsp_, 1, nullptr), KOR_ERR_PARAM);
    // BJ-FEC channels are numbered from 1, so 0 and 3 are the nearest invalid values on either
    // side.
    EXPECT_EQ(kor_dsp_cl_bjfec_get(dsp_, 0, &bj), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_cl_bjfec_get(dsp_, 3, &bj), KOR_ERR_PARAM);
    (void)u;
    EXPECT_TRUE(board().log().empty());
    // The arguments are checked before the device lock is taken.
    EXPECT_EQ(lock().gets, 0);
}

// ---- BJ-FEC ------------------------------------------------------------------------

struct BjfecCase {
    const char *what;
    // Content of 0x2318 before the call; the driver derives the new word from it.
    u32 before;
    bool enable;
    // Bit 0 selects channel 1 and bit 1 channel 2; higher bits are ignored.
    u32 mask;
    std::vector<u32> written; // words written to 0x2318 (with the trigger)
};

TEST_F(MeasTest, BjfecSwitchWordsByPriorValueAndMask)
{
    // Channel 1 is on with bits 8 and 10 both set (0x500), channel 2 with bits 9 and 11. A change
    // to one channel also sets bit 13 or 12, and bit 0 is the trigger: channel 1 from 0x400 gives
    // 0x2000 | 0x500 | 1 = 0x2501. Changing both sets neither bit 12 nor 13, hence 0xF01. A
    // request that changes nothing writes nothing.
    const BjfecCase cases[] = {
        {"enable ch1 already on", 0x500, true, 1, {}},
        {"disable ch1 from on", 0x500, false, 1, {0x2001}},
        {"enable ch1 with F set, E clear", 0x400, true, 1, {0x2501}},
        {"enable ch2 from off", 0x0, true, 2, {0x1A01}},
        {"enable both from off", 0x0, true, 3, {0xF01}},
        {"disable ch2 already off", 0x40000, false, 2, {}},
        {"other bits are kept", 0x40000, true, 1, {0x42501}},
        {"no channel selected", 0x0, true, 0, {}},
        {"mask bits above the channels", 0x0, true, 4, {}},
    };
    for (const BjfecCase &c : cases) {
        SCOPED_TRACE(c.what);
        board().poke(0x2318, c.before);
        board().clear_log();
        EXPECT_EQ(c.enable ? kor_dsp_cl_bjfec_enable(dsp_, c.mask) : kor_dsp_cl_bjfec_disable(dsp_, c.mask), 0);
        EXPECT_EQ(board().writes_to(0x2318), c.written);
        // Each written word is followed by one wait for its trigger, and a call that writes
        // nothing does not wait either.
        EXPECT_EQ(board().count(Op::poll, 0x2318), c.written.size());
        if (!c.written.empty()) {
            EXPECT_EQ(board().peek(0x2318) & 1u, 0u) << "trigger taken";
        }
    }
}

TEST_F(MeasTest, BjfecStuckTriggerFails)
{
    board().self_clear(0x2318, 0, 0); // the trigger never clears
    board().poke(0x2318, 0);
    kor_test::LogCapture log;
    // The timeout of the wait is passed on to the caller, so a word the chip did not take is not
    // reported as success.
    EXPECT_EQ(kor_dsp_cl_bjfec_enable(dsp_, 1), KOR_ERR_TIMEOUT);
    EXPECT_TRUE(log.has({"io cond wait error (ERR_CODE:1005)"}));
}

TEST_F(MeasTest, BjfecCountersOfChannel2)
{
    // Bits 15 and 2 set and bit 14 clear, so the status flags cannot be mixed up unnoticed.
    board().poke(0x2454, (1u << 15) | (1u << 2));
    for (u32 i = 0; i < 6; ++i)
        board().poke(0x2458 + 4 * i, 100 + i);
    kor_bjfec_cnt_data c;
    // Filling with ones means that the zero expected in status_bit14 must have been written by the
    // driver.
    memset(&c, 0xFF, sizeof(c));
    ASSERT_EQ(kor_dsp_cl_bjfec_get(dsp_, 2, &c), 0);
    // The latch request for channel 2 is bit 1 of 0x4234, and the poll below waits up to 100 ms
    // for the same bit to clear.
    EXPECT_EQ(board().writes_to(0x4234), std::vector<u32>{2});
    const auto log = board().log();
    bool polled = false;
    for (const auto &a : log)
        polled |= a.op == BOARDSIM_POLL && a.addr == 0x4234 && a.mask == 2 && a.value == 0 && a.timeout_ms == 100;
    EXPECT_TRUE(polled);
    EXPECT_EQ(c.status_bit15, 1);
    EXPECT_EQ(c.status_bit14, 0);
    EXPECT_EQ(c.status_bit2, 1);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(c.cnt[i], 100 + i);
    // 0x2438 lies seven words below 0x2454, the size of one status word and six counters; a get of
    // channel 2 must not read there.
    EXPECT_EQ(board().count(Op::read, 0x2438), 0u);
}

// ---- RMS, DGD, CD ----------------------------------------------------------------------

TEST_F(MeasTest, RmsLatchesThenReadsTheFourLanes)
{
    const u32 v[4] = {11, 22, 33, 44};
    for (u32 i = 0; i < 4; ++i)
        board().poke(0x3170 + 4 * i, v[i]);
    lane_data_u32 rms{};
    ASSERT_EQ(kor_dsp_rms_get(dsp_, &rms, 0), 0);
    EXPECT_EQ(rms.xi, 11u);
    EXPECT_EQ(rms.xq, 22u);
    EXPECT_EQ(rms.yi, 33u);
    EXPECT_EQ(rms.yq, 44u);
    const std::vector<std::string> t = board().trace();
    // ASSERT, because the trace entries are indexed next.
    ASSERT_GE(t.size(), 3u);
    // The latch is written and waited for before any lane is read, so the four values belong to
    // one snapshot.
    EXPECT_EQ(t[0], "W00003190 00000001");
    EXPECT_EQ(t[1].substr(0, 9), "P00003190");
    EXPECT_EQ(board().count(Op::read, 0x3190), 2u) << "the latch bit read set once, then clear";
}

TEST_F(MeasTest, RmsWithAStuckLatchFailsWithoutTouchingTheLanes)
{
    board().self_clear(0x3190, 0, 0);
    // Sentinel values: a lane written after the failed latch would no longer be 7.
    lane_data_u32 rms{7, 7, 7, 7};
    EXPECT_EQ(kor_dsp_rms_get(dsp_, &rms, 0), KOR_ERR_TIMEOUT);
    EXPECT_EQ(rms.xi, 7u);
    EXPECT_EQ(board().count(Op::read, 0x3170), 0u);
}

TEST_F(MeasTest, DgdLatchesAndReads)
{
    board().poke(0x24CC, 37);
    u32 dgd = 0;
    ASSERT_EQ(kor_dsp_dgd_get(dsp_, &dgd), 0);
    EXPECT_EQ(dgd, 37u);
    EXPECT_EQ(board().writes_to(0x24C8), std::vector<u32>{1});
    board().self_clear(0x24C8, 0, 0);
    // Reset so that the failed read can be seen to leave the output alone; the register still
    // holds 37.
    dgd = 0;
    EXPECT_EQ(kor_dsp_dgd_get(dsp_, &dgd), KOR_ERR_TIMEOUT);
    EXPECT_EQ(dgd, 0u);
}

struct CdCase {
    const char *what;
    u8 modulation, otuc2, sd_fec, diff, opt_a;
    // Word of register 0x3B00. The low 16 bits are a signed field, so 0xFF00 stands for -256 and
    // 0xABCD0100 for 256.
    u32 raw;
    double expected;
};

TEST_F(MeasTest, CdFromTheBaseRateOfTheRecord)
{
    // The result falls with the square of the base rate, which the record selects. The row with
    // opt_a set expects 16/9 of the first one, 1652.04 against 929.27, so its rate is three
    // quarters of the first row's.
    const CdCase cases[] = {
        {"first line-mode row", 0, 0, 1, 0, 0, 0x0100, 929.2748227385465},
        {"negative field", 0, 0, 1, 0, 0, 0xFF00, -929.2748227385465},
        {"bits above the field are ignored", 0, 0, 1, 0, 0, 0xABCD0100, 929.2748227385465},
        {"differential encoding", 0, 0, 1, 1, 0, 0x0100, 987.8489707647915},
        {"no SD-FEC", 0, 0, 0, 1, 0, 0x0100, 1277.6331940162863},
        {"line option a scales by 0.375", 0, 0, 1, 0, 1, 0x0100, 1652.0441293129718},
        {"16QAM OTUC2 with SD-FEC", 1, 1, 1, 0, 0, 0x0100, 912.9720722003245},
        {"16QAM OTUC2 without SD-FEC", 1, 1, 0, 1, 0, 0x0100, 1255.2190115614178},
        {"16QAM without OTUC2", 1, 0, 1, 0, 0, 0x0100, 929.2748227385465},
    };
    for (const CdCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the default record each time, so no setting carries over from the case
        // before.
        kor_tarnwave_200_param p = adapter_param();
        p.modulation = c.modulation;
        p.otuc2 = c.otuc2;
        p.sd_fec_type = c.sd_fec;
        p.diff_encoding = c.diff;
        p.line_opt_a = c.opt_a;
        set_param(p);
        board().poke(0x3B00, c.raw);
        double cd = 0;
        ASSERT_EQ(kor_dsp_cd_get(dsp_, &cd, 1550.0), 0);
        EXPECT_NEAR(cd, c.expected, 1e-9);
    }
}

TEST(CalcCd, FieldSignAndDegenerateFactors)
{
    // Scale of one field step. The result is field × k / (a² × b²).
    const double k = 37474057.25 * 1000.0; // a = b = 1
    EXPECT_DOUBLE_EQ(kor_calc_cd(0xFFFF, 16, 1, 1), -1 * k);
    EXPECT_DOUBLE_EQ(kor_calc_cd(0x8000, 16, 1, 1), -32768 * k);
    EXPECT_DOUBLE_EQ(kor_calc_cd(0x7FFF, 16, 1, 1), 32767 * k);
    EXPECT_DOUBLE_EQ(kor_calc_cd(0x10001, 16, 1, 1), 1 * k);
    // The width sets the sign bit: in a 6-bit field 0x20 is the top bit, which makes -32.
    EXPECT_DOUBLE_EQ(kor_calc_cd(0x20, 6, 1, 1), -32 * k);
    EXPECT_DOUBLE_EQ(kor_calc_cd(0xFFFFFFFF, 32, 1, 1), -1 * k);
    // Widths above 32 act like 32, and a width of 0 below gives 0.
    EXPECT_DOUBLE_EQ(kor_calc_cd(0xFFFFFFFF, 40, 1, 1), -1 * k);
    EXPECT_DOUBLE_EQ(kor_calc_cd(0xFFFF, 0, 1, 1), 0.0);
    // 2² × 0.5² = 1, so the result is 256 k.
    EXPECT_DOUBLE_EQ(kor_calc_cd(0x100, 16, 2, 0.5), 256 * k / (4 * 0.25));
    EXPECT_EQ(kor_calc_cd(0x100, 16, 0.0, 66.0), 0.0);
    EXPECT_EQ(kor_calc_cd(0x100, 16, 1550.0, 0.0), 0.0);
    // Factors this close to zero count as zero, whatever their sign, and give 0 instead of a huge
    // quotient. The limit lies between 1e-17 and 1e-15.
    EXPECT_EQ(kor_calc_cd(0x100, 16, 1e-17, 66.0), 0.0);
    EXPECT_EQ(kor_calc_cd(0x100, 16, -1e-17, 66.0), 0.0);
    EXPECT_NE(kor_calc_cd(0x100, 16, 1e-15, 66.0), 0.0);
}

// The simulator's line model read through the driver's block BER: the
// rates configured on the line come back as the driver's BERs in every line
// mode with SD-FEC (the pre-SD-FEC one although the modes' line rates
// differ from the measurement rate the driver divides by).
TEST_F(MeasTest, LineModelRatesComeBackAsTheDriversBer)
{
    struct Case {
        const char *name;
        u32 mode_word; // 0xD30 as bring-up writes it
        // Channels that carry data in this mode; the rest must read a BER of 0.
        int channels;
    };
    const Case cases[] = {
        {"qpsk_sd_fec", 0x130000u | 0x1000000u | 0x550u, 1},
        {"qpsk_sd_fec_differential", 0x030000u | 0x1000000u | 0x550u, 1},
        {"qam16_sd_fec", 0x130001u | 0x1000000u | 0x4005F0u, 2},
        {"qam16_sd_fec_otuc2", 0x130001u | 0x1000000u | 0x3000u, 2},
    };
    // The channels get different rates so that a swap would show.
    const board_sim::LineModel::Rates rates[2] = {{2e-3, 4e-5, 1e-9, 0}, {3.5e-3, 7e-6, 2e-9, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new board, driver and clock for each mode, so no counts or stamps are left from the
        // previous one.
        build({});
        ASSERT_TRUE(board().apply("line"));
        board_sim::LineModel *line = board_sim::LineModel::of(board());
        ASSERT_NE(line, nullptr);
        // Counts then grow with advance() alone and not with the time the test takes to run.
        line->set_manual_clock(true);
        line->set_rates(0, rates[0]);
        line->set_rates(1, rates[1]);
        ASSERT_EQ(board().write(0xD30, c.mode_word), 0);
        ASSERT_EQ(kor_dsp_block_ber_start(dsp_), 0);
        // Ten seconds on both clocks: the counts are large enough that the
        // whole-bit rounding stays below 1e-8 of the rate.
        line->advance(10000);
        // The line's clock produces the errors and this one gives the driver its divisor, so both
        // must move by the same amount. Channel B's 3.5e-3 makes about 4.42e9 corrected bits in
        // ten seconds, which needs the high word.
        Clock::now += 10000;
        kor_block_ber_data b{};
        ASSERT_EQ(kor_dsp_block_ber_get(dsp_, &b), 0);
        EXPECT_EQ(b.lp_sdfec_interval_ms, 10000u);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const double on = ch < c.channels ? 1.0 : 0.0;
            EXPECT_NEAR(b.lp_sdfec[ch].pre_sdfec_ber, on * rates[ch].pre_fec, 1e-8 * rates[ch].pre_fec);
            // Wider than the tolerance above because the counts are smaller: 7e-6 gives about 7.8
            // million errors, where half a bit of rounding is already 6.4e-8 of the rate.
            EXPECT_NEAR(b.efec[ch].ber, on * rates[ch].pre_hd_fec, 1e-7 * rates[ch].pre_hd_fec);
        }
    }
}

} // namespace
} // namespace meas_test
