/* Walkers of the tarnwave-200 register settings: the line table walk, the
 * table lookup and the client script. */
#include "dsp/tarnwave_200_setting.h"

#include "dsp/dsp_200_utility.h"
#include "dsp/tarnwave_200_priv.h"
#include "dsp/tarnwave_200_reg_setting.h"
#include "sys/kor_err.h"

/* Brings the chip's registers to the state a parameter record asks for, in two passes with
   different failure rules. The line pass writes the rows of reg_init whose mode mask includes the
   line mode and stops at the first failed write. The client pass derives its writes from the
   stored record, carries on past failures and keeps only the first one. Where a client step
   changes single bits, it starts from the table's value for the stored line mode and variant, not
   from a device read, so both must be stored before it runs. No function here takes the driver
   mutex, though they use state it guards. */
#define TW200_CL_SETTING_VERSION "reg_setting_for_CL_v010.c"

const char *ln_setting_file_ver(void) { return tarnwave_200_ln_setting_version; }

const char *cl_setting_file_ver(void) { return TW200_CL_SETTING_VERSION; }

/* Adds the variant's bits to a table value just before it is used, so reg_init itself holds one
   value for all variants. Bits are only ORed in: for 0x3BA0 a table value of 0x100 becomes 0x109
   with variant 1 and 0x10A with variant 2. Variant 3 changes 0xD30 only, and variant 0 changes
   nothing. The line walk and the lookup both pass through here, which keeps their values in
   agreement. */
u32 tarnwave_200_reg_tweak(u32 addr, u32 value, u8 reg_variant)
{
    switch (addr) {
    case 0xD30: /* operation mode */
        if (reg_variant != 0)
            value |= 0x1000000;
        break;
    case 0xD0C: /* internal clocks */
        if (reg_variant == 1)
            value |= 0x80000;
        else if (reg_variant == 2)
            value |= 0x40000;
        break;
    case 0x3BA0: /* FDE maximum dispersion */
        if (reg_variant == 1)
            value |= 9;
        else if (reg_variant == 2)
            value |= 10;
        break;
    default:
        break;
    }
    return value;
}

/* Bit ln_mode - 1 of the mask stands for the mode: mode 5 tests 0x10 and mode 32 tests the top
   bit. The & 31 keeps the shift defined, but it also makes mode 0 test the bit of mode 32, so
   callers must check for 1..32 first. */
static bool row_applies(const kor_tarnwave_200_reg_row *row, u8 ln_mode)
{
    return (row->mode_mask >> ((ln_mode - 1u) & 31u)) & 1u;
}

/* Records where the walk ended for kor_tarnwave_200_ln_walk_get. */
static int ln_walk_end(kor_dsp_device *dsp, int ret, int row, u32 addr)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    p->ln_walk_ret = ret;
    p->ln_walk_row = row;
    p->ln_walk_addr = addr;
    return ret;
}

/* Uses the mode and variant passed in, not the stored ones that reg_read_wc uses. Every exit goes
   through ln_walk_end, so the recorded outcome is that of the latest call, even when the mode is
   refused before any write. */
int reg_setting_for_LN(kor_dsp_device *dsp, u8 ln_mode, u8 reg_variant)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    if (ln_mode < 1 || ln_mode > 32) {
        KOR_LOG_ERR_CODE(tarnwave_200_name_of(dsp), "Line mode chk error", KOR_ERR_LINE_MODE);
        return ln_walk_end(dsp, KOR_ERR_LINE_MODE, -1, 0);
    }
    /* Comes before all the table rows; if it fails, no row is written. Row -1 together with
       address 0x300 tells this failure apart from a failed wait, which records address 0. */
    int ret = TW200_WRITE(__func__, dsp, io, 0x300, 1, "Auto mode OFF");
    if (ret != 0)
        return ln_walk_end(dsp, ret, -1, 0x300);
    ret = TW200_WAIT(__func__, dsp, io, 200);
    if (ret != 0)
        return ln_walk_end(dsp, ret, -1, 0);
    for (int i = 0; i < TARNWAVE_200_REG_INIT_LIVE_ROWS; ++i) {
        const kor_tarnwave_200_reg_row *row = &reg_init[i];
        if (!row_applies(row, ln_mode))
            continue;
        /* The description comes from comment[], which is indexed in parallel with reg_init:
           inserting or removing a row in one needs the same change in the other. */
        ret = TW200_WRITE(__func__, dsp, io, row->addr, tarnwave_200_reg_tweak(row->addr, row->value, reg_variant),
                          comment[i]);
        if (ret != 0)
            return ln_walk_end(dsp, ret, i, row->addr);
    }
    return ln_walk_end(dsp, 0, TARNWAVE_200_REG_INIT_LIVE_ROWS, 0);
}

