/* The reference board (kor_refboard_tarnwave_200.h). */
#include "board/kor_refboard_tarnwave_200.h"

#include <stdint.h>
#include <string.h>

#include "board/kor_refboard_tarnwave_200_priv.h"
#include "dsp/tarnwave_200.h"
#include "io/kor_io.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

#define REFBOARD_LV KOR_LV_DEBUG

typedef kor_refboard_tarnwave_200_priv refboard_priv;

static refboard_priv *priv_of(kor_board_device *board) { return refboard_tarnwave_200_priv(board); }

/* ---- register steps ---- */

enum refboard_step_op { STEP_READ, STEP_WRITE, STEP_WAIT, STEP_POLL };

/* One register access of a sequence. W: value written; T: milliseconds;
 * P: poll addr until (value & mask) == expected. */
typedef struct refboard_step {
    u8 op;
    u32 addr;
    u32 value; /* W: value, T: ms, P: expected */
    u32 mask;
    u32 interval_ms;
    u32 timeout_ms;
    const char *desc;
} refboard_step;

#define R_(a, d) {STEP_READ, (a), 0, 0, 0, 0, (d)}
#define W_(a, v, d) {STEP_WRITE, (a), (v), 0, 0, 0, (d)}
#define T_(ms) {STEP_WAIT, 0, (ms), 0, 0, 0, ""}
#define P_(a, mask, expected, interval, timeout) {STEP_POLL, (a), (expected), (mask), (interval), (timeout), ""}
#define STEPS(s) (s), (sizeof(s) / sizeof((s)[0]))

static int step_run(kor_io_device *io, const refboard_step *s)
{
    u32 discard = 0;
    switch (s->op) {
    case STEP_READ: return kor_io_read(io, s->addr, &discard, s->desc);
    case STEP_WRITE: return kor_io_write(io, s->addr, s->value, s->desc);
    case STEP_WAIT: return kor_io_wait(io, s->value);
    default: return kor_io_cond_wait(io, s->interval_ms, s->timeout_ms, s->addr, s->mask, s->value);
    }
}

/* Runs the steps in order and returns the first failure's code (0 when none
 * failed); stop: end at that failure, else run every step. The caller holds
 * the device lock. */
static int steps_run_locked(kor_io_device *io, const refboard_step *steps, size_t n, bool stop)
{
    int first = KOR_OK;
    for (size_t i = 0; i < n; ++i) {
        int ret = step_run(io, &steps[i]);
        if (ret != KOR_OK && first == KOR_OK) {
            first = ret;
            if (stop)
                break;
        }
    }
    return first;
}

/* Releases the device lock after a sequence: the sequence's code when it
 * failed, else the release's. */
static int release_after(kor_io_device *io, int ret)
{
    int rel = kor_io_release_lock(io);
    return ret != KOR_OK ? ret : rel;
}

/* ---- board registers ---- */

#define REG_BOARD_UP 0xD50u      /* DSP: non-zero while the board is up */
#define REG_CHIP_VERSION 0x234Cu /* DSP: read for the trace only */
#define REG_FW_VERSION 0x30090000u
#define REG_SCRATCH 0x30084100u
#define REG_CFP2_CONTROL 0x300900D0u
#define REG_CLIENT_CONTROL 0x300900E0u
#define REG_LINE_CLOCK 0x30090310u
#define REG_CLOCK_SEL_CTRL 0x30090314u
#define REG_CLOCK_SEL_STATUS 0x30090318u /* non-zero while the selection runs */
#define REG_BOARD_STATUS 0x30091004u
#define BOARD_STATUS_EPCQ 0x8u /* firmware from the EPCQ flash, else from the micro-SD card */
#define REG_SRAM_ACCESS 0x300900C4u
#define REG_PLL_DAC 0x300900A0u
#define REG_M7_BOOT 0xC000600Cu
#define REG_CLOCK_MODE 0x30090304u
#define REG_CLOCK_COMMAND 0x30090300u /* bit 0 set while busy */
#define REG_MODULE_STATE 0x4000B016u  /* CFP2-ACO module state, through the board's device */
#define MODULE_STATE_READY 0x20u
#define REG_LOSI_COMMAND 0x30090110u  /* 1 on, 2 off; reads 0 when done */
#define REG_LOSI_STATUS 0x3009012Cu
#define REG_LOSI_ERROR 0x30090130u

