/* The tarnwave-200 chip driver: client and line loopbacks, the line OTU
 * overhead bytes and their insertion control, the OPU payload type and PLM
 * detection, and the client framers' PRBS generator and checker. */
#include "dsp/dsp_200_utility.h"
#include "dsp/tarnwave_200_meas_priv.h"
#include "dsp/tarnwave_200_priv.h"
#include "dsp/tarnwave_200_setting.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"

/* ---- loopbacks ---------------------------------------------------------------------
 * 0xD00 loop word: bit 0 client far-end, bit 1 client long far-end, bits 2-3
 * client near-end (channel 1, 2), bits 4-5 line deep loop (mask bits 0, 1),
 * bit 6 line shallow loop. 0xD08 resets the loop FIFOs, 0xD58 is their
 * status, 0xD0C bits 8-11 the line clock selection. */

#define REG_LOOP 0xD00u
#define REG_LOOP_FIFO 0xD08u
#define REG_LOOP_CLOCK 0xD0Cu
#define REG_LOOP_FIFO_STAT 0xD58u

/* Types 1 and 2 fall between these values and are refused as not supported; anything above 5 is
   refused as a bad parameter before a lock is taken. */
#define CL_LOOP_OFF 0
#define CL_LOOP_NEAR 3
#define CL_LOOP_FAR 4
#define CL_LOOP_LONG_FAR 5

/* Line loop types are numbered apart from the client ones: 4 is the deep loop here but the far-end
   loop on the client side. */
#define LN_LOOP_OFF 0
#define LN_LOOP_SHALLOW 3
#define LN_LOOP_DEEP 4

#define TXT_EXT_PLL_CNT "For External PLL(VCSO) Internal clock counter(RXOREF=174MHz)"
#define TXT_EXT_PLL_DIV "The divided ratio of RXI clock for RXIDIVCK(RXOREF=174MHz)"
#define TXT_LONG_TXEQ "TxEQ setting for client long far-end loop"
#define TXT_LONG_RXAEQ "RxAEQ setting for Client long far-end loop"

/* What a client loop step needs of the stored state, copied under the
 * driver mutex before the device lock is taken. */
typedef struct cl_loop_ctx {
    /* Only the exact value 1 makes the loop steps touch the external-PLL registers. */
    u8 ext_pll;
    u32 ts_iq_swap; /* table value of 0x974 for the stored line mode */
} cl_loop_ctx;

/* The mutex is released again before the caller takes the device lock, so this path does not hold
   both at once. The later steps work from the copy, not from the shared state. */
static int cl_loop_ctx_get(kor_dsp_device *dsp, cl_loop_ctx *ctx, const char *func)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int ret = TW200_MUTEX_LOCK(func, dsp);
    if (ret != 0)
        return ret;
    ctx->ext_pll = p->param.ext_pll;
    reg_read_wc(dsp, 0x974, &ctx->ts_iq_swap, NULL);
    return TW200_MUTEX_UNLOCK(func, dsp, 0);
}

/* The external-PLL clock settings: loop values (far-end loops) or the
 * bring-up values (loop off). The caller holds the lock. */
static int cl_loop_ext_pll(kor_dsp_device *dsp, kor_io_device *io, const cl_loop_ctx *ctx, bool loop, const char *func)
{
    /* Any other setting returns success without a write, so callers need not test for the external
       PLL themselves. */
    if (ctx->ext_pll != 1)
        return 0;
    /* Both registers move by the same factor of 4 between the two cases: 0x198 is 4 times 0x66,
       and 0x20 is 4 times 8. */
    int ret = TW200_WRITE(func, dsp, io, 0x54C4, loop ? 0x198 : 0x66, TXT_EXT_PLL_CNT);
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0xD28, loop ? 0x20 : 8, TXT_EXT_PLL_DIV);
    return ret;
}

/* Resets the loop FIFOs chosen by fifo_reset, then reads their status. Callers pass 0x80 for the
   far-end loop, 0x100 for the long far-end loop and mask bits 0-1 for the near-end loops. It has
   to run after the loop bit is set, so that the status belongs to the new path. */
static int cl_loop_fifo_check(kor_dsp_device *dsp, kor_io_device *io, u32 fifo_reset, const char *func)
{
    static const tarnwave_200_step chk[] = {TW200_STEP_R(REG_LOOP_FIFO_STAT, 2, "check loop FIFO error")};
    int ret = TW200_WRITE(func, dsp, io, REG_LOOP_FIFO, fifo_reset, "Loop FIFO reset");
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, chk);
    return ret;
}

/* Status read, auto mode off, loops off and the AEQ reference request and
 * initialisation low: the start of both far-end loops. */
