// Monitor RAM capture and transmit insertion of the tarnwave-200: the
// simulated capture window shows the selected word's samples.
#include "meas_fixture.hpp"

namespace meas_test {
namespace {

constexpr u32 word_bytes = KOR_TARNWAVE_200_MON_WORD_BYTES;

// Raw byte of sample s, lane l (Xi, Xq, Yi, Yq) of capture word w.
u8 raw_sample(u32 w, u32 s, u32 l) { return static_cast<u8>(w * 7 + s * 3 + l * 50 + 1); }

// Bank offset of each lane in a window.
constexpr u32 bank_of_lane[4] = {0x080, 0x180, 0x000, 0x100};

// Adds a simulated capture window whose content depends on the word selected at the moment of the
// read, so a driver that reads before selecting, or selects the wrong word, gets samples that do
// not match.
class RamTest : public MeasTest {
protected:
    // The window at `window` shows the samples of the word selected in `select`.
    void serve_window(u32 window, u32 select)
    {
        // A bank has 32 registers of four one-byte samples, the 128 samples of one lane.
        for (u32 l = 0; l < 4; ++l) {
            for (u32 i = 0; i < 32; ++i) {
                const u32 addr = window + bank_of_lane[l] + 4 * i;
                board().on_read(addr, [select, l, i](Board &b, u32, u32) {
                    const u32 w = b.peek(select);
                    u32 v = 0;
                    // Samples run backwards through the bank: register 31, byte 3 holds sample 127
                    // - 127 = 0, and register 0, byte 0 holds sample 127.
                    for (u32 byte = 0; byte < 4; ++byte) // byte 0 = least significant
                        v |= static_cast<u32>(raw_sample(w, 127 - (4 * i + byte), l)) << (8 * byte);
                    return v;
                });
            }
        }
    }
};

// Halves the signed byte and rounds towards zero: 0xFF is -1 and gives 0, 0x81 is -127 and gives
// -63. An arithmetic right shift would give -1 and -64 instead.
s8 mon1_conv(u8 b) { return static_cast<s8>(static_cast<s8>(b) / 2); }
// Takes the low 6 bits as two's complement: 0x3F is 63 - 64 = -1, 0x20 is -32 and 0x1F stays 31.
// The two upper bits are dropped.
s8 mon3_conv(u8 b)
{
    const int v = b & 0x3F;
    return static_cast<s8>(v >= 32 ? v - 64 : v);
}

TEST_F(RamTest, Monitor1CaptureLaysOutSamplesByWord)
{
    serve_window(0x2600, 0x2544);
    const u32 words = 3;
    // 0x55 is 85, outside what either conversion can return (-64 to 63 and -32 to 31), so a byte
    // left unwritten is sure to fail.
    std::vector<s8> buf(words * word_bytes, 0x55);
    ASSERT_EQ(kor_dsp_rxmon1_data_read(dsp_, words, buf.data()), 0);
    for (u32 w = 0; w < words; ++w)
        for (u32 s = 0; s < 128; ++s)
            for (u32 l = 0; l < 4; ++l)
                ASSERT_EQ(buf[w * word_bytes + s * 4 + l], mon1_conv(raw_sample(w, s, l)))
                    << "word " << w << " sample " << s << " lane " << l;

    const std::vector<std::string> t = board().trace();
    EXPECT_EQ(t[0], "W00002500 00000001");
    EXPECT_EQ(t[1], "W00002510 00000001");
    EXPECT_EQ(t[2].substr(0, 9), "P00002510");
    EXPECT_EQ(board().writes_to(0x2544), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(board().writes_to(0x2540), (std::vector<u32>{1, 1, 1}));
    EXPECT_EQ(board().writes_to(0x2500), (std::vector<u32>{1, 0}));
    // First reads of a word: the top register of the Xq, Yq, Xi, Yi banks.
    std::vector<u32> first_reads;
    // The address bound leaves out the reads that poll 0x2510. The first four window reads touch
    // four different banks, each at its top register: for Xq that is 0x2600 + 0x180 + 0x7C =
    // 0x27FC.
    for (const auto &a : board().log())
        if (a.op == BOARDSIM_READ && a.addr >= 0x2600 && first_reads.size() < 4)
            first_reads.push_back(a.addr);
    EXPECT_EQ(first_reads, (std::vector<u32>{0x27FC, 0x277C, 0x26FC, 0x267C}));
    // Four banks of 32 registers make 128 reads a word, so three words take 384 and the total is
    // 386.
    EXPECT_EQ(board().count(Op::read), 2u + words * 128u) << "poll reads and 128 per word";
}

TEST_F(RamTest, Monitor3CaptureLaysOutSamplesByWord)
{
    serve_window(0x9800, 0x9B80);
    const u32 words = 2;
    std::vector<s8> buf(words * word_bytes, 0x55);
    ASSERT_EQ(kor_dsp_rxmon3_data_read(dsp_, words, buf.data()), 0);
    for (u32 w = 0; w < words; ++w)
        for (u32 s = 0; s < 128; ++s)
            for (u32 l = 0; l < 4; ++l)
                ASSERT_EQ(buf[w * word_bytes + s * 4 + l], mon3_conv(raw_sample(w, s, l)))
                    << "word " << w << " sample " << s << " lane " << l;
    EXPECT_EQ(board().writes_to(0x9B00), std::vector<u32>{1}) << "monitor 3 has no off step";
    EXPECT_EQ(board().writes_to(0x9B80), (std::vector<u32>{0, 1}));
}

TEST_F(MeasTest, SampleConversionsOfBothMonitors)
{
    // Samples 0 and 1 of Xi: the two top bytes of the Xi bank's top register.
    board().poke(0x26FC, 0xFF810000);
    board().poke(0x98FC, 0x3F200000);
    s8 buf[512];
    ASSERT_EQ(kor_dsp_rxmon1_data_read(dsp_, 1, buf), 0);
    EXPECT_EQ(buf[0], 0);
    // buf[4] is sample 1 of Xi, four lanes on from sample 0. Byte 0x81 is -127, halved to -63,
    // which is 0xC1 as a byte.
    EXPECT_EQ(static_cast<u8>(buf[4]), 0xC1);
    ASSERT_EQ(kor_dsp_rxmon3_data_read(dsp_, 1, buf), 0);
    EXPECT_EQ(buf[0], -1);
    EXPECT_EQ(buf[4], -32);
}

TEST_F(MeasTest, CaptureSizesAndLimitsPerMonitor)
{
    u32 per_word = 0, max_words = 0;
    ASSERT_EQ(kor_dsp_rxmon1_size_get(dsp_, &per_word, &max_words), 0);
    EXPECT_EQ(per_word, 128u);
    EXPECT_EQ(max_words, 344u);
    ASSERT_EQ(kor_dsp_rxmon3_size_get(dsp_, &per_word, &max_words), 0);
    EXPECT_EQ(per_word, 128u);
    EXPECT_EQ(max_words, 64u);
    EXPECT_EQ(kor_dsp_rxmon1_size_get(dsp_, nullptr, &max_words), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_rxmon3_size_get(dsp_, &per_word, nullptr), KOR_ERR_PARAM);

    std::vector<s8> buf(345 * word_bytes);
    {
        kor_test::LogCapture log;
        EXPECT_EQ(kor_dsp_rxmon1_data_read(dsp_, 345, buf.data()), KOR_ERR_PARAM);
        EXPECT_TRUE(log.has({"Invalid parameter 'readsize'"}));
    }
    EXPECT_EQ(kor_dsp_rxmon3_data_read(dsp_, 65, buf.data()), KOR_ERR_PARAM) << "monitor 3 holds 64 words";
    EXPECT_EQ(kor_dsp_rxmon1_data_read(dsp_, 1, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_rxmon3_data_read(dsp_, 1, nullptr), KOR_ERR_PARAM);
    EXPECT_TRUE(board().log().empty());

    ASSERT_EQ(kor_dsp_rxmon3_data_read(dsp_, 64, buf.data()), 0);
    EXPECT_EQ(board().writes_to(0x9B80).size(), 64u);
    board().clear_log();
    // The monitor 3 count is 16 bits wide.
    ASSERT_EQ(kor_dsp_rxmon3_data_read(dsp_, 0x10001, buf.data()), 0);
    // 0x10001 cut to 16 bits is 1, so the call passes the limit of 64 and captures one word.
    EXPECT_EQ(board().writes_to(0x9B80), std::vector<u32>{0});
    board().clear_log();
    ASSERT_EQ(kor_dsp_rxmon1_data_read(dsp_, 344, buf.data()), 0);
    EXPECT_EQ(board().count(Op::read), 2u + 344u * 128u);
}

TEST_F(MeasTest, EmptyCaptures)
{
    s8 buf[1];
    ASSERT_EQ(kor_dsp_rxmon1_data_read(dsp_, 0, buf), 0);
    // Monitor 1 is still switched on and off around the empty capture, with no word selected.
    EXPECT_EQ(board().writes_to(0x2500), (std::vector<u32>{1, 0}));
    EXPECT_EQ(board().count(Op::write, 0x2544), 0u);
    board().clear_log();
    ASSERT_EQ(kor_dsp_rxmon3_data_read(dsp_, 0, buf), 0);
    EXPECT_EQ(writes(), (Writes{{0x9B00, 1}}));
}

TEST_F(MeasTest, CaptureFailures)
{
    kor_test::LogCapture log;
    std::vector<s8> buf(4 * word_bytes);
    // A read failure in word 1 still switches monitor 1 off.
    board().fail(0x26FC, Dir::read, 1, 1);
    EXPECT_EQ(kor_dsp_rxmon1_data_read(dsp_, 4, buf.data()), KOR_ERR_DEVICE);
    EXPECT_TRUE(log.has({"dsp_rxmon1_data_read error (ERR_CODE:2)"}));
    // Four words were asked for; words 2 and 3 are not selected after the failure.
    EXPECT_EQ(board().writes_to(0x2544), (std::vector<u32>{0, 1}));
    EXPECT_EQ(board().writes_to(0x2500), (std::vector<u32>{1, 0}));

    // Capture that never completes: monitor 1 is not switched off.
    board().clear_faults();
    board().self_clear(0x2510, 0, 0);
    board().clear_log();
    EXPECT_EQ(kor_dsp_rxmon1_data_read(dsp_, 1, buf.data()), KOR_ERR_TIMEOUT);
    // The write of 0 that follows a read failure is absent after a timeout.
    EXPECT_EQ(board().writes_to(0x2500), std::vector<u32>{1});

    // A start that was not written would leave the previous capture.
    board().self_clear(0x2510, 1, 1);
    board().fail_once(0x2510, Dir::write);
    board().clear_log();
    EXPECT_EQ(kor_dsp_rxmon1_data_read(dsp_, 1, buf.data()), KOR_ERR_DEVICE);
    // 0x27FC is the first window register a capture reads, so no read of it means that stale
    // samples were not fetched.
    EXPECT_EQ(board().count(Op::read, 0x27FC), 0u);

    // Monitor 3 read failure.
    board().fail_once(0x99FC, Dir::read);
    EXPECT_EQ(kor_dsp_rxmon3_data_read(dsp_, 1, buf.data()), KOR_ERR_DEVICE);
    EXPECT_TRUE(log.has({"dsp_ram3_data_read error (ERR_CODE:2)"}));

    // A failing capture-off is the result of an otherwise good capture.
    board().self_clear(0x2510, 1, 1);
    // The first write of 0x2500, switching the capture on, passes and the second, switching it
    // off, fails.
    board().fail(0x2500, Dir::write, 1, 1);
    EXPECT_EQ(kor_dsp_rxmon1_data_read(dsp_, 1, buf.data()), KOR_ERR_DEVICE);
}

// ---- transmit insertion -------------------------------------------------------------------

TEST_F(MeasTest, TxInsertionPacksSevenBitSamples)
{
    std::vector<s8> buf(2 * word_bytes, 0);
    // Word 0, lane Xq (1), samples 0-3; word 1, lane Yi (2), samples 124-127.
    const s8 xq[4] = {0x7F, -1, 0x40, 0x01};
    // The same four samples go to the first group of one bank and the last group of another, which
    // checks both ends of the register order as well as the lane and word offsets.
    for (int s = 0; s < 4; ++s) {
        buf[s * 4 + 1] = xq[s];
        buf[word_bytes + (124 + s) * 4 + 2] = xq[s];
    }
    ASSERT_EQ(kor_dsp_txmon1_data_write(dsp_, 2, buf.data()), 0);
    // A sample is shifted left by one and loses its top bit: 0x7F and -1 both become 0xFE, 0x40
    // becomes 0x80 and 0x01 becomes 0x02. Sample 0 lands in the top byte, giving 0xFEFE8002.
    EXPECT_EQ(board().writes_to(0x22FC), (std::vector<u32>{0xFEFE8002, 0}));
    EXPECT_EQ(board().writes_to(0x2100), (std::vector<u32>{0, 0xFEFE8002})) << "Yi group 31 is the bank's lowest";
    EXPECT_EQ(board().writes_to(0x2044), (std::vector<u32>{0x80000000, 0x80000001}));
    EXPECT_EQ(board().writes_to(0x2040), (std::vector<u32>{1, 1}));
    const Writes w = writes();
    // One opening write, 128 data and 2 control writes for each of two words, and three closing
    // writes make 264.
    ASSERT_EQ(w.size(), 1u + 2u * (128u + 2u) + 3u);
    // Each bank is loaded in full, 32 writes, before the next one, unlike the capture, whose first
    // four reads touch four banks.
    EXPECT_EQ(w[1].first, 0x22FCu) << "Xq first";
    EXPECT_EQ(w[33].first, 0x227Cu) << "then Yq";
    EXPECT_EQ(w[65].first, 0x21FCu) << "then Xi";
    EXPECT_EQ(w[97].first, 0x217Cu) << "then Yi";
    const Writes tail(w.end() - 3, w.end());
    EXPECT_EQ(tail, (Writes{{0x2008, 1}, {0x2004, 0}, {0x2000, 2}}));
    EXPECT_EQ(w.front(), std::make_pair(u32{0x2000}, u32{1}));
}

TEST_F(MeasTest, TxInsertionIsNotSwitchedOnAfterAFailedOrEmptyLoad)
{
    kor_test::LogCapture log;
    std::vector<s8> buf(2 * word_bytes, 0);
    board().fail(0x21FC, Dir::write, 1, 1); // Xi of word 1
    EXPECT_EQ(kor_dsp_txmon1_data_write(dsp_, 2, buf.data()), KOR_ERR_DEVICE);
    EXPECT_TRUE(log.has({"Xi error (ERR_CODE:2)"}));
    // Only the opening 1 was written; the 2 that ends a good load must not appear.
    EXPECT_EQ(board().writes_to(0x2000), std::vector<u32>{1});
    EXPECT_TRUE(board().writes_to(0x2008).empty());
    // Yi follows Xi, so word 0 accounts for the one write and word 1 never reached Yi.
    EXPECT_EQ(board().count(Op::write, 0x217C), 1u) << "the load ends at the failure";

    board().clear_log();
    // Unlike the captures, insertion refuses a count of 0.
    EXPECT_EQ(kor_dsp_txmon1_data_write(dsp_, 0, buf.data()), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_txmon1_data_write(dsp_, 257, buf.data()), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_txmon1_data_write(dsp_, 1, nullptr), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"Invalid parameter 'writesize'"}));
    EXPECT_TRUE(board().log().empty());
}

TEST_F(MeasTest, TxInsertionOff)
{
    ASSERT_EQ(kor_dsp_txmon1_data_off(dsp_), 0);
    // Off is a single write of 0, so a failure of that write is the result of the call.
    EXPECT_EQ(writes(), (Writes{{0x2000, 0}}));
    kor_test::LogCapture log;
    board().fail_once(0x2000, Dir::write);
    EXPECT_EQ(kor_dsp_txmon1_data_off(dsp_), KOR_ERR_DEVICE);
    EXPECT_TRUE(log.has({"RAM7 insertion OFF error (ERR_CODE:2)"}));
}

} // namespace
} // namespace meas_test
