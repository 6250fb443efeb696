// The register-setting walkers: the line table walk, the table lookup and
// the client script, against the simulated board.
#include "chip_fixture.hpp"

#include <map>

#include "dsp/tarnwave_200_reg_setting.h"
#include "dsp/tarnwave_200_setting.h"
#include "tests/support/kor_log_capture.hpp"

using namespace tw200_test;

namespace {

using ChipSetting = ChipTest;

// The table rows of a mode, in order.
std::vector<int> rows_of(int mode)
{
    // Bit mode - 1 of a row's mask marks it as used by that mode: mode 13 tests bit 12. The mode
    // must be 1 to 32, as 0 would shift by a negative count. The values returned are indexes into
    // reg_init, in ascending order.
    std::vector<int> out;
    for (int i = 0; i < TARNWAVE_200_REG_INIT_LIVE_ROWS; ++i)
        if ((reg_init[i].mode_mask >> (mode - 1)) & 1u)
            out.push_back(i);
    return out;
}

TEST_F(ChipSetting, LineWalkWritesEveryRowOfTheModeWithItsDescription)
{
    for (int mode = 1; mode <= 32; ++mode) {
        // The mode is added to each failure message, as one loop body serves all 32 modes.
        SCOPED_TRACE(mode);
        set(record_for_mode(mode, 0));
        ASSERT_EQ(reg_setting_for_LN(dsp_, static_cast<u8>(mode), 0), 0);
        const auto log = rec_.log();
        // Guards the two fixed indexes below, which would read past the end of a shorter log.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0].op, 'W');
        EXPECT_EQ(log[0].addr, 0x300u);
        EXPECT_EQ(log[0].value, 1u);
        EXPECT_EQ(log[0].desc, "Auto mode OFF");
        EXPECT_EQ(log[1].op, 'T');
        EXPECT_EQ(log[1].value, 200u);
        const std::vector<int> rows = rows_of(mode);
        // The two extra entries are the 0x300 write and the 'T' entry after it. An exact size also
        // rules out any access between or after the table rows.
        ASSERT_EQ(log.size(), rows.size() + 2);
        for (size_t k = 0; k < rows.size(); ++k) {
            const Access &a = log[k + 2];
            const auto &row = reg_init[rows[k]];
            // ASSERT stops at the first wrong row, where EXPECT could report hundreds of follow-on
            // mismatches once the sequence has slipped by one.
            ASSERT_EQ(a.op, 'W');
            ASSERT_EQ(a.addr, row.addr) << "row " << rows[k];
            ASSERT_EQ(a.value, row.value) << "variant 0 writes the table value, row " << rows[k];
            // The comment array runs parallel to reg_init, so the same row index must select both
            // the register and its description. Inserting a row in only one of them breaks this.
            ASSERT_EQ(a.desc, comment[rows[k]]) << "row " << rows[k];
        }
        // The expected rows come from the same table the walk reads, so a changed mask would move
        // both sides together. These literal counts catch that for three modes.
        const std::map<int, size_t> pinned = {{1, 667}, {13, 924}, {29, 315}};
        if (pinned.count(mode)) {
            EXPECT_EQ(rows.size(), pinned.at(mode));
        }
    }
}

TEST_F(ChipSetting, FirstAndLastWritesOfModeOneWithVariantThree)
{
    set(record_for_mode(1));
    // The default record of record_for_mode derives variant 3, the same variant passed to the walk
    // on the next line.
    ASSERT_EQ(priv()->reg_variant, 3);
    ASSERT_EQ(reg_setting_for_LN(dsp_, 1, 3), 0);
    const auto w = rec_.writes();
    ASSERT_GE(w.size(), 5u);
    // Index 0 is the 0x300 write, so the table rows start at index 1.
    EXPECT_EQ(w[1].addr, 0x420u);
    EXPECT_EQ(w[1].value, 0x800100FFu);
    EXPECT_EQ(w[1].desc, "S/W reset control");
    EXPECT_EQ(w[2].addr, 0xD30u);
    // Includes the 0x1000000 bit that variant 3 ORs into 0xD30. For 0xD0C below, variant 3 adds
    // nothing, so the table value stands.
    EXPECT_EQ(w[2].value, 0x1130000u);
    EXPECT_EQ(w[2].desc, "Operation mode setting");
    EXPECT_EQ(w[3].addr, 0xD0Cu);
    EXPECT_EQ(w[3].value, 0x220A000u);
    EXPECT_EQ(w[3].desc, "Internal clock settings");
    EXPECT_EQ(w.back().addr, 0x460u);
    EXPECT_EQ(w.back().value, 0x7A120u);
    EXPECT_EQ(w.size(), 668u) << "0x300 and the mode's 667 rows";
}

TEST_F(ChipSetting, VariantTweaks)
{
    struct Case {
        u8 variant;
        u32 addr;
        u32 or_bits;
    };
    // or_bits is what the variant adds to the table value. 0xD30 gains the same bit for variants 1
    // to 3, while 0xD0C and 0x3BA0 change for variants 1 and 2 only. The last three cases are
    // controls: those registers must keep their table value.
    const Case cases[] = {
        {0, 0xD30, 0}, {1, 0xD30, 0x1000000}, {2, 0xD30, 0x1000000}, {3, 0xD30, 0x1000000},
        {0, 0xD0C, 0}, {1, 0xD0C, 0x80000},   {2, 0xD0C, 0x40000},   {3, 0xD0C, 0},
        {0, 0x3BA0, 0}, {1, 0x3BA0, 9},        {2, 0x3BA0, 10},       {3, 0x3BA0, 0},
        {1, 0x420, 0}, {2, 0x460, 0},         {3, 0x6B2C, 0},
    };
    for (int mode : {1, 13, 29})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " variant " << int(c.variant) << " addr 0x"
                                            << std::hex << c.addr);
            // The recorder is shared by all cases, so without this the writes of earlier walks
            // would be counted as well.
            rec_.clear();
            ASSERT_EQ(reg_setting_for_LN(dsp_, static_cast<u8>(mode), c.variant), 0);
            // A list and not a single value, because an address may sit on more than one row of a
            // mode. Each occurrence must carry the extra bits, in table order.
            std::vector<u32> want;
            for (int i : rows_of(mode))
                if (reg_init[i].addr == c.addr)
                    want.push_back(reg_init[i].value | c.or_bits);
            const std::vector<u32> got = rec_.values_written_to(c.addr);
            // Without this an address missing from the mode would compare two empty lists and pass
            // while testing nothing.
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(got, want);
        }
}