/* Looks the register up in the line table and does not access the device. The first row in table
   order that has the address and applies to the stored mode supplies the value, with the stored
   variant's bits added. A result of 0 can mean a zero row, no applicable row or no accepted line
   mode; the caller cannot tell these apart. */
void reg_read_wc(kor_dsp_device *dsp, u32 addr, u32 *value, const char *desc)
{
    (void)desc;
    if (value == NULL)
        return;
    const kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    *value = 0;
    /* Without this test a stored mode of 0 would match the rows of mode 32, because of the masked
       shift in row_applies. */
    if (p->ln_mode < 1 || p->ln_mode > 32)
        return;
    for (int i = 0; i < TARNWAVE_200_REG_INIT_LIVE_ROWS; ++i) {
        const kor_tarnwave_200_reg_row *row = &reg_init[i];
        if (row->addr == addr && row_applies(row, p->ln_mode)) {
            *value = tarnwave_200_reg_tweak(addr, row->value, p->reg_variant);
            return;
        }
    }
}

/* ---- client script ---------------------------------------------------- */

/* A step of the client script: the script goes on whatever it answers (a
 * failure is logged), and the first failing step is kept for
 * kor_tarnwave_200_cl_script_get. */
static void cl_write(kor_dsp_device *dsp, u32 addr, u32 value, const char *desc)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    /* The function name is given as a literal because __func__ would name this helper instead of
       the script. */
    const int ret = TW200_WRITE("reg_setting_for_CL", dsp, p->io, addr, value, desc);
    if (ret != 0) {
        /* The post-increment counts every failure but lets only the first one through to the
           fields below, so later failures cannot overwrite it. */
        if (p->cl_script_failed++ == 0) {
            p->cl_script_ret = ret;
            /* Taken before the step counter moves on, so the number is zero-based: a failure of
               the script's very first write is recorded as row 0. */
            p->cl_script_row = p->cl_script_steps;
            p->cl_script_addr = addr;
        }
    }
    /* Counts failed steps too, which keeps step numbers tied to the script's order whatever the
       writes return. */
    ++p->cl_script_steps;
}

/* The row starts at -1 because 0 is a valid step number. Without this reset, a failure count left
   from an earlier run would stop cl_write from recording the first failure of the new one. */
void tarnwave_200_cl_script_reset(kor_dsp_device *dsp)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    p->cl_script_steps = 0;
    p->cl_script_ret = 0;
    p->cl_script_row = -1;
    p->cl_script_addr = 0;
    p->cl_script_failed = 0;
}

static u32 table_value(kor_dsp_device *dsp, u32 addr)
{
    u32 v = 0;
    reg_read_wc(dsp, addr, &v, NULL);
    return v;
}

/* Client framer registers of one channel. */
typedef struct cl_framer_regs {
    u32 txi_gfec_dec, txi_oh_ext, txi_map_fifo, txo_oh_ins;
    /* hgfec_base is the first of three consecutive 32-bit registers, so channel A's control words
       go to 0xA70, 0xA74 and 0xA78. */
    u32 hgfec_base, hgfec_reset;
    u32 rxi_oh_ext, rxi_demap_fifo, rxo_oh_ins, rxo_gfec_enc;
} cl_framer_regs;

static const cl_framer_regs framer_a = {0xB760, 0xB750, 0xBE40, 0xB780, 0xA70, 0xA94,
                                        0xC740, 0xAA40, 0xC7C0, 0xC7E0};
/* Channel B's addresses are channel A's plus 0x3000, except for the two HGFEC ones, which are
   0x200 higher. */