#define ALL_BITS 0xFFFFFFFFu

/* Line clock selection by line mode, modes 5 to 30 (index m - 5), for a
 * channel A client_type other than 0 and for 0; every other mode takes the
 * default row. */
#define LINE_CLOCK_FIRST_MODE 5
static const u8 line_clock_by_mode[26][2] = {
    {35, 83}, {35, 83}, {35, 83}, {35, 83}, /* 5-8 */
    {32, 80}, {32, 80},                     /* 9-10 */
    {36, 84}, {36, 84}, {36, 84}, {36, 84}, {36, 84}, {36, 84}, /* 11-16 */
    {32, 80}, {32, 80},                     /* 17-18 */
    {36, 84}, {36, 84},                     /* 19-20 */
    {35, 83}, {35, 83}, {35, 83}, {35, 83}, /* 21-24 */
    {32, 80}, {32, 80},                     /* 25-26 */
    {36, 84}, {36, 84},                     /* 27-28 */
    {32, 80}, {32, 80},                     /* 29-30 */
};
static const u8 line_clock_default[2] = {36, 84};
_Static_assert(sizeof line_clock_by_mode / sizeof line_clock_by_mode[0] == 30 - LINE_CLOCK_FIRST_MODE + 1,
               "one row per line mode 5 to 30");

static u32 line_clock_of(u8 mode, u8 client_type)
{
    const u8 *row = line_clock_default;
    if (mode >= LINE_CLOCK_FIRST_MODE && mode < LINE_CLOCK_FIRST_MODE + 26)
        row = line_clock_by_mode[mode - LINE_CLOCK_FIRST_MODE];
    return client_type != 0 ? row[0] : row[1];
}

/* Clock setting mode of the record: 0 without LP-SDFEC, else 3 with
 * differential encoding 1 and 4 otherwise. */
static u32 clock_mode_of(const kor_tarnwave_200_param *prm)
{
    if (prm->sd_fec_type == 0)
        return 0;
    return prm->diff_encoding == 1 ? 3 : 4;
}

/* ---- setup ---- */

/* Firmware version twice, the scratch sequence, the power rails and the
 * power controller (PMBus command r of the LTM4677 at 0x50000000 + r * 0x100;
 * voltages in 1/4096 V: output 0xB85 = 0.720 V, maximum and over-voltage
 * limit 0xCFF = 0.812 V, margin-high 0xC00 = 0.75 V; the description texts
 * are the trace's fixed texts), then the DSP power sequence and the clock
 * chips. */
static const refboard_step setup_power_steps[] = {
    R_(REG_FW_VERSION, ""),
    R_(REG_FW_VERSION, ""),
    R_(REG_SCRATCH, ""),
    W_(REG_SCRATCH, 0, ""),
    R_(REG_SCRATCH, ""),
    W_(REG_SCRATCH, 0x55555555u, ""),
    R_(REG_SCRATCH, ""),
    W_(REG_SCRATCH, 0xAAAAAAAAu, ""),
    R_(REG_SCRATCH, ""),
    W_(REG_SCRATCH, 0, ""),
    W_(0x30090024u, 3, "CFP3.3V, INT+5V ON"),
    W_(0x30090030u, 3, "MDIO FPGA-DSP(CFP2) buffer ON"),
    W_(0x3009004Cu, 1, "MDIO CL45 dev address (CFP2)"),
    W_(0x50000000u, 0xFF, "4677 0x00 ch select (all)"),
    W_(0x50002400u, 0xCFF, "LTM4677 0x24 Vout MAX : 16u format, 0xc00 = 0.75V"),
    W_(0x50004000u, 0xCFF, "LTM4677 0x40 VOUT_OV_FAULT_ LIMIT : 16u format, 0xc00 = 0.75V"),
    W_(0x50002500u, 0xC00, "LTM4677 0x25 VOUT_MARGIN_HIGH : 16u format  (>0x21)"),
    W_(0x50002100u, 0xB85, "LTM4677 0x21 Vout Set : 16u format, 0xa66 = 0.65"),
    T_(1000),
    W_(0x30090034u, 1, "Select I2C-Pass (Logic-IC EN)"),
    W_(0x30090028u, 1, "DSP Power Sequence ON"),
    T_(200),
    T_(200),
    W_(0x300900C0u, 0x33, "DSP CNT pin"),
    W_(REG_PLL_DAC, 1, "PLLDAC"),
    W_(0x300900ACu, 2, "SI5346 RST deasert"),
    T_(10),
    /* "%%" is part of these two texts: descriptions are never formats. */
    W_(0x300900A4u, 2, "SI571 enable 7%% Root"),
    W_(0x300900A8u, 0, "SI53311 SEL 7%% Root"),
    W_(0x30090324u, 0x3F, "SI5341 enable"),
    T_(10),
    W_(0x30090334u, 3, "SI5346 enable"),
    W_(0x30090330u, 1, "SI5346 init"),
};

