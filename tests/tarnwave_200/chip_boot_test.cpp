// Firmware boot, macro boot, bring-up, VCO control, ADC calibration and
// traffic acquisition of the tarnwave-200 chip driver, against the board
// simulator's DSP profile. Waits are recorded, never slept.
#include "chip_fixture.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "dsp/tarnwave_200_reg_setting.h"
#include "tests/support/kor_log_capture.hpp"

using namespace tw200_test;

namespace {

using ChipBoot = ChipTest;

// One expected log entry. The op is 'W' for a write, 'R' for a read and 'T' for a wait; a wait has
// address 0 and its length in milliseconds as the value, so {'T', 0, 200} stands for a 200 ms
// wait.
struct Step {
    char op;
    u32 addr;
    u32 value;
};

// The log from index `from` matches the steps (op, address, value; a value
// of ~0u is not compared).
void expect_steps(const std::vector<Access> &log, size_t from, const std::vector<Step> &want)
{
    // Entries after the compared range are not looked at, so a test that wants an exact sequence
    // also compares the log's size. A fatal failure here leaves this helper only; the calling test
    // goes on.
    ASSERT_LE(from + want.size(), log.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const Access &a = log[from + i];
        SCOPED_TRACE(testing::Message() << "step " << i << " " << want[i].op << std::hex << want[i].addr);
        EXPECT_EQ(a.op, want[i].op);
        EXPECT_EQ(a.addr, want[i].addr);
        // The wildcard covers the value alone: the op and the address are compared in either case.
        if (want[i].value != ~0u) {
            EXPECT_EQ(a.value, want[i].value);
        }
    }
}

// The wildcard value of expect_steps, for reads whose content does not matter to the order being
// tested.
constexpr u32 any = ~0u;

// ---- firmware boot --------------------------------------------------------

TEST_F(ChipBoot, FirmwareBootByModeAndSignature)
{
    // want is the code that boot returns, boot_mode_word the value expected in 0x2314, and waits
    // the full list of recorded waits.
    struct Case {
        u8 mode;
        u32 signature;
        int want;
        u32 boot_mode_word;
        std::vector<u32> waits;
    };
    // The upper half of the signature decides: 0x5555 and 0xAAAA pass with differing lower halves,
    // while 0x5554 and 0xAAAB, one bit off, give 2001. Modes 1 and 2 go to 0x2314 as they are and
    // add a 4000 ms wait; modes 0, 3 and 255 write 0 and leave that wait out.
    const Case cases[] = {
        {1, 0x55551234, 0, 1, {200, 4000}},  {2, 0xAAAA0000, 0, 2, {200, 4000}},
        {0, 0x55550000, 0, 0, {200}},        {3, 0x5555FFFF, 0, 0, {200}},
        {1, 0x55540000, 2001, 1, {200, 4000}}, {2, 0xAAAB0000, 2001, 2, {200, 4000}},
        {255, 0x00000000, 2001, 0, {200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " signature " << std::hex << c.signature);
        kor_tarnwave_200_param p = record_for_mode(1);
        p.fw_boot_mode = c.mode;
        set(p);
        board_.poke(0x2300, c.signature);
        // A new capture for each case, so the message of an earlier 2001 case cannot satisfy the
        // check below.
        kor_test::LogCapture log;
        EXPECT_EQ(kor_dsp_fw_bootup(dsp_), c.want);
        // Index 0 and the read counts below rely on the recorder starting empty in each case.
        expect_steps(rec_.log(), 0,
                     {{'W', 0x300, 1}, {'T', 0, 200}, {'W', 0x420, 0x800100FF}, {'W', 0x2314, c.boot_mode_word}});
        EXPECT_EQ(rec_.waits(), c.waits);
        EXPECT_EQ(rec_.reads_of(0x2308), 1u);
        EXPECT_EQ(rec_.reads_of(0x2300), 3u);
        // These four registers are read once after an accepted signature and not at all after a
        // refused one, so a refusal must end the boot before them.
        const size_t later = c.want == 0 ? 1 : 0;
        for (u32 addr : {0x2304u, 0x2320u, 0x2324u, 0x234Cu})
            EXPECT_EQ(rec_.reads_of(addr), later) << std::hex << addr;
        EXPECT_EQ(log.has({"FW bootup check error (ERR_CODE:2001)"}), c.want == 2001);
        // The locked flag shows that the access was made while the device lock was held;
        // double_locks would count a second lock taken inside the first.
        for (const Access &a : rec_.log())
            EXPECT_TRUE(a.locked);
        EXPECT_EQ(rec_.double_locks, 0);
    }
}

// Guards against a driver that accepts the first good read or gives up at the first bad one.
TEST_F(ChipBoot, FirmwareBootChecksTheLastOfThreeSignatureReads)
{
    set(record_for_mode(1));
    // A script answers successive reads in order. Two good values followed by 0x1234 in the upper
    // half must fail, and two zeros followed by 0xAAAA must pass.
    board_.script(0x2300, {0x55550000, 0x55550000, 0x12340000});
    EXPECT_EQ(kor_dsp_fw_bootup(dsp_), 2001);
    board_.script(0x2300, {0, 0, 0xAAAA0001});
    EXPECT_EQ(kor_dsp_fw_bootup(dsp_), 0);
}

TEST_F(ChipBoot, FirmwareBootStopsAtAFailingAccessAndReleasesItsLocks)
{
    set(record_for_mode(1));
    board_.fail(0x2314, board_sim::Dir::write);
    kor_test::LogCapture log;
    EXPECT_EQ(kor_dsp_fw_bootup(dsp_), 2);
    EXPECT_TRUE(log.has({"func=kor_tarnwave_200_fw_bootup", "io write error (ERR_CODE:2)"}));
    // The 0x2314 write is the fourth step and comes before the first read, so no read may appear
    // once it has failed.
    EXPECT_EQ(rec_.only('R').size(), 0u);
    EXPECT_EQ(rec_.release_calls, 1);
    // param_set takes the same driver mutex as the boot steps, so its success shows that the error
    // path gave the mutex back.
    kor_tarnwave_200_param p = record_for_mode(13);
    EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 0) << "the driver mutex was released";

    // The fault on 0x2314 is still set here, yet the lock's own code 1003 is what comes back, not
    // the write error 2.
    rec_.lock_result = 1003;
    EXPECT_EQ(kor_dsp_fw_bootup(dsp_), 1003);
    EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 0);
    rec_.lock_result = 0;
    // The release code becomes the result when the steps themselves went well, so the write fault
    // has to be cleared before this call.
    rec_.release_result = 7;
    board_.clear_faults();
    EXPECT_EQ(kor_dsp_fw_bootup(dsp_), 7) << "a failing release after good steps";
}