static const cl_framer_regs framer_b = {0xE760, 0xE750, 0xEE40, 0xE780, 0xC70, 0xC94,
                                        0xF740, 0xDA40, 0xF7C0, 0xF7E0};

/* Synchronisation and gear-box registers of one channel. */
typedef struct cl_sync_regs {
    u32 gearbox_fifo; /* 0xA28 / 0xC28 */
    u32 otl4_sync;    /* 0xA08 / 0xC08 */
    u32 llm_det;      /* 0xA0C / 0xC0C */
    u32 fas_sync;     /* 0xA14 / 0xC14 */
    u32 mfas_sync;    /* 0xA18 / 0xC18 */
    u32 sync_fifo;    /* 0xA00 / 0xC00 */
} cl_sync_regs;

static const cl_sync_regs sync_a = {0xA28, 0xA08, 0xA0C, 0xA14, 0xA18, 0xA00};
static const cl_sync_regs sync_b = {0xC28, 0xC08, 0xC0C, 0xC14, 0xC18, 0xC00};

/* Alarm-insertion registers of one channel. */
typedef struct cl_alarm_regs {
    /* A mask, unlike the other members, which are addresses: both channels share register 0x608
       and each has its own bit in it. */
    u32 otl4_ais_bit;        /* bit of 0x608 */
    u32 line_ais;            /* 0xA04 / 0xC04 */
    u32 lf_tx, lf_rx;        /* "LF is inserted by PCS alarms" */
    u32 ten[10];             /* the ODU4/OTU4 insertion steps, in order */
} cl_alarm_regs;

static const cl_alarm_regs alarm_a = {0x10, 0xA04, 0xB28C, 0xC28C,
                                      {0xB740, 0xA200, 0xBE0C, 0xA220, 0xA224, 0xC700, 0xCA00, 0xAA0C, 0xCA20,
                                       0xCA24}};
static const cl_alarm_regs alarm_b = {0x20, 0xC04, 0xE28C, 0xF28C,
                                      {0xE740, 0xD200, 0xEE0C, 0xD220, 0xD224, 0xF700, 0xFA00, 0xDA0C, 0xFA20,
                                       0xFA24}};

#define TXT_ODU4_AIS_LOF "ODU4-AIS  is inserted by OTU4-LOF and OTU4-LOM"
#define TXT_OTU4_BDI "OTU4-BDI  is returned by OTU4-LOF and OTU4-LOM"
#define TXT_OTU4_BIAE "OTU4-BIAE is returned by OTU4-IAE. OTU4-BEI is returned by SM-BIP error"

/* Values, texts and the ten[] addresses of a channel are matched by index. For channel A, entry 1
   writes 0xA to 0xA200 and entry 6 writes 0xA to 0xCA00. */
static const u32 alarm_ten_values[10] = {0, 0xA, 1, 6, 3, 0, 0xA, 1, 6, 3};
static const char *const alarm_ten_texts[10] = {
    "ODU4-AIS  is NOT inserted by OTL4 alarms",
    TXT_ODU4_AIS_LOF,
    "ODU4-AIS  is inserted by using Line clock",
    TXT_OTU4_BDI,
    TXT_OTU4_BIAE,
    "ODU4-AIS  is NOT inserted by TS/OTL4.4(v) alarms",
    TXT_ODU4_AIS_LOF,
    "ODU4-AIS  is inserted by using Client clock",
    TXT_OTU4_BDI,
    TXT_OTU4_BIAE,
};

/* The bytes of a channel the script reads. For channel B outside 200G the
 * client type, framer and FEC bytes count as 0. */
typedef struct cl_channel {
    u8 client_type, frm_enable, fec_type;
    const kor_tarnwave_200_client_param *rec;
} cl_channel;

/* Pulses the reset, then writes four rows of three words to the same three registers. Each row
   overwrites the one before, so the sequence itself matters and cannot be reduced to the last row. */
