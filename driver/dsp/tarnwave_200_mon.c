/* The tarnwave-200 chip driver: BER and FEC counters, line monitors (RMS,
 * DGD, chromatic dispersion) and the monitor RAMs (receive captures of
 * monitors 1 and 3, transmit insertion of monitor 1). */
#include "dsp/tarnwave_200_mon.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "dsp/dsp_200_utility.h"
#include "dsp/tarnwave_200_meas_priv.h"
#include "dsp/tarnwave_200_priv.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"

/* ---- registers ---------------------------------------------------------------
 * Channel B of the 0xC6xx group is channel A + 0x3000, of the 0x74xx/0x72xx
 * groups channel A + 0x800. */
#define CH_FRM(c) ((u32)(c) * 0x3000u)
#define CH_PN(c) ((u32)(c) * 0x800u)

#define REG_ORX_FEC_TBCNT 0xC650u
#define REG_ORX_FEC_EBCNT 0xC644u
#define REG_ORX_PN_STAT 0xC6C0u
#define REG_ORX_PN_ERRCNT 0xC6C4u
#define REG_H_PNBER_RES 0x740Cu
#define REG_PRE_LDPC_VALID 0x7400u /* bit 0: pre-LDPC PRBS counter valid */
#define REG_PRE_LDPC_ERR_HI 0x7420u
#define REG_PRE_LDPC_ERR_LO 0x7424u
#define REG_LDPC_VALID 0x7200u /* bit 0: LDPC counters valid (both channels) */
#define REG_LDPC_CORR_HI 0x7204u
#define REG_LDPC_CORR_LO 0x7208u
#define REG_LDPC_THIRD_HI 0x720Cu
#define REG_LDPC_THIRD_LO 0x7210u

/* Rates in bit/s of the BER formulas (dsp/tarnwave_200_mon.h). */
#define RATE_OTU4 KOR_TW200_BER_RATE_OTU4
#define RATE_PRBS KOR_TW200_BER_RATE_PRBS
#define RATE_PRE_SDFEC KOR_TW200_BER_RATE_PRE_SDFEC

/* ---- clock -------------------------------------------------------------------- */

static tarnwave_200_mtime_fn mtime_hook;

void tarnwave_200_set_mtime_hook(tarnwave_200_mtime_fn fn) { mtime_hook = fn; }

static int meas_now(u64 *ms) { return mtime_hook != NULL ? mtime_hook(ms) : kor_sys_get_mtime(ms); }

/* ---- shared steps ------------------------------------------------------------- */

/* (high << 32) | low of a register pair; the caller holds the lock. */
static int read_u64(kor_dsp_device *dsp, kor_io_device *io, u32 hi_addr, u32 lo_addr, u64 *out, const char *func)
{
    u32 hi = 0, lo = 0;
    int ret = TW200_READ(func, dsp, io, hi_addr, &hi, "");
    if (ret == 0)
        ret = TW200_READ(func, dsp, io, lo_addr, &lo, "");
    if (ret == 0)
        *out = ((u64)hi << 32) | lo;
    return ret;
}

/* The LP-SDFEC counters into *cnt (zeroed first); the caller holds the
 * lock. The first failing read ends the read and is returned. */
static int lp_sdfec_cnt_read(kor_dsp_device *dsp, kor_io_device *io, kor_lp_sdfec_cnt_data *cnt, const char *func)
{
    memset(cnt, 0, sizeof(*cnt));
    u32 v = 0;
    int ret;
    for (int c = 0; c < 2; ++c) {
        ret = TW200_READ(func, dsp, io, REG_PRE_LDPC_VALID + CH_PN(c), &v, "");
        if (ret != 0)
            return ret;
        if (v & 1u) {
            cnt->cnt_valid[c] = 1;
            ret = read_u64(dsp, io, REG_PRE_LDPC_ERR_HI + CH_PN(c), REG_PRE_LDPC_ERR_LO + CH_PN(c),
                           &cnt->prbs_err_bits[c], func);
            if (ret != 0)
                return ret;
        }
    }
    ret = TW200_READ(func, dsp, io, REG_LDPC_VALID, &v, "");
    if (ret != 0 || (v & 1u) == 0)
        return ret;
    cnt->ldpc_valid = 1;
    for (int c = 0; c < 2; ++c) {
        ret = read_u64(dsp, io, REG_LDPC_CORR_HI + CH_PN(c), REG_LDPC_CORR_LO + CH_PN(c), &cnt->corrected_bits[c],
                       func);
        if (ret == 0)
            ret = read_u64(dsp, io, REG_LDPC_THIRD_HI + CH_PN(c), REG_LDPC_THIRD_LO + CH_PN(c), &cnt->third_cnt[c],
                           func);
        if (ret != 0)
            return ret;
        if (c == 0)
            cnt->ldpc_read = 1;
    }
    return 0;
}