/* Firmware load of the ARM controller into SRAM, by source. */
static const refboard_step setup_load_epcq_steps[] = {
    W_(0x300903A0u, 1, "EPCQ Read DataNum"),
    W_(0x300903A8u, 1, "Load ARM Data (EPCQ -> SRAM)"),
    T_(15000),
    P_(0x300903A8u, ALL_BITS, 0, 1000, 6000),
};
static const refboard_step setup_load_sd_steps[] = {
    W_(0x30090390u, 1, "EPCQ Read DataNum"),
    W_(0x30090398u, 1, "Load ARM Data (uSD -> SRAM)"),
    T_(12000),
    P_(0x30090398u, ALL_BITS, 0, 1000, 6000),
};

static const refboard_step setup_final_steps[] = {
    W_(0x30090250u, 57, ""),
    W_(0x30090254u, 112, ""),
    W_(0x30090280u, 176, ""),
    W_(0x30090224u, 57, ""),
};

/* Steps 4-19 of setup: from the firmware version reads to the chip version
 * read. The caller holds the device lock. */
static int hw_setup_bringup_locked(kor_io_device *io, const kor_tarnwave_200_param *prm, bool mode_known, u8 mode)
{
    int ret = steps_run_locked(io, STEPS(setup_power_steps), true);
    if (ret != KOR_OK)
        return ret;

    /* Line clock selection: its results do not stop setup. */
    if (mode_known) {
        const u8 client_type = prm->client[0].client_type;
        const refboard_step clock_sel[] = {
            W_(REG_LINE_CLOCK, line_clock_of(mode, client_type), ""),
            W_(REG_CLOCK_SEL_CTRL, client_type != 0 ? 2u : 0xFFu, ""),
            T_(100),
            P_(REG_CLOCK_SEL_STATUS, ALL_BITS, 0, 10, 10000),
        };
        (void)steps_run_locked(io, STEPS(clock_sel), false);
    }

    u32 status = 0;
    ret = kor_io_read(io, REG_BOARD_STATUS, &status, "");
    if (ret == KOR_OK)
        ret = kor_io_write(io, REG_SRAM_ACCESS, 0, "SRAM command access (WriteProtect)");
    if (ret != KOR_OK)
        return ret;
    if (status & BOARD_STATUS_EPCQ)
        ret = steps_run_locked(io, STEPS(setup_load_epcq_steps), true);
    else
        ret = steps_run_locked(io, STEPS(setup_load_sd_steps), true);
    if (ret != KOR_OK)
        return ret;

    if (prm->m7_start != 0) {
        ret = kor_io_write(io, REG_PLL_DAC, 0, "");
        if (ret != KOR_OK)
            return ret;
    }
    const refboard_step m7_boot[] = {
        W_(REG_M7_BOOT, 7, ""),
        T_(5000),
        R_(REG_CHIP_VERSION, ""),
    };
    return steps_run_locked(io, STEPS(m7_boot), true);
}