static void hgfec_control(kor_dsp_device *dsp, u32 base, u32 reset)
{
    static const u32 words[4][3] = {{0x51, 1, 1}, {0xA, 0xD, 1}, {0x50, 0, 1}, {0, 0, 1}};
    cl_write(dsp, reset, 3, "TXO/RXI[FRM] HGFEC reset ON");
    cl_write(dsp, reset, 0, "TXO/RXI[FRM] HGFEC reset OFF");
    for (int i = 0; i < 4; ++i)
        for (u32 k = 0; k < 3; ++k)
            cl_write(dsp, base + 4 * k, words[i][k], "TXO/RXI[FRM] HGFEC control");
}

/* A zero switch in the record causes an OFF write; a nonzero one causes no write and leaves the
   register as it is. The OFF value is not uniform: GFEC stages are turned off with 0, overhead
   stages with 1. The two FIFO resets do not depend on the switches. */
static void framer_steps(kor_dsp_device *dsp, const cl_framer_regs *r, const cl_channel *ch)
{
    const kor_tarnwave_200_client_param *c = ch->rec;
    if (c->txi_gfec_dec == 0)
        cl_write(dsp, r->txi_gfec_dec, 0, "TXI[FRM] GFEC-DEC OFF");
    if (c->txi_oh_ext == 0)
        cl_write(dsp, r->txi_oh_ext, 1, "TXI[FRM] OH-EXT OFF");
    cl_write(dsp, r->txi_map_fifo, 1, "TXI[FRM] Mapping FIFO reset");
    if (c->txo_oh_ins == 0)
        cl_write(dsp, r->txo_oh_ins, 1, "TXO[FRM] OH INS OFF");
    if (ch->fec_type == 1)
        hgfec_control(dsp, r->hgfec_base, r->hgfec_reset);
    if (c->rxi_oh_ext == 0)
        cl_write(dsp, r->rxi_oh_ext, 1, "RXI[FRM] OH-EXT OFF");
    cl_write(dsp, r->rxi_demap_fifo, 1, "RXI[FRM] Demapping FIFO reset");
    if (c->rxo_oh_ins == 0)
        cl_write(dsp, r->rxo_oh_ins, 1, "RXO[FRM] OH-INS OFF");
    if (c->rxo_gfec_enc == 0)
        cl_write(dsp, r->rxo_gfec_enc, 0, "RXO[FRM] GFEC-ENC OFF");
}

/* The OTL4 and LLM values for mld 1 have bit 20 set, while the OFF value for LLM detection is the
   same word without it (0x100510 against 0x510). With any other mld the OTL4 sync register is not
   written. The gear-box FIFO reset is left to the caller, which issues it just before. */
static void sync_steps(kor_dsp_device *dsp, const cl_sync_regs *r, u8 mld)
{
    if (mld == 1) {
        cl_write(dsp, r->otl4_sync, 0x100210, "Setting for OTL4 Sync.");
        cl_write(dsp, r->llm_det, 0x100510, "Setting for OTL4 LLM det. ON");
    } else {
        cl_write(dsp, r->llm_det, 0x510, "Setting for OTL4 LLM det. OFF");
    }
    cl_write(dsp, r->fas_sync, 0x10020C, "Setting for OTU4 FAS Sync.");
    cl_write(dsp, r->mfas_sync, 0x510, "Setting for OTU4 MFAS Sync.");
    cl_write(dsp, r->sync_fifo, 1, "Sync. FIFO reset");
}

/* The base is 0x500 for channel A and 0x700 for channel B, so channel A's writes go to 0x500,
   0x50C and 0x528. */
static void line_fifo_steps(kor_dsp_device *dsp, u32 base, u8 mld)
{
    cl_write(dsp, base + 0x00, 3, "Sync. FIFO Setting. Enable auto FIFO reset");
    if (mld == 1)
        cl_write(dsp, base + 0x0C, 0x100504, "Setting for OTL4 LLM ins. ON");
    else
        cl_write(dsp, base + 0x0C, 0x504, "Setting for OTL4 LLM ins. OFF");
    cl_write(dsp, base + 0x28, 1, "Gear-box FIFO reset");
}

/* Exactly one of three alarm sets is written: table-based AIS bits when the framer is not enabled,
   the two LF registers for client type 1 with the framer enabled, and the ten ODU4/OTU4 steps for
   other framed clients. */