/* ---- LP-SDFEC, EFEC and GFEC counters ------------------------------------------- */

int kor_tarnwave_200_lp_sdfec_get(kor_dsp_device *dsp, kor_lp_sdfec_cnt_data *cnt)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (cnt == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "lp_sdfec_cnt_data");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = lp_sdfec_cnt_read(dsp, io, cnt, __func__);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_lp_sdfec_start(kor_dsp_device *dsp)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int ret = TW200_IO_LOCK(__func__, dsp, p->io);
    if (ret != 0)
        return ret;
    kor_lp_sdfec_cnt_data scratch;
    ret = lp_sdfec_cnt_read(dsp, p->io, &scratch, __func__);
    /* The baseline moves only with a complete read: the counters of a
     * failed read were not all taken. */
    if (ret == 0) {
        u64 now = 0;
        if (meas_now(&now) != 0) {
            KOR_LOG_ERR_CODE(p->name, "get mtime error lp_sdfec", KOR_ERR_CNT_MTIME);
            ret = KOR_ERR_CNT_MTIME;
        } else {
            p->lp_sdfec_time = now;
        }
    }
    return TW200_IO_UNLOCK(__func__, dsp, p->io, ret);
}

/* EFEC (efec true) or GFEC counters of the channels whose fec_type selects
 * that kind (1 EFEC, 0 GFEC); re-baselines the kind's stamp after a complete
 * read. func names the operation in the log. */
static int fec_cnt_get(kor_dsp_device *dsp, kor_fec_cnt_data *cnt, bool efec, const char *func)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (cnt == NULL) {
        TW200_INVALID_PARAM(func, dsp, efec ? "efec_cnt_data" : "gfec_cnt_data");
        return KOR_ERR_PARAM;
    }
    memset(cnt, 0, sizeof(*cnt));
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, func);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(func, dsp, p->io);
    if (ret != 0)
        return ret;
    for (int c = 0; c < 2 && ret == 0; ++c) {
        if (st.param.client[c].fec_type != (efec ? 1 : 0))
            continue;
        cnt->used[c] = 1;
        u32 tb = 0, eb = 0;
        ret = TW200_READ(func, dsp, p->io, REG_ORX_FEC_TBCNT + CH_FRM(c), &tb, "ORX_FEC_TBCNT");
        if (ret == 0)
            ret = TW200_READ(func, dsp, p->io, REG_ORX_FEC_EBCNT + CH_FRM(c), &eb, "ORX_FEC_EBCNT");
        if (ret != 0)
            break;
        cnt->cnt[efec ? c : 2 + c] = tb;
        cnt->cnt[efec ? 2 + c : c] = eb;
    }
    /* A failed read keeps the old baseline, so the next BER is not computed
     * over a shortened interval. */
    if (ret == 0) {
        u64 now = 0;
        if (meas_now(&now) != 0) {
            TW200_ERR_TEXT(func, dsp, efec ? "get mtime error efec" : "get mtime error gfec", KOR_ERR_CNT_MTIME);
            ret = KOR_ERR_CNT_MTIME;
        } else if (efec) {
            p->efec_time = now;
        } else {
            p->gfec_time = now;
        }
    }
    return TW200_IO_UNLOCK(func, dsp, p->io, ret);
}

int kor_tarnwave_200_efec_get(kor_dsp_device *dsp, kor_fec_cnt_data *cnt) { return fec_cnt_get(dsp, cnt, true, __func__); }

int kor_tarnwave_200_gfec_get(kor_dsp_device *dsp, kor_fec_cnt_data *cnt) { return fec_cnt_get(dsp, cnt, false, __func__); }

int kor_tarnwave_200_efec_start(kor_dsp_device *dsp)
{
    kor_fec_cnt_data scratch;
    return fec_cnt_get(dsp, &scratch, true, __func__);
}

