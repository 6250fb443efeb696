/* The tarnwave-200 chip driver: coarse and fine skews of both directions,
 * the transmit equaliser (amplitudes and 9-tap FIR), the transmit fine-skew
 * code table and the chip version query. Lane arrays are Xi, Xq, Yi, Yq. */
#include "dsp/tarnwave_200_eql.h"

#include <math.h>

#include "dsp/dsp_200_utility.h"
#include "dsp/tarnwave_200_meas_priv.h"
#include "dsp/tarnwave_200_priv.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"

const s32 tx_fine_skew_table[KOR_TX_FINE_SKEW_ROWS][3] = {
    {-60, 0, 0},  {-55, 1, 0},  {-50, 2, 0},  {-45, 3, 0},  {-40, 4, 0},  {-35, 5, 0},  {-30, 6, 0},
    {-25, 6, 1},  {-20, 6, 2},  {-15, 6, 3},  {-10, 6, 4},  {-5, 6, 5},   {0, 6, 6},    {5, 6, 7},
    {10, 6, 11},  {15, 6, 12},  {20, 6, 13},  {25, 6, 14},  {30, 6, 15},  {35, 10, 15}, {40, 11, 15},
    {45, 12, 15}, {50, 13, 15}, {55, 14, 15}, {60, 15, 15},
};
KOR_STATIC_ASSERT(sizeof(tx_fine_skew_table) / sizeof(tx_fine_skew_table[0]) == 25, "25 fine-skew rows");

/* Rows of the three decoding ranges: -60..-30 (B = 0), -25..25, 30..60
 * (B = 15). */
#define FS_ROW_M30 6
#define FS_ROW_M25 7
#define FS_ROW_P25 17
#define FS_ROW_P30 18

/* Version byte of the chips that take code B only (fine skews -30..30). */
#define CHIP_VER_B_ONLY 0xA0u

#define REG_FS_A 0x2420u
#define REG_FS_B 0x2424u
#define FS_LOAD 0x1u /* load trigger, cleared by the chip when loaded */
#define FS_BUSY 0x2u
#define FS_POLLS 100
#define FS_POLL_MS 10

/* Shift of lane l's nibble in the fine-skew words and the equaliser's
 * per-lane registers. */
static u32 fs_shift(int lane) { return 16u - 4u * (u32)lane; }

static const u32 tap_base[4] = {0x6B2C, 0x6B50, 0x6B74, 0x6B98};
#define TAP_COUNT 9

/* ---- lane register groups ------------------------------------------------------------ */

typedef struct lane_regs {
    u32 addr[4];
    const char *text[4];
} lane_regs;

static const lane_regs tx_coarse = {{0x2020, 0x2024, 0x2028, 0x202C},
                                    {"Tx coarse skew Xi", "Tx coarse skew Xq", "Tx coarse skew Yi", "Tx coarse skew Yq"}};
static const lane_regs rx_coarse = {{0x2520, 0x2524, 0x2528, 0x252C},
                                    {"Rx coarse skew Xi", "Rx coarse skew Xq", "Rx coarse skew Yi", "Rx coarse skew Yq"}};
static const lane_regs rx_fine = {{0x3540, 0x3544, 0x3548, 0x354C},
                                  {"Rx fine skew Xi", "Rx fine skew Xq", "Rx fine skew Yi", "Rx fine skew Yq"}};
static const lane_regs tx_amp = {{0x6BBC, 0x6BC0, 0x6BC4, 0x6BC8},
                                 {"TxEQL Amp Xi", "TxEQL Amp Xq", "TxEQL Amp Yi", "TxEQL Amp Yq"}};

/* Four lane writes; the caller holds the lock. */
static int lanes_write(kor_dsp_device *dsp, kor_io_device *io, const lane_regs *r, const u32 v[4], const char *func)
{
    for (int l = 0; l < 4; ++l) {
        const int ret = TW200_WRITE(func, dsp, io, r->addr[l], v[l], r->text[l]);
        if (ret != 0)
            return ret;
    }
    return 0;
}

/* Four lane reads into v as they arrive; the caller holds the lock. */
static int lanes_read(kor_dsp_device *dsp, kor_io_device *io, const lane_regs *r, u32 v[4], const char *func)
{
    for (int l = 0; l < 4; ++l) {
        const int ret = TW200_READ(func, dsp, io, r->addr[l], &v[l], r->text[l]);
        if (ret != 0)
            return ret;
    }
    return 0;
}