static void alarm_steps(kor_dsp_device *dsp, const cl_alarm_regs *r, const cl_channel *ch, u8 mld)
{
    if (ch->frm_enable != 1) {
        /* Both channels start from the table value, not from each other. */
        cl_write(dsp, 0x608, table_value(dsp, 0x608) | r->otl4_ais_bit,
                 "OTL4.4v-AIS is inserted by Client OTU4-LOF alarms");
        if (mld != 1)
            cl_write(dsp, r->line_ais, table_value(dsp, r->line_ais) | 0x20000,
                     "OTU4-AIS is inserted by Line OTL4.4v-LOF alarms");
    } else if (ch->client_type == 1) {
        cl_write(dsp, r->lf_tx, 0x3E, "LF is inserted by PCS alarms");
        cl_write(dsp, r->lf_rx, 0x3E, "LF is inserted by PCS alarms");
    } else {
        for (int i = 0; i < 10; ++i)
            cl_write(dsp, r->ten[i], alarm_ten_values[i], alarm_ten_texts[i]);
    }
}

/* Writes 1 to 0xD34 early on and returns it to 0 at the end, so new steps that belong to that page
   must go between the two. Channel B's record is used only when g200 is set. */
static void otuc2_steps(kor_dsp_device *dsp, bool g200, const cl_channel *a, const cl_channel *b)
{
    if (!g200) {
        cl_write(dsp, 0xBFA0, 1, "MapFIFO OTUC2 enable on");
        cl_write(dsp, 0xD34, 1, "C2Map/Demap PAGE");
        /* Runs twice, with offsets 0 and 0x800. On the first pass slice 0 covers 0xA240 to 0xA28C
           and slice 1 follows directly from 0xA290 to 0xA2DC; both passes together make 80 writes. */
        for (u32 page = 0; page <= 0x800; page += 0x800) {
            for (u32 i = 0; i < 20; ++i)
                cl_write(dsp, 0xA240 + page + 4 * i, 0x8000, "OTUC Slice0 assignment");
            for (u32 i = 0; i < 20; ++i)
                cl_write(dsp, 0xA290 + page + 4 * i, 0, "OTUC Slice1 assignment");
        }
        cl_write(dsp, 0xA230, 1, "MSI setting for OTUC");
        cl_write(dsp, 0xAA30, 1, "MSI setting for OTUC");
    } else {
        cl_write(dsp, 0xBFA0, 1, "MapFIFO OTUC2 enable on");
        cl_write(dsp, 0xEFA0, 1, "MapFIFO OTUC2 enable on");
        cl_write(dsp, 0xD34, 1, "C2Map/Demap PAGE");
    }
    cl_write(dsp, 0xAD80, 0x1E0E, "OTUC DEMUX FAS setting");
    if (a->rec->c2map_oh_ins == 0)
        cl_write(dsp, 0xA5C0, 0, "C2Map OH-ins OFF");
    if (a->rec->c2demap_oh_ext == 0)
        cl_write(dsp, 0xADC0, 0, "C2Demap OH-ext OFF");
    cl_write(dsp, 0xB240, 1, "C2Map FIFO reset");
    cl_write(dsp, 0xC240, 1, "C2Demap FIFO reset");
    if (g200) {
        cl_write(dsp, 0xAF80, 0x1E0E, "OTUC DEMUX FAS setting");
        if (b->rec->c2map_oh_ins == 0)
            cl_write(dsp, 0xA7C0, 0, "C2Map OH-ins OFF");
        if (b->rec->c2demap_oh_ext == 0)
            cl_write(dsp, 0xAFC0, 0, "C2Demap OH-ext OFF");
        cl_write(dsp, 0xE240, 1, "C2Map FIFO reset");
        cl_write(dsp, 0xF240, 1, "C2Demap FIFO reset");
    }
    cl_write(dsp, 0x448, 0x1C, "GMP Demap FIFO setting");
    cl_write(dsp, 0xD34, 0, "");
}

/* Always returns 0, even when writes failed; the outcome is in the cl_script fields of the private
   part. The record is read through a pointer into the stored state, not a copy, so it must not
   change during the run. */