int kor_tarnwave_200_gfec_start(kor_dsp_device *dsp)
{
    kor_fec_cnt_data scratch;
    return fec_cnt_get(dsp, &scratch, false, __func__);
}

/* ---- block BER ------------------------------------------------------------------ */

/* PRBS counter restart of both channels and the PRBS baseline. Its own
 * function so that its log lines carry this name. */
static int kor_tarnwave_200_prbs_ber_start(kor_dsp_device *dsp, const kor_tarnwave_200_param *prm)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int ret = TW200_IO_LOCK(__func__, dsp, p->io);
    if (ret != 0)
        return ret;
    for (int c = 0; c < 2 && ret == 0; ++c) {
        if (prm->client[c].client_type == 0) {
            KOR_ERR_REPORT(p->name, KOR_MSG_CLIENT_OTL4);
            ret = KOR_ERR_CLIENT_TYPE;
            break;
        }
        u32 v = 0;
        ret = TW200_READ(__func__, dsp, p->io, REG_ORX_PN_STAT + CH_FRM(c), &v, "ORX_PN_STAT");
        if (ret == 0)
            ret = TW200_READ(__func__, dsp, p->io, REG_ORX_PN_ERRCNT + CH_FRM(c), &v, "ORX_PN_ERRCNT");
        if (ret == 0)
            ret = TW200_WRITE(__func__, dsp, p->io, REG_H_PNBER_RES + CH_PN(c), 1, "H_PNBER_RES");
    }
    /* Channel A's counters may have restarted before a stop: the baseline
     * moves in every case. */
    u64 now = 0;
    if (meas_now(&now) != 0) {
        KOR_ERR_REPORT(p->name, KOR_MSG_MTIME_PRBS);
        if (ret == 0)
            ret = KOR_ERR_CNT_MTIME;
    } else {
        p->prbs_time = now;
    }
    return TW200_IO_UNLOCK(__func__, dsp, p->io, ret);
}

int kor_tarnwave_200_block_ber_start(kor_dsp_device *dsp)
{
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    if (st.param.sd_fec_type == 1) {
        ret = kor_tarnwave_200_lp_sdfec_start(dsp);
        if (ret != 0)
            return ret;
    }
    kor_fec_cnt_data scratch;
    ret = kor_tarnwave_200_gfec_get(dsp, &scratch);
    if (ret == 0)
        ret = kor_tarnwave_200_efec_get(dsp, &scratch);
    if (ret != 0)
        return ret;
    return kor_tarnwave_200_prbs_ber_start(dsp, &st.param);
}

/* One counter kind's interval within a block BER get: taken once, when the
 * first channel needs it; the stamp moves to `now` unless a register access
 * of the get failed. */
typedef struct ber_interval {
    u64 *stamp;
    bool taken;
    u64 now;
    u64 ms;
} ber_interval;

static int ber_interval_take(kor_dsp_device *dsp, ber_interval *k, const char *clock_err, const char *func)
{
    if (k->taken)
        return 0;
    k->taken = true;
    if (*k->stamp == 0)
        return 0; /* no baseline: interval 0 */
    if (meas_now(&k->now) != 0) {
        TW200_ERR_TEXT(func, dsp, clock_err, KOR_ERR_BER_MTIME);
        return KOR_ERR_BER_MTIME;
    }
    k->ms = kor_sys_diff_time(*k->stamp, k->now);
    return 0;
}

static void ber_interval_commit(ber_interval *k)
{
    if (k->taken && *k->stamp != 0)
        *k->stamp = k->now;
}

/* The BER of a count over ms milliseconds at a line rate. */
static double ber_of(u64 count, u64 ms, double rate) { return (double)count * 1000.0 / ((double)ms * rate); }

/* Steps 4-5 of a block BER get: the FEC and PRBS blocks of channel A, then
 * channel B. A failing access (or clock) is returned at once. A calculation
 * or client-type answer (13, 15) ends the walk as well, but in *soft: the
 * blocks filled so far stay, and the kinds whose interval was taken move
 * their stamps while those of unread kinds do not. The caller holds the
 * lock. */
