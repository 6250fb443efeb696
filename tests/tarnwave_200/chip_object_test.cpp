// The tarnwave-200 chip driver object: construction, the parameter record
// and its line modes, derived bytes, relock bytes, the small operations and
// close.
#include "chip_fixture.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include "sys/kor_sys_thread.h"
#include "tests/support/kor_log_capture.hpp"

using namespace tw200_test;

namespace {

// The line-mode table: rows of bytes 1-4, columns of bytes 5-6 in the order
// (0,1), (0,0), (1,1), (1,0).
struct LineModeRow {
    u8 b1, b2, b3, b4;
    // Indexed in step with kColumns, so mode[c] belongs to option bytes kColumns[c]. Row {0, 0, 1,
    // 0} with c = 2, the pair (1,1), gives 12, and c = 3, the pair (1,0), gives 11, so the numbers
    // in a row need not ascend.
    int mode[4];
};
const LineModeRow kLineModes[] = {
    {0, 1, 0, 0, {1, 2, 3, 4}},     {0, 1, 1, 0, {5, 6, 7, 8}},     {0, 0, 1, 0, {9, 10, 12, 11}},
    {1, 1, 0, 0, {13, 14, 15, 16}}, {1, 0, 1, 0, {17, 18, 20, 19}}, {2, 1, 1, 0, {21, 22, 23, 24}},
    {2, 0, 1, 0, {25, 26, 28, 27}}, {3, 0, 1, 1, {29, 30, 32, 31}},
};
const u8 kColumns[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};

// Zeroes the whole record before filling it, because the tests compare records with memcmp, where
// stray bytes in other fields or padding would count as a difference.
kor_tarnwave_200_param bytes(u8 b1, u8 b2, u8 b3, u8 b4, u8 b5, u8 b6)
{
    kor_tarnwave_200_param p;
    std::memset(&p, 0, sizeof p);
    p.modulation = b1;
    p.sd_fec_type = b2;
    p.diff_encoding = b3;
    p.mld = b4;
    p.line_opt_a = b5;
    p.line_opt_b = b6;
    return p;
}

u8 ln_mode(kor_dsp_device *dsp)
{
    // 0xEE (238) lies outside 0 to 32, so a getter that returns 0 without writing its output
    // cannot pass for a real mode.
    u8 m = 0xEE;
    EXPECT_EQ(kor_dsp_ln_mode_get(dsp, &m), 0);
    return m;
}

using ChipObject = ChipTest;

TEST_F(ChipObject, EveryLineModeOfTheTableIsAccepted)
{
    // Collects the distinct modes: 8 rows by 4 columns must give 32 different numbers, which also
    // catches a number entered twice in the table above.
    std::set<int> seen;
    for (const LineModeRow &r : kLineModes)
        for (int c = 0; c < 4; ++c) {
            kor_tarnwave_200_param p = bytes(r.b1, r.b2, r.b3, r.b4, kColumns[c][0], kColumns[c][1]);
            SCOPED_TRACE(r.mode[c]);
            EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 0);
            EXPECT_EQ(ln_mode(dsp_), r.mode[c]);
            seen.insert(r.mode[c]);
        }
    EXPECT_EQ(seen.size(), 32u);
    EXPECT_TRUE(rec_.log().empty()) << "a parameter change touches no register";
}