static int cl_loop_far_start(kor_dsp_device *dsp, kor_io_device *io, const cl_loop_ctx *ctx, const char *func)
{
    /* The value read decides nothing here; only a failing read matters. From here on each step
       runs only if the one before succeeded, so the first error is what the caller gets and later
       registers stay untouched. */
    u32 v = 0;
    int ret = TW200_READ(func, dsp, io, REG_LOOP, &v, "Status");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0x300, 1, "Auto mode OFF");
    if (ret == 0)
        ret = cl_loop_ext_pll(dsp, io, ctx, true, func);
    /* The loop word is written whole, not masked, so this step also ends near-end loops and line
       loops (bits 4-6) that were running. The reference request stays low until cl_loop_ref_checks
       raises it. */
    static const tarnwave_200_step s[] = {
        TW200_STEP_W(REG_LOOP, 0, "Loop OFF"),
        TW200_STEP_W(0x48C, 0, "REFREQ L"),
        TW200_STEP_W(0x488, 0, "INIT_N L"),
    };
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, s);
    return ret;
}

static int cl_loop_ts_iq_swap(kor_dsp_device *dsp, kor_io_device *io, const cl_loop_ctx *ctx, const char *func)
{
    return TW200_WRITE(func, dsp, io, 0x974, ctx->ts_iq_swap, "TS I/Q swap processing settings");
}

/* Reference request high, 200 ms, and the receive checks (values traced
 * only). */
static const tarnwave_200_step cl_loop_ref_checks[] = {
    TW200_STEP_W(0x48C, 1, "REFREQ H"),
    TW200_STEP_T(200),
    TW200_STEP_R(0x5B34, 2, "check ref sync."),
    TW200_STEP_R(0x5DF0, 1, "check pll"),
};

/* The loop bit is set while the reference request is still low; the request then rises and gets
   its 200 ms before the FIFOs are reset. Writing 1 to the whole loop word leaves the client
   far-end loop as the only one on. */
static int cl_loop_far(kor_dsp_device *dsp, kor_io_device *io, const cl_loop_ctx *ctx, const char *func)
{
    int ret = cl_loop_far_start(dsp, io, ctx, func);
    if (ret == 0)
        ret = cl_loop_ts_iq_swap(dsp, io, ctx, func);
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, REG_LOOP, 1, "Client far-end loop ON");
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, cl_loop_ref_checks);
    if (ret == 0)
        ret = cl_loop_fifo_check(dsp, io, 0x80, func);
    return ret;
}

/* Neutral line settings of the long far-end loop: no inversion or swap, no
 * skews, no dispersion or frequency offset. */
static const tarnwave_200_step long_far_neutral[] = {
    TW200_STEP_W(0x2030, 0, "Tx invert/swap OFF"),
    TW200_STEP_W(0x2020, 0, "Tx sample skew OFF"),
    TW200_STEP_W(0x2024, 0, "Tx sample skew OFF"),
    TW200_STEP_W(0x2028, 0, "Tx sample skew OFF"),
    TW200_STEP_W(0x202C, 0, "Tx sample skew OFF"),
    TW200_STEP_W(0x2530, 0, "Rx invert/swap OFF"),
    TW200_STEP_W(0x2520, 0, "Rx sample skew OFF"),
    TW200_STEP_W(0x2524, 0, "Rx sample skew OFF"),
    TW200_STEP_W(0x2528, 0, "Rx sample skew OFF"),
    TW200_STEP_W(0x252C, 0, "Rx sample skew OFF"),
    TW200_STEP_W(0x3A00, 0, "Rx F0=0"),
    TW200_STEP_W(0x3B00, 0, "Rx CD=0"),
    TW200_STEP_W(0x3540, 0, "Rx fine skew OFF"),
    TW200_STEP_W(0x3544, 0, "Rx fine skew OFF"),
    TW200_STEP_W(0x3548, 0, "Rx fine skew OFF"),
    TW200_STEP_W(0x354C, 0, "Rx fine skew OFF"),
    TW200_STEP_W(0x3B60, 1, "Rx FEQ update"),
    TW200_STEP_W(0x50C8, 0, "Rx F0=0"),
    TW200_STEP_W(0x50A0, 0, "Rx TSSKEW=0"),
};