static int block_ber_channels(kor_dsp_device *dsp, kor_io_device *io, const kor_tarnwave_200_param *prm,
                              kor_block_ber_data *ber, ber_interval *efec, ber_interval *gfec, ber_interval *prbs,
                              int *soft, const char *func)
{
    int ret;
    for (int c = 0; c < 2; ++c) {
        const bool is_efec = prm->client[c].fec_type != 0;
        ber_interval *k = is_efec ? efec : gfec;
        kor_ber_fec_block *fb = is_efec ? &ber->efec[c] : &ber->gfec[c];
        ret = ber_interval_take(dsp, k, is_efec ? "get mtime error efec" : "get mtime error gfec", func);
        if (ret != 0)
            return ret;
        fb->used = 1;
        ret = TW200_READ(func, dsp, io, REG_ORX_FEC_TBCNT + CH_FRM(c), &fb->tbcnt, "ORX_FEC_TBCNT");
        if (ret == 0)
            ret = TW200_READ(func, dsp, io, REG_ORX_FEC_EBCNT + CH_FRM(c), &fb->ebcnt, "ORX_FEC_EBCNT");
        if (ret != 0)
            return ret;
        if (k->ms == 0) {
            *soft = TW200_ERR(func, dsp, is_efec ? KOR_MSG_EFEC_BER : KOR_MSG_GFEC_BER);
            return 0;
        }
        fb->ber = ber_of(fb->tbcnt, k->ms, RATE_OTU4);

        kor_ber_prbs_block *pb = &ber->prbs[c];
        ret = ber_interval_take(dsp, prbs, "get mtime error prbs", func);
        if (ret != 0)
            return ret;
        u32 stat = 0;
        ret = TW200_READ(func, dsp, io, REG_ORX_PN_STAT + CH_FRM(c), &stat, "ORX_PN_STAT");
        if (ret == 0)
            ret = TW200_READ(func, dsp, io, REG_ORX_PN_ERRCNT + CH_FRM(c), &pb->err_cnt, "ORX_PN_ERRCNT");
        if (ret != 0)
            return ret;
        pb->sync = (stat & 1u) == 0;
        if (prbs->ms == 0) {
            *soft = TW200_ERR(func, dsp, KOR_MSG_PRBS_BER);
            return 0;
        }
        pb->ber = ber_of(pb->err_cnt, prbs->ms, RATE_PRBS);

        if (prm->client[c].client_type == 0) {
            *soft = TW200_ERR(func, dsp, KOR_MSG_CLIENT_OTL4);
            return 0;
        }
    }
    return 0;
}

int kor_tarnwave_200_block_ber_get(kor_dsp_device *dsp, kor_block_ber_data *ber)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (ber == NULL) {
        KOR_LOG_INVALID_PARAM(p->name, "block_ber_data");
        return KOR_ERR_PARAM;
    }
    memset(ber, 0, sizeof(*ber));
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, p->io);
    if (ret != 0)
        return ret;

    kor_lp_sdfec_cnt_data lp;
    ret = lp_sdfec_cnt_read(dsp, p->io, &lp, __func__);
    if (ret != 0)
        return TW200_IO_UNLOCK(__func__, dsp, p->io, ret);
    ber_interval lpk = {.stamp = &p->lp_sdfec_time};
    ret = ber_interval_take(dsp, &lpk, "get mtime error lp_sdfec", __func__);
    if (ret != 0)
        return TW200_IO_UNLOCK(__func__, dsp, p->io, ret);
    ber_interval_commit(&lpk);
    ber->lp_sdfec_interval_ms = lpk.ms;

    ber_interval efec = {.stamp = &p->efec_time}, gfec = {.stamp = &p->gfec_time}, prbs = {.stamp = &p->prbs_time};
    int soft = 0;
    ret = block_ber_channels(dsp, p->io, &st.param, ber, &efec, &gfec, &prbs, &soft, __func__);
    ber->efec_interval_ms = efec.ms;
    ber->gfec_interval_ms = gfec.ms;
    ber->prbs_interval_ms = prbs.ms;
    /* A failing access keeps every baseline: counters that were not read
     * must not lose part of their interval. */
    if (ret == 0) {
        ber_interval_commit(&efec);
        ber_interval_commit(&gfec);
        ber_interval_commit(&prbs);
        ret = soft;
    }
    ret = TW200_IO_UNLOCK(__func__, dsp, p->io, ret);
    if (ret != 0)
        return ret;

    for (int c = 0; c < 2; ++c) {
        kor_ber_lp_sdfec_block *b = &ber->lp_sdfec[c];
        b->filled = 1;
        b->cnt_valid = lp.cnt_valid[c];
        b->prbs_err_bits = lp.prbs_err_bits[c];
        b->corrected_bits = lp.corrected_bits[c];
        b->third_cnt = lp.third_cnt[c];
        if (lpk.ms == 0) {
            KOR_ERR_REPORT(p->name, KOR_MSG_LP_SDFEC_BER);
            return KOR_ERR_BER_TIME;
        }
        b->pre_sdfec_ber = ber_of(b->corrected_bits, lpk.ms, RATE_PRE_SDFEC);
    }
    return 0;
}