TEST_F(ChipObject, RecordsWithoutALineModeAreRefusedAndKept)
{
    kor_test::LogCapture log;
    // Each record is tried twice, before and after an accepted one, since the mode that must
    // survive a refusal differs: 0 in the first pass, 31 in the second.
    const kor_tarnwave_200_param refused[] = {
        bytes(0, 1, 0, 0, 2, 1), // line option outside 0/1
        bytes(0, 1, 0, 0, 0, 2),
        bytes(0, 0, 0, 0, 0, 1), // no row
        bytes(1, 1, 1, 0, 0, 1),
        bytes(3, 0, 1, 0, 0, 1), // the interoperability row needs mld
        bytes(4, 1, 0, 0, 0, 1),
        bytes(0, 1, 0, 1, 0, 1),
    };
    // Before any accepted record the line mode stays 0.
    for (const auto &p : refused) {
        EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 5);
        EXPECT_EQ(ln_mode(dsp_), 0);
    }
    // Last row of the table with column 3, the pair (1,0), hence mode 31. Selector 1 and otuc2 0
    // give derived bytes 1 and 0, which the loop below relies on.
    kor_tarnwave_200_param good = bytes(3, 0, 1, 1, 1, 0);
    good.reg_variant_sel = 1;
    good.otuc2 = 0;
    ASSERT_EQ(kor_tarnwave_200_param_set(dsp_, &good), 0);
    ASSERT_EQ(ln_mode(dsp_), 31);
    ASSERT_EQ(priv()->reg_variant, 1);
    ASSERT_EQ(priv()->client_clock, 0);
    // Taken by value, so the edits below stay out of the const array.
    for (auto p : refused) {
        // Selector 3 and otuc2 1 would derive variant 3 and client clock 1 in an accepted record.
        // Both differ from the 1 and 0 held now, so deriving them before the mode check would
        // show.
        p.reg_variant_sel = 3;
        p.otuc2 = 1;
        p.avs_on = 7;
        EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 5);
        EXPECT_EQ(ln_mode(dsp_), 31) << "line mode of the last accepted record";
        EXPECT_EQ(priv()->reg_variant, 1) << "derived bytes unchanged";
        EXPECT_EQ(priv()->client_clock, 0);
        kor_tarnwave_200_param back;
        EXPECT_EQ(kor_tarnwave_200_param_get(dsp_, &back), 0);
        EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0) << "the refused record is stored";
    }
    EXPECT_TRUE(log.has({"func=dsp_line_param_mode", "Line mode chk error (ERR_CODE:5)"}));
    EXPECT_TRUE(log.has({"line param mode error (ERR_CODE:5)"}));
}

TEST_F(ChipObject, RegisterVariantFromItsSelector)
{
    // Selectors 0 to 3 map to themselves and larger ones are held at 3, up to the u8 maximum of
    // 255.
    const std::pair<u8, u8> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {200, 3}, {255, 3}};
    for (auto [sel, variant] : cases) {
        kor_tarnwave_200_param p = record_for_mode(1, sel);
        ASSERT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 0);
        EXPECT_EQ(priv()->reg_variant, variant) << "selector " << int(sel);
    }
}

TEST_F(ChipObject, ClientClockFlag)
{
    struct Case {
        u8 otuc2, a_type, b_type, modulation;
        u8 want;
    };
    // The flag is 1 when otuc2 is nonzero or either client type is exactly 1. Type 2 on both
    // channels, as in the last case, leaves it 0.
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {2, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1},
        {0, 0, 1, 0, 1}, // channel B counts whatever the modulation
        {0, 0, 1, 1, 1}, {0, 2, 2, 0, 0},
    };
    for (const Case &c : cases) {
        // The modulation column only picks the base record: 1 takes mode 13, anything else mode 1.
        // The three fields under test are then overwritten.
        kor_tarnwave_200_param p = c.modulation == 1 ? record_for_mode(13) : record_for_mode(1);
        p.otuc2 = c.otuc2;
        p.client[0].client_type = c.a_type;
        p.client[1].client_type = c.b_type;
        ASSERT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 0);
        EXPECT_EQ(priv()->client_clock, c.want)
            << int(c.otuc2) << " " << int(c.a_type) << " " << int(c.b_type) << " " << int(c.modulation);
    }
}

TEST_F(ChipObject, ParamGetAndSetCheckTheirArguments)
{
    kor_test::LogCapture log;
    // With both arguments NULL the device has to be checked first: checking the record first would
    // log 'param' and break the empty-log check below.
    EXPECT_EQ(kor_tarnwave_200_param_set(nullptr, nullptr), 3);
    EXPECT_EQ(kor_tarnwave_200_param_get(nullptr, nullptr), 3);
    EXPECT_TRUE(log.lines().empty()) << "a NULL device is refused without a log line";
    EXPECT_EQ(kor_tarnwave_200_param_set(dsp_, nullptr), 3);
    EXPECT_EQ(kor_tarnwave_200_param_get(dsp_, nullptr), 3);
    // One line from the set and one from the get, so neither call skips its report.
    EXPECT_EQ(log.count({"Invalid parameter 'param'"}), 2u);
    EXPECT_EQ(kor_dsp_ln_mode_get(dsp_, nullptr), 3);
    EXPECT_TRUE(log.has({"Invalid parameter 'ln_mode'"}));
}

