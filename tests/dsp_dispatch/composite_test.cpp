// The OTN members that check their arguments or call two slots: call order,
// targets (16 client, 1 line, 2 low order, 3 transmitted overhead), levels,
// silent checks before the start line, and the stop at the first failing
// call.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dsp_fake.h"

using namespace dsp_test;

namespace {

// Checks the members that turn one call into one or two slot calls, or refuse it beforehand. The
// table in sequences() lists the exact slot calls for each row, and three tests replay it: with
// all slots succeeding, with the first failing and with the second failing. The fixture sets each
// slot's result to 0, since the recorder's usual 1000 plus slot would count as a failure and stop
// a member after its first call. Later tests swap single slots for functions that write data back,
// to see what a member makes of a control word, a control byte or a scratch record.
u8 tti[64], expected_tti[64], control[16], record0[16], record1[16], record4[16], bdi_on;
const void *const A = tti; // shorthand pointers for the expectations
const void *const E = expected_tti;

// Builds one expected slot call. The device stays unset, because the static table is shared by
// tests that each have their own device.
Call C(int slot, std::vector<Arg> args)
{
    Call c;
    c.index = slot;
    c.args = std::move(args);
    return c;
}

// One member call with everything it must cause. The text names the row in failure messages.
struct CompositeCase {
    const char *what;
    std::function<int(kor_dsp_device *)> call;
    // In the order they must happen and never empty: the failure test reads calls[0] without
    // checking the size.
    std::vector<Call> calls;
};

// Data goes out before the control that puts it into effect: enabling an overhead byte writes it
// through slot 291 and then sets control 1 through slot 294. Disabling sends the control alone,
// and its value depends on the position: row 1 column 14 gives 3, while row 1 column 15 and row 2
// column 3 give 0. The TTI and TIM members follow the same data-then-control order in mode 1. Mode
// 4 sends just the data and mode 0 just a control of 0, so neither makes a second call.
const std::vector<CompositeCase> &sequences()
{
    // A counter start is a read with bit 0x80 added to the type and the counts thrown away: type 5
    // becomes 0x85, and 0x105 is narrowed to 5 before the bit is added, so it becomes 0x85 too. A
    // type of 0x80 already has the bit and stays as it is. Buffers that a member supplies itself
    // have addresses the table cannot know, so those positions accept anything. The overhead
    // control read passes the row but not the column, because one word covers the whole row and
    // the column is picked out afterwards.
    static const std::vector<CompositeCase> table = {
        // overhead byte: enable 1 writes the byte, then insertion control 1
        {"ln tx_oh_set enable 1", [](auto d) { return kor_dsp_ln_otn_tx_oh_set(d, 1, 1, 4, 15, 0x121); },
         {C(291, {I(1), I(1), I(4), I(15), I(0x21)}), C(294, {I(1), I(1), I(4), I(15), I(1)})}},
        {"cl tx_oh_set enable 1", [](auto d) { return kor_dsp_cl_otn_tx_oh_set(d, 2, 1, 4, 15, 7); },
         {C(291, {I(16), I(2), I(4), I(15), I(7)}), C(294, {I(16), I(2), I(4), I(15), I(1)})}},
        {"lo tx_looh_set enable 1", [](auto d) { return kor_dsp_ln_otn_tx_looh_set(d, 1, 1, 1, 1, 9); },
         {C(291, {I(2), I(1), I(1), I(1), I(9)}), C(294, {I(2), I(1), I(1), I(1), I(1)})}},
        // enable 0: control only, 3 in row 1 columns 1-14, else 0
        {"tx_oh_set enable 0 row 1 column 3", [](auto d) { return kor_dsp_ln_otn_tx_oh_set(d, 1, 0, 1, 3, 0x55); },
         {C(294, {I(1), I(1), I(1), I(3), I(3)})}},
        {"tx_oh_set enable 0 row 1 column 1", [](auto d) { return kor_dsp_ln_otn_tx_oh_set(d, 2, 0, 1, 1, 0); },
         {C(294, {I(1), I(2), I(1), I(1), I(3)})}},
        {"tx_oh_set enable 0 row 1 column 14", [](auto d) { return kor_dsp_ln_otn_tx_oh_set(d, 1, 0, 1, 14, 0); },
         {C(294, {I(1), I(1), I(1), I(14), I(3)})}},
        {"tx_oh_set enable 0 row 1 column 15", [](auto d) { return kor_dsp_ln_otn_tx_oh_set(d, 1, 0, 1, 15, 0); },
         {C(294, {I(1), I(1), I(1), I(15), I(0)})}},
        {"tx_oh_set enable 0 row 2 column 3", [](auto d) { return kor_dsp_ln_otn_tx_oh_set(d, 1, 0, 2, 3, 0); },
         {C(294, {I(1), I(1), I(2), I(3), I(0)})}},
        {"tx_oh_set enable 0x100 narrows to 0", [](auto d) { return kor_dsp_cl_otn_tx_oh_set(d, 1, 0x100, 2, 3, 0); },
         {C(294, {I(16), I(1), I(2), I(3), I(0)})}},
        // multiframe: client direction 2 first, line 1 first; low order selector 1
        {"cl ml_set 2 then 1", [](auto d) { return kor_dsp_cl_otn_ml_set(d, 1, 3, 0x1234); },
         {C(304, {I(16), I(1), I(2), I(3), I(0x1234)}), C(304, {I(16), I(1), I(1), I(3), I(0x1234)})}},
        {"ln ml_set 1 then 2", [](auto d) { return kor_dsp_ln_otn_ml_set(d, 2, 3, 0xFFFFFFFF); },
         {C(304, {I(1), I(2), I(1), I(3), I(0xFFFFFFFF)}), C(304, {I(1), I(2), I(2), I(3), I(0xFFFFFFFF)})}},
        {"lo_ml_set (2, ch, 1, 1, v) then (2, ch, 2, 1, v)", [](auto d) { return kor_dsp_ln_otn_lo_ml_set(d, 1, 77); },
         {C(304, {I(2), I(1), I(1), I(1), I(77)}), C(304, {I(2), I(1), I(2), I(1), I(77)})}},
        // TTI: mode 1 bytes then control 3; mode 4 bytes only; mode 0 control 0 only
        {"ln tx_smtti_set mode 1", [](auto d) { return kor_dsp_ln_otn_tx_smtti_set(d, 1, 1, tti); },
         {C(313, {I(1), I(1), I(0), P(A)}), C(312, {I(1), I(1), I(0), I(3)})}},
        {"ln tx_smtti_set mode 4", [](auto d) { return kor_dsp_ln_otn_tx_smtti_set(d, 1, 4, tti); },
         {C(313, {I(1), I(1), I(0), P(A)})}},
        {"ln tx_smtti_set mode 0", [](auto d) { return kor_dsp_ln_otn_tx_smtti_set(d, 1, 0, tti); },
         {C(312, {I(1), I(1), I(0), I(0)})}},
        {"cl tx_pmtti_set mode 1", [](auto d) { return kor_dsp_cl_otn_tx_pmtti_set(d, 2, 1, tti); },
         {C(313, {I(16), I(2), I(1), P(A)}), C(312, {I(16), I(2), I(1), I(3)})}},
        {"cl tx_tcmtti_set level 5", [](auto d) { return kor_dsp_cl_otn_tx_tcmtti_set(d, 2, 5, 1, tti); },
         {C(313, {I(16), I(2), I(5), P(A)}), C(312, {I(16), I(2), I(5), I(3)})}},
        {"tcm level 0x102 narrows to 2 (TCM1)", [](auto d) { return kor_dsp_ln_otn_tx_tcmtti_set(d, 1, 0x102, 4, tti); },
         {C(313, {I(1), I(1), I(2), P(A)})}},
        // TIM: mode 1 expected then control select; mode 4 expected only; mode 0 control 0
        {"ln smtim_detect_set mode 1", [](auto d) { return kor_dsp_ln_otn_smtim_detect_set(d, 1, 1, 2, expected_tti); },
         {C(318, {I(1), I(1), I(0), I(2), P(E)}), C(316, {I(1), I(1), I(0), I(2)})}},
        {"ln smtim_detect_set mode 4", [](auto d) { return kor_dsp_ln_otn_smtim_detect_set(d, 1, 4, 3, expected_tti); },
         {C(318, {I(1), I(1), I(0), I(3), P(E)})}},
        {"ln smtim_detect_set mode 0", [](auto d) { return kor_dsp_ln_otn_smtim_detect_set(d, 1, 0, 1, expected_tti); },
         {C(316, {I(1), I(1), I(0), I(0)})}},
        {"cl pmtim_detect_set mode 1", [](auto d) { return kor_dsp_cl_otn_pmtim_detect_set(d, 2, 1, 1, expected_tti); },
         {C(318, {I(16), I(2), I(1), I(1), P(E)}), C(316, {I(16), I(2), I(1), I(1)})}},
        {"ln tcmtim_detect_set level 7",
         [](auto d) { return kor_dsp_ln_otn_tcmtim_detect_set(d, 2, 7, 1, 3, expected_tti); },
         {C(318, {I(1), I(2), I(7), I(3), P(E)}), C(316, {I(1), I(2), I(7), I(3)})}},
        // expected TIM: the expected TTI (320), then the control (317)
        {"cl expected_pmtim_get", [](auto d) { return kor_dsp_cl_otn_expected_pmtim_get(d, 1, control, expected_tti); },
         {C(320, {I(16), I(1), I(1), P(E)}), C(317, {I(16), I(1), I(1), P(control)})}},
        {"ln expected_tcmtim_get level 4",
         [](auto d) { return kor_dsp_ln_otn_expected_tcmtim_get(d, 1, 4, control, expected_tti); },
         {C(320, {I(1), I(1), I(4), P(E)}), C(317, {I(1), I(1), I(4), P(control)})}},
        // BDI set: record (323), then for modes 0 and 1 the control (321)
        {"cl auto_pmbdi_set mode 1", [](auto d) { return kor_dsp_cl_otn_auto_pmbdi_set(d, 1, 1, record1); },
         {C(323, {I(16), I(1), I(1), P(record1)}), C(321, {I(16), I(1), I(1), I(1)})}},
        {"cl auto_pmbdi_set mode 0", [](auto d) { return kor_dsp_cl_otn_auto_pmbdi_set(d, 1, 0, record1); },
         {C(323, {I(16), I(1), I(1), P(record1)}), C(321, {I(16), I(1), I(1), I(0)})}},
        {"cl auto_pmbdi_set mode 2 record only", [](auto d) { return kor_dsp_cl_otn_auto_pmbdi_set(d, 1, 2, record1); },
         {C(323, {I(16), I(1), I(1), P(record1)})}},
        {"ln auto_tcmbdi_set level 4", [](auto d) { return kor_dsp_ln_otn_auto_tcmbdi_set(d, 2, 4, 0, record4); },
         {C(323, {I(1), I(2), I(4), P(record4)}), C(321, {I(1), I(2), I(4), I(0)})}},
        {"lo auto_smbdi_set", [](auto d) { return kor_dsp_ln_otn_lo_auto_smbdi_set(d, 2, 1, record0); },
         {C(323, {I(2), I(2), I(0), P(record0)}), C(321, {I(2), I(2), I(0), I(1)})}},
        // BDI get: record (324), then the control into on (322)
        {"ln auto_smbdi_get", [](auto d) { return kor_dsp_ln_otn_auto_smbdi_get(d, 1, &bdi_on, record0); },
         {C(324, {I(1), I(1), I(0), P(record0)}), C(322, {I(1), I(1), I(0), P(&bdi_on)})}},
        {"lo auto_pmbdi_get", [](auto d) { return kor_dsp_ln_otn_lo_auto_pmbdi_get(d, 2, &bdi_on, record1); },
         {C(324, {I(2), I(2), I(1), P(record1)}), C(322, {I(2), I(2), I(1), P(&bdi_on)})}},
        // latched-alarm clear and counter start: one read into a scratch record
        {"cl alarm_lh_clear", [](auto d) { return kor_dsp_cl_otn_alarm_lh_clear(d, 2); },
         {C(298, {I(16), I(2), ANY()})}},
        {"lo alarm_lh_clear", [](auto d) { return kor_dsp_ln_otn_lo_alarm_lh_clear(d, 1); },
         {C(298, {I(2), I(1), ANY()})}},
        {"ln_g_alarm_lh_clear", [](auto d) { return kor_dsp_ln_g_alarm_lh_clear(d); }, {C(283, {ANY()})}},
        {"ln smbip_cnt_start type 5 -> 0x85", [](auto d) { return kor_dsp_ln_otn_smbip_cnt_start(d, 1, 5); },
         {C(325, {I(1), I(1), I(0), I(0x85), ANY()})}},
        {"cl tcmbei_cnt_start type narrowed first", [](auto d) { return kor_dsp_cl_otn_tcmbei_cnt_start(d, 2, 3, 0x105); },
         {C(327, {I(16), I(2), I(3), I(0x85), ANY()})}},
        {"ln pmbei_cnt_all_ch_start", [](auto d) { return kor_dsp_ln_otn_pmbei_cnt_all_ch_start(d, 5); },
         {C(328, {I(1), I(1), I(0x85), ANY()})}},
        {"ln tcmbip_cnt_all_ch_start", [](auto d) { return kor_dsp_ln_otn_tcmbip_cnt_all_ch_start(d, 6, 0x80); },
         {C(326, {I(1), I(6), I(0x80), ANY()})}},
        // control word read through a word of the member's own
        {"ln tx_oh_ctrl_get", [](auto d) { u8 out; return kor_dsp_ln_otn_tx_oh_ctrl_get(d, 1, 2, 16, &out); },
         {C(295, {I(1), I(1), I(2), ANY()})}},
        {"cl tx_oh_ctrl_get", [](auto d) { u8 out; return kor_dsp_cl_otn_tx_oh_ctrl_get(d, 2, 4, 1, &out); },
         {C(295, {I(16), I(2), I(4), ANY()})}},
    };
    return table;
}

// Gives each test a device on the full recorder table, with slots that succeed, and an empty log
// capture.
class DspComposite : public testing::Test {
protected:
    void SetUp() override
    {
        recorder().reset();
        // Must come after the reset, so that the zeros are what the slots return.
        for (int slot = 0; slot < KOR_DSP_OPS_SLOTS; slot++)
            recorder().result[slot] = 0;
        // Byte 2 of a BDI record holds its level, and the set members refuse a record whose level
        // is not their own: 0 for SM, 1 for PM and 4 for TCM3. Other bytes stay zero.
        record0[2] = 0;
        record1[2] = 1;
        record4[2] = 4;
        dev_.ops = &recorder_ops();
    }
    kor_dsp_device dev_{};
    LogCapture log_;
};

TEST_F(DspComposite, CallsItsSlotsInOrder)
{
    for (const auto &c : sequences()) {
        // Just the calls are cleared here. The zero results from SetUp have to remain, or two-call
        // members would stop early.
        recorder().calls.clear();
        EXPECT_EQ(c.call(&dev_), 0) << c.what;
        // Whole lists are compared, so a missing, extra or swapped slot call fails the row.
        EXPECT_EQ(recorder().calls, c.calls) << c.what;
    }
}

// The first failing call's code ends the member before its second call.
TEST_F(DspComposite, StopsAtTheFirstFailingSlot)
{
    for (const auto &c : sequences()) {
        recorder().calls.clear();
        // Any nonzero value would do; 9 is easy to tell from the members' own 3 and 6.
        recorder().result[c.calls[0].index] = 9;
        EXPECT_EQ(c.call(&dev_), 9) << c.what;
        EXPECT_EQ(recorder().calls.size(), 1u) << c.what;
        // Put back because rows share slots: 294 is the first call when overhead is disabled and
        // the second when it is enabled.
        recorder().result[c.calls[0].index] = 0;
    }
}

// A failing second call is returned; what the first call did stays.
TEST_F(DspComposite, SecondFailureIsReturned)
{
    for (const auto &c : sequences()) {
        // Results are set per slot, not per call. Where both calls use one slot, as in the
        // multiframe members, the first would fail already; rows with one call have no second to
        // fail.
        if (c.calls.size() < 2 || c.calls[1].index == c.calls[0].index)
            continue;
        recorder().calls.clear();
        recorder().result[c.calls[1].index] = 1001;
        EXPECT_EQ(c.call(&dev_), 1001) << c.what;
        // Exactly two calls also means that no third one tries to undo the first.
        EXPECT_EQ(recorder().calls.size(), 2u) << c.what;
        recorder().result[c.calls[1].index] = 0;
    }
    recorder().calls.clear();
    // The failure therefore strikes the first of the two calls, and one recorded call shows that
    // the second direction is not attempted.
    recorder().result[304] = 5; // both calls of ml_set reach the same slot
    EXPECT_EQ(kor_dsp_ln_otn_ml_set(&dev_, 1, 1, 1), 5);
    EXPECT_EQ(recorder().calls.size(), 1u);
}

// An empty first slot is refused with 6 (three lines) and the second slot is
// not called; two calls log two start and two end lines under the member.
TEST_F(DspComposite, EachSlotCallIsWrappedInThePattern)
{
    // Slot 291 is empty while 294 is filled, so the member could still send the control. It must
    // not, as the byte was never written.
    kor_dsp_ops only294 = only_slot(recorder_ops(), 294);
    kor_dsp_device dev{};
    dev.ops = &only294;
    log_.clear();
    EXPECT_EQ(kor_dsp_ln_otn_tx_oh_set(&dev, 1, 1, 4, 15, 0x21), 6);
    EXPECT_TRUE(recorder().calls.empty());
    std::vector<std::string> refused = {"kor_dsp_ln_otn_tx_oh_set start.", "Not supported API (ERR_CODE:6)",
                                        "kor_dsp_ln_otn_tx_oh_set end.(RET_value:6)"};
    EXPECT_EQ(log_.texts(), refused);

    log_.clear();
    // Each of the two slot calls writes its own start and end line, under the member's name rather
    // than the slot's.
    EXPECT_EQ(kor_dsp_ln_otn_tx_oh_set(&dev_, 1, 1, 4, 15, 0x21), 0);
    std::vector<std::string> two = {"kor_dsp_ln_otn_tx_oh_set start.", "kor_dsp_ln_otn_tx_oh_set end.(RET_value:0)",
                                    "kor_dsp_ln_otn_tx_oh_set start.", "kor_dsp_ln_otn_tx_oh_set end.(RET_value:0)"};
    EXPECT_EQ(log_.texts(), two);

    log_.clear();
    // The null device is found at the first slot call, so there is one set of three lines and no
    // second attempt.
    EXPECT_EQ(kor_dsp_ln_otn_tx_oh_set(nullptr, 1, 1, 4, 15, 0x21), 3);
    std::vector<std::string> null_dev = {"kor_dsp_ln_otn_tx_oh_set start.", "NULL pointer error (ERR_CODE:3)",
                                         "kor_dsp_ln_otn_tx_oh_set end.(RET_value:3)"};
    EXPECT_EQ(log_.texts(), null_dev);
}

// Checks that fail return 3 before the start line: no log line, no slot
// call, with a NULL device too.
TEST_F(DspComposite, FailedChecksAreSilent)
{
    // Static, so the lambdas can use it without a capture.
    static u8 out;
    // Each row breaks one rule. Enable is 0 or 1, columns run from 1 to 16, TTI and TIM modes are
    // 0, 1 and 4, BDI modes 0 to 2, TIM selects 1 to 3 and TCM levels 2 to 7. Levels are checked
    // after narrowing: 0x101 becomes 1 and is refused, while 0x102 becomes 2 and is accepted in
    // the table above. The expected TTI may not be null even in mode 0, which does not send it. In
    // the TCM BDI row the level matches record1, so it is the range check that refuses.
    const std::vector<std::pair<const char *, std::function<int(kor_dsp_device *)>>> refused = {
        {"tx_oh_set enable 2", [](auto d) { return kor_dsp_ln_otn_tx_oh_set(d, 1, 2, 1, 1, 0); }},
        {"tx_looh_set enable 3", [](auto d) { return kor_dsp_ln_otn_tx_looh_set(d, 1, 3, 1, 1, 0); }},
        {"tx_oh_ctrl_get column 0", [](auto d) { return kor_dsp_ln_otn_tx_oh_ctrl_get(d, 1, 1, 0, &out); }},
        {"tx_oh_ctrl_get column 17", [](auto d) { return kor_dsp_ln_otn_tx_oh_ctrl_get(d, 1, 1, 17, &out); }},
        {"tx_looh_ctrl_get out NULL", [](auto d) { return kor_dsp_ln_otn_tx_looh_ctrl_get(d, 1, 1, 1, nullptr); }},
        {"tx_smtti_set mode 2", [](auto d) { return kor_dsp_ln_otn_tx_smtti_set(d, 1, 2, tti); }},
        {"tx_pmtti_set mode 3", [](auto d) { return kor_dsp_cl_otn_tx_pmtti_set(d, 1, 3, tti); }},
        {"smtim_detect_set select 0", [](auto d) { return kor_dsp_ln_otn_smtim_detect_set(d, 1, 1, 0, expected_tti); }},
        {"pmtim_detect_set select 4", [](auto d) { return kor_dsp_cl_otn_pmtim_detect_set(d, 1, 1, 4, expected_tti); }},
        {"smtim_detect_set expected NULL", [](auto d) { return kor_dsp_ln_otn_smtim_detect_set(d, 1, 0, 1, nullptr); }},
        {"tcmtim_detect_set mode 2", [](auto d) { return kor_dsp_ln_otn_tcmtim_detect_set(d, 1, 2, 2, 1, expected_tti); }},
        {"auto_smbdi_set record NULL", [](auto d) { return kor_dsp_ln_otn_auto_smbdi_set(d, 1, 1, nullptr); }},
        {"auto_pmbdi_set record level 0", [](auto d) { return kor_dsp_cl_otn_auto_pmbdi_set(d, 1, 1, record0); }},
        {"auto_tcmbdi_set record level 1 for TCM3", [](auto d) { return kor_dsp_ln_otn_auto_tcmbdi_set(d, 1, 4, 1, record1); }},
        {"lo_auto_smbdi_set mode 3", [](auto d) { return kor_dsp_ln_otn_lo_auto_smbdi_set(d, 1, 3, record0); }},
        {"auto_smbdi_get on NULL", [](auto d) { return kor_dsp_ln_otn_auto_smbdi_get(d, 1, nullptr, record0); }},
        {"lo_auto_pmbdi_get on NULL", [](auto d) { return kor_dsp_ln_otn_lo_auto_pmbdi_get(d, 1, nullptr, record0); }},
        {"auto_tcmbdi_get on NULL", [](auto d) { return kor_dsp_cl_otn_auto_tcmbdi_get(d, 1, 2, nullptr, record0); }},
        {"tcm level 1", [](auto d) { return kor_dsp_cl_otn_tx_tcmtti_get(d, 1, 1, tti); }},
        {"tcm level 8", [](auto d) { return kor_dsp_ln_otn_accepted_tcmtti_get(d, 1, 8, tti); }},
        {"tcm level 0x101", [](auto d) { return kor_dsp_ln_otn_tcmbip_cnt_get(d, 1, 0x101, 1, tti); }},
        {"tcm counter start level 0", [](auto d) { return kor_dsp_cl_otn_tcmbei_cnt_start(d, 1, 0, 1); }},
        {"tcm stat level 9", [](auto d) { return kor_dsp_ln_otn_accepted_tcmstat_get(d, 1, 9, tti); }},
        {"tcm all-channel TTI level 1", [](auto d) { return kor_dsp_ln_otn_tx_tcmtti_all_ch_set(d, 1, 1, tti); }},
        {"tcm all-channel counter start level 8", [](auto d) { return kor_dsp_ln_otn_tcmbip_cnt_all_ch_start(d, 8, 1); }},
        {"tcm TIM level 1", [](auto d) { return kor_dsp_cl_otn_tcmtim_detect_set(d, 1, 1, 1, 1, expected_tti); }},
        {"tcm expected TIM level 8", [](auto d) { return kor_dsp_ln_otn_expected_tcmtim_get(d, 1, 8, control, expected_tti); }},
        {"tcm BDI level 1", [](auto d) { return kor_dsp_cl_otn_auto_tcmbdi_set(d, 1, 1, 0, record1); }},
    };
    for (const auto &[what, call] : refused) {
        // A null device gives 3 as well, but would log three lines. The empty log proves that the
        // arguments are checked before the device.
        for (kor_dsp_device *d : {&dev_, static_cast<kor_dsp_device *>(nullptr)}) {
            recorder().calls.clear();
            log_.clear();
            EXPECT_EQ(call(d), 3) << what;
            EXPECT_TRUE(recorder().calls.empty()) << what;
            EXPECT_TRUE(log_.texts().empty()) << what;
        }
    }
}

// Chip-side writes for the two read-back composites.
u32 ctrl_word;
// File scope, because a slot is a plain function pointer and cannot capture. The test sets the
// value just before each member call.
u8 bdi_control;
// Forwards to the recorder first, so the call is noted and a result forced for slot 295 still
// applies. The word is written even when that result is a failure, which lets the test see whether
// a member uses it regardless.
int write_ctrl_word(kor_dsp_device *d, u8 t, u32 ch, u8 row, u32 *word)
{
    int ret = recorder_ops().otu_oh_ctrl_get(d, t, ch, row, word);
    *word = ctrl_word;
    return ret;
}
// Works the same way for the BDI control byte: recorder first, then the value chosen by the test,
// whatever the result.
int write_bdi_control(kor_dsp_device *d, u8 t, u32 ch, u8 level, u8 *on)
{
    int ret = recorder_ops().otn_auto_bdi_get_a(d, t, ch, level, on);
    *on = bdi_control;
    return ret;
}

TEST_F(DspComposite, OverheadControlFieldOfTheColumn)
{
    // A full copy of the recorder's table with one slot replaced, so the shared table stays
    // unchanged for other tests.
    kor_dsp_ops ops = recorder_ops();
    ops.otu_oh_ctrl_get = write_ctrl_word;
    kor_dsp_device dev{};
    dev.ops = &ops;
    // The word holds sixteen 2-bit fields with column 1 in the top bits, so the shift is 2 * (16 -
    // column). For 0xB0000000, which starts with binary 1011, column 1 gives 2 and column 2 gives
    // 3. For 0x0000000C, column 15 is shifted by 2 and gives 3, while column 16 gives 0.
    struct {
        u32 word;
        u8 column;
        u8 field;
    } rows[] = {{0x00000003, 16, 3}, {0x40000000, 1, 1}, {0xB0000000, 1, 2}, {0xB0000000, 2, 3},
                {0x0000000C, 15, 3}, {0x0000000C, 16, 0}, {0xFFFFFFFF, 8, 3}, {0x00000000, 1, 0}};
    for (const auto &r : rows) {
        ctrl_word = r.word;
        // No 2-bit field can be 0xEE, so a value left over from before the call would show.
        u8 out = 0xEE;
        EXPECT_EQ(kor_dsp_ln_otn_tx_oh_ctrl_get(&dev, 1, 1, r.column, &out), 0);
        EXPECT_EQ(out, r.field) << std::hex << r.word << " column " << std::dec << int(r.column);
    }
    // The slot still writes its word, which is 0 after the last row, so a member that ignored the
    // failure would set out to 0.
    recorder().result[295] = 5;
    u8 out = 0xEE;
    EXPECT_EQ(kor_dsp_ln_otn_tx_oh_ctrl_get(&dev, 1, 1, 1, &out), 5);
    EXPECT_EQ(out, 0xEE) << "out is untouched on failure";
}

TEST_F(DspComposite, BdiGetReportsOnForControl3)
{
    kor_dsp_ops ops = recorder_ops();
    ops.otn_auto_bdi_get_a = write_bdi_control;
    kor_dsp_device dev{};
    dev.ops = &ops;
    // Only a control of exactly 3 counts as on. A test for nonzero, or for the low two bits, would
    // wrongly report 1 for 0xFF.
    for (auto [control_value, want] : {std::pair<u8, u8>{3, 1}, {1, 0}, {0, 0}, {2, 0}, {0xFF, 0}}) {
        bdi_control = control_value;
        u8 on = 0xEE;
        // The slot writes the raw control through the caller's own pointer, as the table above
        // shows, and the member then replaces it with 1 or 0.
        EXPECT_EQ(kor_dsp_ln_otn_auto_smbdi_get(&dev, 1, &on, record0), 0);
        EXPECT_EQ(on, want) << "control " << int(control_value);
    }
    // Slot 324 runs before the control read in 322, so its failure ends the member while on still
    // holds the marker.
    recorder().result[324] = 7; // the record read fails: on untouched
    u8 on = 0xEE;
    EXPECT_EQ(kor_dsp_cl_otn_auto_pmbdi_get(&dev, 1, &on, record1), 7);
    EXPECT_EQ(on, 0xEE);
}

// The scratch record handed to a discarding read is zeroed and holds
// KOR_DSP_SCRATCH_SIZE bytes (the sanitizer build catches a smaller one).
bool scratch_was_zero;
// Compared with nullptr and not read through, as the buffer belongs to the member that supplied
// it.
const void *scratch_seen;
// Checks that the whole scratch size is zero and then overwrites it. The writes reach the last
// byte, so a shorter buffer would be overrun, and the 0xA5 left behind would expose a buffer
// reused without clearing.
int fill_scratch(kor_dsp_device *, u8, u32, u8, u8, void *cnt)
{
    auto *bytes = static_cast<u8 *>(cnt);
    scratch_was_zero = true;
    for (size_t i = 0; i < KOR_DSP_SCRATCH_SIZE; i++) {
        // The flag can only go from true to false, so one nonzero byte anywhere is enough. Each
        // byte is tested before it is overwritten.
        scratch_was_zero = scratch_was_zero && bytes[i] == 0;
        bytes[i] = 0xA5;
    }
    scratch_seen = cnt;
    return 0;
}
// Adapts the check to the alarm slot's shorter parameter list; the placeholders are ignored, since
// the buffer is the one argument used.
int fill_scratch_lh(kor_dsp_device *, u8, u32, void *alarm)
{
    return fill_scratch(nullptr, 0, 0, 0, 0, alarm);
}

TEST_F(DspComposite, ScratchRecordIsZeroedAndLargeEnough)
{
    kor_dsp_ops ops = recorder_ops();
    ops.otn_bip_cnt_get = fill_scratch;
    // The two slots differ in signature and serve different members, so both the counter start and
    // the alarm clear have their buffers checked.
    ops.otn_alarm_lh_get = fill_scratch_lh;
    kor_dsp_device dev{};
    dev.ops = &ops;
    for (int round = 0; round < 2; round++) { // a second call starts from zero again
        // Lowered before each call, so a member that never reached its slot would fail too, not
        // pass on an old value.
        scratch_was_zero = false;
        EXPECT_EQ(kor_dsp_ln_otn_pmbip_cnt_start(&dev, 1, 2), 0);
        EXPECT_TRUE(scratch_was_zero);
        scratch_was_zero = false;
        EXPECT_EQ(kor_dsp_cl_otn_alarm_lh_clear(&dev, 1), 0);
        EXPECT_TRUE(scratch_was_zero);
        EXPECT_NE(scratch_seen, nullptr);
    }
}

} // namespace