TEST_F(ChipSetting, AFailingWriteEndsTheWalk)
{
    const std::vector<int> rows = rows_of(1);
    // The 101st row of mode 1; its address is failed from that write on.
    const u32 addr = reg_init[rows[100]].addr;
    // Counts the writes to this address in the first 100 rows, each match adding 1. That many are
    // let through: if two earlier rows used the address, the third write to it would fail, and the
    // walk would still stop at the 101st row.
    size_t earlier = 0;
    for (int k = 0; k < 100; ++k)
        earlier += reg_init[rows[k]].addr == addr;
    board_.fail(addr, board_sim::Dir::write, static_cast<uint32_t>(earlier));
    kor_test::LogCapture log;
    EXPECT_EQ(reg_setting_for_LN(dsp_, 1, 0), 2);
    const auto w = rec_.writes();
    ASSERT_EQ(w.size(), 1u + 101u) << "0x300, 100 rows and the failing one";
    EXPECT_EQ(w.back().addr, addr);
    EXPECT_TRUE(log.has({"io write error (ERR_CODE:2)"}));
    // Where it stopped, for a caller that goes on regardless.
    int ret = 0, row = 0;
    u32 at = 0;
    ASSERT_EQ(kor_tarnwave_200_ln_walk_get(dsp_, &ret, &row, &at), 0);
    EXPECT_EQ(ret, 2);
    // The row kept is the index into reg_init, not the position within the mode: rows[100], not
    // 100.
    EXPECT_EQ(row, rows[100]);
    EXPECT_EQ(at, addr);

    board_.clear_faults();
    // A new walk replaces the kept result, so the failure above must not linger. After a full walk
    // the row equals the number of live rows, one past the last index.
    ASSERT_EQ(reg_setting_for_LN(dsp_, 1, 0), 0);
    ASSERT_EQ(kor_tarnwave_200_ln_walk_get(dsp_, &ret, &row, &at), 0);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(row, TARNWAVE_200_REG_INIT_LIVE_ROWS);
    EXPECT_EQ(kor_tarnwave_200_ln_walk_get(dsp_, nullptr, &row, &at), 3);
}