TEST_F(ChipObject, ParamGetZeroesAndCopies)
{
    kor_tarnwave_200_param p = record_for_mode(13);
    p.fw_boot_mode = 2;
    set(p);
    kor_tarnwave_200_param back;
    // Filled with 0xFF so that a byte the get leaves alone shows up in the memcmp, including bytes
    // that are zero in the stored record.
    std::memset(&back, 0xFF, sizeof back);
    ASSERT_EQ(kor_tarnwave_200_param_get(dsp_, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
}

TEST(ChipObjectInit, NameIsKeptToThirtyTwoCharactersAndTerminated)
{
    board_sim::Board board;
    RecordingIo rec(board, "dsp");
    const std::string forty(40, 'n');
    kor_dsp_device *dsp = kor_tarnwave_200_driver_init(forty.c_str(), rec.io(), nullptr);
    ASSERT_NE(dsp, nullptr);
    // Comparing as std::string also checks the terminator: 40 characters go in, and the name must
    // end after the 32nd.
    EXPECT_EQ(std::string(kor_dsp_name(dsp)), forty.substr(0, 32));
    EXPECT_EQ(kor_dsp_close(dsp), 0);

    dsp = kor_tarnwave_200_driver_init("dsp0", rec.io(), nullptr);
    ASSERT_NE(dsp, nullptr);
    EXPECT_STREQ(kor_dsp_name(dsp), "dsp0");
    EXPECT_EQ(kor_dsp_close(dsp), 0);
}

TEST(ChipObjectInit, NullNameIsRefused)
{
    kor_test::LogCapture log;
    board_sim::Board board;
    RecordingIo rec(board, "dsp");
    EXPECT_EQ(kor_tarnwave_200_driver_init(nullptr, rec.io(), nullptr), nullptr);
    // The log prints "non" in place of the missing name, and the start and end lines still frame
    // the refused call.
    EXPECT_TRUE(log.has({"name=non", "name pointer error (ERR_CODE:3)"}));
    EXPECT_TRUE(log.has({"kor_tarnwave_200_driver_init start."}));
    EXPECT_TRUE(log.has({"kor_tarnwave_200_driver_init end.(RET_value:0)"}));
}

TEST(ChipObjectInit, FirmwareBootUsesItsOwnDeviceOrTheMainOne)
{
    board_sim::Board board;
    board.apply("dsp");
    // Two recorders on one board, so whichever log fills up tells which handle carried the boot
    // traffic.
    RecordingIo main_io(board, "main"), fw_io(board, "fw");

    kor_dsp_device *dsp = kor_tarnwave_200_driver_init("dsp", main_io.io(), fw_io.io());
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(kor_dsp_fw_bootup(dsp), 0);
    EXPECT_TRUE(main_io.log().empty());
    EXPECT_FALSE(fw_io.log().empty());
    EXPECT_EQ(kor_dsp_close(dsp), 0);

    // Only the firmware recorder needs clearing, as the main one was just checked to be empty.
    fw_io.clear();
    dsp = kor_tarnwave_200_driver_init("dsp", main_io.io(), nullptr);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(kor_dsp_fw_bootup(dsp), 0);
    EXPECT_FALSE(main_io.log().empty());
    EXPECT_TRUE(fw_io.log().empty());
    EXPECT_EQ(kor_dsp_close(dsp), 0);
}

TEST_F(ChipObject, ClientChannelCountByModulation)
{
    // For modes 21 and 29 the expected 0xAB is the seed of num below: the call returns 0 there but
    // leaves the output untouched. A caller must therefore initialise its variable.
    const std::pair<int, u8> cases[] = {{1, 1}, {13, 2}, {21, 0xAB}, {29, 0xAB}};
    for (auto [mode, want] : cases) {
        set(record_for_mode(mode));
        u8 num = 0xAB;
        EXPECT_EQ(kor_tarnwave_200_cl_ch_num_get(dsp_, &num), 0);
        EXPECT_EQ(num, want) << "mode " << mode;
    }
    kor_test::LogCapture log;
    // A NULL output gives 4 here, whereas the other getters tested in this file answer 3.
    EXPECT_EQ(kor_tarnwave_200_cl_ch_num_get(dsp_, nullptr), 4);
    EXPECT_TRUE(log.has({"num patameter error (ERR_CODE:4)"}));
}

TEST_F(ChipObject, TapCountIsNineAndANullOutputIsRefused)
{
    u32 n = 0;
    EXPECT_EQ(kor_dsp_tx_eql_tap_num_get(dsp_, &n), 0);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(kor_dsp_tx_eql_tap_num_get(dsp_, nullptr), 3);
}

TEST_F(ChipObject, LoopbackQueriesAreNotSupported)
{
    // The seed must survive, which shows that an unsupported query does not write its output.
    u32 loop = 0x55;
    EXPECT_EQ(kor_dsp_cl_loop_get(dsp_, &loop), 6);
    EXPECT_EQ(kor_dsp_ln_loop_get(dsp_, &loop), 6);
    EXPECT_EQ(loop, 0x55u);
}

TEST_F(ChipObject, OperationTableFillsTheChipSlots)
{
    // The slots of the object, the register access, boot, bring-up,
    // calibration and acquisition operations. The whole table (these and the
    // measurement, equaliser, loopback, capture and OTN slots) is pinned in
    // tests/tarnwave_200_meas.
    const std::set<int> filled = {0, 1, 2, 3, 7, 8, 9, 10, 11, 17, 18, 51, 76, 123, 126, 402};
    // The memcpy below is valid only while the table is exactly one function pointer per slot,
    // without padding or other members. The array index then equals the slot number.
    static_assert(sizeof(kor_dsp_ops) == KOR_DSP_OPS_SLOTS * sizeof(void (*)(void)));
    void (*slots[KOR_DSP_OPS_SLOTS])(void);
    std::memcpy(slots, dsp_->ops, sizeof slots);
    std::set<int> got;
    for (int i = 0; i < KOR_DSP_OPS_SLOTS; ++i)
        if (slots[i] != nullptr)
            got.insert(i);
    // std::includes needs sorted ranges, which std::set provides. It is a subset test, so further
    // filled slots do not fail it.
    EXPECT_TRUE(std::includes(got.begin(), got.end(), filled.begin(), filled.end()));
}

TEST_F(ChipObject, EmptySlotsAnswerNotSupported)
{
    EXPECT_EQ(kor_dsp_ref_sync(dsp_), 6);
    EXPECT_EQ(kor_dsp_mode_set(dsp_, 1), 6);
    EXPECT_EQ(kor_dsp_reg_wait(dsp_, 5), 6);
}

TEST(ChipRelock, BytesByLineMode)
{
    struct Row {
        int first, last;
        u8 r[4];
    };
    // The ranges join without gaps from 0 to 255, so each u8 value is checked, including 0 and the
    // values above 32, which give four zeros.
    const Row rows[] = {
        {0, 0, {0, 0, 0, 0}},     {1, 4, {0, 2, 0, 2}},   {5, 8, {0, 1, 0, 2}},   {9, 12, {0, 0, 0, 0}},
        {13, 16, {1, 2, 0, 2}},   {17, 18, {1, 0, 0, 0}}, {19, 20, {0, 0, 0, 0}}, {21, 24, {0, 1, 0, 2}},
        {25, 28, {0, 0, 0, 0}},   {29, 32, {0, 0, 1, 1}}, {33, 255, {0, 0, 0, 0}},
    };
    for (const Row &row : rows)
        for (int m = row.first; m <= row.last; ++m) {
            // No expected row contains a 9, so an output the function fails to write is noticed.
            u8 r[4] = {9, 9, 9, 9};
            sdk_relock_param_get(static_cast<u8>(m), &r[0], &r[1], &r[2], &r[3]);
            EXPECT_EQ(std::vector<u8>(r, r + 4), std::vector<u8>(row.r, row.r + 4)) << "mode " << m;
        }
}

TEST_F(ChipObject, RegisterAccessTakesTheDeviceLockOnce)
{
    u32 v = 0;
    board_.poke(0x1234, 0xCAFE);
    EXPECT_EQ(kor_dsp_reg_read(dsp_, 0x1234, &v, nullptr), 0);
    EXPECT_EQ(v, 0xCAFEu);
    EXPECT_EQ(kor_dsp_reg_write(dsp_, 0x1238, 7, "x"), 0);
    EXPECT_EQ(board_.peek(0x1238), 7u);
    for (const Access &a : rec_.log())
        EXPECT_TRUE(a.locked);
    // One read and one write make two lock calls and two releases, one pair for each access.
    EXPECT_EQ(rec_.lock_calls, 2);
    EXPECT_EQ(rec_.release_calls, 2);
    EXPECT_EQ(rec_.double_locks, 0);
}

TEST_F(ChipObject, RegisterAccessFailures)
{
    kor_test::LogCapture log;
    EXPECT_EQ(kor_dsp_reg_read(dsp_, 0x10, nullptr, nullptr), 3);
    EXPECT_TRUE(log.has({"Invalid parameter 'data pointer'"}));
    // The NULL data pointer is refused before the device is touched.
    EXPECT_TRUE(rec_.log().empty());

    u32 v = 0;
    board_.fail(0x10);
    EXPECT_EQ(kor_dsp_reg_read(dsp_, 0x10, &v, nullptr), 2) << "the access's code";
    EXPECT_EQ(kor_dsp_reg_write(dsp_, 0x10, 1, nullptr), 2);
    EXPECT_EQ(rec_.release_calls, 2) << "released after a failed access";
    board_.clear_faults();

    // The lock call itself now fails, and its code must reach the caller unchanged.
    rec_.lock_result = 1003;
    EXPECT_EQ(kor_dsp_reg_write(dsp_, 0x10, 1, nullptr), 1003);
    EXPECT_TRUE(log.has({"io get lock error (ERR_CODE:1003)"}));
    // The lock has to succeed again, otherwise the call would end before reaching the release
    // whose failure is tested next.
    rec_.lock_result = 0;
    rec_.release_result = 103;
    EXPECT_EQ(kor_dsp_reg_write(dsp_, 0x10, 1, nullptr), 103) << "the release's code after a good access";
    // Access and release now both fail, and 2 must win over 103, so the caller learns the original
    // cause.
    board_.fail(0x10);
    EXPECT_EQ(kor_dsp_reg_write(dsp_, 0x10, 1, nullptr), 2) << "the access's code first";
}

TEST_F(ChipObject, CondWaitPollsTheMainDeviceWithoutItsLock)
{
    board_.poke(0x40, 0x3);
    // The register holds 0x3, and 0x3 & 0x2 equals 0x2, so the condition is met at once and
    // exactly one poll is recorded.
    EXPECT_EQ(kor_dsp_reg_cond_wait(dsp_, 10, 100, 0x40, 0x2, 0x2), 0);
    ASSERT_EQ(rec_.only('P').size(), 1u);
    EXPECT_FALSE(rec_.only('P')[0].locked);
    EXPECT_EQ(rec_.lock_calls, 0);
}

TEST(ChipClose, CloseFreesTheObject)
{
    kor_test::LogCapture log;
    board_sim::Board board;
    RecordingIo rec(board, "dsp");
    kor_dsp_device *dsp = kor_tarnwave_200_driver_init("dsp", rec.io(), nullptr);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(kor_dsp_close(dsp), 0);
    EXPECT_TRUE(log.has({"Memory free (address="}));
    EXPECT_EQ(rec.lock_calls, 0) << "the register devices are left alone";
}

TEST(ChipClose, AFailedMutexDestroyKeepsTheObjectAndSaysSo)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the destroy of a held mutex that this test provokes";
#endif
    kor_test::LogCapture log;
    board_sim::Board board;
    RecordingIo rec(board, "dsp");
    kor_dsp_device *dsp = kor_tarnwave_200_driver_init("dsp", rec.io(), nullptr);
    ASSERT_NE(dsp, nullptr);
    // A held mutex cannot be destroyed.
    ASSERT_EQ(kor_sys_pthread_mutex_lock(&tarnwave_200_priv(dsp)->mutex), 0);
    // The close has to stop at the failed destroy and not free the object, because the lines below
    // go on using dsp.
    EXPECT_EQ(kor_dsp_close(dsp), 103);
    EXPECT_TRUE(log.has({"mutex destroy error (ERR_CODE:103)"}));
    // The object is still there and usable once the mutex is free.
    ASSERT_EQ(kor_sys_pthread_mutex_unlock(&tarnwave_200_priv(dsp)->mutex), 0);
    u8 mode = 9;
    EXPECT_EQ(kor_dsp_ln_mode_get(dsp, &mode), 0);
    // No record was set on this object, so its line mode is still the initial 0.
    EXPECT_EQ(mode, 0);
    // The first close released nothing, so this second one is needed to free the object.
    EXPECT_EQ(kor_dsp_close(dsp), 0);
}

} // namespace