// ---- macro boot -------------------------------------------------------------

// CL Setup bits of the adapter's client records: always 0xD and 0x4000;
// cl_opt3, cl_opt10 and client type of both channels.
constexpr u32 kClSetupAdapter = 0xD | 0x4000 | 0x400 | 0x100 | 0x40000 | 0x800 | 0x200 | 0x400000;

TEST_F(ChipBoot, MacroBootWordsByLineMode)
{
    // avs, cl_setup and ln_setup are the words expected in 0x2350, 0x2318 and 0x231C; avs_text is
    // the log text of the first write.
    struct Case {
        int mode;
        u8 avs_on, reset_scheme, ln_setup_opt;
        u32 avs, cl_setup, ln_setup;
        const char *avs_text;
    };
    // AVS word: bit 0 is avs_on, bit 4 r0, bit 5 is set for reset_scheme 1 but not for 0 or 2, and
    // bit 8 is LP-SDFEC. Mode 13 with scheme 1 thus gives 0x10 + 0x20 + 0x100 = 0x130. LN Setup:
    // bit 0 is set throughout and bit 4 is ln_setup_opt, so mode 9 with r1 0 gives 0x1 + 0x8 +
    // 0x10 = 0x19. Bit 15 of CL Setup does not simply follow AVS bit 4: mode 31 has the first
    // without the second.
    const Case cases[] = {
        // mode 1: r0 0, r1 2; LP-SDFEC
        {1, 1, 0, 1, 0x101, kClSetupAdapter, 0x11, "AVS ON"},
        // mode 13: r0 1 (AVS bit 4, CL Setup bit 15), r1 2
        {13, 0, 1, 1, 0x130, kClSetupAdapter | 0x8000, 0x11, "AVS OFF"},
        // mode 5: r1 1 (LN Setup bit 2)
        {5, 0, 0, 0, 0x100, kClSetupAdapter, 0x5, "AVS OFF"},
        // mode 9: r1 0 (LN Setup bit 3), no LP-SDFEC
        {9, 0, 0, 1, 0x0, kClSetupAdapter, 0x19, "AVS OFF"},
        // mode 3: line_opt_a 1 (LN Setup bit 5)
        {3, 0, 2, 1, 0x100, kClSetupAdapter, 0x31, "AVS OFF"},
        // mode 17: r0 1, r1 0
        {17, 1, 0, 0, 0x11, kClSetupAdapter | 0x8000, 0x9, "AVS ON"},
        // mode 31: the relock bytes of its family (r0 0, r1 0)
        {31, 0, 1, 0, 0x20, kClSetupAdapter | 0x8000, 0x29, "AVS OFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        kor_tarnwave_200_param p = record_for_mode(c.mode);
        // Modes 3 and 31 get their line options here, before the record is handed over; the two
        // differ in line_opt_b.
        if (c.mode == 3) {
            p.line_opt_a = 1;
            p.line_opt_b = 1;
        }
        if (c.mode == 31) {
            p.line_opt_a = 1;
            p.line_opt_b = 0;
        }
        p.avs_on = c.avs_on;
        p.reset_scheme = c.reset_scheme;
        p.ln_setup_opt = c.ln_setup_opt;
        set(p);
        // The driver derives the line mode from the record. Stopping on a different mode keeps the
        // words below from being compared against the wrong row.
        ASSERT_EQ(priv()->ln_mode, c.mode);
        EXPECT_EQ(kor_dsp_macro_bootup(dsp_), 0);
        const auto l = rec_.log();
        // CL Setup is followed by 3000 ms and LN Setup by 2000 ms before the status and version
        // registers are read. 0xD50 is read twice at the end; its value is the subject of
        // MacroBootStatusCheck.
        expect_steps(l, 0,
                     {{'W', 0x2350, c.avs}, {'W', 0x2318, c.cl_setup}, {'T', 0, 3000}, {'W', 0x231C, c.ln_setup},
                      {'T', 0, 2000}, {'R', 0x2300, any}, {'R', 0x2330, any}, {'R', 0x2334, any},
                      {'R', 0x2338, any}, {'R', 0x2C08, any}, {'R', 0x2328, any}, {'R', 0x232C, any},
                      {'R', 0xD50, any}, {'R', 0xD50, any}});
        // Five writes and waits plus nine reads: nothing may follow the second 0xD50 read.
        EXPECT_EQ(l.size(), 14u);
        EXPECT_EQ(l[0].desc, c.avs_text);
        EXPECT_EQ(l[1].desc, "CL Setup");
        EXPECT_EQ(l[3].desc, "LN Setup");
        EXPECT_EQ(l[6].desc, "CL MGT Firmware ver");
        EXPECT_EQ(l[9].desc, "M7 Firmware ver");
    }
}

TEST_F(ChipBoot, MacroBootClientSetupBits)
{
    kor_tarnwave_200_param p = record_for_mode(1);
    // Clears the options that the record brings along, so that the word holds just the fixed bits
    // 0x400D and those set next.
    std::memset(&p.client, 0, sizeof p.client);
    p.client[0].cl_opt13 = 1;
    p.client[1].cl_opt14 = 1;
    set(p);
    EXPECT_EQ(kor_dsp_macro_bootup(dsp_), 0);
    // Bits 16 and 21 on top of 0x400D, which makes 0x21400D. The list has a single entry, so it
    // also fails if the word is written twice in one boot.
    EXPECT_EQ(rec_.values_written_to(0x2318), (std::vector<u32>{0xD | 0x4000 | 0x10000 | 0x200000}));
    // The same two options with the channels exchanged, which moves the word to bits 17 and 20, or
    // 0x12400D. Over both rounds each of the four bits is seen set once and clear once.
    p.client[0].cl_opt13 = 0;
    p.client[0].cl_opt14 = 1;
    p.client[1].cl_opt13 = 1;
    p.client[1].cl_opt14 = 0;
    set(p);
    EXPECT_EQ(kor_dsp_macro_bootup(dsp_), 0);
    EXPECT_EQ(rec_.values_written_to(0x2318), (std::vector<u32>{0xD | 0x4000 | 0x20000 | 0x100000}));
}

TEST_F(ChipBoot, MacroBootStatusCheck)
{
    // d50 holds the answers to the two reads of 0xD50, in order.
    struct Case {
        int mode;
        std::vector<u32> d50;
        int want;
    };
    // The accepted value depends on the line mode: 2 passes in modes 1 and 9 but fails in mode 13,
    // where 0 passes. The last case starts with a 3 and still passes, because the value that
    // follows is 0.
    const Case cases[] = {
        {9, {2, 2}, 0},  {13, {2, 2}, 2}, {9, {1, 1}, 2},  {13, {1, 1}, 2},
        {13, {0, 0}, 0}, {1, {3, 3}, 2},  {1, {2, 2}, 0},  {13, {3, 0}, 0}, // the second read counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " D50 " << c.d50[1]);
        set(record_for_mode(c.mode));
        board_.script(0xD50, c.d50);
        kor_test::LogCapture log;
        EXPECT_EQ(kor_dsp_macro_bootup(dsp_), c.want);
        // Code 2 is also what a failing register access returns, but here the accesses succeed and
        // the status value alone causes it, without an error line in the log.
        EXPECT_EQ(log.count({"level=ERR"}), 0u) << "no message of its own";
    }
}

// No record is set in this test, so the words come from a zeroed state: CL Setup keeps its fixed
// bits 0xD | 0x4000 = 0x400D, and LN Setup is bit 0 plus bit 3, the bit for r1 equal to 0, which
// makes 0x9.
TEST_F(ChipBoot, MacroBootBeforeAnyRecordUsesZeroRelockBytes)
{
    EXPECT_EQ(kor_dsp_macro_bootup(dsp_), 0);
    EXPECT_EQ(rec_.values_written_to(0x2350), (std::vector<u32>{0}));
    EXPECT_EQ(rec_.values_written_to(0x2318), (std::vector<u32>{0x400D}));
    EXPECT_EQ(rec_.values_written_to(0x231C), (std::vector<u32>{0x9}));
}

// ---- bring-up -------------------------------------------------------------------

// Index of the last line-table write (0x460) in the log.
long table_end(const RecordingIo &rec) { return rec.find_value('W', 0x460, 0x7A120); }

TEST_F(ChipBoot, BringUpOrder)
{
    set(adapter_record(mode_bytes(1)));
    EXPECT_EQ(kor_dsp_bringup(dsp_), 0);
    const auto l = rec_.log();
    expect_steps(l, 0, {{'W', 0x300, 1}, {'T', 0, 200}, {'W', 0x420, 0x800100FF}});
    const long end = table_end(rec_);
    // end is cast to size_t and used as a base index below, so the test stops here unless the
    // entry was found.
    ASSERT_GT(end, 0);
    // Index 0 is the 0x300 write and index 1 the wait, so 667 rows occupy indexes 2 to 668. A
    // change to the number of table rows for this mode has to be followed here.
    EXPECT_EQ(end, 1 + 667) << "the mode's rows after 0x300 and the wait";
    // The client script follows the table, then the resets and the 0x5008 steps.
    expect_steps(l, static_cast<size_t>(end) + 1, {{'W', 0xD30, 0x1130550}, {'W', 0xD0C, 0x1020A900}});
    const long resets = rec_.find('W', 0x2360);
    ASSERT_GT(resets, end);
    // Together with the start checked above this pins both ends of the client script without
    // listing its steps.
    EXPECT_EQ(l[resets - 1].addr, 0xC28Cu) << "last step of the client script";
    std::vector<Step> tail;
    // Each reset writes its code, waits a second, then reads 0x2360 and 0x2364. With four codes
    // that is 16 steps, in the order 7, 1, 2, 4.
    for (u32 code : {7u, 1u, 2u, 4u})
        for (Step s : std::vector<Step>{{'W', 0x2360, code}, {'T', 0, 1000}, {'R', 0x2360, any}, {'R', 0x2364, any}})
            tail.push_back(s);
    // 0x5008 goes down in stages from 0xFF to 0, with 500 ms waits between groups of steps and a
    // write of 0x420 after the first value.
    for (Step s : std::vector<Step>{{'W', 0x5008, 0xFF},
                                    {'W', 0x420, 0xFFFFFFFF},
                                    {'T', 0, 500},
                                    {'W', 0x5008, 0x3F},
                                    {'W', 0x5008, 0x1F},
                                    {'T', 0, 500},
                                    {'W', 0x5008, 0x0F},
                                    {'T', 0, 500},
                                    {'W', 0x5008, 0}})
        tail.push_back(s);
    expect_steps(l, static_cast<size_t>(resets), tail);
    EXPECT_EQ(l.size(), resets + tail.size()) << "no M7 or auto-mode steps";
    EXPECT_EQ(l[resets].desc, "TXI(CH.A) reset");
    for (const Access &a : l)
        ASSERT_TRUE(a.locked);
    // The whole bring-up runs under one device lock, and its inner steps must not take the lock
    // again.
    EXPECT_EQ(rec_.lock_calls, 1);
    EXPECT_EQ(rec_.double_locks, 0);
}

TEST_F(ChipBoot, BringUpResetSchemes)
{
    // codes lists the values expected in 0x2360, in order; an empty list means that no reset is
    // made.
    struct Case {
        u8 scheme;
        int mode;
        std::vector<u32> codes;
    };
    // Scheme 0 depends on the line mode: mode 13 adds codes 8 and 5 to the four of mode 1. Scheme
    // 1 uses the same four codes for both modes. Schemes 2 and 5 make no reset, which other tests
    // use to shorten the log.
    const Case cases[] = {
        {0, 13, {7, 8, 1, 2, 4, 5}}, {0, 1, {7, 1, 2, 4}}, {1, 13, {9, 1, 2, 6}}, {1, 1, {9, 1, 2, 6}},
        {5, 1, {}},                  {2, 13, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << " mode " << c.mode);
        kor_tarnwave_200_param p = record_for_mode(c.mode);
        p.reset_scheme = c.scheme;
        set(p);
        EXPECT_EQ(kor_dsp_bringup(dsp_), 0);
        EXPECT_EQ(rec_.values_written_to(0x2360), c.codes);
        const auto waits = rec_.waits();
        // One 1000 ms wait per reset. The count works because no other bring-up step waits for
        // that length.
        EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000u), static_cast<long>(c.codes.size()));
    }
}