/* Steps 21-22: clock setting and the final settings. The caller holds the
 * device lock. */
static int hw_setup_clock_locked(kor_io_device *io, const kor_tarnwave_200_param *prm)
{
    const u32 mode = clock_mode_of(prm);
    const refboard_step clock[] = {
        W_(REG_CLOCK_MODE, mode, ""),
        W_(REG_CLOCK_COMMAND, 1, ""),
        P_(REG_CLOCK_COMMAND, 1, 0, 100, 600),
        W_(REG_CLOCK_MODE, mode, ""),
        W_(REG_CLOCK_COMMAND, 3, ""),
        P_(REG_CLOCK_COMMAND, 1, 0, 100, 600),
    };
    int ret = steps_run_locked(io, STEPS(clock), true);
    if (ret == KOR_OK)
        ret = steps_run_locked(io, STEPS(setup_final_steps), true);
    return ret;
}

static int kor_refboard_tarnwave_200_hw_setup(kor_board_device *board)
{
    refboard_priv *p = priv_of(board);
    kor_io_device *io = p->io;

    /* What setup needs from the DSP is read before the device lock is
     * taken: the DSP's boot operations take the DSP driver mutex first and
     * the device lock second, so taking them here the other way round could
     * deadlock. A record that cannot be read leaves the zeroed one. */
    kor_tarnwave_200_param prm;
    memset(&prm, 0, sizeof prm);
    (void)kor_tarnwave_200_param_get(p->dsp, &prm);
    u8 mode = 0;
    const bool mode_known = kor_dsp_ln_mode_get(p->dsp, &mode) == KOR_OK;

    int ret = kor_io_get_lock(io);
    if (ret != KOR_OK)
        return ret;

    u32 up = 0;
    ret = kor_io_read(io, REG_BOARD_UP, &up, "");
    if (ret != KOR_OK || up != 0)
        return release_after(io, ret);

    ret = hw_setup_bringup_locked(io, &prm, mode_known, mode);
    if (ret != KOR_OK)
        return release_after(io, ret);

    /* Another driver's sequence may run between these two. */
    ret = kor_io_release_lock(io);
    if (ret != KOR_OK)
        return ret;
    ret = kor_io_get_lock(io);
    if (ret != KOR_OK)
        return ret;

    ret = hw_setup_clock_locked(io, &prm);
    return release_after(io, ret);
}

/* ---- power-down ---- */

static const refboard_step down_steps[] = {
    W_(0x300900D4u, 2, ""),
    W_(0x30090018u, 0, ""),
    W_(REG_CLIENT_CONTROL, 15, ""),
    W_(0x30090334u, 0, "SI5346 disable"),
    W_(0x30090324u, 0, "SI5341 disable"),
    T_(10),
    W_(0x300900A4u, 3, "SI571(7%) enable OFF"),
    W_(0x300900ACu, 1, "SI5346 RST"),
    W_(0x30090030u, 0, "Buffer OFF"),
    W_(0x300900C0u, 0, "DSP Reset"),
    T_(10),
    W_(0x30090028u, 0, "DSP Power Sequence OFF"),
    W_(0x30090024u, 0, "CFP3.3V, INT+5V OFF"),
};

static int kor_refboard_tarnwave_200_hw_down(kor_board_device *board)
{
    kor_io_device *io = priv_of(board)->io;
    int ret = kor_io_get_lock(io);
    if (ret != KOR_OK)
        return ret;
    u32 up = 0;
    ret = kor_io_read(io, REG_BOARD_UP, &up, "");
    if (ret == KOR_OK && up != 0)
        ret = steps_run_locked(io, STEPS(down_steps), true);
    return release_after(io, ret);
}

/* ---- line and client modules ---- */

/* CFP2 control word of each line status the board drives; 0: refused. */
static u32 cfp2_control_of(u32 status)
{
    switch (status) {
    case KOR_LINE_ST_INITIALIZE: return 0x37;
    case KOR_LINE_ST_LOW_POWER: return 0x77;
    case KOR_LINE_ST_TX_OFF: return 0x57;
    case KOR_LINE_ST_READY: return 0x47;
    default: return 0;
    }
}