static int u16_lanes_set(kor_dsp_device *dsp, const lane_regs *r, const u16 *lanes, const char *param,
                         const char *func)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (lanes == NULL) {
        TW200_INVALID_PARAM(func, dsp, param);
        return KOR_ERR_PARAM;
    }
    const u32 v[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};
    int ret = TW200_IO_LOCK(func, dsp, io);
    if (ret != 0)
        return ret;
    ret = lanes_write(dsp, io, r, v, func);
    return TW200_IO_UNLOCK(func, dsp, io, ret);
}

static int u16_lanes_get(kor_dsp_device *dsp, const lane_regs *r, u16 *lanes, const char *param, const char *func)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (lanes == NULL) {
        TW200_INVALID_PARAM(func, dsp, param);
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(func, dsp, io);
    if (ret != 0)
        return ret;
    for (int l = 0; l < 4 && ret == 0; ++l) {
        u32 v = 0;
        ret = TW200_READ(func, dsp, io, r->addr[l], &v, r->text[l]);
        if (ret == 0)
            lanes[l] = (u16)v;
    }
    return TW200_IO_UNLOCK(func, dsp, io, ret);
}

/* ---- coarse skews --------------------------------------------------------------------- */

int kor_tarnwave_200_tx_coarse_skew_set(kor_dsp_device *dsp, u16 *skew)
{
    return u16_lanes_set(dsp, &tx_coarse, skew, "tx_crs_skew", __func__);
}

int kor_tarnwave_200_tx_coarse_skew_get(kor_dsp_device *dsp, u16 *skew)
{
    return u16_lanes_get(dsp, &tx_coarse, skew, "tx_crs_skew", __func__);
}

int kor_tarnwave_200_rx_coarse_skew_set(kor_dsp_device *dsp, u16 *skew)
{
    return u16_lanes_set(dsp, &rx_coarse, skew, "rx_crs_skew", __func__);
}

int kor_tarnwave_200_rx_coarse_skew_get(kor_dsp_device *dsp, u16 *skew)
{
    return u16_lanes_get(dsp, &rx_coarse, skew, "rx_crs_skew", __func__);
}

/* ---- receive fine skew: 10-bit two's complement per lane ---------------------------------- */

int kor_tarnwave_200_rx_fine_skew_set(kor_dsp_device *dsp, s16 *skew)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (skew == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "rx_fine_skew");
        return KOR_ERR_PARAM;
    }
    u32 v[4];
    for (int l = 0; l < 4; ++l)
        v[l] = (u32)(u16)skew[l] & 0x3FFu;
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = lanes_write(dsp, io, &rx_fine, v, __func__);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_rx_fine_skew_get(kor_dsp_device *dsp, s16 *skew)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (skew == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "rx_fine_skew");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    u32 v[4] = {0, 0, 0, 0};
    ret = lanes_read(dsp, io, &rx_fine, v, __func__);
    ret = TW200_IO_UNLOCK(__func__, dsp, io, ret);
    if (ret != 0)
        return ret;
    for (int l = 0; l < 4; ++l) {
        u16 x = (u16)(v[l] & 0x3FFu);
        if (x & 0x200u)
            x |= 0xFC00u;
        skew[l] = (s16)x;
    }
    return 0;
}

/* ---- transmit equaliser amplitude (0..63 per lane) ---------------------------------------- */

int kor_tarnwave_200_tx_eql_amp_set(kor_dsp_device *dsp, u16 *amp)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (amp == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "tx_eql_amp");
        return KOR_ERR_PARAM;
    }
    for (int l = 0; l < 4; ++l) {
        if (amp[l] >= 64) {
            KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "tx_eql_amp->xi");
            return KOR_ERR_PARAM;
        }
    }
    const u32 v[4] = {amp[0], amp[1], amp[2], amp[3]};
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* 0x6844 = 0x43 opens the equaliser registers; 0x6B18 takes the new
     * values and clears its bits when done. */
    ret = TW200_WRITE(__func__, dsp, io, 0x6844, 0x43, "");
    if (ret == 0)
        ret = lanes_write(dsp, io, &tx_amp, v, __func__);
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, io, 0x6B18, 0xFFF, "Set trigger");
    if (ret == 0)
        ret = TW200_COND_WAIT(__func__, dsp, io, 10, 1000, 0x6B18, 0xFFF, 0);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_tx_eql_amp_get(kor_dsp_device *dsp, u16 *amp)
{
    return u16_lanes_get(dsp, &tx_amp, amp, "tx_eql_amp", __func__);
}