/* ---- client BJ-FEC ------------------------------------------------------------------ */

#define REG_CL_SETUP 0x2318u /* bit 0: trigger, cleared by the chip when taken */
#define REG_BJFEC_LATCH 0x4234u

/* CL Setup bits of client channel c (0, 1): E = 8 + c, F = 10 + c, G = 12 + c. */
static int cl_bjfec_switch(kor_dsp_device *dsp, u32 ch_mask, bool enable, const char *func)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = TW200_IO_LOCK(func, dsp, io);
    if (ret != 0)
        return ret;
    u32 w = 0;
    ret = TW200_READ(func, dsp, io, REG_CL_SETUP, &w, "CL Setup");
    if (ret != 0)
        return TW200_IO_UNLOCK(func, dsp, io, ret);
    w |= (1u << 12) | (1u << 13);
    bool any = false, change = false;
    for (int c = 0; c < 2; ++c) {
        if ((ch_mask & (1u << c)) == 0)
            continue;
        any = true;
        const u32 e = 1u << (8 + c), f = 1u << (10 + c), g = 1u << (12 + c);
        w &= ~g;
        if (((w & f) != 0) != enable)
            change = true;
        else if (((w & e) != 0) != enable)
            change = true;
        w = enable ? (w | e | f) : (w & ~(e | f));
    }
    if (any && change) {
        ret = TW200_WRITE(func, dsp, io, REG_CL_SETUP, w | 1u, "CL Setup");
        if (ret == 0)
            ret = TW200_COND_WAIT(func, dsp, io, 100, 1000, REG_CL_SETUP, 1, 0);
    }
    return TW200_IO_UNLOCK(func, dsp, io, ret);
}

int kor_tarnwave_200_cl_bjfec_enable(kor_dsp_device *dsp, u32 ch_mask) { return cl_bjfec_switch(dsp, ch_mask, true, __func__); }

int kor_tarnwave_200_cl_bjfec_disable(kor_dsp_device *dsp, u32 ch_mask) { return cl_bjfec_switch(dsp, ch_mask, false, __func__); }

int kor_tarnwave_200_cl_bjfec_get(kor_dsp_device *dsp, u32 ch, kor_bjfec_cnt_data *cnt)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (ch != 1 && ch != 2) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "client ch");
        return KOR_ERR_PARAM;
    }
    if (cnt == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "bjfec_cnt_data");
        return KOR_ERR_PARAM;
    }
    memset(cnt, 0, sizeof(*cnt));
    /* Status word, then the six counters at the following addresses. */
    const u32 status_reg = ch == 1 ? 0x2438u : 0x2454u;
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_WRITE(__func__, dsp, io, REG_BJFEC_LATCH, ch, "");
    if (ret == 0)
        ret = TW200_COND_WAIT(__func__, dsp, io, 1, 100, REG_BJFEC_LATCH, ch, 0);
    u32 st = 0;
    if (ret == 0)
        ret = TW200_READ(__func__, dsp, io, status_reg, &st, "");
    if (ret == 0) {
        cnt->status_bit15 = (st >> 15) & 1u;
        cnt->status_bit14 = (st >> 14) & 1u;
        cnt->status_bit2 = (st >> 2) & 1u;
    }
    for (u32 i = 0; i < 6 && ret == 0; ++i)
        ret = TW200_READ(__func__, dsp, io, status_reg + 4u + 4u * i, &cnt->cnt[i], "");
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* ---- RMS, DGD, chromatic dispersion ------------------------------------------------- */

