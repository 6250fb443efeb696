// Arguments reach their slot in order, integers narrowed to the slot's width
// (u8, u16, s16), u32 values, pointers and doubles unchanged, and the fixed
// constants of the OTN members (targets, levels, directions) in place.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dsp_fake.h"

using namespace dsp_test;

namespace {

// Checks the kor_dsp_ members against a table whose rows hold a call, the slot it must reach and
// the arguments that slot must see. The device's ops point at the recorder, which notes slot
// index, device and arguments and answers 1000 plus the slot number unless a test sets another
// result. The first test resets the recorder before each row, so one recorded call is left to
// compare. The other tests force a result or thin out the table, to check the way back and the
// refusal of empty slots. The buffers declared here serve as addresses to compare; their contents
// are not checked.
u8 rec_a[16], rec_b[16];
u32 word;
double cd_value;
// An array with a fixed address: the description must arrive as this same pointer, which a copied
// text would not.
const char desc[] = "trace text";

// One row of the table. The call is a std::function, so rows with different lambdas fit in one
// vector; each lambda takes the device as d and supplies the remaining arguments itself.
struct ArgCase {
    const char *what;
    std::function<int(kor_dsp_device *)> call;
    // Checked twice per row: through the returned 1000 + slot and through the recorded index.
    int slot;
    // The values as the slot receives them, after narrowing and with fixed constants added. The
    // device is not listed, because it is compared separately.
    std::vector<Arg> args;
};

// Inputs are chosen with bits above the slot's width, so a missing or wrong narrowing changes the
// value. Cutting to u16 turns 0x12345 into 0x2345, and cutting to u8 turns 0x104 into 4. For s16
// the low half of 0x18000 is 0x8000, which reads as -32768, while -3 stays -3. Values for u32
// slots use all 32 bits, such as 0xFFFFFFFF, to show that nothing is cut there. A new row needs an
// input that would come out differently if the width were wrong.
const std::vector<ArgCase> &cases()
{
    // The OTN rows list constants the caller never passes. The first is mostly the target: 16 for
    // client, 1 for line, 2 for low order and 3 for the transmitted overhead read. The
    // alarm-setting slots 339, 342 and 343 use 2 for client and 1 for line instead. In slot 305
    // the third value is the direction, 1 transmitted and 2 received, so ln_otn_rx_lo_ml_get on
    // channel 2 arrives as 2, 2, 2, 1 and the pointer. In slot 315, SM is level 0, PM is level 1,
    // and a TCM level is passed on after narrowing. The table is static and built once, on first
    // use.
    static const std::vector<ArgCase> table = {
        // narrowing to u16 / s16 / u8
        {"avs_limit_max_set 0x12345 -> u16", [](auto d) { return kor_dsp_avs_limit_max_set(d, 0x12345); }, 197, {I(0x2345)}},
        {"avs_limit_min_set 0xFFFF0001 -> u16", [](auto d) { return kor_dsp_avs_limit_min_set(d, 0xFFFF0001u); }, 199, {I(1)}},
        {"avs_init_margin_set -3 -> s16", [](auto d) { return kor_dsp_avs_init_margin_set(d, -3); }, 202, {I(-3)}},
        {"avs_track_margin_set 0x18000 -> s16", [](auto d) { return kor_dsp_avs_track_margin_set(d, 0x18000); }, 204, {I(-32768)}},
        {"tx_fde_scale_set 0x1FFFF -> u16", [](auto d) { return kor_dsp_tx_fde_scale_set(d, 0x1FFFF); }, 41, {I(0xFFFF)}},
        {"timer_ber_start 0x10005 -> u16", [](auto d) { return kor_dsp_timer_ber_start(d, 0x10005); }, 395, {I(5)}},
        {"ln_loop_on type 0x104 -> u8", [](auto d) { return kor_dsp_ln_loop_on(d, 0x104, 3); }, 124, {I(4), I(3)}},
        {"cl_loop_off mask 0x302 -> u8", [](auto d) { return kor_dsp_cl_loop_off(d, 0x302); }, 122, {I(2)}},
        {"vco_ctrl_type_set 0x101 -> u8", [](auto d) { return kor_dsp_vco_ctrl_type_set(d, 0x101); }, 76, {I(1)}},
        {"cl_cgbe_rfc1757_max_frame_set low 16 bits",
         [](auto d) { return kor_dsp_cl_cgbe_rfc1757_max_frame_set(d, 1, 2, 0x12345); }, 237, {I(1), I(2), I(0x2345)}},
        {"cl_cgbe_force_lf_set 0x101 -> u8", [](auto d) { return kor_dsp_cl_cgbe_force_lf_set(d, 7, 8, 0x101); }, 216,
         {I(7), I(8), I(1)}},
        {"cl_cgbe_lldp_frame_get u16 then pointer",
         [](auto d) { return kor_dsp_cl_cgbe_lldp_frame_get(d, 1, 2, 0x2FFFF, rec_a); }, 247,
         {I(1), I(2), I(0xFFFF), P(rec_a)}},
        {"rx_feq_clip_mon u8, u16, pointer", [](auto d) { return kor_dsp_rx_feq_clip_mon(d, 0x1FF, 0x12345, rec_a); },
         180, {I(0xFF), I(0x2345), P(rec_a)}},
        // u32 values unchanged, many arguments (the last ones on the stack)
        {"cl_cgbe_auto_lf_set seven arguments",
         [](auto d) { return kor_dsp_cl_cgbe_auto_lf_set(d, 0x11111111, 0x22222222, 0x133, 0x144, 0x155, 0x166, 0x177); },
         214, {I(0x11111111), I(0x22222222), I(0x33), I(0x44), I(0x55), I(0x66), I(0x77)}},
        {"cl_cgbe_lldp_fil_set seven arguments",
         [](auto d) { return kor_dsp_cl_cgbe_lldp_fil_set(d, 0xFFFFFFFF, 0, 1, 2, 3, 4, 0xFF); }, 255,
         {I(0xFFFFFFFF), I(0), I(1), I(2), I(3), I(4), I(0xFF)}},
        {"avs_reg_write four u8 and a u32",
         [](auto d) { return kor_dsp_avs_reg_write(d, 0x101, 0x102, 0x103, 0x104, 0xCAFEBABE); }, 192,
         {I(1), I(2), I(3), I(4), I(0xCAFEBABE)}},
        {"eyescan_get four u32 and a pointer", [](auto d) { return kor_dsp_eyescan_get(d, 1, 2, 3, 0xFFFFFFFF, rec_a); },
         187, {I(1), I(2), I(3), I(0xFFFFFFFF), P(rec_a)}},
        {"mode_set u32", [](auto d) { return kor_dsp_mode_set(d, 0xFFFFFFFF); }, 399, {I(0xFFFFFFFF)}},
        {"prbs_set u32, u8, u8", [](auto d) { return kor_dsp_prbs_set(d, 3, 0x101, 0x203); }, 349, {I(3), I(1), I(3)}},
        {"client_type_chg u32 and three u8", [](auto d) { return kor_dsp_client_type_chg(d, 0x10002, 0x1FF, 0, 0x180); },
         31, {I(0x10002), I(0xFF), I(0), I(0x80)}},
        {"hold_over_resident_time_set u8, u32",
         [](auto d) { return kor_dsp_hold_over_resident_time_set(d, 0x102, 0x12345678); }, 104, {I(2), I(0x12345678)}},
        {"cl_bjfec_enb_cmd_set u32, u8", [](auto d) { return kor_dsp_cl_bjfec_enb_cmd_set(d, 2, 0x1FE); }, 386,
         {I(2), I(0xFE)}},
        // class register access
        {"reg_write address, value, description",
         [](auto d) { return kor_dsp_reg_write(d, 0xDEADBEEF, 0x12345678, desc); }, 1,
         {I(0xDEADBEEF), I(0x12345678), P(desc)}},
        {"reg_read with no description", [](auto d) { return kor_dsp_reg_read(d, 0x4A0, &word, nullptr); }, 2,
         {I(0x4A0), P(&word), P(nullptr)}},
        {"reg_cond_wait five u32",
         [](auto d) { return kor_dsp_reg_cond_wait(d, 10, 1000, 0x2510, 1, 0); }, 3, {I(10), I(1000), I(0x2510), I(1), I(0)}},
        {"reg_wait", [](auto d) { return kor_dsp_reg_wait(d, 0xFFFFFFFF); }, 5, {I(0xFFFFFFFF)}},
        // doubles unchanged, also mixed with integers and pointers
        {"rolloff_set double", [](auto d) { return kor_dsp_rolloff_set(d, 0.35); }, 85, {D(0.35)}},
        {"cd_get pointer and double", [](auto d) { return kor_dsp_cd_get(d, &cd_value, 1550.116); }, 172,
         {P(&cd_value), D(1550.116)}},
        {"cd_set pointer and double", [](auto d) { return kor_dsp_cd_set(d, rec_a, -12.5e3); }, 162,
         {P(rec_a), D(-12.5e3)}},
        {"dis_est_range_set two doubles", [](auto d) { return kor_dsp_dis_est_range_set(d, 1.5, -2.25); }, 109,
         {D(1.5), D(-2.25)}},
        {"opfec_ber_threshold_set u8 and three doubles",
         [](auto d) { return kor_dsp_opfec_ber_threshold_set(d, 0x105, 1e-3, 2e-4, -3.5); }, 117,
         {I(5), D(1e-3), D(2e-4), D(-3.5)}},
        // pointers unchanged, NULL included
        {"rms_get record and u8 selector", [](auto d) { return kor_dsp_rms_get(d, nullptr, 0x100); }, 170,
         {P(nullptr), I(0)}},
        {"auto_traffic three NULL pointers", [](auto d) { return kor_dsp_auto_traffic(d, nullptr, nullptr, nullptr); }, 11,
         {P(nullptr), P(nullptr), P(nullptr)}},
        {"rxmon3_data_read count and buffer", [](auto d) { return kor_dsp_rxmon3_data_read(d, 64, rec_b); }, 151,
         {I(64), P(rec_b)}},
        // OTN targets, levels and directions
        {"cl_otn_rx_oh_get target 16", [](auto d) { return kor_dsp_cl_otn_rx_oh_get(d, 2, 0x103, 0x10F, &word); }, 292,
         {I(16), I(2), I(3), I(15), P(&word)}},
        {"ln_otn_rx_oh_get target 1", [](auto d) { return kor_dsp_ln_otn_rx_oh_get(d, 1, 4, 15, &word); }, 292,
         {I(1), I(1), I(4), I(15), P(&word)}},
        {"ln_otn_tx_oh_get target 3", [](auto d) { return kor_dsp_ln_otn_tx_oh_get(d, 1, 4, 15, &word); }, 292,
         {I(3), I(1), I(4), I(15), P(&word)}},
        {"ln_otn_rx_looh_get target 2", [](auto d) { return kor_dsp_ln_otn_rx_looh_get(d, 2, 1, 1, &word); }, 292,
         {I(2), I(2), I(1), I(1), P(&word)}},
        {"ln_otn_tx_oh_row_ctrl_set", [](auto d) { return kor_dsp_ln_otn_tx_oh_row_ctrl_set(d, 2, 0x104, 0xAAAA5555, 7); },
         293, {I(1), I(2), I(4), I(0xAAAA5555), I(7)}},
        {"cl_otn_alarm_rt_get passes selector 1", [](auto d) { return kor_dsp_cl_otn_alarm_rt_get(d, 2, rec_a); }, 296,
         {I(16), I(2), I(1), P(rec_a)}},
        {"ln_otn_lo_alarm_accu_get target only", [](auto d) { return kor_dsp_ln_otn_lo_alarm_accu_get(d, rec_a); }, 299,
         {I(2), P(rec_a)}},
        {"cl_otn_auto_alm_set alarm target 2", [](auto d) { return kor_dsp_cl_otn_auto_alm_set(d, 1, 5); }, 339,
         {I(2), I(1), I(5)}},
        {"ln_otn_auto_alm_set alarm target 1", [](auto d) { return kor_dsp_ln_otn_auto_alm_set(d, 1, 5); }, 339,
         {I(1), I(1), I(5)}},
        {"cl_otn_force_alm_get alarm target 2", [](auto d) { return kor_dsp_cl_otn_force_alm_get(d, 2, rec_a); }, 342,
         {I(2), I(2), P(rec_a)}},
        {"ln_otn_alm_csfins_set alarm target 1", [](auto d) { return kor_dsp_ln_otn_alm_csfins_set(d, 2, 0x101); }, 343,
         {I(1), I(2), I(1)}},
        {"cl_otn_rx_ml_get direction 2", [](auto d) { return kor_dsp_cl_otn_rx_ml_get(d, 1, 3, rec_a); }, 305,
         {I(16), I(1), I(2), I(3), P(rec_a)}},
        {"ln_otn_tx_ml_get direction 1", [](auto d) { return kor_dsp_ln_otn_tx_ml_get(d, 1, 3, rec_a); }, 305,
         {I(1), I(1), I(1), I(3), P(rec_a)}},
        {"ln_otn_tx_lo_ml_get (2, ch, 1, 1, p)", [](auto d) { return kor_dsp_ln_otn_tx_lo_ml_get(d, 2, rec_a); }, 305,
         {I(2), I(2), I(1), I(1), P(rec_a)}},
        {"ln_otn_rx_lo_ml_get (2, ch, 2, 1, p)", [](auto d) { return kor_dsp_ln_otn_rx_lo_ml_get(d, 2, rec_a); }, 305,
         {I(2), I(2), I(2), I(1), P(rec_a)}},
        {"cl_otn_tx_smtti_get transmitted, SM", [](auto d) { return kor_dsp_cl_otn_tx_smtti_get(d, 1, rec_a); }, 315,
         {I(16), I(1), I(1), I(0), P(rec_a)}},
        {"ln_otn_accepted_pmtti_get received, PM", [](auto d) { return kor_dsp_ln_otn_accepted_pmtti_get(d, 2, rec_a); },
         315, {I(1), I(2), I(2), I(1), P(rec_a)}},
        {"cl_otn_tx_tcmtti_get level narrowed and passed", [](auto d) { return kor_dsp_cl_otn_tx_tcmtti_get(d, 1, 0x103, rec_a); },
         315, {I(16), I(1), I(1), I(3), P(rec_a)}},
        {"cl_otn_accepted_pmstat_get level 1", [](auto d) { return kor_dsp_cl_otn_accepted_pmstat_get(d, 2, rec_a); }, 329,
         {I(16), I(2), I(1), P(rec_a)}},
        {"ln_otn_accepted_tcmstat_get level 7", [](auto d) { return kor_dsp_ln_otn_accepted_tcmstat_get(d, 2, 7, rec_a); },
         329, {I(1), I(2), I(7), P(rec_a)}},
        {"ln_otn_pmbip_cnt_get (1, ch, 1, type, p)", [](auto d) { return kor_dsp_ln_otn_pmbip_cnt_get(d, 2, 5, rec_a); },
         325, {I(1), I(2), I(1), I(5), P(rec_a)}},
        {"ln_otn_tcmbei_cnt_all_ch_get (1, L, type, p)",
         [](auto d) { return kor_dsp_ln_otn_tcmbei_cnt_all_ch_get(d, 6, 5, rec_a); }, 328, {I(1), I(6), I(5), P(rec_a)}},
        {"ln_otn_tx_pmtti_all_ch_set (1, 1, mode, p)",
         [](auto d) { return kor_dsp_ln_otn_tx_pmtti_all_ch_set(d, 4, rec_a); }, 314, {I(1), I(1), I(4), P(rec_a)}},
        {"ln_otn_tcmtim_detect_all_ch_set (1, L, mode, sel, p)",
         [](auto d) { return kor_dsp_ln_otn_tcmtim_detect_all_ch_set(d, 3, 1, 2, rec_a); }, 319,
         {I(1), I(3), I(1), I(2), P(rec_a)}},
        {"ln_otn_opu4plm_detect_set (1, ch, mode, pt)",
         [](auto d) { return kor_dsp_ln_otn_opu4plm_detect_set(d, 1, 1, 0x121); }, 330, {I(1), I(1), I(1), I(0x21)}},
        {"cl_otn_pt_get target 16", [](auto d) { return kor_dsp_cl_otn_pt_get(d, 2, rec_a); }, 332,
         {I(16), I(2), P(rec_a)}},
        {"cl_otn_alm_detect_set has no target", [](auto d) { return kor_dsp_cl_otn_alm_detect_set(d, 7, rec_a); }, 335,
         {I(7), P(rec_a)}},
        {"ln_otn_alm_detect_get has no target", [](auto d) { return kor_dsp_ln_otn_alm_detect_get(d, 7, rec_a); }, 334,
         {I(7), P(rec_a)}},
        {"ln_otn_inalm_set (1, ch, u8, u8)", [](auto d) { return kor_dsp_ln_otn_inalm_set(d, 2, 0x1AA, 0x155); }, 337,
         {I(1), I(2), I(0xAA), I(0x55)}},
        {"ln_otn_lo_delay_mes_get (2, p)", [](auto d) { return kor_dsp_ln_otn_lo_delay_mes_get(d, rec_a); }, 348,
         {I(2), P(rec_a)}},
        {"ln_otn_delay_mes_start (1, ch, p)", [](auto d) { return kor_dsp_ln_otn_delay_mes_start(d, 2, rec_a); }, 347,
         {I(1), I(2), P(rec_a)}},
    };
    return table;
}

TEST(DspArguments, ReachTheSlotNarrowedAndInOrder)
{
    kor_dsp_device dev{};
    dev.ops = &recorder_ops();
    for (const auto &c : cases()) {
        // Emptied for each row, so that the size check below proves one member call makes exactly
        // one slot call.
        recorder().reset();
        // For slot 197 the member must return 1197. A refusal by the member itself would give a
        // small code such as 3 or 6 instead.
        EXPECT_EQ(c.call(&dev), 1000 + c.slot) << c.what;
        // Fatal on purpose, as calls[0] is read next and does not exist if no slot was reached.
        ASSERT_EQ(recorder().calls.size(), 1u) << c.what;
        // The expected call leaves its device unset; the recorded device is checked on its own
        // after the comparison.
        Call want;
        want.index = c.slot;
        want.args = c.args;
        EXPECT_EQ(recorder().calls[0], want) << c.what << ": got " << recorder().calls[0];
        EXPECT_EQ(recorder().calls[0].dev, &dev) << c.what;
    }
}

// The slot's result is handed back as it is, failures and negative values too.
TEST(DspArguments, SlotResultIsReturnedUnchanged)
{
    kor_dsp_device dev{};
    dev.ops = &recorder_ops();
    // 3 and 6 are also the codes a member gives for a null device and an empty slot, so they show
    // that a slot may return them too. -1 and 0x7FFFFFFF cover the sign and the upper end of int.
    for (int code : {0, 3, 6, 1005, -1, 0x7FFFFFFF}) {
        recorder().reset();
        // 172 is the slot behind kor_dsp_cd_get. The result is set after the reset, so the reset
        // cannot undo it.
        recorder().result[172] = code;
        EXPECT_EQ(kor_dsp_cd_get(&dev, &cd_value, 1.0), code);
    }
}

// A table filling 219 but not 220 answers the one and refuses the other.
TEST(DspArguments, NeighbouringSlotsAreNotConfused)
{
    // A copy of the recorder's table with slot 219 alone filled. The device keeps a pointer to
    // this local, so it has to live as long as the calls below.
    kor_dsp_ops ops = only_slot(recorder_ops(), 219);
    kor_dsp_device dev{};
    dev.ops = &ops;
    recorder().reset();
    // Slot 219 is filled, so the recorder answers 1000 + 219.
    EXPECT_EQ(kor_dsp_cl_cgbe_force_idle_set(&dev, 1, 2, 3), 1219);
    // This member takes the same kinds of argument, so a wrong slot number would compile and
    // return 1219 here. The empty slot 220 gives 6.
    EXPECT_EQ(kor_dsp_cl_cgbe_lf_output_set(&dev, 1, 2, 3), 6);
    // Added to the table that dev.ops already points at, so the device sees the new slot without
    // being set again.
    copy_slot(ops, recorder_ops(), 167);
    EXPECT_EQ(kor_dsp_temp_get(&dev, &word), 1167);
    // Slot 167 was the one copied, and this member uses another, still empty slot. An answer of
    // 1167 would mean that the two temperature reads share a slot.
    EXPECT_EQ(kor_dsp_tj_mon_get(&dev, &word), 6);
}

} // namespace