TEST_F(ChipBoot, BringUpExternalPllAndVariantOne)
{
    // Combines the second argument, variant 1, with the external PLL, so the extra steps of both
    // appear in one run.
    kor_tarnwave_200_param p = record_for_mode(1, 1);
    p.ext_pll = 1;
    set(p);
    EXPECT_EQ(kor_dsp_bringup(dsp_), 0);
    const long end = table_end(rec_);
    const auto l = rec_.log();
    // In BringUpOrder the 0xD30 write comes directly after the table; here three more writes have
    // to come between the two.
    expect_steps(l, static_cast<size_t>(end) + 1,
                 {{'W', 0x54C4, 0x66}, {'W', 0xD28, 8}, {'W', 0x3BA4, 0x4000000}, {'W', 0xD30, any}});
    EXPECT_EQ(l[end + 1].desc, "For External PLL(VCSO) Internal clock counter(RXOREF=174MHz)");
    EXPECT_EQ(l[end + 2].desc, "The divided ratio of RXI clock for RXIDIVCK(RXOREF=174MHz)");
}

TEST_F(ChipBoot, BringUpStartsTheM7Controller)
{
    kor_tarnwave_200_param p = adapter_record(mode_bytes(1));
    // Scheme 5 leaves the resets out, so the M7 steps follow the 0x5008 steps with less in
    // between.
    p.reset_scheme = 5;
    p.m7_start = 1;
    set(p);
    EXPECT_EQ(kor_dsp_bringup(dsp_), 0);
    const auto l = rec_.log();
    const long m7 = rec_.find('W', 0x2348);
    ASSERT_GT(m7, 0);
    // The start has to come directly after the last 0x5008 write.
    EXPECT_EQ(l[m7 - 1].addr, 0x5008u);
    // Coefficients are IEEE 754 doubles split over two registers, low word first: 0 in 0x2C50 and
    // 0x3FF00000 in 0x2C54 make 1.0. The polls of 0x2348 and 0x2C24 read 1, wait 10 ms and read 0.
    // The 0xD0C step is a read-modify-write that adds bit 17: 0x1020A900, as the client script
    // left it, becomes 0x1022A900.
    std::vector<Step> want = {
        {'W', 0x2348, 1},      {'R', 0x2348, 1},      {'T', 0, 10},          {'R', 0x2348, 0},
        {'R', 0x2C04, 2},      {'W', 0x2C28, 10},     {'W', 0x2C30, 0x98DB67A6}, {'W', 0x2C34, 0x3FECDA66},
        {'W', 0x2C38, 0x3924C2CF}, {'W', 0x2C3C, 0x3FA92CCB}, {'W', 0x2C40, 0x3924C2CF}, {'W', 0x2C44, 0x3FA92CCB},
        {'W', 0x2C48, 0x487FCB92}, {'W', 0x2C4C, 0xBF9D7DBF}, {'W', 0x2C50, 0},          {'W', 0x2C54, 0x3FF00000},
        {'W', 0x2C58, 0},          {'W', 0x2C5C, 0x40B5AE00}, {'W', 0x2C60, 0},          {'W', 0x2C64, 0xC0B59100},
        {'W', 0x2C68, 0xE2308C3A}, {'W', 0x2C6C, 0x3F15798E}, {'R', 0xD0C, 0x1020A900},
        {'W', 0xD0C, 0x1022A900},  {'W', 0x2C24, 1},          {'R', 0x2C24, 1},          {'T', 0, 10},
        {'R', 0x2C24, 0},          {'R', 0x2C20, 1},          {'W', 0x5044, any},        {'W', 0x5494, 0x68AC},
        {'W', 0x5498, 0x10F2C7A},  {'W', 0x549C, 0x14EF},     {'W', 0x54A0, 0x4716},     {'W', 0x54CC, 0x12F},
        {'W', 0x550C, 0xFFFF},     {'W', 0x5508, 0xFFFF},     {'W', 0x5484, 0x345},      {'W', 0x5488, 0x56C6},
        {'W', 0x548C, 0x345},      {'W', 0x5490, 0x378},      {'W', 0x54C8, 0xF0},       {'W', 0x5044, 0},
    };
    expect_steps(l, static_cast<size_t>(m7), want);
    // The final write of 0 to 0x5044 must end the bring-up.
    EXPECT_EQ(l.size(), m7 + want.size());
    // Keys are offsets from the M7 start, not register addresses. A coefficient's text is on its
    // low word; offset 7, a high word, is checked to have an empty text.
    const std::map<long, const char *> texts = {
        {0, "M7 Start"},      {5, "Cycle=10us"},     {6, "A=0.901660250233580"}, {7, ""},
        {8, "B=0.049169874883210"}, {10, "C=0.049169874883210"}, {12, "G=-0.0288"}, {14, "A=1.0"},
        {16, "B=5550.0"},     {18, "C=-5521.5"},     {20, "G=0.00008192"},       {23, "FS Async"},
        {24, "ASYNC command"}, {27, "wait command"}, {28, "status check"},       {29, "Unlock"},
        {30, "REF-Sync."},    {37, "LINE-Sync."},    {42, "Lock"},
    };
    for (auto [i, text] : texts)
        EXPECT_EQ(l[m7 + i].desc, text) << i;
    // The unlock value is not fixed by the test, just its range from 1 to 0xFF. It must differ
    // from 0, because 0 is what the last step writes to lock again.
    const u32 unlock = l[m7 + 29].value;
    EXPECT_NE(unlock, 0u);
    EXPECT_LE(unlock, 0xFFu) << "one byte";
}