TEST_F(ChipSetting, AFailingFirstStepEndsTheWalkAtOnce)
{
    board_.fail(0x300, board_sim::Dir::write);
    EXPECT_EQ(reg_setting_for_LN(dsp_, 1, 0), 2);
    // Only the failed write is logged, so the 'T' entry that normally follows it is not reached
    // either.
    EXPECT_EQ(rec_.log().size(), 1u);
    int ret = 0, row = 0;
    u32 at = 0;
    ASSERT_EQ(kor_tarnwave_200_ln_walk_get(dsp_, &ret, &row, &at), 0);
    EXPECT_EQ(ret, 2);
    // Row -1 tells a failure of the opening 0x300 write apart from one at table row 0.
    EXPECT_EQ(row, -1);
    EXPECT_EQ(at, 0x300u);
}

TEST_F(ChipSetting, LineModesOutsideTheTableAreRefusedBeforeAnyWrite)
{
    // 0 and 33 are the nearest values on either side of the valid range 1 to 32, and 255 is the
    // largest a u8 can hold.
    for (u8 mode : {0, 33, 255}) {
        EXPECT_EQ(reg_setting_for_LN(dsp_, mode, 0), 5);
        EXPECT_TRUE(rec_.log().empty());
    }
}

TEST_F(ChipSetting, TableLookup)
{
    // Any nonzero seed will do: the lookup has to write 0 itself when it finds nothing, since it
    // reports no error code here.
    u32 v = 0xDEAD;
    reg_read_wc(dsp_, 0xD30, &v, nullptr);
    EXPECT_EQ(v, 0u) << "no line mode stored yet";

    set(record_for_mode(1));
    struct Case {
        u32 addr, want;
    };
    // The lookup uses the stored mode and variant: 0xD30 already carries the variant bit. An
    // address with no row in the mode reads as 0, so a caller cannot tell it from a row whose
    // value is 0.
    const Case mode1[] = {
        {0xD30, 0x1130000}, {0xD0C, 0x220A000}, {0x420, 0x800100FF}, {0x308, 0x2500},
        {0x460, 0x7A120},   {0xA04, 0},         {0xC04, 0},          {0xC60, 0}, // 0xC60 is a 16QAM row
    };
    for (const Case &c : mode1) {
        v = 0xDEAD;
        reg_read_wc(dsp_, c.addr, &v, "ignored");
        EXPECT_EQ(v, c.want) << std::hex << c.addr;
    }
    set(record_for_mode(13, 2));
    reg_read_wc(dsp_, 0xD30, &v, nullptr);
    EXPECT_EQ(v, 0x1130001u);
    reg_read_wc(dsp_, 0xD0C, &v, nullptr);
    // Variant 2 adds the same bit as in the walk: 0x220A000 | 0x40000 is 0x224A000. Walk and
    // lookup must agree, or values built from the lookup would undo the tweak.
    EXPECT_EQ(v, 0x220A000u | 0x40000u);
    reg_read_wc(dsp_, 0xC60, &v, nullptr);
    EXPECT_EQ(v, 0xAu);
    reg_read_wc(dsp_, 0xD30, nullptr, nullptr); // no output: nothing happens
    EXPECT_TRUE(rec_.log().empty()) << "the lookup touches no register";
}