static int kor_refboard_tarnwave_200_line_status_set(kor_board_device *board, u32 status)
{
    const u32 word = cfp2_control_of(status);
    if (word == 0)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_LINE_STATUS);
    kor_io_device *io = priv_of(board)->io;
    int ret = kor_io_get_lock(io);
    if (ret != KOR_OK)
        return ret;
    ret = kor_io_write(io, REG_CFP2_CONTROL, word, "");
    return release_after(io, ret);
}

/* The control words of line statuses 2, 1, 2, 4, 6 in turn: low power,
 * reset (initialise), low power, transmitter off, ready. */
static const refboard_step line_bringup_steps[] = {
    W_(REG_CFP2_CONTROL, 0x77, "RSTn high"), T_(500),
    W_(REG_CFP2_CONTROL, 0x37, "RSTn low"),  T_(500),
    W_(REG_CFP2_CONTROL, 0x77, "RSTn low"),  T_(500),
    W_(REG_CFP2_CONTROL, 0x57, "RSTn low"),  T_(500),
    W_(REG_CFP2_CONTROL, 0x47, "RSTn low"),  T_(500),
    T_(20000),
};

static int kor_refboard_tarnwave_200_line_bringup(kor_board_device *board)
{
    kor_io_device *io = priv_of(board)->io;
    int ret = kor_io_get_lock(io);
    if (ret != KOR_OK)
        return ret;
    /* The ladder always runs to its end; whether the module came up is the
     * poll's answer. */
    (void)steps_run_locked(io, STEPS(line_bringup_steps), false);
    ret = kor_io_cond_wait(io, 1000, 30000, REG_MODULE_STATE, ALL_BITS, MODULE_STATE_READY);
    return release_after(io, ret);
}

static const refboard_step client_bringup_steps[] = {
    W_(REG_CLIENT_CONTROL, 15, "LP mode (reset de-assert)"),   T_(500),
    W_(REG_CLIENT_CONTROL, 7, "reset assert"),                 T_(500),
    W_(REG_CLIENT_CONTROL, 15, "LP mode (reset de-assert)"),   T_(500),
    W_(REG_CLIENT_CONTROL, 11, "HP mode (LP mode de-assert)"), T_(500),
    W_(REG_CLIENT_CONTROL, 8, ""),
};

static int kor_refboard_tarnwave_200_client_bringup(kor_board_device *board)
{
    kor_io_device *io = priv_of(board)->io;
    int ret = kor_io_get_lock(io);
    if (ret != KOR_OK)
        return ret;
    /* Every step runs; the first failure is the result. */
    ret = steps_run_locked(io, STEPS(client_bringup_steps), false);
    return release_after(io, ret);
}

/* ---- register access and LOSI control ---- */

/* Releases the device lock with the trace lines of the locked sequences:
 * "IO_UNLOCK_BREAK" on success, "io get lock error" on failure. Returns the
 * sequence's code when it failed, else the release's. */
static int release_traced(const refboard_priv *p, int ret)
{
    int rel = kor_io_release_lock(p->io);
    if (rel == KOR_OK)
        KOR_LOG(p->name, REFBOARD_LV, "IO_UNLOCK_BREAK");
    else
        (void)KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_GET_LOCK, rel);
    return ret != KOR_OK ? ret : rel;
}

static int lock_traced(const refboard_priv *p)
{
    int ret = kor_io_get_lock(p->io);
    if (ret != KOR_OK)
        return KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_GET_LOCK, ret);
    KOR_LOG(p->name, REFBOARD_LV, "IO_LOCK_BREAK");
    return KOR_OK;
}

static int kor_refboard_tarnwave_200_reg_read(kor_board_device *board, u32 addr, u32 *value)
{
    refboard_priv *p = priv_of(board);
    if (!value) {
        KOR_LOG_INVALID_PARAM(p->name, "value");
        return KOR_ERR_PARAM;
    }
    int ret = lock_traced(p);
    if (ret != KOR_OK)
        return ret;
    ret = kor_io_read(p->io, addr, value, "");
    return release_traced(p, ret);
}