TEST_F(ChipBoot, BringUpGoesOnWhenAnM7PollMisses)
{
    kor_tarnwave_200_param p = record_for_mode(1);
    p.reset_scheme = 5;
    p.m7_start = 1;
    set(p);
    // The sequence needs a 2 from 0x2C04. A hundred zeros use up the poll's limit, so the poll
    // ends without having seen it.
    board_.script(0x2C04, std::vector<uint32_t>(100, 0));
    EXPECT_EQ(kor_dsp_bringup(dsp_), 0);
    EXPECT_EQ(rec_.reads_of(0x2C04), 100u);
    // One write unlocks and the other locks, so finding two shows that the steps after the missed
    // poll still ran.
    EXPECT_EQ(rec_.values_written_to(0x5044).size(), 2u) << "the sequence went on to the end";
    // 99 waits of 10 ms between the hundred reads, and one in the 0x2348 and 0x2C24 polls each.
    const auto waits = rec_.waits();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 10u), 101);
}

TEST_F(ChipBoot, BringUpAutoModeControl)
{
    kor_tarnwave_200_param p = record_for_mode(1);
    p.reset_scheme = 5;
    p.auto_mode_ctl = 1;
    set(p);
    EXPECT_EQ(kor_dsp_bringup(dsp_), 0);
    const auto w = rec_.writes();
    // Keeps the index size() - 2 from wrapping round when there are too few writes.
    ASSERT_GE(w.size(), 2u);
    // Auto mode control has to be the very end of bring-up: first 0x308, where bit 0 turns 0x2500
    // into 0x2501, then a 1 to 0x235C.
    EXPECT_EQ(w[w.size() - 2].addr, 0x308u);
    EXPECT_EQ(w[w.size() - 2].value, 0x2501u) << "the table value of mode 1 with bit 0";
    EXPECT_EQ(w.back().addr, 0x235Cu);
    EXPECT_EQ(w.back().value, 1u);
}