struct W {
    u32 addr, value;
    const char *desc;
};

void expect_writes(const RecordingIo &rec, const std::vector<W> &want)
{
    const auto got = rec.writes();
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test carries on after it.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].addr, want[i].addr) << std::hex << got[i].addr;
        EXPECT_EQ(got[i].value, want[i].value) << std::hex << got[i].value;
        EXPECT_EQ(got[i].desc, want[i].desc);
    }
}

TEST_F(ChipSetting, ClientScriptForTheAdaptersModeOneRecord)
{
    set(adapter_record(mode_bytes(1)));
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    expect_writes(rec_, {
                            {0xD30, 0x1130550, "Operation mode setting"},
                            {0xD0C, 0x1020A900, "clock setting"},
                            {0x500, 3, "Sync. FIFO Setting. Enable auto FIFO reset"},
                            {0x50C, 0x504, "Setting for OTL4 LLM ins. OFF"},
                            {0x528, 1, "Gear-box FIFO reset"},
                            {0xB760, 0, "TXI[FRM] GFEC-DEC OFF"},
                            {0xB750, 1, "TXI[FRM] OH-EXT OFF"},
                            {0xBE40, 1, "TXI[FRM] Mapping FIFO reset"},
                            {0xAA40, 1, "RXI[FRM] Demapping FIFO reset"},
                            {0xC7C0, 1, "RXO[FRM] OH-INS OFF"},
                            {0xC7E0, 0, "RXO[FRM] GFEC-ENC OFF"},
                            {0xA28, 1, "Gear-box FIFO reset"},
                            {0xA0C, 0x510, "Setting for OTL4 LLM det. OFF"},
                            {0xA14, 0x10020C, "Setting for OTU4 FAS Sync."},
                            {0xA18, 0x510, "Setting for OTU4 MFAS Sync."},
                            {0xA00, 1, "Sync. FIFO reset"},
                            {0xB28C, 0x3E, "LF is inserted by PCS alarms"},
                            {0xC28C, 0x3E, "LF is inserted by PCS alarms"},
                        });
}

TEST_F(ChipSetting, ClientScriptEfecAddsTheHgfecControlSteps)
{
    set(adapter_record(mode_bytes(1), 1));
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    const auto w = rec_.writes();
    // The extra bit turns 0x1130550 into 0x1530550.
    EXPECT_EQ(w[0].value, 0x1130550u | 0x400000u);
    // The value is part of the search because 0xA94 is written twice in a row, first 3 and then 0,
    // and the sequence starts at the 3.
    const long start = rec_.find_value('W', 0xA94, 3);
    ASSERT_GE(start, 0);
    // The position found counts entries of the full log, so it must index log() and not writes(),
    // which holds fewer entries whenever something other than a write was recorded.
    const auto l = rec_.log();
    const std::vector<std::pair<u32, u32>> hgfec = {
        {0xA94, 3}, {0xA94, 0}, {0xA70, 0x51}, {0xA74, 1}, {0xA78, 1}, {0xA70, 0xA}, {0xA74, 0xD},
        {0xA78, 1}, {0xA70, 0x50}, {0xA74, 0}, {0xA78, 1}, {0xA70, 0}, {0xA74, 0}, {0xA78, 1}};
    // Compares consecutive entries, so any other access slipped into the sequence fails the test
    // as well as a wrong order does.
    for (size_t i = 0; i < hgfec.size(); ++i) {
        EXPECT_EQ(l[start + i].addr, hgfec[i].first) << i;
        EXPECT_EQ(l[start + i].value, hgfec[i].second) << i;
    }
    EXPECT_EQ(l[start].desc, "TXO/RXI[FRM] HGFEC reset ON");
    EXPECT_EQ(l[start + 1].desc, "TXO/RXI[FRM] HGFEC reset OFF");
    EXPECT_EQ(l[start + 2].desc, "TXO/RXI[FRM] HGFEC control");
    // Between the TXO overhead step (skipped here) and the RXI overhead step.
    EXPECT_LT(rec_.find('W', 0xBE40), start);
    EXPECT_GT(rec_.find('W', 0xAA40), start);
}