int kor_tarnwave_200_rms_get(kor_dsp_device *dsp, lane_data_u32 *rms, u8 sel)
{
    (void)sel; /* one set of RMS levels on this chip */
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (rms == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "rms_info");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* 0x3190 bit 0 latches the four levels; the chip clears it when done. */
    ret = TW200_WRITE(__func__, dsp, io, 0x3190, 1, "Latch trigger for RMS");
    if (ret == 0)
        ret = TW200_COND_WAIT(__func__, dsp, io, 10, 1000, 0x3190, 1, 0);
    u32 *lanes[4] = {&rms->xi, &rms->xq, &rms->yi, &rms->yq};
    for (u32 i = 0; i < 4 && ret == 0; ++i)
        ret = TW200_READ(__func__, dsp, io, 0x3170u + 4u * i, lanes[i], "Read Check XI RMS");
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_dgd_get(kor_dsp_device *dsp, u32 *dgd)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (dgd == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "info");
        return KOR_ERR_PARAM;
    }
    /* This read logs no failure of its own (the register layer below still
     * reports what it finds); the lock steps and each successful access are
     * traced at level 7 as in every other operation. */
    const char *name = tarnwave_200_name_of(dsp);
    int ret = kor_io_get_lock(io);
    if (ret != 0)
        return ret;
    TW200_LOG_AT(__func__, name, KOR_LV_DEBUG, "IO_LOCK_BREAK");
    /* 0x24C8 bit 0 latches the DGD into 0x24CC; the chip clears it. */
    ret = kor_io_write(io, 0x24C8, 1, "");
    if (ret == 0) {
        TW200_LOG_AT(__func__, name, KOR_LV_DEBUG, "IO_WRITE_BREAK");
        ret = kor_io_cond_wait(io, 10, 1000, 0x24C8, 1, 0);
    }
    if (ret == 0) {
        ret = kor_io_read(io, 0x24CC, dgd, "");
        if (ret == 0)
            TW200_LOG_AT(__func__, name, KOR_LV_DEBUG, "IO_READ_BREAK");
    }
    const int rel = kor_io_release_lock(io);
    if (rel == 0)
        TW200_LOG_AT(__func__, name, KOR_LV_DEBUG, "IO_UNLOCK_BREAK");
    return ret != 0 ? ret : rel;
}

double kor_calc_cd(u32 raw, u32 n, double a, double b)
{
    if (fabs(a) <= DBL_EPSILON * fmax(1.0, fabs(a)) || fabs(b) <= DBL_EPSILON * fmax(1.0, fabs(b)))
        return 0.0;
    if (n > 32)
        n = 32;
    s64 v = 0;
    if (n > 0) {
        const u64 field = (u64)raw & ((n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1u));
        v = (field & (1ull << (n - 1))) ? (s64)field - (s64)(1ull << n) : (s64)field;
    }
    return (double)v * 37474057.25 / (a * a * b * b) * 1000.0;
}

/* Symbol-rate base of the dispersion field for the stored record, in bit/s. */
static double cd_base_rate(const kor_tarnwave_200_param *prm)
{
    if (prm->modulation == 1 && prm->otuc2 != 0)
        return prm->sd_fec_type == 1 ? 1.32268032e11 : 1.1280384e11;
    if (prm->sd_fec_type == 1)
        return prm->diff_encoding != 0 ? 127156440528.0 : 131102674900.0;
    return RATE_OTU4;
}

int kor_tarnwave_200_cd_get(kor_dsp_device *dsp, double *cd, double a)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (cd == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "info");
        return KOR_ERR_PARAM;
    }
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    u32 raw = 0;
    ret = TW200_READ(__func__, dsp, io, 0x3B00, &raw, "");
    ret = TW200_IO_UNLOCK(__func__, dsp, io, ret);
    if (ret != 0)
        return ret;
    const double b = (st.param.line_opt_a == 1 ? 0.375 : 0.5) * cd_base_rate(&st.param) * 1e-9;
    *cd = kor_calc_cd(raw, 16, a, b);
    return 0;
}

/* ---- receive monitor RAM capture -------------------------------------------------------
 * A capture window is four banks of 32 registers: +0x000 Yi, +0x080 Xi,
 * +0x100 Yq, +0x180 Xq. Sample s of a word is byte (127 - s) of each bank,
 * bytes counted little-endian from the bank's lowest register, so the
 * highest register's most significant byte is sample 0. */

typedef s8 (*rxmon_conv_fn)(u8 byte);

/* Monitor 1: the signed byte halved, rounding toward zero. */
static s8 rxmon1_conv(u8 byte) { return (s8)((s8)byte / 2); }