TEST_F(ChipBoot, BringUpFailurePropagation)
{
    kor_test::LogCapture log;
    set(adapter_record(mode_bytes(1)));
    // A failing table write or client step does not stop bring-up.
    board_.fail(0x420, board_sim::Dir::write, 0, 1);
    board_.fail(0xB760, board_sim::Dir::write);
    EXPECT_EQ(kor_dsp_bringup(dsp_), 0);
    EXPECT_EQ(rec_.values_written_to(0x2360), (std::vector<u32>{7, 1, 2, 4}));
    // 0x420 is written a second time among these steps, and a failure there would end bring-up.
    // That is why its fault is limited to one access.
    EXPECT_EQ(rec_.values_written_to(0x5008).size(), 5u);
    // The first row of the table is the failing 0x420 write and 0x460 is written in its last row,
    // so no write to 0x460 means that the rest of the table was skipped.
    EXPECT_EQ(rec_.values_written_to(0x460).size(), 0u) << "the table walk stopped at its first row";
    // Faults stay until they are cleared, so each part of this test removes its own before the
    // next begins.
    board_.clear_faults();

    // A failing reset ends bring-up with its code.
    rec_.clear();
    // The third argument is the number of accesses let through first. The reset with code 7
    // passes, the one with code 1 fails at its 0x2364 read, and codes 2 and 4 are not sent.
    board_.fail(0x2364, board_sim::Dir::read, 1);
    EXPECT_EQ(kor_dsp_bringup(dsp_), 2);
    EXPECT_EQ(rec_.values_written_to(0x2360), (std::vector<u32>{7, 1}));
    EXPECT_EQ(rec_.values_written_to(0x5008).size(), 0u);
    EXPECT_TRUE(log.has({"func=kor_tarnwave_200_bringup", "io read error (ERR_CODE:2)"}));
    board_.clear_faults();

    // A failing 0x5008 step.
    rec_.clear();
    // Two writes pass and the third fails. The recorder keeps the failed attempt too, so 0x1F is
    // in the list while 0x0F and 0 are not.
    board_.fail(0x5008, board_sim::Dir::write, 2);
    EXPECT_EQ(kor_dsp_bringup(dsp_), 2);
    EXPECT_EQ(rec_.values_written_to(0x5008), (std::vector<u32>{0xFF, 0x3F, 0x1F}));
    board_.clear_faults();

    // The device lock.
    rec_.lock_result = 1003;
    // A refused device lock comes back with its own code, and so does a failing release after good
    // steps below.
    EXPECT_EQ(kor_dsp_bringup(dsp_), 1003);
    rec_.lock_result = 0;
    rec_.release_result = 9;
    EXPECT_EQ(kor_dsp_bringup(dsp_), 9);
    rec_.release_result = 0;
    kor_tarnwave_200_param q = record_for_mode(13);
    // Follows several failing calls; a mutex kept by one of them would get in the way of this
    // change.
    EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &q), 0) << "the driver mutex is free again";
}