/* ---- transmit equaliser taps ----------------------------------------------------------------
 * 36 doubles, tap-major: element 4k + lane is tap k of that lane. A tap
 * register holds a signed byte in units of 1/256, so the registers span
 * -0.5 .. 127/256. */

/* Register byte of a tap value in [-1, 1]: value * 256 rounded half away
 * from zero, saturated to the signed 8-bit range (so 0.5 .. 1.0 give 0x7F
 * and -0.5 .. -1.0 give 0x80). */
static u8 tap_code(double value)
{
    long code = lround(value * 256.0);
    if (code > 127)
        code = 127;
    else if (code < -128)
        code = -128;
    return (u8)(s8)code;
}

int kor_tarnwave_200_tx_eql_tap_set(kor_dsp_device *dsp, double *tap)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (tap == NULL) {
        KOR_LOG_INVALID_PARAM(p->name, "tx_eql_tap");
        return KOR_ERR_PARAM;
    }
    for (int i = 0; i < 4 * TAP_COUNT; ++i) {
        if (!(tap[i] >= -1.0 && tap[i] <= 1.0)) { /* NaN too */
            KOR_LOG_INVALID_PARAM(p->name, "tx_eql_tap");
            return KOR_ERR_PARAM;
        }
    }
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, p->io);
    if (ret != 0)
        return ret;
    /* Equaliser mode (0x6814): 6 with line_opt_b 1, else 7; its old value
     * is read first. */
    u32 mode = 0;
    ret = TW200_READ(__func__, dsp, p->io, 0x6814, &mode, "");
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, p->io, 0x6814, st.param.line_opt_b == 1 ? 6 : 7, "");
    if (ret == 0)
        ret = TW200_WRITE(__func__, dsp, p->io, 0x6844, 0x43, "");
    if (ret != 0)
        return TW200_IO_UNLOCK(__func__, dsp, p->io, ret);
    /* A failing tap skips that tap's remaining lanes and the load goes on;
     * the first failure is the result. */
    int first = 0;
    for (int k = 0; k < TAP_COUNT; ++k) {
        for (int l = 0; l < 4; ++l) {
            const int w = TW200_WRITE(__func__, dsp, p->io, tap_base[l] + 4u * (u32)k, tap_code(tap[4 * k + l]), "");
            if (w != 0) {
                if (first == 0)
                    first = w;
                break;
            }
        }
    }
    ret = TW200_WRITE(__func__, dsp, p->io, 0x6B18, 15, "set trigger");
    if (ret == 0)
        ret = TW200_COND_WAIT(__func__, dsp, p->io, 10, 1000, 0x6B18, 15, 0);
    return TW200_IO_UNLOCK(__func__, dsp, p->io, first != 0 ? first : ret);
}

int kor_tarnwave_200_tx_eql_tap_get(kor_dsp_device *dsp, double *tap)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (tap == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "tx_eql_tap");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* A failing read ends that tap's lanes; the first failure is the
     * result. */
    int first = 0;
    for (int k = 0; k < TAP_COUNT; ++k) {
        for (int l = 0; l < 4; ++l) {
            u32 v = 0;
            const int r = TW200_READ(__func__, dsp, io, tap_base[l] + 4u * (u32)k, &v, "");
            if (r != 0) {
                if (first == 0)
                    first = r;
                break;
            }
            tap[4 * k + l] = (double)(s8)(u8)(v & 0xFFu) * 0.00390625;
        }
    }
    return TW200_IO_UNLOCK(__func__, dsp, io, first);
}

/* ---- chip version ------------------------------------------------------------------------- */