/* Transmit equaliser filter of the loop (0x6914..0x6960, loaded by 0x6910). */
static const tarnwave_200_step long_far_txeq_filter[] = {
    TW200_STEP_W(0x6814, 6, TXT_LONG_TXEQ),
    TW200_STEP_W(0x6914, 0x1FF0000, ""), TW200_STEP_W(0x6918, 0x10001, ""),
    TW200_STEP_W(0x691C, 0x1FE01FE, ""), TW200_STEP_W(0x6920, 0x20003, ""),
    TW200_STEP_W(0x6924, 0x1FE01FC, ""), TW200_STEP_W(0x6928, 0x30006, ""),
    TW200_STEP_W(0x692C, 0x1FD01F8, ""), TW200_STEP_W(0x6930, 0x3000D, ""),
    TW200_STEP_W(0x6934, 0x1FD01EA, ""), TW200_STEP_W(0x6938, 0x700045, ""),
    TW200_STEP_W(0x693C, 0x1FD0045, ""), TW200_STEP_W(0x6940, 0x301EA, ""),
    TW200_STEP_W(0x6944, 0x1FD000D, ""), TW200_STEP_W(0x6948, 0x301F8, ""),
    TW200_STEP_W(0x694C, 0x1FE0006, ""), TW200_STEP_W(0x6950, 0x201FC, ""),
    TW200_STEP_W(0x6954, 0x1FE0003, ""), TW200_STEP_W(0x6958, 0x101FE, ""),
    TW200_STEP_W(0x695C, 0x1FF0001, ""), TW200_STEP_W(0x6960, 0, ""),
    TW200_STEP_W(0x6910, 1, ""),
};

/* Amplitudes, the equaliser trigger and the receive AEQ of the loop. */
static const tarnwave_200_step long_far_amp_aeq[] = {
    TW200_STEP_W(0x6BBC, 0x10, ""),
    TW200_STEP_W(0x6BC0, 0x10, ""),
    TW200_STEP_W(0x6BC4, 0x10, ""),
    TW200_STEP_W(0x6BC8, 0x10, ""),
    TW200_STEP_W(0x6B18, 0xFFF, "TxEQ setting for Client long far-end loop"),
    TW200_STEP_W(0x55BC, 0, TXT_LONG_RXAEQ),
    TW200_STEP_W(0x5560, 1, ""),
    TW200_STEP_W(0x5008, 0xFF, TXT_LONG_RXAEQ),
    TW200_STEP_W(0x5008, 0x3F, TXT_LONG_RXAEQ),
    TW200_STEP_W(0x5008, 0x1F, TXT_LONG_RXAEQ),
    TW200_STEP_W(0x5008, 0x0F, TXT_LONG_RXAEQ),
    TW200_STEP_W(0x5008, 0, TXT_LONG_RXAEQ),
};

/* After the reference checks: AEQ restart with a second initialisation. */
static const tarnwave_200_step long_far_restart[] = {
    TW200_STEP_W(0x5560, 0, ""),
    TW200_STEP_W(0x48C, 0, "REFREQ L"),
    TW200_STEP_W(0x488, 1, "INIT_N H"),
    TW200_STEP_T(200),
    TW200_STEP_W(0x488, 0, "INIT_N L"),
    TW200_STEP_W(0x48C, 1, "REFREQ H"),
    TW200_STEP_T(200),
};

/* Transmit tap registers of lane l (Xi, Xq, Yi, Yq), tap k at +4k. */
static const u32 loop_tap_base[4] = {0x6B2C, 0x6B50, 0x6B74, 0x6B98};

/* Takes the line settings to neutral and loads a fixed equaliser before the loop bit is set, so
   the looped signal is not shaped by values tuned for a real line. The previous values are not
   saved here, and the loop-off path writes only the PLL pair and the loop word. */
static int cl_loop_long_far(kor_dsp_device *dsp, kor_io_device *io, const cl_loop_ctx *ctx, const char *func)
{
    int ret = cl_loop_far_start(dsp, io, ctx, func);
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, long_far_neutral);
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, long_far_txeq_filter);
    /* A pass-through FIR: main tap 0x7F, the others 0. */
    for (int l = 0; l < 4 && ret == 0; ++l)
        for (u32 k = 0; k < 9 && ret == 0; ++k)
            ret = TW200_WRITE(func, dsp, io, loop_tap_base[l] + 4u * k, k == 0 ? 0x7F : 0, "");
    /* Lane 3, tap 8 is 0x6B98 + 32 = 0x6BB8, given the same 0 as in the loop above. */
    if (ret == 0) /* the last tap register is written twice */
        ret = TW200_WRITE(func, dsp, io, loop_tap_base[3] + 4u * 8u, 0, "");
    /* This table sets 0x5560 to 1 and steps 0x5008 down from 0xFF to 0; long_far_restart later
       puts 0x5560 back to 0, so the two tables belong together. */
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, long_far_amp_aeq);
    if (ret == 0)
        ret = cl_loop_ts_iq_swap(dsp, io, ctx, func);
    /* Writes 2 to the whole word: bit 1 alone, with every other loop bit at 0. */
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, REG_LOOP, 2, "Client long far-end loop ON");
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, cl_loop_ref_checks);
    /* The shared checks left the reference request high. The restart takes it low, holds INIT_N
       high for 200 ms, then raises the request again, so the FIFO reset below follows a second
       settling time. */
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, long_far_restart);
    if (ret == 0)
        ret = cl_loop_fifo_check(dsp, io, 0x100, func);
    return ret;
}