TEST_F(ChipBoot, BringUpBeforeAnyAcceptedRecordIsRefused)
{
    kor_test::LogCapture log;
    // The line mode is checked before the device is locked or touched, hence the empty access log
    // and the lock count of 0.
    EXPECT_EQ(kor_dsp_bringup(dsp_), 5);
    EXPECT_TRUE(rec_.log().empty());
    EXPECT_EQ(rec_.lock_calls, 0);
    EXPECT_TRUE(log.has({"Line mode chk error (ERR_CODE:5)"}));
    // A refused record leaves the line mode at 0: still refused.
    kor_tarnwave_200_param bad = record_for_mode(1);
    // A line_opt_a of 2 is not accepted for mode 1, so param_set itself returns 5 and bring-up
    // finds no line mode to work with.
    bad.line_opt_a = 2;
    EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &bad), 5);
    EXPECT_EQ(kor_dsp_bringup(dsp_), 5);
    EXPECT_TRUE(rec_.log().empty());
}

// ---- VCO control, ADC calibration, traffic acquisition ----------------------------

TEST_F(ChipBoot, VcoControlType)
{
    kor_test::LogCapture log;
    // Types 0 and 1 are valid. 2 is the first value past them and must be refused before a
    // register is touched.
    EXPECT_EQ(kor_dsp_vco_ctrl_type_set(dsp_, 2), 3);
    EXPECT_TRUE(rec_.log().empty());
    EXPECT_TRUE(log.has({"Invalid parameter 'sig_type'"}));
    for (u32 type : {0u, 1u}) {
        // Each pass compares from index 0, so the record of the previous call has to go.
        rec_.clear();
        EXPECT_EQ(kor_dsp_vco_ctrl_type_set(dsp_, type), 0);
        // The type is read back after the write, then 0x5DF0 is read three times before the 100 ms
        // wait.
        expect_steps(rec_.log(), 0,
                     {{'W', 0x555C, type}, {'R', 0x555C, type}, {'R', 0x5DF0, any}, {'R', 0x5DF0, any},
                      {'R', 0x5DF0, any}, {'T', 0, 100}});
        EXPECT_EQ(rec_.log().size(), 6u);
    }
    EXPECT_EQ(rec_.lock_calls, 0) << "the driver mutex only";
    board_.fail(0x5DF0, board_sim::Dir::read, 1);
    rec_.clear();
    EXPECT_EQ(kor_dsp_vco_ctrl_type_set(dsp_, 1), 2);
    // The write, the read-back, one good read of 0x5DF0 and the failing one make four entries; the
    // third read and the wait are left out.
    EXPECT_EQ(rec_.log().size(), 4u) << "ends at the failing read";
}

TEST_F(ChipBoot, AdcCalibration)
{
    EXPECT_EQ(kor_dsp_adc_cal(dsp_), 0);
    // 0x2410 is polled until it goes from 1 back to 0, with 10 ms between reads; after that 0x2414
    // must read 1.
    expect_steps(rec_.log(), 0,
                 {{'W', 0x2410, 1}, {'T', 0, 2000}, {'R', 0x2410, 1}, {'T', 0, 10}, {'R', 0x2410, 0},
                  {'R', 0x2414, 1}});
    EXPECT_EQ(rec_.lock_calls, 1);

    rec_.clear();
    // A hundred zeros last for the poll's full limit, so this is the timeout case. Unlike a missed
    // M7 poll in bring-up, it fails the call.
    board_.script(0x2414, std::vector<uint32_t>(100, 0));
    EXPECT_EQ(kor_dsp_adc_cal(dsp_), 2) << "0x2414 never reads 1";
    EXPECT_EQ(rec_.reads_of(0x2414), 100u);

    rec_.clear();
    // By now the script for 0x2414 is used up and the simulator answers 1 again, so the outcome
    // rests on that register although the 0x2410 poll ran to its limit.
    board_.script(0x2410, std::vector<uint32_t>(100, 1));
    EXPECT_EQ(kor_dsp_adc_cal(dsp_), 0) << "the 0x2410 poll's result is not examined";
    EXPECT_EQ(rec_.reads_of(0x2410), 100u);

    board_.fail(0x2410, board_sim::Dir::write);
    EXPECT_EQ(kor_dsp_adc_cal(dsp_), 2);
    // With the write fault gone the calibration itself succeeds, and the release code is what
    // remains to return.
    rec_.release_result = 4;
    board_.clear_faults();
    EXPECT_EQ(kor_dsp_adc_cal(dsp_), 4);
}