int reg_setting_for_CL(kor_dsp_device *dsp)
{
    const kor_tarnwave_200_param *p = &tarnwave_200_priv(dsp)->param;
    tarnwave_200_cl_script_reset(dsp);
    const bool g200 = p->modulation == 1;
    const cl_channel a = {p->client[0].client_type, p->client[0].frm_enable, p->client[0].fec_type, &p->client[0]};
    /* Outside 200G the zeros make every later "== 1" test on channel B false, so the operation
       mode word needs no separate 200G check. */
    cl_channel b = {0, 0, 0, &p->client[1]};
    if (g200) {
        b.client_type = p->client[1].client_type;
        b.frm_enable = p->client[1].frm_enable;
        b.fec_type = p->client[1].fec_type;
    }

    /* 1. Operation mode from the table value. */
    u32 op = table_value(dsp, 0xD30);
    /* Each condition adds its own bits to the table value, which already carries the variant's
       bit. A single framed channel A of client type 1 adds 0x50 and 0x500, so 0x550 in all. The
       FEC bit 0x400000 is shared and is set once either channel has FEC type 1. */
    if (p->otuc2 == 1)
        op |= 0x3000;
    if (a.client_type == 1)
        op |= 0x50;
    if (b.client_type == 1)
        op |= 0xA0;
    if (a.frm_enable == 1)
        op |= 0x500;
    if (b.frm_enable == 1)
        op |= 0xA00;
    if (a.fec_type == 1 || b.fec_type == 1)
        op |= 0x400000;
    cl_write(dsp, 0xD30, op, "Operation mode setting");

    /* 2. Client clock. This test (otuc2 exactly 1; channel B only for 200G)
     * is the script's own and differs slightly from the client-clock flag
     * that the parameter record derives. */
    if (p->otuc2 == 1 || a.client_type == 1 || (g200 && b.client_type == 1))
        cl_write(dsp, 0xD0C, (table_value(dsp, 0xD0C) & ~0x2000F00u) | 0x10000900u, "clock setting");

    /* 3. Channel A line-side FIFO and gear-box. */
    line_fifo_steps(dsp, 0x500, p->mld);

    /* 4. Channel A framer. */
    if (a.frm_enable == 1)
        framer_steps(dsp, &framer_a, &a);
    /* 5. Channel A synchronisation. */
    cl_write(dsp, sync_a.gearbox_fifo, 1, "Gear-box FIFO reset");
    sync_steps(dsp, &sync_a, p->mld);

    /* 6. Channel B, 200G only. */
    if (g200) {
        line_fifo_steps(dsp, 0x700, p->mld);
        if (b.frm_enable == 1)
            framer_steps(dsp, &framer_b, &b);
        /* Issued whether or not the framer is enabled, as for channel A. */
        cl_write(dsp, sync_b.gearbox_fifo, 1, "Gear-box FIFO reset");
        sync_steps(dsp, &sync_b, p->mld);
    }

    /* 7. OTUC2 mapping. */
    if (p->otuc2 == 1)
        otuc2_steps(dsp, g200, &a, &b);

    /* 8, 9. Alarm insertion. */
    alarm_steps(dsp, &alarm_a, &a, p->mld);
    if (g200)
        alarm_steps(dsp, &alarm_b, &b, p->mld);

    /* 10. OTUC2 alarm pages. */
    if (p->otuc2 == 1) {
        /* Selected again because otuc2_steps has put 0xD34 back to 0. The channel A writes below
           repeat three address and value pairs of the ten-step alarm list, this time with the page
           register at 1. */
        cl_write(dsp, 0xD34, 1, "C2Map/Demap PAGE");
        cl_write(dsp, 0xCA00, 0xA, TXT_ODU4_AIS_LOF);
        cl_write(dsp, 0xCA20, 6, TXT_OTU4_BDI);
        cl_write(dsp, 0xCA24, 3, TXT_OTU4_BIAE);
        if (g200) {
            cl_write(dsp, 0xFA00, 0xA, TXT_ODU4_AIS_LOF);
            cl_write(dsp, 0xFA20, 6, TXT_OTU4_BDI);
            cl_write(dsp, 0xFA24, 3, TXT_OTU4_BIAE);
        }
        cl_write(dsp, 0xD34, 0, "");
    }
    return 0;
}