int dsp_chip_ver_get(kor_dsp_device *dsp, u32 *ver)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (ver == NULL) {
        KOR_ERR_REPORT(tarnwave_200_name_of(dsp), KOR_MSG_CHIP_VER);
        return KOR_ERR_RANGE;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    u32 v = 0;
    ret = TW200_READ(__func__, dsp, io, 0x234C, &v, "");
    if (ret != 0)
        KOR_LOG_ERR_CODE(tarnwave_200_name_of(dsp), "chip ver read error", ret);
    ret = TW200_IO_UNLOCK(__func__, dsp, io, ret);
    if (ret == 0)
        *ver = v & 0xFFu;
    return ret;
}

/* ---- transmit fine skew ----------------------------------------------------------------------
 * Handshake of 0x2420 (A codes) and 0x2424 (B codes): writing 2 asks for the
 * register's state and bit 1 (busy) reads set until the chip is idle; a
 * word written with bit 0 set loads the codes, and bit 0 reads set until
 * they are taken. */

/* Waits until reg is idle and gives its word; the caller holds the lock.
 * A failing access is returned; 1001 after 100 busy reads. */
static int fs_wait_idle(kor_dsp_device *dsp, kor_io_device *io, u32 reg, u32 *word, const char *func)
{
    int ret = TW200_WRITE(func, dsp, io, reg, FS_BUSY, "");
    for (int n = 0; n < FS_POLLS && ret == 0; ++n) {
        ret = TW200_WAIT(func, dsp, io, FS_POLL_MS);
        u32 v = 0;
        if (ret == 0)
            ret = TW200_READ(func, dsp, io, reg, &v, "");
        if (ret == 0 && (v & FS_BUSY) == 0) {
            *word = v;
            return 0;
        }
    }
    return ret != 0 ? ret : KOR_ERR_SKEW_READ;
}

/* Loads word into reg and waits until the chip took it; the caller holds
 * the lock. A failing read of the poll only costs that read; 1002 after 100
 * reads with the trigger still set. */
static int fs_load(kor_dsp_device *dsp, kor_io_device *io, u32 reg, u32 word, const char *func)
{
    int ret = TW200_WRITE(func, dsp, io, reg, word | FS_LOAD, "");
    if (ret != 0)
        return ret;
    for (int n = 0; n < FS_POLLS; ++n) {
        ret = TW200_WAIT(func, dsp, io, FS_POLL_MS);
        if (ret != 0)
            return ret;
        u32 v = word | FS_LOAD;
        if (TW200_READ(func, dsp, io, reg, &v, "") == 0 && (v & FS_LOAD) == 0)
            return 0;
    }
    return KOR_ERR_SKEW_WRITE;
}

/* One locked step of the fine-skew sequence. */
static int fs_locked_idle(kor_dsp_device *dsp, u32 reg, u32 *word, const char *func)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = TW200_IO_LOCK(func, dsp, io);
    if (ret != 0)
        return ret;
    ret = fs_wait_idle(dsp, io, reg, word, func);
    return TW200_IO_UNLOCK(func, dsp, io, ret);
}

static int fs_locked_load(kor_dsp_device *dsp, u32 reg, u32 word, const char *func)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = TW200_IO_LOCK(func, dsp, io);
    if (ret != 0)
        return ret;
    ret = fs_load(dsp, io, reg, word, func);
    return TW200_IO_UNLOCK(func, dsp, io, ret);
}

static int fs_row_of(s32 skew)
{
    for (int i = 0; i < KOR_TX_FINE_SKEW_ROWS; ++i)
        if (tx_fine_skew_table[i][KOR_TX_FINE_SKEW_VALUE] == skew)
            return i;
    return -1;
}