TEST_F(ChipSetting, ClientScriptTwoHundredGRunsChannelB)
{
    set(adapter_record(mode_bytes(13)));
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    // Channel B's client type and framer add their operation-mode bits.
    EXPECT_EQ(rec_.writes()[0].value, (0x130001u | 0x1000000u) | 0x50 | 0xA0 | 0x500 | 0xA00);
    const long b_fifo = rec_.find_value('W', 0x700, 3);
    ASSERT_GE(b_fifo, 0);
    EXPECT_GT(b_fifo, rec_.find('W', 0xA00)) << "after channel A's synchronisation";
    // 0xB28C and 0xC28C are also the last two steps of the single-channel script. Here they come
    // after channel B's 0xC00, so the alarm steps of both channels wait until both are set up.
    const u32 order[] = {0x70C, 0x728, 0xE760, 0xE750, 0xEE40, 0xDA40, 0xF7C0, 0xF7E0,
                         0xC28, 0xC0C, 0xC14, 0xC18, 0xC00, 0xB28C, 0xC28C, 0xE28C, 0xF28C};
    long at = b_fifo;
    for (u32 addr : order) {
        // Each search starts from the previous hit, so finding every address further on proves
        // their relative order while allowing other writes in between.
        const long next = rec_.find('W', addr, at);
        EXPECT_GT(next, at) << std::hex << addr;
        at = next;
    }
    // 0x608 is used for alarm insertion only when the framers are off, as the next test shows.
    EXPECT_EQ(rec_.values_written_to(0x608).size(), 0u);
}

TEST_F(ChipSetting, ClientScriptAlarmInsertionWithoutFramer)
{
    kor_tarnwave_200_param p = adapter_record(mode_bytes(13));
    p.client[0].frm_enable = 0;
    p.client[1].frm_enable = 0;
    set(p);
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    // Both channels start from the table value (none: 0) of 0x608.
    EXPECT_EQ(rec_.values_written_to(0x608), (std::vector<u32>{0x10, 0x20}));
    EXPECT_EQ(rec_.values_written_to(0xA04), (std::vector<u32>{0x20000}));
    EXPECT_EQ(rec_.values_written_to(0xC04), (std::vector<u32>{0x20000}));
    EXPECT_EQ(rec_.values_written_to(0xB28C).size(), 0u);
    EXPECT_EQ(rec_.values_written_to(0xB760).size(), 0u) << "no framer steps";
}

TEST_F(ChipSetting, ClientScriptOtl4ClientInsertsOduAis)
{
    kor_tarnwave_200_param p = adapter_record(mode_bytes(1));
    p.client[0].client_type = 0;
    set(p);
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    const std::vector<W> ten = {
        {0xB740, 0, "ODU4-AIS  is NOT inserted by OTL4 alarms"},
        {0xA200, 0xA, "ODU4-AIS  is inserted by OTU4-LOF and OTU4-LOM"},
        {0xBE0C, 1, "ODU4-AIS  is inserted by using Line clock"},
        {0xA220, 6, "OTU4-BDI  is returned by OTU4-LOF and OTU4-LOM"},
        {0xA224, 3, "OTU4-BIAE is returned by OTU4-IAE. OTU4-BEI is returned by SM-BIP error"},
        {0xC700, 0, "ODU4-AIS  is NOT inserted by TS/OTL4.4(v) alarms"},
        {0xCA00, 0xA, "ODU4-AIS  is inserted by OTU4-LOF and OTU4-LOM"},
        {0xAA0C, 1, "ODU4-AIS  is inserted by using Client clock"},
        {0xCA20, 6, "OTU4-BDI  is returned by OTU4-LOF and OTU4-LOM"},
        {0xCA24, 3, "OTU4-BIAE is returned by OTU4-IAE. OTU4-BEI is returned by SM-BIP error"},
    };
    const auto w = rec_.writes();
    ASSERT_GE(w.size(), ten.size());
    for (size_t i = 0; i < ten.size(); ++i) {
        // Counts back from the end: with ten expected writes, i = 0 is the tenth from last and i =
        // 9 the very last. The steps before them are not checked here.
        const Access &a = w[w.size() - ten.size() + i];
        EXPECT_EQ(a.addr, ten[i].addr);
        EXPECT_EQ(a.value, ten[i].value);
        EXPECT_EQ(a.desc, ten[i].desc);
    }
    // No client clock step for an OTL4 client without OTUC2.
    EXPECT_EQ(rec_.values_written_to(0xD0C).size(), 0u);
}