/* Near-end loop on (near true) or client loops off, on the low byte of the
 * loop word. */
static int cl_loop_near_or_off(kor_dsp_device *dsp, kor_io_device *io, const cl_loop_ctx *ctx, u8 mask, bool near,
                               const char *func)
{
    /* Only switching off returns the PLL pair to its bring-up values. A near-end request leaves
       the pair as it is, even when it replaces a far-end loop. */
    int ret = near ? 0 : cl_loop_ext_pll(dsp, io, ctx, false, func);
    u32 w = 0;
    /* Read first because this path changes single bits: the line loop bits 4-6 must survive,
       unlike in the far-end paths, which overwrite the word. */
    if (ret == 0)
        ret = TW200_READ(func, dsp, io, REG_LOOP, &w, "Status");
    if (ret != 0)
        return ret;
    /* Both far-end bits go in either case, whatever the mask. Example: word 0x4D, off with mask 1
       gives 0x4C here and 0x48 after the channel bit is cleared; channel 2 near-end and the line
       shallow loop stay on. */
    w &= ~0x3u;
    /* Mask bit 0 maps to bit 2 and mask bit 1 to bit 3. A mask without either bit changes no
       near-end loop. */
    const u32 ch_bits = ((mask & 1u) ? 0x4u : 0) | ((mask & 2u) ? 0x8u : 0);
    w = near ? (w | ch_bits) : (w & ~ch_bits);
    ret = TW200_WRITE(func, dsp, io, REG_LOOP, w, near ? "Client near-end loop on" : "Client loop off");
    /* Only the FIFOs of the channels named in the mask are reset, so a near-end loop already
       running on the other channel is not disturbed. Switching off needs no reset. */
    if (ret == 0 && near)
        ret = cl_loop_fifo_check(dsp, io, mask & 3u, func);
    return ret;
}

/* Copies the stored state under the mutex, then runs the chosen sequence under the device lock.
   The mask is used only by the near-end and off cases; the far-end loops act on the whole loop
   word. */
int kor_tarnwave_200_cl_loop_on(kor_dsp_device *dsp, u8 type, u8 mask)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (type > CL_LOOP_LONG_FAR) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "type");
        return KOR_ERR_PARAM;
    }
    cl_loop_ctx ctx = {0, 0};
    int ret = cl_loop_ctx_get(dsp, &ctx, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    switch (type) {
    case CL_LOOP_OFF:
        ret = cl_loop_near_or_off(dsp, io, &ctx, mask, false, __func__);
        break;
    case CL_LOOP_NEAR:
        ret = cl_loop_near_or_off(dsp, io, &ctx, mask, true, __func__);
        break;
    case CL_LOOP_FAR:
        ret = cl_loop_far(dsp, io, &ctx, __func__);
        break;
    case CL_LOOP_LONG_FAR:
        ret = cl_loop_long_far(dsp, io, &ctx, __func__);
        break;
    default: /* 1, 2: loops this chip does not have */
        KOR_ERR_REPORT(tarnwave_200_name_of(dsp), KOR_MSG_NOT_SUPPORTED);
        ret = KOR_ERR_NOT_SUPPORTED;
        break;
    }
    /* Past the lock every case ends here, also on failure, and the sequence's result is handed to
       the release. A new case must break, not return, or the lock stays held. */
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* The mask selects near-end channels only; a far-end loop is ended with any mask, even 0. */
int kor_tarnwave_200_cl_loop_off(kor_dsp_device *dsp, u8 mask) { return kor_tarnwave_200_cl_loop_on(dsp, CL_LOOP_OFF, mask); }

/* Loop word (low byte), clock word (bits 8-11) and FIFO reset of a line
 * loop request. */
static void ln_loop_words(u8 type, u8 mask, u8 client_clock, u32 *loop, u32 *clock, u32 *fifo)
{
    /* Only bits 4-6 are changed below, so client loops in bits 0-3 pass through unchanged. */
    u32 lw = *loop & 0xFFu;
    u32 clk = (*clock >> 8) & 0xFu;
    u32 f = 0;
    switch (type) {
    case LN_LOOP_SHALLOW:
        /* The shallow loop replaces both deep loops at once and ignores the mask. */
        lw = (lw & ~0x70u) | 0x40u;
        f = 0x70;
        clk = 0xA;
        break;
    case LN_LOOP_DEEP:
        /* Shallow and deep exclude each other, but a deep loop already set for the other mask bit
           is kept. */
        lw &= ~0x40u;
        if (mask & 1u) {
            lw |= 0x10u;
            f = 4;
        }
        if (mask & 2u) {
            lw |= 0x20u;
            /* The value replaces the 4 set above, so it must include it: mask 1 gives 4, mask 2
               gives 8 and mask 3 gives 12. */
            f = (mask & 1u) ? 12 : 8;
        }
        clk = 0xA;
        break;
    case LN_LOOP_OFF:
        /* The shallow loop has no mask bit of its own and is ended by any off request. */
        lw &= ~0x40u;
        if (mask & 1u)
            lw &= ~0x10u;
        if (mask & 2u)
            lw &= ~0x20u;
        /* The line clock leaves 0xA only when no deep loop remains. Example: with both on (0x30),
           off with mask 1 leaves 0x20 and the clock unchanged; off with mask 2 then gives 0 and
           the clock becomes 9 if client_clock is 1, else 0. */
        if ((lw & 0x30u) == 0)
            clk = client_clock == 1 ? 9 : 0;
        break;
    /* An unknown type keeps both words as read and gives a FIFO reset of 0, so the caller writes
       the same values back and reports no error for the type. */
    default:
        break;
    }
    *loop = (*loop & ~0xFFu) | lw;
    *clock = (*clock & ~0xF00u) | (clk << 8);
    *fifo = f;
}

/* The stored state is fetched before the device lock, as in the client path. The lock then covers
   both reads and all writes, because the words are read, changed and written back whole. */
int kor_tarnwave_200_ln_loop_on(kor_dsp_device *dsp, u8 type, u8 mask)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    u32 loop = 0, clock = 0, fifo = 0;
    ret = TW200_READ(__func__, dsp, io, REG_LOOP, &loop, "");
    if (ret == 0)
        ret = TW200_READ(__func__, dsp, io, REG_LOOP_CLOCK, &clock, "");
    if (ret == 0) {
        /* Both registers must have been read by now: the new words keep the bits outside the loop
           and clock fields from those reads. */
        ln_loop_words(type, mask, st.client_clock, &loop, &clock, &fifo);
        ret = TW200_WRITE(__func__, dsp, io, REG_LOOP, loop, "Line loopback setting");
    }
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, io, REG_LOOP_CLOCK, clock, "Line clock setting");
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, io, REG_LOOP_FIFO, fifo, "Loop FIFO reset");
    u32 v = 0;
    /* The status is read twice and neither value affects the result; only a failing read does. */
    if (ret == 0)
        ret = TW200_READ(__func__, dsp, io, REG_LOOP_FIFO_STAT, &v, "");
    if (ret == 0)
        ret = TW200_READ(__func__, dsp, io, REG_LOOP_FIFO_STAT, &v, "Loopback status check");
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* Mask 3 is needed to end both deep loops in one call; mask 0 ends only the shallow loop. */
int kor_tarnwave_200_ln_loop_off(kor_dsp_device *dsp, u8 mask) { return kor_tarnwave_200_ln_loop_on(dsp, LN_LOOP_OFF, mask); }