int kor_tarnwave_200_tx_fine_skew_set(kor_dsp_device *dsp, s16 *skew)
{
    const char *name = tarnwave_200_name_of(dsp);
    if (skew == NULL) {
        KOR_LOG_INVALID_PARAM(name, "tx_fine_skew");
        return KOR_ERR_PARAM;
    }
    u32 ver = 0;
    (void)dsp_chip_ver_get(dsp, &ver); /* a failure leaves version 0 */
    const bool b_only = ver == CHIP_VER_B_ONLY;
    const int limit = b_only ? 30 : 60;
    for (int l = 0; l < 4; ++l) {
        if (skew[l] < -limit || skew[l] > limit) {
            KOR_LOG_ERR_CODE(name, b_only ? "tx_fine_skew_1" : "tx_fine_skew_2", KOR_ERR_PARAM);
            return KOR_ERR_PARAM;
        }
    }
    for (int l = 0; l < 4; ++l) {
        if (skew[l] % 5 != 0) {
            KOR_LOG_ERR_CODE(name, "tx_fine_skew_3", KOR_ERR_PARAM);
            return KOR_ERR_PARAM;
        }
    }
    u32 idle = 0;
    int ret = fs_locked_idle(dsp, REG_FS_A, &idle, __func__);
    if (ret == 0)
        ret = fs_locked_idle(dsp, REG_FS_B, &idle, __func__);
    if (ret != 0) {
        KOR_LOG_ERR_CODE(name, "sdk_tx_fine_skew_dly_read error", ret);
        return ret;
    }
    u32 word_a = 0, word_b = 0;
    for (int l = 0; l < 4; ++l) {
        const int row = fs_row_of(skew[l]);
        if (row < 0) {
            KOR_ERR_REPORT(name, KOR_MSG_TX_FINE_SKEW_DATA);
            return KOR_ERR_SKEW_VALUE;
        }
        word_a += (u32)tx_fine_skew_table[row][KOR_TX_FINE_SKEW_CODE_A] << fs_shift(l);
        word_b += (u32)tx_fine_skew_table[row][KOR_TX_FINE_SKEW_CODE_B] << fs_shift(l);
    }
    if (!b_only) {
        ret = fs_locked_load(dsp, REG_FS_A, word_a, __func__);
        if (ret != 0) {
            KOR_LOG_ERR_CODE(name, "sdk_tx_fine_skew_dly_write error", ret);
            return ret;
        }
    }
    ret = fs_locked_load(dsp, REG_FS_B, word_b, __func__);
    if (ret != 0)
        KOR_LOG_ERR_CODE(name, "sdk_tx_fine_skew_write error", ret);
    return ret;
}

/* Skew of a lane's (A, B) codes: B = 0 picks by A among -60..-30 (else
 * -30), B = 15 by A among 30..60 (else 30), any other B by B among -25..25
 * (else 0). */
static s16 fs_decode(u32 a, u32 b)
{
    int lo, hi, col;
    s16 fallback;
    if (b == 0) {
        lo = 0, hi = FS_ROW_M30, col = KOR_TX_FINE_SKEW_CODE_A, fallback = -30;
    } else if (b == 15) {
        lo = FS_ROW_P30, hi = KOR_TX_FINE_SKEW_ROWS - 1, col = KOR_TX_FINE_SKEW_CODE_A, fallback = 30;
    } else {
        lo = FS_ROW_M25, hi = FS_ROW_P25, col = KOR_TX_FINE_SKEW_CODE_B, fallback = 0;
    }
    const u32 key = col == KOR_TX_FINE_SKEW_CODE_A ? a : b;
    for (int i = lo; i <= hi; ++i)
        if ((u32)tx_fine_skew_table[i][col] == key)
            return (s16)tx_fine_skew_table[i][KOR_TX_FINE_SKEW_VALUE];
    return fallback;
}

int kor_tarnwave_200_tx_fine_skew_get(kor_dsp_device *dsp, s16 *skew)
{
    if (skew == NULL) {
        KOR_ERR_REPORT(tarnwave_200_name_of(dsp), KOR_MSG_TX_FINE_SKEW_PARAM);
        return KOR_ERR_RANGE;
    }
    /* Any failing step is the result: decoding words that were not read
     * would report -60 on every lane. */
    u32 ver = 0, word_a = 0, word_b = 0;
    int ret = dsp_chip_ver_get(dsp, &ver);
    if (ret == 0)
        ret = fs_locked_idle(dsp, REG_FS_A, &word_a, __func__);
    if (ret == 0)
        ret = fs_locked_idle(dsp, REG_FS_B, &word_b, __func__);
    if (ret != 0) {
        KOR_LOG_ERR_CODE(tarnwave_200_name_of(dsp), "sdk_tx_fine_skew_dly_read error", ret);
        return ret;
    }
    for (int l = 0; l < 4; ++l) {
        s16 v = fs_decode((word_a >> fs_shift(l)) & 0xFu, (word_b >> fs_shift(l)) & 0xFu);
        if (ver == CHIP_VER_B_ONLY)
            v = v < -30 ? -30 : (v > 30 ? 30 : v);
        skew[l] = v;
    }
    return 0;
}