TEST_F(ChipSetting, ClientScriptOtuc2SingleChannel)
{
    kor_tarnwave_200_param p = adapter_record(mode_bytes(1));
    p.otuc2 = 1;
    p.mld = 0;
    set(p);
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    // The OTUC2 bits 0x3000 turn 0x1130550 into 0x1133550.
    EXPECT_EQ(rec_.writes()[0].value, 0x1130550u | 0x3000u);
    size_t slice0 = 0, slice1 = 0;
    for (const Access &a : rec_.writes()) {
        // Description and value must both match before a write is counted, so a slice-0 write with
        // the wrong word lowers the count instead of passing unseen.
        slice0 += a.desc == "OTUC Slice0 assignment" && a.value == 0x8000;
        slice1 += a.desc == "OTUC Slice1 assignment" && a.value == 0;
    }
    EXPECT_EQ(slice0, 40u);
    EXPECT_EQ(slice1, 40u);
    EXPECT_EQ(rec_.values_written_to(0xAA8C), (std::vector<u32>{0x8000})) << "last slice-0 word of page 0x800";
    EXPECT_EQ(rec_.values_written_to(0xA230), (std::vector<u32>{1}));
    EXPECT_EQ(rec_.values_written_to(0xAA30), (std::vector<u32>{1}));
    // Order and repetition matter: the register has to go to 1 and back to 0 twice, which a check
    // of the final value would miss.
    EXPECT_EQ(rec_.values_written_to(0xD34), (std::vector<u32>{1, 0, 1, 0}));
    EXPECT_EQ(rec_.values_written_to(0xA5C0), (std::vector<u32>{0}));
    EXPECT_EQ(rec_.values_written_to(0x448), (std::vector<u32>{0x1C}));
    // No write may reach 0xEFA0 in this single-channel record.
    EXPECT_EQ(rec_.values_written_to(0xEFA0).size(), 0u);
    EXPECT_EQ(rec_.values_written_to(0xCA00), (std::vector<u32>{0xA})) << "the alarm page step";
}

TEST_F(ChipSetting, ClientScriptKeepsItsOwnClientClockTest)
{
    // The record's client-clock flag counts otuc2 2 and channel B's client
    // type in a single-channel mode; the script's clock step does not.
    kor_tarnwave_200_param p = adapter_record(mode_bytes(1));
    p.client[0].client_type = 0;
    p.client[1].client_type = 1;
    set(p);
    // Channel B's type alone raises the flag here, yet the script below must leave 0xD0C
    // unwritten. Using the flag for the script's clock step would break this.
    EXPECT_EQ(priv()->client_clock, 1);
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    EXPECT_EQ(rec_.values_written_to(0xD0C).size(), 0u);

    // Channel B's type goes back to 0 so that otuc2 2 is the only thing left that can raise the
    // flag.
    p.client[1].client_type = 0;
    p.otuc2 = 2;
    set(p);
    EXPECT_EQ(priv()->client_clock, 1);
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    EXPECT_EQ(rec_.values_written_to(0xD0C).size(), 0u);
    EXPECT_EQ(rec_.values_written_to(0xBFA0).size(), 0u) << "OTUC2 steps run for otuc2 1 only";
}