/* ---- OTU overhead ------------------------------------------------------------------------
 * 4 rows x 16 columns of bytes per channel (channel 2 = channel 1 + 0x3000).
 * Row r, column k (from 1) is in base + (r - 1) * 16 + ((k - 1) & ~3), byte
 * lane k mod 4: 1 bits 31-24, 2 bits 23-16, 3 bits 15-8, 0 bits 7-0. The
 * insertion control of row r is 0xBA40 + 4 (r - 1), a 2-bit field per column
 * with column 1 at bits 31-30. */

#define REG_OH_RX 0xC880u
#define REG_OH_TX 0xBA80u
#define REG_OH_CTRL 0xBA40u
/* Channels count from 1, so channel 0 would wrap to a huge unsigned offset. Callers check with
   oh_ch_ok before building an address. */
#define CH_OTN(ch) (((ch) - 1u) * 0x3000u)

static bool oh_row_ok(u8 row) { return row >= 1 && row <= 4; }
static bool oh_col_ok(u8 column) { return column >= 1 && column <= 16; }
static bool oh_ch_ok(u32 ch) { return ch == 1 || ch == 2; }

/* Four columns share a register. Example: transmit, channel 2, row 3, column 6 is 0xBA80 + 0x3000
   + 0x20 + 4 = 0xEAA4. Row or column 0 would wrap, so the arguments must be checked first. */
static u32 oh_reg(u32 base, u32 ch, u8 row, u8 column)
{
    return base + CH_OTN(ch) + ((u32)row - 1u) * 16u + (((u32)column - 1u) & ~3u);
}

/* Bit position of a column's byte within its overhead register. */
static u32 oh_shift(u8 column)
{
    /* Column 1 is the most significant byte and column 4 the least. Column 6 gives 6 mod 4 = 2,
       hence shift 16; column 8 gives 0, hence shift 0. */
    static const u32 shift_of_lane[4] = {0, 24, 16, 8}; /* by column mod 4 */
    return shift_of_lane[column % 4u];
}

