// The compiled line-side register-setting table against the constraints the
// chip driver and its users rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dsp/tarnwave_200_reg_setting.h"

namespace {

// Upper bound for loops over the table. It leaves out the zero terminator, which has no entry in
// comment, so comment[i] stays in range.
constexpr int kLive = TARNWAVE_200_REG_INIT_LIVE_ROWS;

// Bit mode-1 of the mask stands for the mode: 0xF0000 has bits 16 to 19 set and covers modes 17 to
// 20. The mode must be 1 to 32 to keep the shift inside the mask.
bool applies(const kor_tarnwave_200_reg_row &row, int mode) { return (row.mode_mask >> (mode - 1)) & 1u; }

int rows_of_mode(int mode)
{
    int n = 0;
    // The bool adds 1 for a matching row and 0 otherwise.
    for (int i = 0; i < kLive; ++i)
        n += applies(reg_init[i], mode);
    return n;
}

// Makes a std::string so that EXPECT_EQ and std::set compare characters and not pointers. It reads
// up to the NUL whose presence HasLiveRowsAndAZeroTerminator checks.
std::string text(int i) { return std::string(comment[i]); }

// The 300 description texts in order of first use.
std::vector<std::string> expected_texts()
{
    // The order matters as much as the wording, because the result is compared as a whole vector
    // with the texts gathered from the table. The regular runs further down are generated; the
    // irregular ones are spelled out.
    std::vector<std::string> t = {
        "S/W reset control", "Operation mode setting", "Internal clock settings", "Loop back ON/OFF setting",
        "The symbol mapping setting for loopback", "The divided ratio of TXI clock",
        "The divided ratio of TXO clock", "The divided ratio of RXI clock", "The divided ratio of RXOREF clock",
        "The divided ratio of RXO clock", "The divided ratio of RXI clock for RXIDIVCK", "The external pins settings",
        "The divided ratio of TXO clock (FRM)", "The divided ratio of RXI clock (FRM)",
        "Software reset control for SD-FEC encoder", "The modulation format setting for SD-FEC encoder",
        "The ON/OFF of SD-FEC encoding in Ch.A", "The ON/OFF of SD-FEC descrambling in Ch.A",
        "The ON/OFF of SD-FEC scrambling in Ch.A", "The seed setting of SD-FEC scrambling in Ch.A",
        "The int./deint. setting of SD-FEC", "The ON/OFF of SD-FEC encoding in Ch.B",
        "The ON/OFF of SD-FEC descrambling in Ch.B", "The ON/OFF of SD-FEC scrambling in Ch.B",
        "The seed setting of SD-FEC scrambling in Ch.B", "Software reset control for SD-FEC decoder",
        "The modulation format setting for SD-FEC decoder", "The ON/OFF of SD-FEC debugging IF (OFF)",
        "The ON/OFF of SD-FEC differential decoding", "The ON/OFF of SD-FEC cycle slip mitigation",
        "The ON/OFF of SD-FEC decoding", "The seed setting of SD-FEC descrambling in Ch.A",
        "The ON/OFF of SD-FEC lane rotation in Ch.A", "Pilot-OH settings for QPSK XCh.",
        "Pilot-OH settings for 16QAM XCh.", "Pilot-OH settings for QPSK YCh.", "Pilot-OH settings for 16QAM YCh.",
        "COEF1 setting for the cycle slip mitigation", "COEF2 setting for the cycle slip mitigation",
        "COEF3 setting for the cycle slip mitigation", "The iteration number setting of the decoder",
        "The seed setting of SD-FEC descrambling in Ch.B", "The ON/OFF of SD-FEC lane rotation in Ch.B",
        "The modulation format setting for TxLine", "MLD-AIS insertion setting for TxLine",
        "Gear-box setting for TxLine", "The ON/OFF of SD-FEC differential encoding",
        "The modulation format setting for differential encoding", "Pilot-OH insertion settings for XICh.",
        "Pilot-OH insertion settings for XQCh.", "Pilot-OH insertion settings for YICh.",
        "Pilot-OH insertion settings for YQCh.", "The page setting to set TS pattern", "TS pattern for XICh",
        "TS pattern for XQCh", "TS pattern for YICh", "TS pattern for YQCh", "The update trigger to set TS pattern",
        "Gear-box reset for TxLine", "The ON/OFF setting for EQL/LIN/FC/TSS",
        "The ON/OFF setting to access EQL/LIN/FC/TSS registers", "The modulation format setting for TxEQ",
        "The mapping level setting for QPSK", "The mapping level setting for 16QAM"};
    char buf[128];
    // Gives 19 pairs, from COEF01-02 at k = 0 to COEF37-38 at k = 18. The 39th tap has no partner
    // and is added after the loop.
    for (int k = 0; k < 19; ++k) {
        snprintf(buf, sizeof buf, "TAP TSS_FIR_TAP_COEF%02d-%02d", 2 * k + 1, 2 * k + 2);
        t.push_back(buf);
    }
    t.push_back("TAP TSS_FIR_TAP_COEF39");
    t.push_back("The update trigger to set TSS_FIR_TAP_COEFxx");
    t.push_back("DELTA_FREQ for FC");
    for (const char *lane : {"XI", "XQ", "YI", "YQ"})
        for (int k = 0; k < 16; ++k) {
            // Each text covers four values: k = 0 gives 00 to 03 and k = 15 gives 60 to 63, so the
            // four lanes make 64 texts.
            snprintf(buf, sizeof buf, "LIN_CONVAL_%s%02d-LIN_CONVAL_%s%02d for LUT", lane, 4 * k, lane, 4 * k + 3);
            t.push_back(buf);
        }
    t.push_back("The update trigger to set LookUpTable(LUT) for LIN");
    for (const char *lane : {"XI", "XQ", "YI", "YQ"})
        t.push_back(std::string("EQL_SAMPLE_SHIFT_") + lane);
    // The lane is the outer loop, so all nine taps of XI come before the first of XQ. Unlike the
    // TSS taps, these numbers are not padded with a zero.
    for (const char *lane : {"XI", "XQ", "YI", "YQ"})
        for (int k = 1; k <= 9; ++k) {
            snprintf(buf, sizeof buf, "TAP EQL_FIR_TAP_COEF_%s_%d", lane, k);
            t.push_back(buf);
        }
    for (const char *lane : {"XI", "XQ", "YI", "YQ"})
        t.push_back(std::string("EQL_OUTPUT_AMP_") + lane);
    for (const char *lane : {"XI", "XQ", "YI", "YQ"})
        t.push_back(std::string("EQL_DC_OFFSET_") + lane);
    // Spelling and spacing must match the table byte for byte, including the double space before
    // (0:OFF 1:ON) in the frequency response text.
    for (const char *s :
         {"The update trigger to set EQL_FIR_TAP_COEFxx&AMP&DC&SHIFT", "Release RxFEQ master reset",
          "Release RxFEQ reset", "Bypass setting for RxFEQ", "DC Offset Compensation ON/OFF (0:OFF 1:ON)",
          "DC Offset Coefficient mode (0:Internal IIR 1:External setting)",
          "DC Offset Coefficient External setting (XI Lane)", "DC Offset Coefficient External setting (XQ Lane)",
          "DC Offset Coefficient External setting (YI Lane)", "DC Offset Coefficient External setting (YQ Lane)",
          "Internal IIR Filter Initialize (0:Normal 1:Initialize)",
          "RSS (Receiver Spectrum Shaping) ON/OFF (0:OFF 1:ON)", "The roll off factor setting for RSS",
          "The manual roll off factor setting for RSS", "Xch. IQ cross talk Compensation ON/OFF",
          "Ych. IQ cross talk Compensation ON/OFF", "Compensation SKEW value (XI Lane)",
          "Compensation SKEW value (XQ Lane)", "Compensation SKEW value (YI Lane)",
          "Compensation SKEW value (YQ Lane)", "Normalize Coefficient External Individual value (XI Lane)",
          "Normalize Coefficient External Individual value (XQ Lane)",
          "Normalize Coefficient External Individual value (YI Lane)",
          "Normalize Coefficient External Individual value (YQ Lane)", "Normalize Coefficient External Common value",
          "Normalize Coefficient External setting mode (0:Common 1:Individual)",
          "Normalize Internal Target RMS Value", "Normalize Coefficient mode (0:External setting 1:Internal target)",
          "Receiver frequency response ON/OFF setting  (0:OFF 1:ON)", "Static receiver frequency offset setting",
          "The sequence of static receiver frequency offset comp. and CD comp.",
          "The sequence of static receiver frequency offset comp. and RSS", "FDE maximum CD setting",
          "Assert RxFEQ master reset", "CD Coefficient Setting (==0ps)", "CD Coefficient update trigger",
          "The RAM setting to update COEF for RxSFC (x1.5 sample case)",
          "ADC sampling rate and IIR Filter ON/OFF setting", "Release RxSFC reset", "FIFO reset for RxSFC",
          "The number of symbol per one frame for RxCDE",
          "The number of frames before using the filtering threshold for RxCDE",
          "The number of frames to estimate CD value for RxCDE", "Operation mode setting for RxCDE",
          "The clock gate setting for RxCDE", "CD/frequency offset estimation start trigger",
          "The ON/OFF setting to access RxAEQ registers", "The number of counts setting of REF clock (RXOREF)",
          "The period setting of REF clock (RXOREF)", "The modulation format setting for AEQ",
          "LDPC/TS ON/OFF setting for RxAEQ", "Pilot-OH ON/OFF setting for RxAEQ",
          "The modulation format setting for FOC", "The modulation format setting for CPR",
          "The modulation format setting for NPC", "The modulation format setting for SQM",
          "AEQ initialize mode (0 : Without TS pattern  1 : With TS pattern)",
          "AEQ_INIT_TS_PATTERN_1 for XI/XQCh. setting"})
        t.push_back(s);
    // Starts at 2 because pattern 1 ends the list above, where its text has a lower-case "setting"
    // while these have "Setting".
    for (int k = 2; k <= 8; ++k) {
        snprintf(buf, sizeof buf, "AEQ_INIT_TS_PATTERN_%d for XI/XQCh. Setting", k);
        t.push_back(buf);
    }
    t.push_back("AEQ_INIT_TS_PATTERN_SETCH (XI)");
    // The trigger text stands between the XI and XQ channel texts and is not repeated later, since
    // a text is listed at its first use and not at each use.
    t.push_back("AEQ_INIT_TS_PATTERN_SETTRIG");
    t.push_back("AEQ_INIT_TS_PATTERN_SETCH (XQ)");
    // The YI/YQ patterns run from 1, as all eight share the same spelling.
    for (int k = 1; k <= 8; ++k) {
        snprintf(buf, sizeof buf, "AEQ_INIT_TS_PATTERN_%d for YI/YQCh. Setting", k);
        t.push_back(buf);
    }
    for (const char *s :
         {"AEQ_INIT_TS_PATTERN_SETCH (YI)", "AEQ_INIT_TS_PATTERN_SETCH (YQ)",
          "The location of the symbol (I-axis) for TS detection",
          "The location of the symbol (Q-axis) for TS detection", "Software reset control for RxAEQ",
          "The modulation format setting for the hard decision in RxLine", "TS synchronization processing settings",
          "The modulation format setting for TS processing", "TS I/Q swap processing settings",
          "TS I/Q swap detection processing settings (X-CH.)", "TS I/Q swap detection processing settings (Y-CH.)",
          "OTL4(V) MLD I/Q swap processing settings", "Differential decoding ON/OFF setting",
          "OTL4(V) MLD synchronization processing settings (OOF)",
          "OTL4(V) MLD synchronization processing settings (OOM)",
          "Alarm condition settings to declare/clear MLD-LOL alarm",
          "Alarm condition settings to declare/clear MLD-IOM alarm",
          "The modulation format setting for gearbox in RxLine", "OTL4(V) The low power setting for LDPC in LOF&LOL",
          "Bypass setting of DC offset compensation", "The modulation format setting for DC offset compensation",
          "The IQ mapping threshold setting", "The IQ mapping level setting",
          "Set adjustment coefficient which weight compensation value", "Setting for auto mode control"})
        t.push_back(s);
    // The caller checks that the pieces add up to 300 before comparing them.
    return t;
}

TEST(RegTable, HasLiveRowsAndAZeroTerminator)
{
    // The sizes are checked at compile time, so a table of another length does not build. comment
    // is one entry shorter than reg_init because the terminator carries no text.
    static_assert(TARNWAVE_200_REG_INIT_ROWS == 1756);
    static_assert(sizeof(reg_init) / sizeof(reg_init[0]) == 1756);
    static_assert(sizeof(comment) / sizeof(comment[0]) == 1755);
    // The last row must be zero in all three fields. Its empty mask matches no mode, so a loop
    // that did include it would still select nothing there.
    const auto &last = reg_init[TARNWAVE_200_REG_INIT_ROWS - 1];
    EXPECT_EQ(last.addr, 0u);
    EXPECT_EQ(last.mode_mask, 0u);
    EXPECT_EQ(last.value, 0u);
    for (int i = 0; i < kLive; ++i) {
        // A row with an empty mask would be dead weight, since no mode could select it.
        EXPECT_NE(reg_init[i].mode_mask, 0u) << "row " << i << " applies to no mode";
        // The search is limited to the width of one entry, so a text that fills its entry without
        // a NUL is reported instead of being read past its end.
        EXPECT_NE(memchr(comment[i], 0, TARNWAVE_200_COMMENT_LEN), nullptr) << "row " << i;
    }
}

// Pins single rows by index, so a shift in the table's order shows up here even if its contents
// are otherwise unchanged.
TEST(RegTable, TellingRowsHoldTheirValues)
{
    struct Row {
        int index;
        u32 addr, mask, value;
        // Null means that the description of this row is not compared.
        const char *text;
    };
    // Rows 1 to 6 split the 32 modes between them: their masks do not overlap and together give
    // 0xFFFFFFFF. Mode 13 is bit 12, which lies in 0xF000, so row 4 supplies 0x130001. These are
    // raw values; the variant bits are added when the table is walked or looked up.
    const Row rows[] = {
        {0, 0x420, 0xFFFFFFFF, 0x800100FF, "S/W reset control"},
        {1, 0xD30, 0xF, 0x130000, "Operation mode setting"},
        {2, 0xD30, 0xF000F0, 0x30000, "Operation mode setting"},
        {3, 0xD30, 0xF000F00, 0x0, "Operation mode setting"},
        {4, 0xD30, 0xF000, 0x130001, "Operation mode setting"},
        {5, 0xD30, 0xF0000, 0x1, "Operation mode setting"},
        {6, 0xD30, 0xF0000000, 0xC000, "Operation mode setting"},
        {7, 0xD0C, 0x3003, 0x220A000, "Internal clock settings"},
        {1557, 0x3BA0, 0xFFFFFFFF, 0x0, "FDE maximum CD setting"},
        {1726, 0x300, 0xFFFFFFFF, 0x1, "Setting for auto mode control"},
        {1727, 0x308, 0xF0FF, 0x2500, "Setting for auto mode control"},
        {1728, 0x308, 0xFF0F0F00, 0x2000400, "Setting for auto mode control"},
        {1729, 0x308, 0xF00000, 0x2000500, "Setting for auto mode control"},
        {1753, 0xC60, 0xFF000, 0xA, "Setting for auto mode control"},
        {1754, 0x460, 0xFFFFFFFF, 0x7A120, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(reg_init[r.index].addr, r.addr);
        EXPECT_EQ(reg_init[r.index].mode_mask, r.mask);
        EXPECT_EQ(reg_init[r.index].value, r.value);
        if (r.text) {
            EXPECT_EQ(text(r.index), r.text);
        }
    }
}

TEST(RegTable, AddressesSpanTheLineBlocks)
{
    // The set drops repeated addresses and keeps them sorted, so its first and last elements are
    // the lowest and highest address.
    std::set<u32> addrs;
    std::vector<int> d30_rows;
    int n420 = 0;
    for (int i = 0; i < kLive; ++i) {
        addrs.insert(reg_init[i].addr);
        if (reg_init[i].addr == 0xD30)
            d30_rows.push_back(i);
        n420 += reg_init[i].addr == 0x420;
    }
    // The table has far more rows than distinct addresses: the same register recurs with other
    // masks or is written again later in the walk.
    EXPECT_EQ(addrs.size(), 347u);
    EXPECT_EQ(*addrs.begin(), 0x300u);
    EXPECT_EQ(*addrs.rbegin(), 0xEEC4u);
    // The exact list shows both that the six rows sit together near the start and that no further
    // 0xD30 row exists.
    EXPECT_EQ(d30_rows, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The reset control register is written at several points of the table, so its rows must not
    // be merged into one.
    EXPECT_EQ(n420, 10);
    // The client script reads these two from the table and must find nothing.
    EXPECT_EQ(addrs.count(0xA04), 0u);
    // With a row for either address, the lookup would no longer return 0 and the script's 0x20000
    // would be mixed with table bits.
    EXPECT_EQ(addrs.count(0xC04), 0u);
}

TEST(RegTable, StaysOffRegistersOtherOperationsPollOrTrigger)
{
    // Boot signature and status, self-clearing triggers and poll targets of
    // boot, calibration, acquisition, monitors, FEC counters and loopbacks.
    const u32 owned[] = {0x2300, 0xD50, 0x2348, 0x2C04, 0x2C20, 0x2C24, 0x2410, 0x2414, 0x4A0, 0x4A8, 0x4B0,
                         0x2360, 0x2364, 0x5008, 0x5044, 0x48C,  0x488,  0x1000, 0x0,    0x3190, 0x24C8,
                         0x2318, 0x4234, 0x2420, 0x2424, 0x6B18, 0x6910, 0x3B60, 0x2510, 0x2540, 0x9B00,
                         0x2000, 0x2040, 0x740C, 0x7C0C, 0x7400, 0x7C00, 0x7200, 0xD08,  0xD58,  0xD34,
                         0x555C, 0x5DF0, 0x5B34, 0x234C, 0x30C,  0x330,  0x3BC,  0x5900, 0x3B00, 0x984};
    // Uses EXPECT, so one run reports every colliding row.
    for (int i = 0; i < kLive; ++i)
        for (u32 a : owned)
            EXPECT_NE(reg_init[i].addr, a) << "row " << i;
}

TEST(RegTable, RowsPerLineMode)
{
    // The same three counts are pinned for the walk in chip_setting_test.cpp, so a deliberate
    // change to the table has to update both places.
    EXPECT_EQ(rows_of_mode(1), 667);
    EXPECT_EQ(rows_of_mode(13), 924);
    EXPECT_EQ(rows_of_mode(29), 315);
    for (int m = 1; m <= 32; ++m) {
        SCOPED_TRACE(m);
        const int n = rows_of_mode(m);
        // The modes fall into three size groups: 13 to 20, 29 to 32, and the rest. The pinned
        // modes lie one below the upper limits, with 924 under 925, 315 under 316 and 667 under
        // 668, so a few added rows are enough to fail.
        if (m >= 13 && m <= 20) {
            EXPECT_GE(n, 875);
            EXPECT_LE(n, 925);
        } else if (m >= 29) {
            EXPECT_GE(n, 229);
            EXPECT_LE(n, 316);
        } else {
            EXPECT_GE(n, 552);
            EXPECT_LE(n, 668);
        }
    }
}

// With no 0xD30 row for a mode, the lookup would give 0 and the client script would build its
// operation mode word on that. With two rows, the walk would write the register twice.
TEST(RegTable, EveryModeWritesOperationModeOnce)
{
    for (int m = 1; m <= 32; ++m) {
        int n = 0;
        for (int i = 0; i < kLive; ++i)
            n += reg_init[i].addr == 0xD30 && applies(reg_init[i], m);
        EXPECT_EQ(n, 1) << "mode " << m;
    }
}

TEST(RegTable, DescriptionsAreTheListedTextsInOrderOfFirstUse)
{
    const std::vector<std::string> want = expected_texts();
    // Checks the length of the expected list itself, so a slip in building it is not mistaken for
    // a fault in the table.
    ASSERT_EQ(want.size(), 300u);
    std::vector<std::string> first;
    std::set<std::string> seen;
    // insert().second is true the first time a text is seen, so first keeps one copy in table
    // order. Rows 1 to 6 share "Operation mode setting" and add one entry; row 7 adds the next.
    for (int i = 0; i < kLive; ++i)
        if (seen.insert(text(i)).second)
            first.push_back(text(i));
    EXPECT_EQ(first, want);
}

TEST(RegTable, LoopbackAndIqSwapRegistersCarryTheirTexts)
{
    // Counts the rows found for each address, because the text checks inside the loop would pass
    // unnoticed if an address vanished from the table.
    int d00 = 0, iq = 0;
    for (int i = 0; i < kLive; ++i) {
        if (reg_init[i].addr == 0xD00) {
            ++d00;
            EXPECT_EQ(text(i), "Loop back ON/OFF setting");
        }
        if (reg_init[i].addr == 0x974) {
            ++iq;
            EXPECT_EQ(text(i), "TS I/Q swap processing settings");
        }
    }
    EXPECT_GT(d00, 0);
    EXPECT_GT(iq, 0);
    // Every mode finds a value for the TS I/Q swap step of the far-end loops.
    for (int m = 1; m <= 32; ++m) {
        // Searches afresh for each mode and stops at the first matching row. A mode without one
        // would get 0 from the lookup instead of a real setting.
        bool found = false;
        for (int i = 0; i < kLive && !found; ++i)
            found = reg_init[i].addr == 0x974 && applies(reg_init[i], m);
        EXPECT_TRUE(found) << "mode " << m;
    }
}

TEST(RegTable, VersionTextNamesTheGenerator)
{
    // Matches the generator's name anywhere in the text, leaving the rest of the wording free to
    // change.
    EXPECT_NE(std::string(tarnwave_200_ln_setting_version).find("gen_reg_setting"), std::string::npos);
}

} // namespace