TEST_F(ChipSetting, ClientScriptIgnoresWriteFailures)
{
    set(adapter_record(mode_bytes(1)));
    board_.fail(0xD30, board_sim::Dir::write);
    board_.fail(0xB760, board_sim::Dir::write);
    EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
    // 18 is the length of the complete mode 1 script, so both failing steps were recorded and the
    // steps after them still ran, although the call returns 0.
    EXPECT_EQ(rec_.writes().size(), 18u) << "every step is still attempted";
}

// The script keeps where it first failed, for a caller that goes on
// regardless: the code, the step (0-based, in write order), the address, and
// how many steps failed of how many written.
TEST_F(ChipSetting, ClientScriptKeepsItsFirstFailingStep)
{
    // times is how many writes to the address fail, starting with the first one.
    // board_sim::forever keeps the fault armed.
    struct Fault {
        u32 addr;
        u32 times;
    };
    // row counts the script's writes from 0: 0xB760 is the sixth write and so row 5, and 0xC28C is
    // the last of 18 and so row 17. Without a failure the expected result is code 0, row -1 and
    // address 0.
    struct Case {
        const char *name;
        std::vector<Fault> faults;
        int ret, row;
        u32 addr;
        int failed;
    } cases[] = {
        {"none", {}, 0, -1, 0, 0},
        {"first step", {{0xD30, 1}}, 2, 0, 0xD30, 1},
        {"a framer step", {{0xB760, 1}}, 2, 5, 0xB760, 1},
        {"last step", {{0xC28C, 1}}, 2, 17, 0xC28C, 1},
        // Of two failing steps the earlier one is kept, whatever order the
        // faults were armed in.
        {"two steps", {{0xB28C, 1}, {0xA00, 1}}, 2, 15, 0xA00, 2},
        {"two registers for good", {{0xA0C, board_sim::forever}, {0xA28, board_sim::forever}}, 2, 11, 0xA28, 2},
    };
    set(adapter_record(mode_bytes(1)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults left from the previous case would add to the failed count of this one.
        board_.clear_faults();
        for (const Fault &f : c.faults)
            board_.fail(f.addr, board_sim::Dir::write, 0, f.times);
        rec_.clear();
        EXPECT_EQ(reg_setting_for_CL(dsp_), 0);
        EXPECT_EQ(rec_.writes().size(), 18u) << "every step still runs";
        // -7 and 0xDEAD are not among the expected values, so an output the call leaves unwritten
        // fails its check.
        int ret = -7, row = -7, failed = -7, steps = -7;
        u32 addr = 0xDEAD;
        ASSERT_EQ(kor_tarnwave_200_cl_script_get(dsp_, &ret, &row, &addr, &failed, &steps), 0);
        EXPECT_EQ(ret, c.ret);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(addr, c.addr);
        // Counts failed steps, not just the one kept: with 0xA00 and 0xB28C failing, row 15 is
        // reported but the count is 2.
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(steps, 18);
    }
    int ret = 0, row = 0, failed = 0, steps = 0;
    u32 addr = 0;
    // One missing output is enough for a refusal, even though the other pointers are valid.
    EXPECT_EQ(kor_tarnwave_200_cl_script_get(dsp_, &ret, &row, &addr, nullptr, &steps), 3);
    EXPECT_EQ(kor_tarnwave_200_cl_script_get(nullptr, &ret, &row, &addr, &failed, &steps), 3);
}

TEST(ChipSettingVersions, VersionTexts)
{
    EXPECT_STREQ(cl_setting_file_ver(), "reg_setting_for_CL_v010.c");
    // Only a fragment of this text is pinned, unlike the client text above, which must match in
    // full.
    EXPECT_NE(std::string(ln_setting_file_ver()).find("gen_reg_setting"), std::string::npos);
}

} // namespace