static u32 oh_ctrl_reg(u32 ch, u8 row) { return REG_OH_CTRL + CH_OTN(ch) + 4u * ((u32)row - 1u); }
/* Column 1 gives 30, column 6 gives 20 and column 16 gives 0; a column above 16 would wrap. */
static u32 oh_ctrl_shift(u8 column) { return (16u - (u32)column) * 2u; }

/* Masked write of a transmitted overhead register, arguments checked; the
 * caller holds the main device's lock. */
static int otu_oh_mask_write_locked(kor_dsp_device *dsp, kor_io_device *io, u32 ch, u8 row, u8 column, u32 data,
                                    u32 mask, const char *func)
{
    /* The masked write leaves the bytes of the other three columns in the register alone. Data and
       mask must already be in register position. */
    const int ret = kor_io_mask_write(io, oh_reg(REG_OH_TX, ch, row, column), data, mask, "");
    if (ret != 0)
        TW200_ERR_PASS(func, dsp, KOR_MSG_IO_MASK_WRITE, ret);
    return ret;
}

/* The checks of the masked overhead write: 3, with a log only for the
 * target. */
static int otu_oh_set_check(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, const char *func)
{
    if (!oh_row_ok(row) || !oh_col_ok(column) || !oh_ch_ok(ch))
        return KOR_ERR_PARAM;
    if (target != LINE_HO_OTN) {
        TW200_ERR_TEXT(func, dsp, "target other than LINE_HO_OTN is not supported", KOR_ERR_PARAM);
        return KOR_ERR_PARAM;
    }
    return 0;
}

/* The column only picks the register: 5 to 8 all reach the same one. Data and mask are used
   unshifted, so one call can set up to four columns; column 5, for example, sits in bits 31-24. */
int kor_tarnwave_200_otu_oh_set_32(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u32 data, u32 mask)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = otu_oh_set_check(dsp, target, ch, row, column, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = otu_oh_mask_write_locked(dsp, io, ch, row, column, data, mask, __func__);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_otu_oh_set(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u8 value)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = otu_oh_set_check(dsp, target, ch, row, column, __func__);
    if (ret != 0)
        return ret;
    const u32 shift = oh_shift(column);
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* Example: column 6 with value 0xAB gives data 0xAB0000 under mask 0xFF0000. */
    ret = otu_oh_mask_write_locked(dsp, io, ch, row, column, (u32)value << shift, 0xFFu << shift, __func__);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* LINE_HO_OTN reads the received bytes, while the set functions write the transmitted ones under
   that same target. To read back a byte that was set, pass LINE_OH_TX_OTN. */
int kor_tarnwave_200_otu_oh_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u32 *value)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    const char *name = tarnwave_200_name_of(dsp);
    if (!oh_row_ok(row)) {
        KOR_LOG_ERR_CODE(name, "row param mode error", KOR_ERR_PARAM);
        return KOR_ERR_PARAM;
    }
    if (!oh_col_ok(column)) {
        KOR_LOG_ERR_CODE(name, "column param mode error", KOR_ERR_PARAM);
        return KOR_ERR_PARAM;
    }
    if (!oh_ch_ok(ch)) {
        KOR_LOG_ERR_CODE(name, "channel param mode error", KOR_ERR_PARAM);
        return KOR_ERR_PARAM;
    }
    if (target != LINE_HO_OTN && target != LINE_OH_TX_OTN) {
        KOR_LOG_ERR_CODE(name, "target other than LINE_HO_OTN, LINE_OH_TX_OTN is not supported", KOR_ERR_PARAM);
        return KOR_ERR_PARAM;
    }
    if (value == NULL) {
        KOR_LOG_INVALID_PARAM(name, "value");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    u32 v = 0;
    ret = TW200_READ(__func__, dsp, io, oh_reg(target == LINE_HO_OTN ? REG_OH_RX : REG_OH_TX, ch, row, column), &v, "");
    /* The caller's value is left untouched if the read fails. It is stored before the release, so
       it may be filled even when the release then reports an error. */
    if (ret == 0)
        *value = (v >> oh_shift(column)) & 0xFFu;
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* Returns the control fields of the whole row, not of one column. A caller gets column c as (word
   >> ((16 - c) * 2)) & 3. */
int kor_tarnwave_200_otu_oh_ctrl_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u32 *word)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (word == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "word");
        return KOR_ERR_PARAM;
    }
    if (!oh_row_ok(row) || !oh_ch_ok(ch))
        return KOR_ERR_PARAM;
    if (target != LINE_HO_OTN) {
        KOR_LOG_ERR_CODE(tarnwave_200_name_of(dsp), "target other than LINE_HO_OTN is not supported", KOR_ERR_PARAM);
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_READ(__func__, dsp, io, oh_ctrl_reg(ch, row), word, "");
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_otu_oh_ctrl_set(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u8 mode)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (!oh_row_ok(row) || !oh_col_ok(column) || !oh_ch_ok(ch))
        return KOR_ERR_PARAM;
    if (target != LINE_HO_OTN) {
        KOR_LOG_ERR_CODE(tarnwave_200_name_of(dsp), "target other than LINE_HO_OTN is not supported", KOR_ERR_PARAM);
        return KOR_ERR_PARAM;
    }
    /* The field is two bits wide; a larger mode would spill into the neighbouring column's field. */
    if (mode > 3)
        return KOR_ERR_PARAM;
    const u32 shift = oh_ctrl_shift(column);
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* Example: column 2 with mode 3 gives shift 28 and writes 0x30000000 under the same mask,
       leaving the other 15 columns as they were. */
    ret = kor_io_mask_write(io, oh_ctrl_reg(ch, row), (u32)mode << shift, 3u << shift, "");
    if (ret != 0)
        KOR_ERR_PASS_ON(tarnwave_200_name_of(dsp), KOR_MSG_IO_MASK_WRITE, ret);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* ---- OPU payload type ------------------------------------------------------------------- */

#define REG_OPU_RX_PT 0xC944u
#define REG_OPU_EXP_PT 0xCAD0u
#define REG_OPU_PLM_MODE 0xCACCu
/* A marker for the caller's mode argument; it is not written to the mode register. */
#define PLM_MODE_PT_ONLY 255

/* Low byte of an OPU register, written to *out only after a successful
 * release. */
static int opu_byte_get(kor_dsp_device *dsp, u32 reg, u32 ch, u8 *out, const char *func)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (out == NULL) {
        TW200_INVALID_PARAM(func, dsp, "pt");
        return KOR_ERR_PARAM;
    }
    if (!oh_ch_ok(ch))
        return KOR_ERR_PARAM;
    int ret = TW200_IO_LOCK(func, dsp, io);
    if (ret != 0)
        return ret;
    u32 v = 0;
    ret = TW200_READ(func, dsp, io, reg + CH_OTN(ch), &v, "");
    /* A read error is passed through the release, so the test below covers both the read and the
       release. */
    ret = TW200_IO_UNLOCK(func, dsp, io, ret);
    if (ret == 0)
        *out = (u8)(v & 0xFFu);
    return ret;
}

