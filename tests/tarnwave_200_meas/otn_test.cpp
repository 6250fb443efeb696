// OTU overhead, OPU payload type and PRBS of the tarnwave-200.
#include "meas_fixture.hpp"

namespace meas_test {
namespace {

struct OhCase {
    u8 target;
    u32 ch;
    u8 row, column;
    u32 reg;
    u32 byte; // the byte of 0x11223344 the column selects
};

// The table pins down the address arithmetic: each row spans 0x10, each group of four columns one
// word, and channel 2 lies 0x3000 above channel 1. Channel 2, row 2, column 7 gives 0xC880 +
// 0x3000 + 0x10 + 4 = 0xF894. Within a word the lowest column sits in the top byte, so column 7,
// the third of columns 5 to 8, selects 0x33.
TEST_F(MeasTest, OverheadByteAddressing)
{
    const OhCase cases[] = {
        {LINE_HO_OTN, 2, 2, 7, 0xF894, 0x33}, {LINE_HO_OTN, 1, 1, 1, 0xC880, 0x11},
        {LINE_HO_OTN, 1, 1, 2, 0xC880, 0x22}, {LINE_HO_OTN, 1, 1, 4, 0xC880, 0x44},
        {LINE_HO_OTN, 1, 1, 5, 0xC884, 0x11}, {LINE_OH_TX_OTN, 1, 4, 16, 0xBABC, 0x44},
        {LINE_OH_TX_OTN, 2, 3, 5, 0xEAA4, 0x11}, {LINE_HO_OTN, 2, 4, 15, 0xF8BC, 0x33},
    };
    for (const OhCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << int(c.row) << " column " << int(c.column));
        // Four different bytes make a wrong byte selection show up as a wrong value.
        board().poke(c.reg, 0x11223344);
        u32 v = 0;
        ASSERT_EQ(kor_tarnwave_200_otu_oh_get(dsp_, c.target, c.ch, c.row, c.column, &v), 0);
        EXPECT_EQ(v, c.byte);
        // Zeroing the word means a later case that reads a wrong register gets 0 and not a
        // leftover pattern byte.
        board().poke(c.reg, 0);
    }
    // Through the line dispatchers: received (target 1) and transmitted (3).
    board().poke(0xC894, 0xAB00);
    // Both words belong to channel 1, row 2, columns 5 to 8, so column 7 is bits 15:8. The two
    // values differ so that a dispatcher reading the other direction would fail.
    board().poke(0xBA94, 0xCD00);
    u32 v = 0;
    ASSERT_EQ(kor_dsp_ln_otn_rx_oh_get(dsp_, 1, 2, 7, &v), 0);
    EXPECT_EQ(v, 0xABu);
    ASSERT_EQ(kor_dsp_ln_otn_tx_oh_get(dsp_, 1, 2, 7, &v), 0);
    EXPECT_EQ(v, 0xCDu);
}

TEST_F(MeasTest, OverheadGetRefusals)
{
    kor_test::LogCapture log;
    u32 v = 0;
    struct Bad {
        u8 target;
        u32 ch;
        u8 row, column;
        const char *text;
    };
    // Each entry breaks one argument and keeps the others valid, using the values just outside the
    // accepted ranges: rows 1 to 4, columns 1 to 16, channels 1 and 2.
    const Bad bad[] = {
        {1, 1, 0, 1, "row param mode error"},          {1, 1, 5, 1, "row param mode error"},
        {1, 1, 1, 0, "column param mode error"},       {1, 1, 1, 17, "column param mode error"},
        {1, 0, 1, 1, "channel param mode error"},      {1, 3, 1, 1, "channel param mode error"},
        {2, 1, 1, 1, "target other than LINE_HO_OTN, LINE_OH_TX_OTN is not supported"},
        {CLIENT_OTN, 1, 1, 1, "target other than LINE_HO_OTN, LINE_OH_TX_OTN is not supported"},
    };
    for (const Bad &b : bad) {
        log.clear();
        EXPECT_EQ(kor_tarnwave_200_otu_oh_get(dsp_, b.target, b.ch, b.row, b.column, &v), KOR_ERR_PARAM) << b.text;
        EXPECT_TRUE(log.has({std::string(b.text) + " (ERR_CODE:3)"})) << b.text;
    }
    EXPECT_EQ(kor_tarnwave_200_otu_oh_get(dsp_, 1, 1, 1, 1, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_cl_otn_rx_oh_get(dsp_, 1, 1, 1, &v), KOR_ERR_PARAM) << "client target";
    // The arguments must be checked before any register access, so even the refused calls leave
    // the access log empty.
    EXPECT_TRUE(board().log().empty());
}

// The setter takes LINE_HO_OTN but writes the transmit bank at 0xBA80, which the getter reaches
// with LINE_OH_TX_OTN. The getter's LINE_HO_OTN reads the bank at 0xC880 instead, so a target
// can't be carried over from one call to the other.
TEST_F(MeasTest, OverheadSetIsOneMaskedWriteUnderOneLock)
{
    board().poke(0xBABC, 0xAAAAAAAA);
    ASSERT_EQ(kor_tarnwave_200_otu_oh_set(dsp_, LINE_HO_OTN, 1, 4, 15, 0xFE), 0);
    // Column 15 is the third byte of its word, so only bits 15:8 change and the 0xAA background
    // must survive in the other three.
    EXPECT_EQ(board().peek(0xBABC), 0xAAAAFEAAu);
    EXPECT_EQ(lock().gets, 1);
    EXPECT_FALSE(lock().nested);

    board().poke(0xEA80, 0xAAAAAAAA);
    // The 32-bit form takes value and mask already in word position, and the column only picks the
    // word. Here 0x12345678 under mask 0xFF00 contributes 0x5600, giving 0xAAAA56AA.
    ASSERT_EQ(kor_tarnwave_200_otu_oh_set_32(dsp_, LINE_HO_OTN, 2, 1, 3, 0x12345678, 0x0000FF00), 0);
    EXPECT_EQ(board().peek(0xEA80), 0xAAAA56AAu);
    // The lock count is cumulative, so 2 means one more acquisition for this call.
    EXPECT_EQ(lock().gets, 2);

    kor_test::LogCapture log;
    board().clear_log();
    EXPECT_EQ(kor_tarnwave_200_otu_oh_set(dsp_, LINE_OH_TX_OTN, 1, 1, 1, 1), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"target other than LINE_HO_OTN is not supported (ERR_CODE:3)"}));
    log.clear();
    // The tuples break channel, row and column in turn.
    for (auto [ch, row, col] : {std::tuple<u32, u8, u8>{0, 1, 1}, {1, 5, 1}, {1, 1, 17}}) {
        EXPECT_EQ(kor_tarnwave_200_otu_oh_set(dsp_, LINE_HO_OTN, ch, row, col, 1), KOR_ERR_PARAM);
        EXPECT_EQ(kor_tarnwave_200_otu_oh_set_32(dsp_, LINE_HO_OTN, ch, row, col, 1, 1), KOR_ERR_PARAM);
    }
    EXPECT_TRUE(log.lines().empty()) << "range refusals are not logged";
    EXPECT_TRUE(board().log().empty());
}