static int kor_refboard_tarnwave_200_reg_write(kor_board_device *board, u32 addr, u32 value)
{
    refboard_priv *p = priv_of(board);
    int ret = lock_traced(p);
    if (ret != KOR_OK)
        return ret;
    ret = kor_io_write(p->io, addr, value, "");
    return release_traced(p, ret);
}

/* The steps of LOSI control; the caller holds the device lock. */
static int losi_control_locked(const refboard_priv *p, u8 on)
{
    /* The detection settings, then the command: 1 on, 2 off. */
    const refboard_step writes[] = {
        W_(0x30090114u, 10, ""),  W_(0x30090118u, 5, ""),  W_(0x3009011Cu, 2, ""),
        W_(0x30090120u, 500, ""), W_(0x30090124u, 50, ""), W_(0x30090128u, 50, ""),
        W_(REG_LOSI_COMMAND, on == 1 ? 1u : 2u, ""),
    };
    u32 discard = 0;
    int ret = kor_io_read(p->io, REG_LOSI_STATUS, &discard, "Status");
    if (ret != KOR_OK)
        return KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_READ, ret);
    KOR_LOG(p->name, REFBOARD_LV, "IO_READ_BREAK");
    for (size_t i = 0; i < sizeof writes / sizeof writes[0]; ++i) {
        ret = kor_io_write(p->io, writes[i].addr, writes[i].value, writes[i].desc);
        if (ret != KOR_OK)
            return KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_WRITE, ret);
        KOR_LOG(p->name, REFBOARD_LV, "IO_WRITE_BREAK");
    }
    ret = kor_io_cond_wait(p->io, 500, 5000, REG_LOSI_COMMAND, ALL_BITS, 0);
    if (ret != KOR_OK)
        return KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_COND_WAIT, ret);
    KOR_LOG(p->name, REFBOARD_LV, "IO_COND_WAIT");
    ret = kor_io_read(p->io, REG_LOSI_ERROR, &discard, "Err check");
    if (ret != KOR_OK)
        return KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_READ, ret);
    KOR_LOG(p->name, REFBOARD_LV, "IO_READ_BREAK");
    return KOR_OK;
}

static int kor_refboard_tarnwave_200_losi_control_set(kor_board_device *board, u8 on)
{
    if (on > 1)
        return KOR_ERR_PARAM;
    refboard_priv *p = priv_of(board);
    int ret = lock_traced(p);
    if (ret != KOR_OK)
        return ret;
    ret = losi_control_locked(p, on);
    return release_traced(p, ret);
}

/* ---- device getters ---- */

/* Copies *src to *out under the board's mutex. valid false (an index outside
 * the counts) or out NULL: 3 and *out untouched, also when the unlock then
 * fails. */
static int device_get(refboard_priv *p, void **out, void *const *src, bool valid)
{
    if (kor_sys_pthread_mutex_lock(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_LOCK);
    KOR_LOG(p->name, REFBOARD_LV, "MUTEX_LOCK(Get)");
    int ret = KOR_OK;
    if (!valid || !out)
        ret = KOR_ERR_PARAM;
    else
        *out = *src;
    if (kor_sys_pthread_mutex_unlock(&p->mutex) != 0) {
        KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_UNLOCK);
        return ret != KOR_OK ? ret : KOR_ERR_MUTEX;
    }
    KOR_LOG(p->name, REFBOARD_LV, "MUTEX_LOCK(Release)");
    return ret;
}

static int kor_refboard_tarnwave_200_dsp_device_get(kor_board_device *board, kor_dsp_device **dsp)
{
    refboard_priv *p = priv_of(board);
    return device_get(p, (void **)dsp, (void *const *)&p->dsp, true);
}

static int kor_refboard_tarnwave_200_line_device_get(kor_board_device *board, u8 index, kor_line_device **line)
{
    refboard_priv *p = priv_of(board);
    const bool valid = index < p->line_count;
    return device_get(p, (void **)line, (void *const *)&p->line, valid);
}