/* Monitor 3: the low 6 bits as a signed 6-bit number. */
static s8 rxmon3_conv(u8 byte)
{
    const int v = byte & 0x3F;
    return (s8)((v & 0x20) ? v - 64 : v);
}

typedef struct rxmon_desc {
    u32 window;
    rxmon_conv_fn conv;
    const char *err_text; /* logged with a read failure's code */
} rxmon_desc;

static const rxmon_desc rxmon1 = {0x2600, rxmon1_conv, "dsp_rxmon1_data_read error"};
static const rxmon_desc rxmon3 = {0x9800, rxmon3_conv, "dsp_ram3_data_read error"};

/* The selected word's 128 samples into out (512 bytes); the caller holds
 * the lock. */
static int rxmon_word_read(kor_dsp_device *dsp, kor_io_device *io, const rxmon_desc *m, s8 *out, const char *func)
{
    /* Read order at one offset: Xq, Yq, Xi, Yi; lane index in the sample. */
    static const struct {
        u32 bank;
        int lane;
    } order[4] = {{0x180, 1}, {0x100, 3}, {0x080, 0}, {0x000, 2}};
    for (int i = 31; i >= 0; --i) {
        for (int b = 0; b < 4; ++b) {
            u32 v = 0;
            const int ret = TW200_READ(func, dsp, io, m->window + order[b].bank + 4u * (u32)i, &v, "");
            if (ret != 0) {
                TW200_ERR_TEXT(func, dsp, m->err_text, ret);
                return ret;
            }
            const int first = 4 * (31 - i);
            for (int k = 0; k < 4; ++k) /* most significant byte first */
                out[(first + k) * 4 + order[b].lane] = m->conv((u8)(v >> (24 - 8 * k)));
        }
    }
    return 0;
}

int kor_tarnwave_200_rxmon1_size_get(kor_dsp_device *dsp, u32 *word_size, u32 *max_words)
{
    if (word_size == NULL || max_words == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), word_size == NULL ? "word_size" : "max_words");
        return KOR_ERR_PARAM;
    }
    *word_size = KOR_TARNWAVE_200_MON_SAMPLES_PER_WORD;
    *max_words = KOR_TARNWAVE_200_RXMON1_MAX_WORDS;
    return 0;
}

int kor_tarnwave_200_rxmon3_size_get(kor_dsp_device *dsp, u32 *word_size, u32 *max_words)
{
    if (word_size == NULL || max_words == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), word_size == NULL ? "word_size" : "max_words");
        return KOR_ERR_PARAM;
    }
    *word_size = KOR_TARNWAVE_200_MON_SAMPLES_PER_WORD;
    *max_words = KOR_TARNWAVE_200_RXMON3_MAX_WORDS;
    return 0;
}

int kor_tarnwave_200_rxmon1_data_read(kor_dsp_device *dsp, u32 words, void *buf)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (words > KOR_TARNWAVE_200_RXMON1_MAX_WORDS) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "readsize");
        return KOR_ERR_PARAM;
    }
    if (buf == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "buf");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_WRITE(__func__, dsp, io, 0x2500, 1, "RxMon1 capture ON");
    if (ret != 0)
        return TW200_IO_UNLOCK(__func__, dsp, io, ret);
    /* A start that was not written leaves bit 0 clear, so the poll alone
     * would pass over the previous capture: its failure ends the read. */
    ret = TW200_WRITE(__func__, dsp, io, 0x2510, 1, "Start capture");
    if (ret == 0)
        ret = TW200_COND_WAIT(__func__, dsp, io, 10, 1000, 0x2510, 1, 0);
    if (ret != 0)
        return TW200_IO_UNLOCK(__func__, dsp, io, ret);
    for (u32 w = 0; w < words && ret == 0; ++w) {
        ret = TW200_WRITE(__func__, dsp, io, 0x2544, w, "capture word");
        if (ret == 0)
            ret = TW200_WRITE(__func__, dsp, io, 0x2540, 1, "");
        if (ret == 0)
            ret = rxmon_word_read(dsp, io, &rxmon1, (s8 *)buf + (size_t)w * KOR_TARNWAVE_200_MON_WORD_BYTES, __func__);
        if (ret == 0)
            KOR_LOG(tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "dsp_rxmon1_data_read : read word-%d", (int)w);
    }
    /* The capture goes off after a failed word as well. */
    const int off = TW200_WRITE(__func__, dsp, io, 0x2500, 0, "RxMon1 capture OFF");
    if (ret == 0)
        ret = off;
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_rxmon3_data_read(kor_dsp_device *dsp, u32 words, void *buf)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    /* The word count of this monitor is 16 bits wide. */
    words &= 0xFFFFu;
    if (words > KOR_TARNWAVE_200_RXMON3_MAX_WORDS) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "readsize");
        return KOR_ERR_PARAM;
    }
    if (buf == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "buf");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_WRITE(__func__, dsp, io, 0x9B00, 1, "RAM3 capture ON");
    if (ret == 0)
        ret = TW200_COND_WAIT(__func__, dsp, io, 10, 1000, 0x9B00, 1, 0);
    for (u32 w = 0; w < words && ret == 0; ++w) {
        ret = TW200_WRITE(__func__, dsp, io, 0x9B80, w, "capture word");
        if (ret == 0)
            ret = rxmon_word_read(dsp, io, &rxmon3, (s8 *)buf + (size_t)w * KOR_TARNWAVE_200_MON_WORD_BYTES, __func__);
        if (ret == 0)
            KOR_LOG(tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "dsp_ram3_data_read : read word-%d", (int)w);
    }
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* ---- transmit monitor RAM insertion -----------------------------------------------------
 * Same bank layout at 0x2100; each register packs four consecutive samples
 * of one lane, the low 7 bits of each shifted left by one within its byte,
 * group 0 in the bank's highest register. */