TEST_F(ChipBoot, AutomaticTrafficAcquisition)
{
    set(record_for_mode(1)); // variant selector 4: no dispersion settings
    // The three pointer arguments may be null: the call still succeeds.
    EXPECT_EQ(kor_dsp_auto_traffic(dsp_, nullptr, nullptr, nullptr), 0);
    // 0x300 is set to 1 and then to 0 to restart the controller, and the wait comes before its
    // main state is read. The expected 3 means Operation in the text of that step.
    expect_steps(rec_.log(), 0,
                 {{'W', 0x48C, 0}, {'W', 0x488, 0}, {'W', 0x300, 1}, {'W', 0x300, 0}, {'T', 0, 500},
                  {'R', 0x4A0, 3}, {'R', 0x4B0, any}, {'R', 0x4A8, any}});
    const auto l = rec_.log();
    EXPECT_EQ(l.size(), 8u);
    EXPECT_EQ(l[0].desc, "REFREQ(AEQ) L");
    EXPECT_EQ(l[1].desc, "INITN (AEQ) L");
    EXPECT_EQ(l[2].desc, "Reset trigger for HW controller. Main state is changed to POWER-ON");
    EXPECT_EQ(l[3].desc, "Start trigger for HW controller. Main state is changed form POWER-ON to OFFLINE");
    EXPECT_EQ(l[5].desc, "Check Main state monitor  0:Power-on 1:Offline 2:Initialize 3:Operation 4:Hold over");
    EXPECT_EQ(board_.peek(0x4A0), 3u) << "the controller is in operation";

    set(record_for_mode(1, 0));
    // Known starting values, to show that the updates add bit 10 and keep the other bits: 0x11
    // becomes 0x411 and 0x2100 becomes 0x2500.
    board_.poke(0x30C, 0x11);
    board_.poke(0x308, 0x2100);
    EXPECT_EQ(kor_dsp_auto_traffic(dsp_, nullptr, nullptr, nullptr), 0);
    // Variant 0 adds the dispersion settings. They start at index 2, after the 0x48C and 0x488
    // writes, and have to be finished before 0x300 triggers the controller.
    expect_steps(rec_.log(), 2,
                 {{'W', 0x3BC, 13}, {'W', 0x5900, 0}, {'W', 0x330, 0}, {'R', 0x30C, 0x11}, {'W', 0x30C, 0x411},
                  {'R', 0x308, 0x2100}, {'W', 0x308, 0x2500}, {'W', 0x300, 1}});
    EXPECT_EQ(rec_.log()[6].desc, "CD setting seq ON");
    EXPECT_EQ(rec_.log()[8].desc, "CD setting external");

    board_.fail(0x330, board_sim::Dir::write);
    // The dispersion writes are checked: a failing one ends the call with the I/O error.
    EXPECT_EQ(kor_dsp_auto_traffic(dsp_, nullptr, nullptr, nullptr), 2);
}

TEST_F(ChipBoot, ManualTrafficAcquisitionInADispersionMode)
{
    set(adapter_record(mode_bytes(1)));
    EXPECT_EQ(kor_dsp_man_traffic(dsp_), 0);
    const auto l = rec_.log();
    // The first write to 0x0 stands between a 1 and a 0 written to 0x1000. 0x48C and 0x488 are
    // cleared, then 0x48C is raised, and after the wait and the reads it is lowered again before
    // 0x488 goes up.
    expect_steps(l, 0,
                 {{'W', 0x300, 1}, {'W', 0x1000, 1}, {'W', 0x0, 0x51}, {'W', 0x1000, 0}, {'W', 0x48C, 0},
                  {'W', 0x488, 0}, {'W', 0x48C, 1}, {'T', 0, 500}, {'R', 0x5B34, any}, {'R', 0x5B34, any},
                  {'R', 0x5DF0, any}, {'W', 0x48C, 0}, {'W', 0x488, 1}, {'T', 0, 500}, {'W', 0x3190, 1}});
    EXPECT_EQ(rec_.values_written_to(0x0), (std::vector<u32>{0x51, 0x155}));
    EXPECT_EQ(rec_.values_written_to(0x740C), (std::vector<u32>{1})) << "relock byte 3 of mode 1 is 2";
    // Status registers are read twice per check. This mode uses 0x980 and leaves 0xA34 alone; the
    // interop mode below does the opposite.
    EXPECT_EQ(rec_.reads_of(0x980), 2u);
    EXPECT_EQ(rec_.reads_of(0xA34), 0u);
    // Channel B's client type is 1: PCS alarms and the post-FEC checks of the framer.
    EXPECT_EQ(rec_.reads_of(0x544), 0u);
    // 0xC6C0 and 0xC6C4 are read here instead of 0x544 because of channel B's client type; with
    // type 0 in the next test 0x544 is read instead.
    EXPECT_EQ(rec_.reads_of(0xC6C0), 2u);
    EXPECT_EQ(rec_.reads_of(0xC6C4), 2u);
    EXPECT_EQ(rec_.reads_of(0x0), 4u) << "OTU4 status and PCS alarms";
    EXPECT_EQ(l.back().addr, 0xC6C4u);
    for (const Access &a : l)
        EXPECT_TRUE(a.locked);
}