int kor_tarnwave_200_otn_pt_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 *pt)
{
    (void)target;
    return opu_byte_get(dsp, REG_OPU_RX_PT, ch, pt, __func__);
}

int kor_tarnwave_200_otn_expected_plmpt_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 *pt)
{
    (void)target;
    return opu_byte_get(dsp, REG_OPU_EXP_PT, ch, pt, __func__);
}

/* mode 0 writes only the mode, 255 only the expected PT, others both. */
int kor_tarnwave_200_otn_opu4plm_detect_set(kor_dsp_device *dsp, u8 target, u32 ch, u8 mode, u8 pt)
{
    (void)target;
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (!oh_ch_ok(ch))
        return KOR_ERR_PARAM;
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* The expected type goes in before the mode, so detection is not switched to a new mode with
       the old value still loaded. Example: channel 2 with mode 1 writes 0xFAD0, then 0xFACC. If
       the first write fails, the mode stays as it was. */
    if (mode != 0)
        ret = TW200_WRITE(__func__, dsp, io, REG_OPU_EXP_PT + CH_OTN(ch), pt, "");
    if (ret == 0 && mode != PLM_MODE_PT_ONLY)
        ret = TW200_WRITE(__func__, dsp, io, REG_OPU_PLM_MODE + CH_OTN(ch), mode, "");
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* ---- PRBS ----------------------------------------------------------------------------------
 * Modes: 0 PRBS off (framer path), 1 and 3 PRBS on; patterns 1 and 3. */

typedef struct prbs_regs {
    /* Register addresses of one client channel, not values. */
    u32 otx_scr, txi_gfec, rxo_gfec, otx_pn_ctl, orx_pn_ctl, orx_pn_stat, orx_pn_errcnt;
    u32 pnber_mode, pnber_cnt_mode, pnber_lane_mode, zqm4_cont_sub_09, pnber_res;
} prbs_regs;

/* The distance between channels differs by block, so one offset would not do: 0x3000 for the
   framer registers, 0x800 for the 0x74xx group and 0x200 for 0xA24. */
static const prbs_regs prbs_ch[2] = {
    {0xB780, 0xB760, 0xC7E0, 0xB720, 0xC780, 0xC6C0, 0xC6C4, 0x7404, 0x7400, 0x7440, 0xA24, 0x740C},
    {0xE780, 0xE760, 0xF7E0, 0xE720, 0xF780, 0xF6C0, 0xF6C4, 0x7C04, 0x7C00, 0x7C40, 0xC24, 0x7C0C},
};

/* One sequence serves both on and off: with mode 0 the same registers get values worked out from
   the stored parameters. The caller holds the device lock and has checked mode and pattern; any
   pattern other than 1 is treated as 3 here. */
static int prbs_channel_set(kor_dsp_device *dsp, kor_io_device *io, const kor_tarnwave_200_param *prm, int c, u8 mode,
                            u8 pattern, const char *func)
{
    const kor_tarnwave_200_client_param *cl = &prm->client[c];
    const prbs_regs *r = &prbs_ch[c];
    const bool on = mode != 0;
    const u32 pn = pattern == 1 ? 1u : 3u;
    /* Bit 4 marks pattern 1 and bit 0 switches on: 17 for pattern 1 on, 1 for pattern 3 on, 16 for
       pattern 1 off. */
    const u32 pn_ctl = (pattern == 1 ? 16u : 0u) + (on ? 1u : 0u);
    /* With PRBS off, 3 is kept only for a client that has both overhead insertion and its framer
       enabled; otherwise it is 1. */
    const u32 scr = (on || (cl->txo_oh_ins != 0 && cl->frm_enable != 0)) ? 3u : 1u;
    /* GFEC is off while PRBS runs and returns to the configured state with mode 0. */
    const u32 txi_gfec = on ? 0u : (cl->txi_gfec_dec != 0);
    const u32 rxo_gfec = on ? 0u : (cl->rxo_gfec_enc != 0);
    /* Mode 1 gives 1 or 3 by pattern, mode 3 gives 5 or 7, and off gives 16. */
    const u32 cnt_mode = mode == 0 ? 16u : (mode == 1 ? pn : 4u + pn);
    const u32 cnt_lane = on ? 1u : 0u;
    /* Pattern 1 on gives 0x1F715, pattern 3 on 0x1F735 and pattern 3 off 0x1F730. */
    const u32 ctl_word = 0x1F700u + 16u * pn + (on ? 5u : 0u);

    int ret = TW200_WRITE(func, dsp, io, r->otx_scr, scr, "OTX_SCR");
    /* A client configured without GFEC has nothing to suspend or restore, so its register is left
       alone. */
    if (ret == 0 && cl->txi_gfec_dec != 0)
        ret = TW200_WRITE(func, dsp, io, r->txi_gfec, txi_gfec, "TXI-GFEC");
    if (ret == 0 && cl->rxo_gfec_enc != 0)
        ret = TW200_WRITE(func, dsp, io, r->rxo_gfec, rxo_gfec, "RXO-GFEC");
    /* This address is not in the channel table: both channels write the same register. */
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0xD34, 0, "ZQMCM_CONT_SUB_13");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, r->otx_pn_ctl, pn_ctl, "OTX_PN_CTL");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, r->orx_pn_ctl, pn_ctl, "ORX_PN_CTL");
    u32 v = 0;
    if (ret == 0)
        ret = TW200_READ(func, dsp, io, r->orx_pn_stat, &v, "ORX_PN_STAT");
    if (ret == 0)
        ret = TW200_READ(func, dsp, io, r->orx_pn_errcnt, &v, "ORX_PN_ERRCNT");
    /* With sd_fec_type 0 the sequence ends here as a success and the H_PNBER registers are not
       touched. */
    if (ret != 0 || prm->sd_fec_type == 0)
        return ret;
    ret = TW200_WRITE(func, dsp, io, r->pnber_mode, cnt_mode, "H_PNBER_MODE");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, r->pnber_cnt_mode, cnt_lane, "H_PNBER_CNT_MODE");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, r->pnber_lane_mode, cnt_lane, "H_PNBER_LANE_MODE");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, r->zqm4_cont_sub_09, ctl_word, "ZQM4_CONT_SUB_09");
    /* Comes last, once mode, count and lane settings are in place. */
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, r->pnber_res, 1, "H_PNBER_RES");
    return ret;
}

int kor_tarnwave_200_prbs_set(kor_dsp_device *dsp, u32 ch_mask, u8 mode, u8 pattern)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    /* Only bits 0 and 1 count. Without them the call succeeds at once, even with a mode or pattern
       that would otherwise be refused. */
    if ((ch_mask & 3u) == 0)
        return 0;
    if (mode != 0 && mode != 1 && mode != 3) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "invalid prbs mode");
        return KOR_ERR_PARAM;
    }
    /* Checked for mode 0 too, because the pattern also goes into the words written when switching
       off. */
    if (pattern != 1 && pattern != 3) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "invalid prbs ptn");
        return KOR_ERR_PARAM;
    }
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* A failure on the first channel skips the second, and writes already made are not undone. */
    for (int c = 0; c < 2 && ret == 0; ++c)
        if (ch_mask & (1u << c))
            ret = prbs_channel_set(dsp, io, &st.param, c, mode, pattern, __func__);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}