int kor_tarnwave_200_txmon1_data_write(kor_dsp_device *dsp, u32 words, void *buf)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    const char *name = tarnwave_200_name_of(dsp);
    /* An empty load would insert with a count of 0xFFFFFFFF. */
    if (words == 0 || words > KOR_TARNWAVE_200_TXMON1_MAX_WORDS) {
        KOR_LOG_INVALID_PARAM(name, "writesize");
        return KOR_ERR_PARAM;
    }
    if (buf == NULL) {
        KOR_LOG_INVALID_PARAM(name, "buf");
        return KOR_ERR_PARAM;
    }
    /* Lanes in write order: highest register of the bank, sample lane,
     * failure text. */
    static const struct {
        u32 top;
        int lane;
        const char *err;
    } lanes[4] = {{0x22FC, 1, "Xq error"}, {0x227C, 3, "Yq error"}, {0x21FC, 0, "Xi error"}, {0x217C, 2, "Yi error"}};
    const s8 *samples = (const s8 *)buf;
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_WRITE(__func__, dsp, io, 0x2000, 1, "");
    for (u32 w = 0; w < words && ret == 0; ++w) {
        const s8 *word = samples + (size_t)w * KOR_TARNWAVE_200_MON_WORD_BYTES;
        for (int l = 0; l < 4 && ret == 0; ++l) {
            for (u32 g = 0; g < 32 && ret == 0; ++g) {
                u32 v = 0;
                for (u32 k = 0; k < 4; ++k)
                    v |= ((u32)((u8)word[(4 * g + k) * 4 + (u32)lanes[l].lane] & 0x7Fu) << 1) << (24 - 8 * k);
                ret = TW200_WRITE(__func__, dsp, io, lanes[l].top - 4u * g, v, "");
                if (ret != 0)
                    KOR_LOG_ERR_CODE(name, lanes[l].err, ret);
            }
        }
        if (ret == 0)
            ret = TW200_WRITE(__func__, dsp, io, 0x2044, w + 0x80000000u, "");
        if (ret == 0)
            ret = TW200_WRITE(__func__, dsp, io, 0x2040, 1, "");
        if (ret == 0)
            KOR_LOG(name, KOR_LV_INFO, "dsp_txmon1_data_write : written word-%d", (int)(w + 1));
    }
    /* Insertion goes on only over a complete load. */
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, io, 0x2008, words - 1, "");
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, io, 0x2004, 0, "");
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, io, 0x2000, 2, "TxRAM insert on");
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_txmon1_data_off(kor_dsp_device *dsp)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_WRITE(__func__, dsp, io, 0x2000, 0, "TxRAM insert off");
    if (ret != 0)
        KOR_LOG_ERR_CODE(tarnwave_200_name_of(dsp), "RAM7 insertion OFF error", ret);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}