TEST_F(ChipBoot, ManualTrafficAcquisitionInTheInteropMode)
{
    kor_tarnwave_200_param p = adapter_record(mode_bytes(29));
    // Both client settings are changed from the adapter's record, so the final checks take another
    // path than in the dispersion test.
    p.client[0].frm_enable = 0;
    p.client[1].client_type = 0;
    set(p);
    // The fault stays set for the rest of the test, so the second call passes this ignored failure
    // as well before it reaches the one that counts.
    board_.fail(0x300, board_sim::Dir::write);
    EXPECT_EQ(kor_dsp_man_traffic(dsp_), 0) << "the first write's result is not examined";
    // The sequence around 0x1000 and the 0x740C write belong to the dispersion modes and must be
    // absent here.
    EXPECT_EQ(rec_.values_written_to(0x1000).size(), 0u);
    EXPECT_EQ(rec_.reads_of(0xA34), 2u);
    EXPECT_EQ(rec_.reads_of(0xA3C), 2u);
    EXPECT_EQ(rec_.reads_of(0x980), 0u);
    EXPECT_EQ(rec_.reads_of(0x544), 2u);
    EXPECT_EQ(rec_.reads_of(0xC640), 0u);
    EXPECT_EQ(rec_.values_written_to(0x740C).size(), 0u);
    EXPECT_EQ(rec_.reads_of(0xA54), 2u);
    EXPECT_EQ(rec_.log().back().addr, 0xA54u);

    // The first read of 0x5B34 passes and the second fails, which unlike the 0x300 write is
    // examined.
    board_.fail(0x5B34, board_sim::Dir::read, 1);
    EXPECT_EQ(kor_dsp_man_traffic(dsp_), 2) << "a failing read ends it";
}

// ---- the driver mutex ---------------------------------------------------------------

struct BlockingWait {
    // Guards both flags, which the boot thread and the test thread share.
    std::mutex mu;
    std::condition_variable cv;
    // Set by the boot thread once it has stopped in the chosen wait; the test thread waits for it.
    bool entered = false;
    // Set by the test thread to let the boot go on.
    bool released = false;
    // Length of the wait to stop in. It has no default, so set it before the hook is installed.
    u32 ms;
    void operator()(u32 w)
    {
        std::unique_lock lk(mu);
        // Stops at the first wait of the chosen length. Later ones of that length, such as the
        // other three resets in bring-up, pass straight through.
        if (w != ms || entered)
            return;
        entered = true;
        cv.notify_all();
        // Waiting gives mu up, so the test thread can see entered and set released while the boot
        // thread is stopped here.
        cv.wait(lk, [this] { return released; });
    }
};

TEST_F(ChipBoot, AParameterChangeWaitsForARunningBootStep)
{
    // blocking_wait has to be a wait that the operation really makes with the record below;
    // otherwise entered is never set and the test thread waits without end.
    struct Op {
        const char *name;
        int (*run)(kor_dsp_device *);
        u32 blocking_wait;
    };
    // 4000 ms is the extra wait of firmware boot modes 1 and 2, 3000 ms follows the CL Setup
    // write, and 1000 ms belongs to the resets of bring-up.
    const Op ops[] = {
        {"firmware boot", [](kor_dsp_device *d) { return kor_dsp_fw_bootup(d); }, 4000},
        {"macro boot", [](kor_dsp_device *d) { return kor_dsp_macro_bootup(d); }, 3000},
        {"bring-up", [](kor_dsp_device *d) { return kor_dsp_bringup(d); }, 1000},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        kor_tarnwave_200_param p = record_for_mode(1);
        // Both settings are needed for the chosen waits to occur: boot mode 1 for the 4000 ms wait
        // and reset scheme 1 for the 1000 ms ones.
        p.fw_boot_mode = 1;
        p.reset_scheme = 1;
        set(p);
        BlockingWait block;
        block.ms = op.blocking_wait;
        // The hook holds a reference to block, which lives for one pass of the loop, so it is
        // removed at the end of the pass.
        board_.set_wait_hook([&block](uint32_t ms) { block(ms); });

        int boot_result = -1;
        std::thread boot([&] { boot_result = op.run(dsp_); });
        {
            std::unique_lock lk(block.mu);
            // The change may start only once the boot thread is known to be in the middle of its
            // step; started earlier, it could get the mutex first.
            block.cv.wait(lk, [&] { return block.entered; });
        }
        std::atomic<bool> changed{false};
        kor_tarnwave_200_param q = record_for_mode(13);
        std::thread change([&] {
            EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &q), 0);
            changed = true;
        });
        // A real sleep that gives the change time to finish if nothing holds it back. On a slow
        // machine the check can miss a broken lock, but it cannot fail a working one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(changed.load()) << "the change must wait for the boot step";
        {
            std::lock_guard lk(block.mu);
            // Set under the mutex, so the waiting thread cannot miss it between testing the flag
            // and going to sleep.
            block.released = true;
        }
        block.cv.notify_all();
        // Boot has to finish first, since the change waits for the mutex that it holds. After the
        // joins boot_result can be read without a lock.
        boot.join();
        change.join();
        EXPECT_TRUE(changed.load());
        EXPECT_EQ(boot_result, 0);
        // The delayed change was carried out after the step, not dropped: the mode is now 13,
        // where the boot ran with 1.
        EXPECT_EQ(priv()->ln_mode, 13);
        board_.set_wait_hook(nullptr);
    }
}

} // namespace