// Each row has one control word, 4 bytes apart from 0xBA40, with two bits per column and column 1
// at the top. The shift is (16 - column) * 2: 30 for column 1, 0 for column 16.
TEST_F(MeasTest, OverheadControlFields)
{
    // Only the column 1 field starts at zero, so writing 2 there must give 0xBFFFFFFF with the
    // other fifteen fields still set.
    board().poke(0xBA40, 0x3FFFFFFF);
    ASSERT_EQ(kor_tarnwave_200_otu_oh_ctrl_set(dsp_, LINE_HO_OTN, 1, 1, 1, 2), 0);
    EXPECT_EQ(board().peek(0xBA40), 0xBFFFFFFFu);
    ASSERT_EQ(kor_tarnwave_200_otu_oh_ctrl_set(dsp_, LINE_HO_OTN, 2, 3, 16, 3), 0);
    EXPECT_EQ(board().peek(0xEA48), 3u);
    u32 word = 0;
    ASSERT_EQ(kor_tarnwave_200_otu_oh_ctrl_get(dsp_, LINE_HO_OTN, 2, 3, &word), 0);
    EXPECT_EQ(word, 3u);
    board().clear_log();
    // A value of 4 does not fit the two-bit field and must be refused, not truncated to 0.
    EXPECT_EQ(kor_tarnwave_200_otu_oh_ctrl_set(dsp_, LINE_HO_OTN, 1, 1, 1, 4), KOR_ERR_PARAM);
    EXPECT_EQ(kor_tarnwave_200_otu_oh_ctrl_set(dsp_, LINE_OH_TX_OTN, 1, 1, 1, 1), KOR_ERR_PARAM);
    EXPECT_EQ(kor_tarnwave_200_otu_oh_ctrl_get(dsp_, LINE_HO_OTN, 1, 1, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_tarnwave_200_otu_oh_ctrl_get(dsp_, LINE_HO_OTN, 3, 1, &word), KOR_ERR_PARAM);
    EXPECT_EQ(kor_tarnwave_200_otu_oh_ctrl_get(dsp_, LINE_OH_TX_OTN, 1, 1, &word), KOR_ERR_PARAM);
    EXPECT_TRUE(board().log().empty());

    // The line composite: byte, then control 1; disabled row 1 columns 1-14 get 3.
    ASSERT_EQ(kor_dsp_ln_otn_tx_oh_set(dsp_, 1, 1, 4, 15, 0xFE), 0);
    EXPECT_EQ(board().peek(0xBABC) & 0xFF00u, 0xFE00u);
    // Row 4 is at 0xBA40 + 3 * 4 = 0xBA4C, and column 15 is shifted by (16 - 15) * 2 = 2.
    EXPECT_EQ((board().peek(0xBA4C) >> 2) & 3u, 1u);
    board().poke(0xBA40, 0);
    // The 0 after the channel disables the insertion, and column 3 has its field at shift (16 - 3)
    // * 2 = 26.
    ASSERT_EQ(kor_dsp_ln_otn_tx_oh_set(dsp_, 1, 0, 1, 3, 0), 0);
    EXPECT_EQ((board().peek(0xBA40) >> 26) & 3u, 3u);
    // 9 can't occur in a two-bit field, so a getter that returns success without storing anything
    // is caught.
    u8 field = 9;
    ASSERT_EQ(kor_dsp_ln_otn_tx_oh_ctrl_get(dsp_, 1, 1, 3, &field), 0);
    EXPECT_EQ(field, 3);
}

TEST_F(MeasTest, PayloadTypeReadsAndPlmDetection)
{
    // The upper byte is nonzero in both words to prove that the getters return only the low eight
    // bits.
    board().poke(0xC944, 0x1207);
    board().poke(0xFAD0, 0x34FE);
    u8 pt = 0;
    ASSERT_EQ(kor_dsp_ln_otn_pt_get(dsp_, 1, &pt), 0);
    EXPECT_EQ(pt, 0x07);
    ASSERT_EQ(kor_dsp_ln_otn_expected_plmpt_get(dsp_, 2, &pt), 0);
    EXPECT_EQ(pt, 0xFE);
    EXPECT_EQ(kor_dsp_ln_otn_pt_get(dsp_, 3, &pt), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_ln_otn_pt_get(dsp_, 1, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_ln_otn_expected_plmpt_get(dsp_, 1, nullptr), KOR_ERR_PARAM);
    board().fail_once(0xC944, Dir::read);
    // The marker shows that a failed read leaves the caller's value untouched.
    pt = 0x55;
    EXPECT_EQ(kor_dsp_ln_otn_pt_get(dsp_, 1, &pt), KOR_ERR_DEVICE);
    EXPECT_EQ(pt, 0x55);

    struct Case {
        u32 ch;
        u8 mode, pt;
        Writes w;
    };
    // Mode 255 stores only the expected type, mode 0 writes only the detection register and
    // ignores the type, and mode 1 does both. In mode 1 the expected type must be written first,
    // so that detection is not switched on against an old value.
    const Case cases[] = {
        {1, 255, 0xFE, {{0xCAD0, 0xFE}}},
        {1, 0, 0xFE, {{0xCACC, 0}}},
        {1, 1, 0x07, {{0xCAD0, 0x07}, {0xCACC, 1}}},
        {2, 1, 0x07, {{0xFAD0, 0x07}, {0xFACC, 1}}},
    };
    for (const Case &c : cases) {
        board().clear_log();
        ASSERT_EQ(kor_dsp_ln_otn_opu4plm_detect_set(dsp_, c.ch, c.mode, c.pt), 0);
        EXPECT_EQ(writes(), c.w) << "mode " << int(c.mode);
    }
    board().clear_log();
    EXPECT_EQ(kor_dsp_ln_otn_opu4plm_detect_set(dsp_, 0, 1, 1), KOR_ERR_PARAM);
    EXPECT_TRUE(board().log().empty());
}

// ---- PRBS -------------------------------------------------------------------------------

struct PrbsCase {
    // Names the case in SCOPED_TRACE when an expectation fails.
    const char *what;
    u8 mode, pattern, sd_fec;
    // These go into client[0] of the parameters, the entry that applies to channel 1.
    u8 txi_gfec_dec, rxo_gfec_enc, txo_oh_ins;
    Writes w; // channel 1
};

TEST_F(MeasTest, PrbsRegisterSequences)
{
    // The lists are compared in order as well as by value. The 0xB760 and 0xC7E0 writes appear
    // only when the matching GFEC parameter is set, with 1 for PRBS off and 0 for on. The 0x74xx
    // and 0xA24 writes appear only with SD-FEC. In 0xB720 and 0xC780, bit 0 is the on state and 16
    // is added for pattern 1, so mode 3 with pattern 1 gives 17.
    const PrbsCase cases[] = {
        {"on, pattern 3, SD-FEC",
         1, 3, 1, 0, 0, 1,
         {{0xB780, 3}, {0xD34, 0}, {0xB720, 1}, {0xC780, 1},
          {0x7404, 3}, {0x7400, 1}, {0x7440, 1}, {0xA24, 0x1F735}, {0x740C, 1}}},
        {"off, pattern 1, GFEC paths on",
         0, 1, 1, 1, 1, 1,
         {{0xB780, 3}, {0xB760, 1}, {0xC7E0, 1}, {0xD34, 0}, {0xB720, 16}, {0xC780, 16},
          {0x7404, 16}, {0x7400, 0}, {0x7440, 0}, {0xA24, 0x1F710}, {0x740C, 1}}},
        {"off without overhead insertion", 0, 3, 0, 0, 0, 0, {{0xB780, 1}, {0xD34, 0}, {0xB720, 0}, {0xC780, 0}}},
        {"mode 3 without SD-FEC", 3, 1, 0, 0, 0, 1, {{0xB780, 3}, {0xD34, 0}, {0xB720, 17}, {0xC780, 17}}},
        {"on turns the GFEC paths off",
         3, 3, 1, 1, 1, 1,
         {{0xB780, 3}, {0xB760, 0}, {0xC7E0, 0}, {0xD34, 0}, {0xB720, 1}, {0xC780, 1},
          {0x7404, 7}, {0x7400, 1}, {0x7440, 1}, {0xA24, 0x1F735}, {0x740C, 1}}},
    };
    for (const PrbsCase &c : cases) {
        SCOPED_TRACE(c.what);
        kor_tarnwave_200_param p = adapter_param();
        p.sd_fec_type = c.sd_fec;
        p.diff_encoding = c.sd_fec ? 0 : 1; // line modes 1 and 9
        p.client[0].txi_gfec_dec = c.txi_gfec_dec;
        p.client[0].rxo_gfec_enc = c.rxo_gfec_enc;
        p.client[0].txo_oh_ins = c.txo_oh_ins;
        set_param(p);
        ASSERT_EQ(kor_dsp_prbs_set(dsp_, 1, c.mode, c.pattern), 0);
        EXPECT_EQ(writes(), c.w);
        // Reads don't appear in the write list, so these two are counted on their own.
        EXPECT_EQ(board().count(Op::read, 0xC6C0), 1u);
        EXPECT_EQ(board().count(Op::read, 0xC6C4), 1u);
    }
}

TEST_F(MeasTest, PrbsChannelMaskAndRefusals)
{
    // The channel argument is a bit mask: 3 means channels 1 and 2, handled in that order with
    // nine writes each.
    ASSERT_EQ(kor_dsp_prbs_set(dsp_, 3, 1, 3), 0);
    const Writes w = writes();
    ASSERT_EQ(w.size(), 18u);
    EXPECT_EQ(w[0].first, 0xB780u);
    // Channel 2 starts at index 9. Its offset differs by register block: 0xB780 moves by 0x3000,
    // 0x7404 by 0x800 and 0xA24 by 0x200.
    EXPECT_EQ(w[9], std::make_pair(u32{0xE780}, u32{3}));
    EXPECT_EQ(w[13].first, 0x7C04u);
    EXPECT_EQ(w[16], std::make_pair(u32{0xC24}, u32{0x1F735}));
    EXPECT_EQ(w[17], std::make_pair(u32{0x7C0C}, u32{1}));

    board().clear_log();
    ASSERT_EQ(kor_dsp_prbs_set(dsp_, 2, 0, 1), 0);
    EXPECT_EQ(board().count(Op::write, 0xB780), 0u);
    EXPECT_EQ(board().writes_to(0xE780), std::vector<u32>{3});

    board().clear_log();
    kor_test::LogCapture log;
    EXPECT_EQ(kor_dsp_prbs_set(dsp_, 3, 2, 3), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"Invalid parameter 'invalid prbs mode'"}));
    EXPECT_EQ(kor_dsp_prbs_set(dsp_, 3, 1, 2), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"Invalid parameter 'invalid prbs ptn'"}));
    // An empty mask is a success that touches no register, unlike a bad mode or pattern.
    EXPECT_EQ(kor_dsp_prbs_set(dsp_, 0, 1, 3), 0);
    EXPECT_TRUE(board().log().empty());

    // A failure on channel 1 leaves channel 2 alone.
    board().fail_once(0xC780, Dir::write);
    EXPECT_EQ(kor_dsp_prbs_set(dsp_, 3, 1, 3), KOR_ERR_DEVICE);
    EXPECT_EQ(board().count(Op::write, 0xE780), 0u);
}

} // namespace
} // namespace meas_test