static int kor_refboard_tarnwave_200_client_device_get(kor_board_device *board, u8 index,
                                                       kor_client_device **client)
{
    refboard_priv *p = priv_of(board);
    const bool valid = index < p->client_count && index < KOR_REFBOARD_CLIENTS;
    return device_get(p, (void **)client, valid ? (void *const *)&p->client[index] : NULL, valid);
}

static int kor_refboard_tarnwave_200_utility_device_get(kor_board_device *board, kor_utility_device **utility)
{
    refboard_priv *p = priv_of(board);
    return device_get(p, (void **)utility, (void *const *)&p->utility, true);
}

/* ---- name, close, constructor ---- */

static const char *kor_refboard_tarnwave_200_name(kor_board_device *board) { return priv_of(board)->name; }

static int kor_refboard_tarnwave_200_close(kor_board_device *board)
{
    refboard_priv *p = priv_of(board);
    /* The mutex goes first: when it cannot be destroyed (a getter holds it)
     * nothing has been closed yet, the board is whole and a later close can
     * still do all of it. */
    if (kor_sys_pthread_mutex_destroy(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_DESTROY);

    int ret = KOR_OK;
    (void)kor_dsp_close(p->dsp);
    if (p->line_count != 0 && kor_line_close(p->line) != KOR_OK)
        ret = KOR_ERR_DEVICE;
    /* A missing client device counts as a failed close. */
    for (u8 i = 0; i < p->client_count && i < KOR_REFBOARD_CLIENTS; ++i)
        if (kor_client_close(p->client[i]) != KOR_OK)
            ret = KOR_ERR_DEVICE;
    KOR_FREE(board);
    return ret;
}

const kor_board_ops kor_refboard_tarnwave_200_ops = {
    .name = kor_refboard_tarnwave_200_name,
    .setup = kor_refboard_tarnwave_200_hw_setup,
    .down = kor_refboard_tarnwave_200_hw_down,
    .line_bringup = kor_refboard_tarnwave_200_line_bringup,
    .line_status_set = kor_refboard_tarnwave_200_line_status_set,
    .client_bringup = kor_refboard_tarnwave_200_client_bringup,
    .reg_read = kor_refboard_tarnwave_200_reg_read,
    .reg_write = kor_refboard_tarnwave_200_reg_write,
    .dsp_device_get = kor_refboard_tarnwave_200_dsp_device_get,
    .line_device_get = kor_refboard_tarnwave_200_line_device_get,
    .client_device_get = kor_refboard_tarnwave_200_client_device_get,
    .utility_device_get = kor_refboard_tarnwave_200_utility_device_get,
    .losi_control_set = kor_refboard_tarnwave_200_losi_control_set,
    .close = kor_refboard_tarnwave_200_close,
};

kor_board_device *kor_refboard_tarnwave_200_init(const char *name, kor_dsp_device *dsp, kor_utility_device *utility,
                                                 kor_line_device *line, kor_client_device *client0,
                                                 kor_client_device *client1, kor_io_device *io)
{
    KOR_LOG_START(REFBOARD_LV);
    kor_board_device *board = NULL;
    if (!name) {
        (void)KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_POINTER);
        goto out;
    }
    board = kor_alloc_board_driver((int)sizeof(refboard_priv));
    if (!board) {
        (void)KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    board->ops = &kor_refboard_tarnwave_200_ops;
    refboard_priv *p = priv_of(board);
    strncpy(p->name, name, sizeof p->name - 1);
    p->line_count = 1;
    p->client_count = KOR_REFBOARD_CLIENTS;
    p->dsp = dsp;
    p->utility = utility;
    p->line = line;
    p->client[0] = client0;
    p->client[1] = client1;
    p->io = io;
    if (kor_sys_pthread_mutex_init(&p->mutex, NULL) != 0) {
        (void)KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_INIT);
        KOR_FREE(board);
        board = NULL;
        goto out;
    }
    KOR_LOG(p->name, REFBOARD_LV, "board = %p", (void *)board);
out:
    /* The result line carries the board's address as an int, 0 for none. */
    KOR_LOG_END(REFBOARD_LV, kor_log_obj_result(board));
    return board;
}
