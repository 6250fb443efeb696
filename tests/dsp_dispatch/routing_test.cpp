// Routing sweep over every DSP dispatcher. The (dispatcher, slot) list below
// is written out from the dispatcher tables by hand, independently of the
// slot list (kor_dsp_ops.def) the library is generated from. Each row is looked up by
// name in libkor-dsp.so and called through that symbol:
//   - a NULL device answers 3 with the start, error and end lines;
//   - an all-empty table answers 6 with exactly the three lines;
//   - a table whose only filled slot is the row's slot answers 1000 + slot
//     (the recorder's code), and in a table of recorders the row's slot is
//     the first one called.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dsp_fake.h"

using namespace dsp_test;

namespace {

// Arguments for rows without explicit ones: integers 1, doubles 1.0,
// pointers into a zeroed buffer. With them every checked member passes its
// checks (enable 1, mode 1, select 1, SM BDI record level 0).
void *buf() { return buffer(); }
// Typed view of the same buffer for explicit rows whose parameter is a u8 pointer, since C++ does
// not convert void * to it implicitly.
u8 *u8buf() { return static_cast<u8 *>(buffer()); }
u8 *pm_record()
{
    // Static because the address is handed out and must outlive this call. Every caller gets the
    // same record.
    static u8 rec[16];
    rec[2] = 1; // the BDI record names its level in byte 2
    return rec;
}
// Byte 2 holds 2 here, the same number as the TCM level that the explicit rows pass as their third
// argument. A change to the level in those rows has to be made here as well.
u8 *tcm2_record()
{
    static u8 rec[16];
    rec[2] = 2;
    return rec;
}

// Chooses an argument from the parameter type alone. All pointer parameters receive the same
// address, so a dispatcher with two of them sees aliased buffers. That does no harm in the
// recorders, which store the address and never read or write through it.
template <class T> T default_arg()
{
    // The choice must be made at compile time: static_cast<T>(1) does not compile for a pointer
    // type, and the cast from void * does not compile for an integer type. An ordinary if would
    // instantiate both branches.
    if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(buf());
    else
        return static_cast<T>(1);
}

// Deduces the parameter types after the device from the function pointer and supplies one default
// for each. A dispatcher taking a u8, a u32 and a void * after the device is called as fn(d, 1, 1,
// buf()). A dispatcher that does not return int or does not take the device first fails to compile
// here.
template <class... A> int call_default(int (*fn)(kor_dsp_device *, A...), kor_dsp_device *d)
{
    return fn(d, default_arg<A>()...);
}

// One row of the sweep: a dispatcher, the slot it is expected to reach first, and a way to call it
// through an address found at run time. Rows of different signatures fit one vector because the
// signature is hidden inside call.
struct Route {
    const char *name;
    // Not unique across rows: get and clear forms, for example, can start with the same slot, as
    // the two alarm_lh rows of each framer do with 298. Only the name identifies a row.
    int slot;
    void *linked;                            // the symbol the test was linked against
    int (*call)(void *sym, kor_dsp_device *d); // calls sym with the row's arguments
};

// The looked-up string, the linked address and the call signature all come from the one token n,
// so they cannot drift apart. R(close, 402) gives the string "kor_dsp_close", the address of
// kor_dsp_close and a call with its declared parameters. Only the slot number is typed by hand.
// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// Route.
#define R(n, s)                                                                                       \
    Route                                                                                             \
    {                                                                                                 \
        "kor_dsp_" #n, s, reinterpret_cast<void *>(&kor_dsp_##n), [](void *sym, kor_dsp_device *d) { \
            return call_default(reinterpret_cast<decltype(&kor_dsp_##n)>(sym), d);                    \
        }                                                                                             \
    }
// For rows where the default of 1 is not the wanted value. args is a whole parenthesised list
// placed straight after the cast, so its commas do not split the macro arguments. It must name the
// device d, the lambda's parameter. With (d, 1, 2, 5) the dispatcher is called with exactly those
// four arguments, and the compiler checks them against its declaration.
#define RX(n, s, args)                                                                                \
    Route                                                                                             \
    {                                                                                                 \
        "kor_dsp_" #n, s, reinterpret_cast<void *>(&kor_dsp_##n), [](void *sym, kor_dsp_device *d) { \
            return reinterpret_cast<decltype(&kor_dsp_##n)>(sym) args;                                \
        }                                                                                             \
    }

// Built on first use and then shared by all tests. A new dispatcher needs a row here and a
// matching change to the count in ListCoversEveryDispatcherOnce. The slot must be worked out by
// hand, since copying it from the slot list would make the sweep compare the list with itself.
const std::vector<Route> &routes()
{
    // OTN_COMMON yields the same 71 rows for the client prefix and the line prefix, so a row added
    // there counts twice. Its last line has no trailing comma; the comma follows each use of the
    // macro.
    static const std::vector<Route> table = {
    // the class: register access and close
    R(reg_write, 1),
    R(reg_read, 2),
    R(reg_cond_wait, 3),
    R(reg_cond_wait_detail, 4),
    R(reg_wait, 5),
    R(close, 402),
    // bring-up, BER, FEC, loopbacks, capture, debug, voltage scaling; line
    // adjustment, monitors, PRBS, mode change, settings
    R(bringup, 7),
    R(fw_bootup, 8),
    R(macro_bootup, 9),
    R(adc_cal, 10),
    R(auto_traffic, 11),
    R(ref_sync, 12),
    R(line_sync, 13),
    R(iqdc_line_sync, 14),
    R(iqdc_clear, 16),
    R(iqdc_kick, 15),
    R(man_traffic, 17),
    R(ln_mode_get, 18),
    R(xc_check, 19),
    R(all_xc_check, 20),
    R(mode_set, 399),
    R(pll_unlock_check, 21),
    R(sync_check, 22),
    R(norm, 23),
    R(norm_reset, 24),
    R(sdfec_slow_start, 25),
    R(baudrate_get, 26),
    R(bitrate_get, 27),
    R(samplingrate_get, 28),
    R(total_ber_start, 391),
    R(total_ber_get, 392),
    R(block_ber_start, 393),
    R(block_ber_get, 394),
    R(total_block_ber_start, 397),
    R(total_block_ber_get, 398),
    R(timer_ber_start, 395),
    R(timer_ber_get, 396),
    R(fec_enable, 361),
    R(fec_disable, 362),
    R(hg_sdfec_enable, 363),
    R(hg_sdfec_disable, 364),
    R(hg_sdfec_start, 365),
    R(hg_sdfec_get, 366),
    R(lp_sdfec_enable, 367),
    R(lp_sdfec_disable, 368),
    R(lp_sdfec_start, 369),
    R(lp_sdfec_get, 370),
    R(efec_enable, 371),
    R(efec_disable, 372),
    R(efec_start, 373),
    R(efec_get, 374),
    R(gfec_enable, 375),
    R(gfec_disable, 376),
    R(gfec_start, 377),
    R(gfec_get, 378),
    R(cl_gfec_enable, 379),
    R(cl_gfec_disable, 380),
    R(cl_gfec_start, 381),
    R(cl_gfec_get, 382),
    R(cl_bjfec_enable, 383),
    R(cl_bjfec_disable, 384),
    R(cl_bjfec_get, 385),
    R(cl_bjfec_enb_cmd_set, 386),
    R(cl_bjfec_enb_cmd_check, 387),
    R(cl_kp4fec_alarm_get, 388),
    R(cl_kp4fec_alarm_accu_start, 389),
    R(cl_kp4fec_alarm_accu_get, 390),
    R(cl_loop_on, 121),
    R(cl_loop_off, 122),
    R(cl_loop_get, 123),
    R(ln_loop_on, 124),
    R(ln_loop_off, 125),
    R(ln_loop_get, 126),
    R(ln_loop_oh_thru_on, 127),
    R(ln_loop_oh_thru_off, 128),
    R(txmon1_size_get, 129),
    R(txmon1_data_write, 130),
    R(txmon1_data_off, 131),
    R(txmon1_data_read, 132),
    R(txmon1_full_size_get, 133),
    R(txmon1_full_data_write, 134),
    R(txmon1_full_data_off, 135),
    R(txmon2_size_get, 136),
    R(txmon2_data_write, 137),
    R(txmon2_data_off, 138),
    R(txmon2_data_read, 139),
    R(rxmon1_size_get, 140),
    R(rxmon1_data_write, 141),
    R(rxmon1_data_off, 142),
    R(rxmon1_data_read, 143),
    R(rxmon1_full_size_get, 144),
    R(rxmon1_full_data_read, 145),
    R(rxmon2_size_get, 146),
    R(rxmon2_data_write, 147),
    R(rxmon2_data_off, 148),
    R(rxmon2_data_read, 149),
    R(rxmon3_size_get, 150),
    R(rxmon3_data_read, 151),
    R(rxmon3_data_read2, 152),
    R(rxmon3_iqdc_data_read, 153),
    R(rxmon3_ps_read, 154),
    R(tx_cal_data_write, 155),
    R(tx_cal_data_off, 156),
    R(rx_cal_data_read, 157),
    R(txo_mclk_set, 158),
    R(rxo_mclk_set, 159),
    R(ase_set, 160),
    R(ase_get, 161),
    R(cd_set, 162),
    R(foffset_set, 163),
    R(avs_reg_read, 191),
    R(avs_reg_write, 192),
    R(avs_init_set, 193),
    R(avs_dev_set, 194),
    R(avs_dev_get, 195),
    R(avs_limit_max_get, 196),
    R(avs_limit_max_set, 197),
    R(avs_limit_min_get, 198),
    R(avs_limit_min_set, 199),
    R(avs_mon_get, 200),
    R(avs_init_margin_get, 201),
    R(avs_init_margin_set, 202),
    R(avs_track_margin_get, 203),
    R(avs_track_margin_set, 204),
    R(tx_fde_bypass_set, 57),
    R(tx_fde_bypass_get, 58),
    R(tx_eql_bypass_set, 59),
    R(tx_eql_bypass_get, 60),
    R(tx_fc_bypass_set, 61),
    R(tx_fc_bypass_get, 62),
    R(tx_coarse_skew_set, 35),
    R(tx_coarse_skew_get, 36),
    R(tx_fine_skew_set, 37),
    R(tx_fine_skew_get, 38),
    R(tx_total_skew_set, 39),
    R(tx_total_skew_get, 40),
    R(rx_coarse_skew_set, 43),
    R(rx_coarse_skew_get, 44),
    R(rx_fine_skew_set, 45),
    R(rx_fine_skew_get, 46),
    R(rx_total_skew_set, 47),
    R(rx_total_skew_get, 48),
    R(tx_eql_amp_set, 49),
    R(tx_eql_amp_get, 50),
    R(tx_eql_tap_num_get, 51),
    R(tx_eql_tap_set, 52),
    R(tx_eql_tap_get, 53),
    R(tx_fde_scale_set, 41),
    R(tx_fde_scale_get, 42),
    R(rx_eql_tap_num_get, 54),
    R(rx_eql_tap_set, 55),
    R(rx_eql_tap_get, 56),
    R(rx_fde_tap_num_get, 63),
    R(rx_fde_tap_set, 64),
    R(rx_fde_tap_get, 65),
    R(rx_fde_tap_fast_set, 66),
    R(rx_fde_tap_fast_get, 67),
    R(rx_fde_tap_auto_mode_set, 68),
    R(rx_fde_tap_auto_mode_get, 69),
    R(rx_fde_tap_norm, 70),
    R(rx_fde_tap_norm_reset, 71),
    R(rx_fde_tap_auto_norm_set, 72),
    R(rx_fde_tap_auto_norm_get, 73),
    R(rx_fde_tap_quick_mode_set, 74),
    R(rx_fde_tap_quick_mode_get, 75),
    R(client_type_chg, 31),
    R(client_port_chg, 32),
    R(cl_port_setting_chg, 33),
    R(cl_bringup, 34),
    R(macro_reset, 29),
    R(cl_macro_set, 30),
    R(ver_get, 164),
    R(ver_num_get, 165),
    R(dvdd_get, 166),
    R(tj_mon_get, 168),
    R(temp_get, 167),
    R(rms_get, 170),
    R(dgd_get, 171),
    R(cd_get, 172),
    R(foffset_get, 173),
    R(freq_offset_get, 174),
    R(qfact_mon_start, 176),
    R(qfact_mon_get, 177),
    R(status_get, 169),
    R(rcd_get, 175),
    R(tx_fde_clip_mon, 178),
    R(tx_eq_clip_mon, 179),
    R(rx_feq_clip_mon, 180),
    R(tx_eq_rms_get, 181),
    R(osnr_get, 182),
    R(osnr_get2, 183),
    R(sop_mon_init, 185),
    R(sop_mon_data_get, 186),
    R(response_time_get, 184),
    R(eyescan_get, 187),
    R(mac_cnt_start, 188),
    R(mac_cnt_get, 189),
    R(mac_cnt_stop, 190),
    R(oda_rq_data_get, 205),
    R(oda_lc_data_set, 206),
    R(oda_lc_mon_get, 207),
    R(prbs_set, 349),
    R(prbs_ins_set, 350),
    R(prbs_det_set, 351),
    R(ln_prbs_ins_set, 352),
    R(cdgbe_prbs_set, 353),
    R(cdgbe_prbs_ins_set, 354),
    R(cdgbe_prbs_det_set, 355),
    R(serdes_prbs_ins_set, 356),
    R(serdes_prbs_det_set, 357),
    R(serdes_prbs_cnt_start, 358),
    R(serdes_prbs_cnt_get, 359),
    R(serdes_prbs_err_ins, 360),
    R(pcie_port_term_set, 97),
    R(pcie_port_term_get, 98),
    R(ssp_vco_fil_reg_set, 99),
    R(recovery_pll, 100),
    R(cdcomp_enh_mode_set, 108),
    R(hold_over_resident_time_set, 104),
    R(hold_over_resident_time_get, 105),
    R(internal_losi_ctrl_set, 106),
    R(internal_losi_ctrl_get, 107),
    R(adc_bg_cal_set, 101),
    R(adc_bg_cal_get, 102),
    R(adc_bg_cal_stat, 103),
    R(dis_est_range_set, 109),
    R(dis_est_range_get, 110),
    R(adc_bg_cal_dc_cal_set, 111),
    R(adc_bg_cal_dc_cal_get, 112),
    R(adc_bg_cal_dc_cal_threshold_set, 113),
    R(adc_bg_cal_dc_cal_threshold_get, 114),
    R(opfec_max_iteration_set, 115),
    R(opfec_max_iteration_get, 116),
    R(opfec_ber_threshold_set, 117),
    R(opfec_ber_threshold_get, 118),
    R(opfec_temp_threshold_set, 119),
    R(opfec_temp_threshold_get, 120),
    R(cl_txi_lane_swap_set, 87),
    R(cl_txi_lane_swap_get, 88),
    R(cl_rxo_lane_swap_set, 89),
    R(cl_rxo_lane_swap_get, 90),
    R(serdes_amp_set, 91),
    R(serdes_amp_get, 92),
    R(cl_serdes_lane_inv_set, 93),
    R(cl_serdes_lane_inv_get, 94),
    R(oh_serdes_refclk_term_set, 95),
    R(oh_serdes_refclk_term_get, 96),
    R(vco_ctrl_type_set, 76),
    R(dc_offset_bypass_set, 77),
    R(dc_offset_bypass_get, 78),
    R(ln_txo_lane_swap_set, 79),
    R(ln_txo_lane_swap_get, 80),
    R(ln_rxi_lane_swap_set, 81),
    R(ln_rxi_lane_swap_get, 82),
    R(rx_afe_bndw_ctrl_set, 83),
    R(rx_afe_bndw_ctrl_get, 84),
    R(rolloff_set, 85),
    R(rolloff_get, 86),
    // client 100GbE framer: slot = 208 + position in the operation list
    R(cl_cgbe_alarm_get, 208),
    R(cl_cgbe_alarm_accu_start, 209),
    R(cl_cgbe_alarm_accu_get, 210),
    R(cl_cgbe_gmp_alarm_get, 211),
    R(cl_cgbe_gmp_alarm_accu_start, 212),
    R(cl_cgbe_gmp_alarm_accu_get, 213),
    R(cl_cgbe_auto_lf_set, 214),
    R(cl_cgbe_auto_lf_insptn_set, 215),
    R(cl_cgbe_force_lf_set, 216),
    R(cl_cgbe_idle_ins_set, 217),
    R(cl_cgbe_idle_cnt_set, 218),
    R(cl_cgbe_force_idle_set, 219),
    R(cl_cgbe_lf_output_set, 220),
    R(cl_cgbe_force_rf_set, 221),
    R(cl_cgbe_rs_source_set, 222),
    R(cl_cgbe_auto_csf_set, 223),
    R(cl_cgbe_auto_csf_get, 224),
    R(cl_cgbe_alarm_set, 225),
    R(cl_cgbe_alarm_ctrl_get, 226),
    R(cl_cgbe_mac_errenb_set, 227),
    R(cl_cgbe_mac_errenb_get, 228),
    R(cl_cgbe_mac_start, 229),
    R(cl_cgbe_mac_get, 230),
    R(cl_cgbe_mac_stop, 231),
    R(cl_cgbe_rfc1757_start, 232),
    R(cl_cgbe_rfc1757_get, 233),
    R(cl_cgbe_rfc1757_stop, 234),
    R(cl_cgbe_misc_cnt_start, 235),
    R(cl_cgbe_misc_cnt_get, 236),
    R(cl_cgbe_rfc1757_max_frame_set, 237),
    R(cl_cgbe_rfc1757_max_frame_get, 238),
    R(cl_cgbe_errblk_start, 239),
    R(cl_cgbe_errblk_get, 240),
    R(cl_cgbe_biperr_start, 241),
    R(cl_cgbe_biperr_get, 242),
    R(cl_cgbe_hderr_start, 243),
    R(cl_cgbe_hderr_get, 244),
    R(cl_cgbe_lldp_mon_set, 245),
    R(cl_cgbe_lldp_mon_get, 246),
    R(cl_cgbe_lldp_frame_get, 247),
    R(cl_cgbe_dcmon_set, 248),
    R(cl_cgbe_dcmon_set2, 249),
    R(cl_cgbe_idle_cnt_start, 250),
    R(cl_cgbe_idle_cnt_get, 251),
    R(cl_cgbe_rf_ptn_set, 252),
    R(cl_cgbe_rs_ptn_set, 253),
    R(cl_cgbe_idle_del_blk_set, 254),
    R(cl_cgbe_lldp_fil_set, 255),
    R(cl_cgbe_lldp_fil_get, 256),
    R(cl_cgbe_lldp_cnt_start, 257),
    R(cl_cgbe_lldp_cnt_get, 258),
    R(cl_cgbe_lldp_da_set, 259),
    R(cl_cgbe_lldp_da_get, 260),
    R(cl_cgbe_lldp_sa_set, 261),
    R(cl_cgbe_lldp_sa_get, 262),
    R(cl_cgbe_lldp_sa_cmp_set, 263),
    R(cl_cgbe_lldp_sa_cmp_get, 264),
    R(cl_cgbe_lldp_stag_set, 265),
    R(cl_cgbe_lldp_stag_get, 266),
    R(cl_cgbe_lldp_ctag_set, 267),
    R(cl_cgbe_lldp_ctag_get, 268),
    R(cl_cgbe_lldp_stag_cmp_set, 269),
    R(cl_cgbe_lldp_stag_cmp_get, 270),
    R(cl_cgbe_lldp_ctag_cmp_set, 271),
    R(cl_cgbe_lldp_ctag_cmp_get, 272),
    R(cl_cgbe_pcs_termination_set, 273),
    R(cl_cgbe_mac_termination_set, 274),
    R(cl_cgbe_mac_1519to_maxcnt_start, 275),
    R(cl_cgbe_mac_1519to_maxcnt_get, 276),
    R(cl_cgbe_multicast_list_set, 277),
    R(cl_cgbe_multicast_list_get, 278),
    R(cl_cgbe_multicast_mode_set, 279),
    R(cl_cgbe_multicast_mode_get, 280),

    // OTN framers: the first slot each member reaches with the arguments
    // given (composites: enable 1, mode 1, select 1; TCM level 2).
    R(ln_g_alarm_rt_get, 281),
    R(ln_g_alarm_lh_get, 283),
    R(ln_g_alarm_lh_clear, 283),
    R(ln_g_alarm_accu_get, 284),
    R(ln_g_alarm_accu_start, 286),
    R(ln_skew_get, 287),
    R(ln_rx_alarm_set, 288),
    R(ln_rx_alarm_get, 289),
    R(cl_otn_alm_detect_set, 335),
    R(cl_otn_alm_detect_get, 336),
    R(ln_otn_alm_detect_set, 333),
    R(ln_otn_alm_detect_get, 334),
    R(ln_otn_tx_oh_get, 292),
#define OTN_COMMON(F)                                                          \
    R(F##tx_oh_row_ctrl_set, 293),                                             \
    R(F##tx_oh_ctrl_set, 294),                                                 \
    R(F##tx_oh_ctrl_get, 295),                                                 \
    R(F##tx_oh_set, 291),                                                      \
    R(F##rx_oh_get, 292),                                                      \
    R(F##alarm_rt_get, 296),                                                   \
    R(F##alarm_accu_get, 299),                                                 \
    R(F##alarm_accu_start, 301),                                               \
    R(F##alarm_lh_get, 298),                                                   \
    R(F##alarm_lh_clear, 298),                                                 \
    R(F##alarm_set, 302),                                                      \
    R(F##alarm_get, 303),                                                      \
    R(F##ml_set, 304),                                                         \
    R(F##rx_ml_get, 305),                                                      \
    R(F##tx_ml_get, 305),                                                      \
    R(F##cnt_unit_set, 306),                                                   \
    R(F##cnt_unit_get, 307),                                                   \
    R(F##sf_detect_set, 308),                                                  \
    R(F##sf_detect_get, 309),                                                  \
    R(F##sd_detect_set, 310),                                                  \
    R(F##sd_detect_get, 311),                                                  \
    R(F##inalm_set, 337),                                                      \
    R(F##inalm_get, 338),                                                      \
    R(F##auto_alm_set, 339),                                                   \
    R(F##auto_alm_get, 340),                                                   \
    R(F##force_alm_set, 341),                                                  \
    R(F##force_alm_get, 342),                                                  \
    R(F##alm_csfins_set, 343),                                                 \
    R(F##alm_csfins_get, 344),                                                 \
    R(F##tx_smtti_set, 313),                                                   \
    R(F##tx_smtti_get, 315),                                                   \
    R(F##accepted_smtti_get, 315),                                             \
    R(F##smtim_detect_set, 318),                                               \
    R(F##expected_smtim_get, 320),                                             \
    R(F##auto_smbdi_set, 323),                                                 \
    R(F##auto_smbdi_get, 324),                                                 \
    R(F##smbip_cnt_get, 325),                                                  \
    R(F##smbip_cnt_start, 325),                                                \
    R(F##smbei_cnt_get, 327),                                                  \
    R(F##smbei_cnt_start, 327),                                                \
    R(F##tx_pmtti_set, 313),                                                   \
    R(F##tx_pmtti_get, 315),                                                   \
    R(F##accepted_pmtti_get, 315),                                             \
    R(F##pmtim_detect_set, 318),                                               \
    R(F##expected_pmtim_get, 320),                                             \
    RX(F##auto_pmbdi_set, 323, (d, 1, 1, pm_record())),                        \
    R(F##auto_pmbdi_get, 324),                                                 \
    R(F##pmbip_cnt_get, 325),                                                  \
    R(F##pmbip_cnt_start, 325),                                                \
    R(F##pmbei_cnt_get, 327),                                                  \
    R(F##pmbei_cnt_start, 327),                                                \
    R(F##accepted_pmstat_get, 329),                                            \
    RX(F##tx_tcmtti_set, 313, (d, 1, 2, 1, buf())),                            \
    RX(F##tx_tcmtti_get, 315, (d, 1, 2, buf())),                               \
    RX(F##accepted_tcmtti_get, 315, (d, 1, 2, buf())),                         \
    RX(F##tcmtim_detect_set, 318, (d, 1, 2, 1, 1, buf())),                     \
    RX(F##expected_tcmtim_get, 320, (d, 1, 2, buf(), buf())),                  \
    RX(F##auto_tcmbdi_set, 323, (d, 1, 2, 1, tcm2_record())),                  \
    RX(F##auto_tcmbdi_get, 324, (d, 1, 2, u8buf(), buf())),                    \
    RX(F##tcmbip_cnt_get, 325, (d, 1, 2, 5, buf())),                           \
    RX(F##tcmbip_cnt_start, 325, (d, 1, 2, 5)),                                \
    RX(F##tcmbei_cnt_get, 327, (d, 1, 2, 5, buf())),                           \
    RX(F##tcmbei_cnt_start, 327, (d, 1, 2, 5)),                                \
    RX(F##accepted_tcmstat_get, 329, (d, 1, 2, buf())),                        \
    R(F##opu4plm_detect_set, 330),                                             \
    R(F##expected_plmpt_get, 331),                                             \
    R(F##pt_get, 332),                                                         \
    R(F##delay_mes_loop_set, 345),                                             \
    R(F##delay_mes_loop_get, 346),                                             \
    R(F##delay_mes_start, 347),                                                \
    R(F##delay_mes_get, 348)
    OTN_COMMON(cl_otn_),
    OTN_COMMON(ln_otn_),
    // line all-channel forms
    R(ln_otn_tx_smtti_all_ch_set, 314),
    R(ln_otn_smtim_detect_all_ch_set, 319),
    R(ln_otn_smbip_cnt_all_ch_get, 326),
    R(ln_otn_smbip_cnt_all_ch_start, 326),
    R(ln_otn_smbei_cnt_all_ch_get, 328),
    R(ln_otn_smbei_cnt_all_ch_start, 328),
    R(ln_otn_tx_pmtti_all_ch_set, 314),
    R(ln_otn_pmtim_detect_all_ch_set, 319),
    R(ln_otn_pmbip_cnt_all_ch_get, 326),
    R(ln_otn_pmbip_cnt_all_ch_start, 326),
    R(ln_otn_pmbei_cnt_all_ch_get, 328),
    R(ln_otn_pmbei_cnt_all_ch_start, 328),
    RX(ln_otn_tx_tcmtti_all_ch_set, 314, (d, 2, 1, buf())),
    RX(ln_otn_tcmtim_detect_all_ch_set, 319, (d, 2, 1, 1, buf())),
    RX(ln_otn_tcmbip_cnt_all_ch_get, 326, (d, 2, 5, buf())),
    RX(ln_otn_tcmbip_cnt_all_ch_start, 326, (d, 2, 5)),
    RX(ln_otn_tcmbei_cnt_all_ch_get, 328, (d, 2, 5, buf())),
    RX(ln_otn_tcmbei_cnt_all_ch_start, 328, (d, 2, 5)),
    // line low-order framer
    R(ln_otn_tx_looh_row_ctrl_set, 293),
    R(ln_otn_tx_looh_ctrl_set, 294),
    R(ln_otn_tx_looh_ctrl_get, 295),
    R(ln_otn_tx_looh_set, 291),
    R(ln_otn_rx_looh_get, 292),
    R(ln_otn_lo_alarm_rt_get, 296),
    R(ln_otn_lo_alarm_lh_get, 298),
    R(ln_otn_lo_alarm_lh_clear, 298),
    R(ln_otn_lo_alarm_accu_get, 299),
    R(ln_otn_lo_alarm_accu_start, 301),
    R(ln_otn_lo_alarm_set, 302),
    R(ln_otn_lo_alarm_get, 303),
    R(ln_otn_lo_cnt_unit_set, 306),
    R(ln_otn_lo_cnt_unit_get, 307),
    R(ln_otn_lo_ml_set, 304),
    R(ln_otn_tx_lo_ml_get, 305),
    R(ln_otn_rx_lo_ml_get, 305),
    R(ln_otn_lo_inalm_set, 337),
    R(ln_otn_lo_inalm_get, 338),
    R(ln_otn_lo_auto_smbdi_set, 323),
    R(ln_otn_lo_auto_smbdi_get, 324),
    RX(ln_otn_lo_auto_pmbdi_set, 323, (d, 1, 1, pm_record())),
    R(ln_otn_lo_auto_pmbdi_get, 324),
    R(ln_otn_lo_opu4plm_detect_set, 330),
    R(ln_otn_lo_expected_plmpt_get, 331),
    R(ln_otn_lo_pt_get, 332),
    R(ln_otn_lo_delay_mes_loop_set, 345),
    R(ln_otn_lo_delay_mes_loop_get, 346),
    R(ln_otn_lo_delay_mes_start, 347),
    R(ln_otn_lo_delay_mes_get, 348),
    };
    return table;
}

// Gives each test an open handle to the library, an empty recorder and a log file of its own. The
// recorder is shared by the whole process, while the handle and the log capture belong to the
// fixture object, which the framework creates anew for each test.
class DspRouting : public testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves all the library's references during the load, so an unresolved
        // function fails here with a message from dlerror and not in the middle of a sweep.
        so_ = dlopen(KOR_DSP_SO_PATH, RTLD_NOW);
        ASSERT_NE(so_, nullptr) << dlerror();
        // Drops calls and answers left by an earlier test. A leftover answer would replace the
        // default of 1000 + slot that the routing tests compare with.
        recorder().reset();
    }
    void TearDown() override
    {
        // TearDown runs even after the fatal assertion in SetUp has failed, and then there is no
        // handle to close.
        if (so_)
            dlclose(so_);
    }
    // Looks up the unmangled name, so a dispatcher is found only if it is exported with C linkage.
    // The result is null when the library does not export the name.
    void *sym(const Route &r) { return dlsym(so_, r.name); }

    void *so_ = nullptr;
    // Being a member, it turns logging on in the fixture's constructor, before SetUp loads the
    // library, and turns it off only after TearDown.
    LogCapture log_;
};

// Guards the hand-written list itself, because every other test loops over it and would silently
// skip a dispatcher that has no row. The OTN figure is made of 13 rows of alarm and detection
// settings, 2 * 71 from OTN_COMMON, 18 all-channel rows and 30 low-order rows, which is 203. The
// client framer takes slots 208 to 280, which is 73. The total is 534.
TEST_F(DspRouting, ListCoversEveryDispatcherOnce)
{
    std::set<std::string> names;
    // insert reports false for a name already in the set. The count below would not notice a
    // duplicate that stands in place of a forgotten dispatcher; this check does.
    for (const auto &r : routes())
        EXPECT_TRUE(names.insert(r.name).second) << r.name << " listed twice";
    // 6 class dispatchers, 118 + 134 general, 73 client 100GbE, 203 OTN.
    EXPECT_EQ(routes().size(), 6u + 118u + 134u + 73u + 203u);
}

// Separates a missing or misdirected symbol from a wrong route, so a failure in the later sweeps
// can be read as a routing fault.
TEST_F(DspRouting, EverySymbolIsExportedByTheLibrary)
{
    for (const auto &r : routes()) {
        void *s = sym(r);
        EXPECT_NE(s, nullptr) << r.name;
        // The program is linked against the dispatchers as well as loading them by path. Differing
        // addresses would mean that the name resolves to another definition or to a second copy of
        // the library, and the sweep would then be testing code that ordinary callers do not run.
        EXPECT_EQ(s, r.linked) << r.name << ": the library's symbol is the one callers link";
    }
}

// The arguments besides the device are valid here, so the null device is the one thing left to
// reject. No table can be reached without a device, which is why the recorder is not consulted.
TEST_F(DspRouting, NullDeviceAnswers3)
{
    for (const auto &r : routes()) {
        void *s = sym(r);
        // Fatal, since the next step calls through this address and a null one would crash the
        // whole run.
        ASSERT_NE(s, nullptr) << r.name;
        // Done for each row, because the capture file keeps growing and the comparison below is
        // with the complete contents.
        log_.clear();
        EXPECT_EQ(r.call(s, nullptr), 3) << r.name;
        // Comparing whole vectors fixes the order and rules out extra lines as well. For the close
        // row the first and last texts are "kor_dsp_close start." and "kor_dsp_close
        // end.(RET_value:3)".
        std::vector<std::string> want = {std::string(r.name) + " start.", "NULL pointer error (ERR_CODE:3)",
                                         std::string(r.name) + " end.(RET_value:3)"};
        EXPECT_EQ(log_.texts(), want) << r.name;
    }
}

TEST_F(DspRouting, NullTableAnswers3)
{
    // Value-initialised, so ops is null. The device exists but has no table, and the answer must
    // be the same 3 as for a missing device. Only the return value is compared here, not the log.
    kor_dsp_device dev{};
    for (const auto &r : routes())
        EXPECT_EQ(r.call(sym(r), &dev), 3) << r.name;
}

// Tells a table that is present but has nothing in the wanted slot (6) from a missing table (3). A
// dispatcher that called its slot without testing it would crash here.
TEST_F(DspRouting, EmptyTableAnswers6WithThreeLines)
{
    // Every slot is null, so the result does not depend on which slot a row reaches.
    static const kor_dsp_ops empty{};
    kor_dsp_device dev{};
    dev.ops = &empty;
    for (const auto &r : routes()) {
        log_.clear();
        EXPECT_EQ(r.call(sym(r), &dev), 6) << r.name;
        // Reads the file once for the field checks; texts() below reads it again. No call is made
        // in between, so both see the same lines.
        auto lines = log_.lines();
        std::vector<std::string> want = {std::string(r.name) + " start.", "Not supported API (ERR_CODE:6)",
                                         std::string(r.name) + " end.(RET_value:6)"};
        EXPECT_EQ(log_.texts(), want) << r.name;
        // The error line has to carry the dispatcher's own name in its func field too, not that of
        // some shared helper that reported the error.
        for (const auto &l : lines) {
            EXPECT_EQ(l.name, "non") << r.name;
            EXPECT_EQ(l.func, r.name);
        }
        // Fatal and placed before the indexing below, because the mismatch reported by the text
        // comparison does not stop the test and a shorter vector would be read past its end.
        ASSERT_EQ(lines.size(), 3u) << r.name;
        EXPECT_EQ(lines[0].level, "INFO") << r.name;
        EXPECT_EQ(lines[1].level, "ERR") << r.name;
        EXPECT_EQ(lines[2].level, "INFO") << r.name;
    }
}

// With one slot filled, a dispatcher that goes to any other slot finds null there and cannot
// produce the expected code. The code contains the slot number, so the return value alone shows
// which recorder ran: the close row must answer 1402.
TEST_F(DspRouting, OnlyFilledSlotIsReached)
{
    for (const auto &r : routes()) {
        // The copy lives for one iteration, and so does the device pointing to it. Nothing may
        // keep either address for a later row.
        const kor_dsp_ops only = only_slot(recorder_ops(), r.slot);
        // Catches a row that names a reserved slot. The recorder table has null there, so the copy
        // would be entirely empty and the failure would look like a routing error.
        ASSERT_TRUE(slot_filled(only, r.slot)) << r.name << ": slot " << r.slot << " has no operation";
        kor_dsp_device dev{};
        dev.ops = &only;
        // Removes the previous row's call, without which the count below would be 2 from the
        // second row on.
        recorder().reset();
        EXPECT_EQ(r.call(sym(r), &dev), 1000 + r.slot) << r.name;
        // Fatal because calls[0] is read next. Exactly one call is expected even from a composite,
        // since the recorder's nonzero code ends it at its first step.
        ASSERT_EQ(recorder().calls.size(), 1u) << r.name;
        // The dispatcher must hand on the caller's own device pointer, not a copy. Equality of
        // Call ignores the device, so it is checked by address here.
        EXPECT_EQ(recorder().calls[0].dev, &dev) << r.name;
    }
}

// Complements the single-slot test: nothing is null here, so a dispatcher that goes to another
// slot when that slot happens to be filled is no longer forced to the right one. It shows up
// through the recorded index and the returned code.
TEST_F(DspRouting, FirstSlotCalledInAFullTableIsTheRowsSlot)
{
    kor_dsp_device dev{};
    dev.ops = &recorder_ops();
    for (const auto &r : routes()) {
        // Also leaves the answers unset, so each slot falls back to 1000 + slot. An answer of 0
        // would let composites run on and break the count of one.
        recorder().reset();
        EXPECT_EQ(r.call(sym(r), &dev), 1000 + r.slot) << r.name;
        ASSERT_EQ(recorder().calls.size(), 1u) << r.name << ": a composite stops at the first failing call";
        // Names the slot actually called when the row is wrong, which the return value gives only
        // as an offset from 1000.
        EXPECT_EQ(recorder().calls[0].index, r.slot) << r.name;
    }
}

// With every slot answering 0 (so composites make all their calls), the
// dispatchers together reach every slot except the reserved ones, slot 0
// (kor_dsp_name), 400 (kor_dsp_err_info_get) and 290, which stays in the
// table with its operation type but has no dispatcher.
TEST_F(DspRouting, DispatchersReachEverySlotButTheUnreachedOnes)
{
    kor_dsp_device dev{};
    dev.ops = &recorder_ops();
    // Gathers slots over all rows, while the recorder is emptied for each. Slots 312, 316, 317,
    // 321 and 322 are in no row of the list, so they can be reached only by a later step of a
    // composite, and this is the one test here that exercises them.
    std::set<int> reached;
    for (const auto &r : routes()) {
        // Must come before the loop that sets the answers, as it clears them along with the calls.
        // Swapping the two would bring back the nonzero codes and stop each composite at its first
        // call.
        recorder().reset();
        // An explicit 0 has to be stored for each slot, because a slot without an entry answers
        // 1000 + slot. Entries for slots that have no recorder are simply not used.
        for (int slot = 0; slot < KOR_DSP_OPS_SLOTS; slot++)
            recorder().result[slot] = 0;
        // A composite answers 0 only when it has come through all its steps, so a nonzero value
        // here points to a step that failed for some reason other than a recorder's code.
        EXPECT_EQ(r.call(sym(r), &dev), 0) << r.name;
        for (const auto &c : recorder().calls)
            reached.insert(c.index);
    }
    // Slots 0, 290 and 400 have operations but are reached by no row; the other six are the
    // reserved ones. Giving one of these a dispatcher means removing it here as well as adding its
    // row.
    const std::set<int> unreached = {0, 6, 282, 285, 290, 297, 300, 400, 401};
    // Checks both directions: a slot that should be reached and is not, and a listed one that is
    // reached after all. In a set, count is 0 or 1, so it can be compared directly.
    for (int slot = 0; slot < KOR_DSP_OPS_SLOTS; slot++)
        EXPECT_EQ(reached.count(slot), unreached.count(slot) ? 0u : 1u) << "slot " << slot;
    // Confirms that the table is 403 function pointers with no padding or other members, which the
    // byte offsets in copy_slot and slot_filled rely on. With 8-byte pointers that is 3224 bytes.
    EXPECT_EQ(sizeof(kor_dsp_ops), 403 * sizeof(void (*)(void)));
    // Pins a member in the middle of the table. Adding one member before it and dropping one after
    // it would leave the total size unchanged but shift this offset, which is 2320 bytes with
    // 8-byte pointers.
    EXPECT_EQ(offsetof(kor_dsp_ops, otu_oh_set_32), 290 * sizeof(void (*)(void)));
}

} // namespace
