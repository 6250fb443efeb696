/*
 * Implements the line-driver operations for a CFP2-ACO module as register reads and writes on an
 * io device. Init builds a line object whose private part holds the name, a mutex and the io
 * device, then attaches the ops table through which the operations are called. Text and four-value
 * transfers take the lock once for their whole run, while single registers go through the shared
 * module helpers. ICR access first reads a mapping register that decides the order of its four
 * registers. The operations check their pointer arguments but not the line, so they need one made
 * by init and not yet closed.
 */
#include "device/kor_cfp2aco.h"

#include <string.h>

#include "device/kor_module_io.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

#define CFP2ACO_LV KOR_LV_DEBUG
/* Spent with the io lock held, so setting four values keeps the device busy for about 400 ms. */
#define SETTING_WAIT_MS 100 /* the module settles after each driver or ICR write */

/* Vendor names as the module holds them: exactly 15 characters, padded
 * with spaces. */
static const struct {
    char name[KOR_CFP2ACO_VENDOR_NAME_LEN + 1];
    u32 code;
} vendors[] = {
    {"KELVORI        ", KOR_CFP2ACO_VENDOR_KELVORI},
    {"VARNESK CORP.  ", KOR_CFP2ACO_VENDOR_VARNESK},
    {"QUELIX         ", KOR_CFP2ACO_VENDOR_QUELIX},
};
KOR_STATIC_ASSERT(sizeof(vendors) / sizeof(vendors[0]) == 3, "three known vendors");
/* sizeof a literal counts its terminating zero, so 15 characters give 16. A name that loses a
   padding space fails to build here instead of never matching at run time. */
KOR_STATIC_ASSERT(sizeof("KELVORI        ") == KOR_CFP2ACO_VENDOR_NAME_LEN + 1, "vendor names are 15 characters");
KOR_STATIC_ASSERT(sizeof("VARNESK CORP.  ") == KOR_CFP2ACO_VENDOR_NAME_LEN + 1, "vendor names are 15 characters");
KOR_STATIC_ASSERT(sizeof("QUELIX         ") == KOR_CFP2ACO_VENDOR_NAME_LEN + 1, "vendor names are 15 characters");

/* ICR registers by mapping row (bits 13-14 of 0xBB8A): W, X, Y, Z. */
static const u32 icr_rows[4][4] = {
    {0xBBCC, 0xBBCD, 0xBBCE, 0xBBCF},
    {0xBBCD, 0xBBCC, 0xBBCF, 0xBBCE},
    {0xBBCC, 0xBBCD, 0xBBCF, 0xBBCE},
    {0xBBCD, 0xBBCC, 0xBBCE, 0xBBCF},
};

static const kor_line_ops cfp2aco_ops;

/* Does no type check. The exported functions that take a line compare its ops table before they
   come here. */
static kor_module_priv *priv_of(kor_line_device *line)
{
    return (kor_module_priv *)kor_line_driver_priv(line);
}

/* count text registers from first into buf[0..count-1] (low byte each) and
 * terminates at count, or at the failing position. The caller holds the
 * io lock; nothing is logged. */
static int read_text_locked(kor_io_device *io, u32 first, u32 count, char *buf)
{
    /* A failure at i = 3 leaves three characters and a zero in buf[3], so the caller holds a
       valid, shortened string. Bytes after that are not touched. */
    for (u32 i = 0; i < count; i++) {
        u32 v = 0;
        int ret = kor_io_read(io, first + i, &v, NULL);
        if (ret != 0) {
            buf[i] = '\0';
            return ret;
        }
        buf[i] = (char)(v & 0xFF);
    }
    /* Needs room for count + 1 bytes; the callers check or size their buffers for this. */
    buf[count] = '\0';
    return 0;
}

/* One locked text read. A failing read is logged with read_error under the
 * operation's name func; a lock that cannot be taken or released is logged
 * only as the lock's error. */
static int read_text(kor_module_priv *p, u32 first, u32 count, char *buf, enum kor_err_msg read_error,
                     const char *func)
{
    /* One local pointer serves the lock, the reads and the unlock, so all three act on the same
       device even if p->io is replaced meanwhile. */
    kor_io_device *io = kor_module_io(p);
    int ret = kor_module_lock(p, io);
    if (ret != 0) {
        /* No register was read, so the caller gets an empty string rather than whatever the buffer
           held. */
        buf[0] = '\0';
        return ret;
    }
    ret = read_text_locked(io, first, count, buf);
    if (ret != 0)
        kor_err_report(p->name, func, read_error, ret);
    /* Reached after a failed read too, so the lock is released on both paths; the read's result is
       handed through the unlock. */
    return kor_module_unlock(p, io, ret);
}

static int cfp2aco_reg_read(kor_line_device *line, u32 addr, u32 *value, const char *desc)
{
    kor_module_priv *p = priv_of(line);
    if (!value) {
        KOR_LOG_INVALID_PARAM(p->name, "value");
        return KOR_ERR_PARAM;
    }
    return kor_module_reg_read(p, addr, value, desc);
}

static int cfp2aco_reg_write(kor_line_device *line, u32 addr, u32 value, const char *desc)
{
    return kor_module_reg_write(priv_of(line), addr, value, desc);
}

static int cfp2aco_vendor_name_get(kor_line_device *line, char *buf, u32 bufsize)
{
    kor_module_priv *p = priv_of(line);
    if (!buf) {
        KOR_LOG_INVALID_PARAM(p->name, "buf");
        return KOR_ERR_PARAM;
    }
    /* 15 characters and the terminating zero: a bufsize of 16 is the smallest accepted, and a
       smaller one is refused before any register is read. */
    if (bufsize < KOR_CFP2ACO_VENDOR_NAME_LEN + 1) {
        KOR_LOG_INVALID_PARAM(p->name, "bufsize");
        return KOR_ERR_PARAM;
    }
    int ret =
        read_text(p, KOR_CFP2ACO_REG_VENDOR_NAME, KOR_CFP2ACO_VENDOR_NAME_LEN, buf, KOR_MSG_VENDOR_NAME_GET, __func__);
    /* The text reader has already ended the string at the failing position; this also bounds the
       buffer at its last place, index 15. */
    if (ret != 0)
        buf[KOR_CFP2ACO_VENDOR_NAME_LEN] = '\0';
    return ret;
}

static int cfp2aco_vendor_chk(kor_line_device *line, u32 *vendor)
{
    kor_module_priv *p = priv_of(line);
    if (!vendor) {
        KOR_LOG_INVALID_PARAM(p->name, "vendor");
        return KOR_ERR_PARAM;
    }
    char name[KOR_CFP2ACO_VENDOR_NAME_LEN + 1];
    int ret =
        read_text(p, KOR_CFP2ACO_REG_VENDOR_NAME, KOR_CFP2ACO_VENDOR_NAME_LEN, name, KOR_MSG_VENDOR_NAME_GET, __func__);
    if (ret != 0)
        return ret;
    /* An unlisted name is not an error: the call returns 0 with the unknown code. On a failed read
       *vendor keeps its old value. */
    u32 code = KOR_CFP2ACO_VENDOR_UNKNOWN;
    for (size_t i = 0; i < sizeof(vendors) / sizeof(vendors[0]); i++) {
        /* All 15 characters count: a name that stops early (a zero byte)
         * or lacks its padding is another vendor. */
        if (memcmp(name, vendors[i].name, KOR_CFP2ACO_VENDOR_NAME_LEN) == 0) {
            code = vendors[i].code;
            break;
        }
    }
    *vendor = code;
    return 0;
}

/* Part and serial number: 16 registers, buffer of at least 17. */
static int text16_get(kor_line_device *line, char *buf, u32 bufsize, u32 first, const char *what,
                      const char *func)
{
    /* what is the parameter name used in the log and func the calling operation's name, so
       messages point at the part or serial number call and not at this helper. */
    kor_module_priv *p = priv_of(line);
    if (!buf) {
        KOR_LOG_INVALID_PARAM(p->name, what);
        return KOR_ERR_PARAM;
    }
    if (bufsize < KOR_CFP2ACO_TEXT_LEN + 1) {
        KOR_LOG_INVALID_PARAM(p->name, "bufsize");
        return KOR_ERR_PARAM;
    }
    return read_text(p, first, KOR_CFP2ACO_TEXT_LEN, buf, KOR_MSG_IO_READ, func);
}

static int cfp2aco_part_number_get(kor_line_device *line, char *buf, u32 bufsize)
{
    return text16_get(line, buf, bufsize, KOR_CFP2ACO_REG_PART_NUMBER, "partnum", __func__);
}

static int cfp2aco_serial_number_get(kor_line_device *line, char *buf, u32 bufsize)
{
    return text16_get(line, buf, bufsize, KOR_CFP2ACO_REG_SERIAL_NUMBER, "serialnum", __func__);
}

/* Writes vals[i] to regs[i], each write followed by the settling wait; the
 * first failing write stops the sequence, failed waits are ignored. */
static int write_settings(kor_module_priv *p, const u32 regs[4], const u16 vals[4])
{
    kor_io_device *io = kor_module_io(p);
    int ret = kor_module_lock(p, io);
    if (ret != 0)
        return ret;
    for (int i = 0; i < 4; i++) {
        /* There is no rollback: if the write at i = 2 fails, registers 0 and 1 keep their new
           values and register 3 its old one. */
        ret = kor_io_write(io, regs[i], vals[i], NULL);
        if (ret != 0) {
            KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_WRITE, ret);
            break;
        }
        (void)kor_io_wait(io, SETTING_WAIT_MS);
    }
    /* The loop leaves by break, not return, so that a failed write still gets here and releases
       the lock. */
    return kor_module_unlock(p, io, ret);
}

/* Reads regs[i] into vals[i] (low 16 bits); values read before a failure stay. */
static int read_settings(kor_module_priv *p, const u32 regs[4], u16 vals[4])
{
    kor_io_device *io = kor_module_io(p);
    int ret = kor_module_lock(p, io);
    if (ret != 0)
        return ret;
    for (int i = 0; i < 4; i++) {
        u32 v = 0;
        ret = kor_io_read(io, regs[i], &v, NULL);
        if (ret != 0) {
            KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_READ, ret);
            break;
        }
        /* Entries from the failing index onward keep what the caller had in them. */
        vals[i] = (u16)(v & 0xFFFF);
    }
    return kor_module_unlock(p, io, ret);
}

static const u32 drv_regs[4] = {KOR_CFP2ACO_REG_DRV, KOR_CFP2ACO_REG_DRV + 1, KOR_CFP2ACO_REG_DRV + 2,
                                KOR_CFP2ACO_REG_DRV + 3};

static int cfp2aco_drv_set(kor_line_device *line, const u16 drv[4])
{
    kor_module_priv *p = priv_of(line);
    if (!drv) {
        KOR_LOG_INVALID_PARAM(p->name, "drv_target");
        return KOR_ERR_PARAM;
    }
    return write_settings(p, drv_regs, drv);
}

static int cfp2aco_drv_get(kor_line_device *line, u16 drv[4])
{
    kor_module_priv *p = priv_of(line);
    if (!drv) {
        KOR_LOG_INVALID_PARAM(p->name, "drv_target");
        return KOR_ERR_PARAM;
    }
    return read_settings(p, drv_regs, drv);
}

/* The ICR order from one mapping value: its row, then the halves swapped
 * when bit 15 is set. */
static void icr_order(u32 mapping, u32 regs[4])
{
    /* For mapping 0xA000, 0xA000 >> 13 is 5 and 5 & 3 is 1, so row 1 is taken. Bit 15 is set too,
       so the result is 0xBBCF, 0xBBCE, 0xBBCD, 0xBBCC. */
    const u32 *row = icr_rows[(mapping >> 13) & 0x3];
    if (mapping & 0x8000) {
        regs[0] = row[2], regs[1] = row[3], regs[2] = row[0], regs[3] = row[1];
    } else {
        regs[0] = row[0], regs[1] = row[1], regs[2] = row[2], regs[3] = row[3];
    }
}

/* Reads the mapping afresh on each call and keeps no copy. regs is filled only on success, so
   callers must check the result before using it. */
static int mapping_get(kor_module_priv *p, u32 regs[4])
{
    u32 mapping = 0;
    int ret = kor_module_reg_read(p, KOR_CFP2ACO_REG_RX_RF_MAPPING, &mapping, NULL);
    if (ret == 0)
        icr_order(mapping, regs);
    return ret;
}

static int cfp2aco_icr_set(kor_line_device *line, const u16 icr[4])
{
    kor_module_priv *p = priv_of(line);
    if (!icr) {
        KOR_LOG_INVALID_PARAM(p->name, "icr_target");
        return KOR_ERR_PARAM;
    }
    u32 regs[4];
    /* Done before write_settings takes the lock. With mapping 0, icr[0] goes to 0xBBCC; with
       0xA000 it goes to 0xBBCF. */
    int ret = mapping_get(p, regs);
    if (ret != 0)
        return ret;
    return write_settings(p, regs, icr);
}

static int cfp2aco_icr_get(kor_line_device *line, u16 icr[4])
{
    kor_module_priv *p = priv_of(line);
    if (!icr) {
        KOR_LOG_INVALID_PARAM(p->name, "icr_target");
        return KOR_ERR_PARAM;
    }
    u32 regs[4];
    /* Uses the same order as the set operation, so while the mapping stays the same each value
       comes back at the index it was written from. */
    int ret = mapping_get(p, regs);
    if (ret != 0)
        return ret;
    return read_settings(p, regs, icr);
}

/* The operation exists in the class; this module reports nothing here. */
static int cfp2aco_skew_fres_get(kor_line_device *line, void *skew_fres)
{
    if (!skew_fres) {
        KOR_LOG_INVALID_PARAM(priv_of(line)->name, "skew_fres");
        return KOR_ERR_PARAM;
    }
    /* Success here does not mean that skew_fres was filled; it is left as the caller had it. */
    return 0;
}

static int cfp2aco_status_get(kor_line_device *line, u32 *status)
{
    kor_module_priv *p = priv_of(line);
    if (!status) {
        KOR_LOG_INVALID_PARAM(p->name, "status");
        return KOR_ERR_PARAM;
    }
    u32 v = 0;
    int ret = kor_module_reg_read(p, KOR_CFP2ACO_REG_MODULE_STATE, &v, NULL);
    if (ret != 0) {
        *status = KOR_LINE_ST_NONE;
        return ret;
    }
    /* The lowest set state bit wins: bit n is state n + 1. */
    u32 st = KOR_LINE_ST_NONE;
    /* For v = 0x14, bits 2 and 4 are set and the result is state 3. Bits from 9 up are ignored,
       and with none of the nine set the status stays KOR_LINE_ST_NONE. */
    for (u32 bit = 0; bit < 9; bit++) {
        if (v & (1u << bit)) {
            st = bit + 1;
            break;
        }
    }
    *status = st;
    return 0;
}

static int cfp2aco_close(kor_line_device *line)
{
    kor_module_priv *p = priv_of(line);
    /* The mutex goes first: if it cannot be destroyed, the line is kept whole and remains usable.
       The io device is not closed here. */
    if (kor_sys_pthread_mutex_destroy(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_DESTROY);
    /* Must come before the free, because p->name lies inside the line's own block. */
    KOR_LOG(p->name, CFP2ACO_LV, "driver = %p", (void *)line);
    KOR_FREE(line);
    return 0;
}

/* Slots not named here are null. The table's address also serves as the type mark that the
   exported functions compare. */
static const kor_line_ops cfp2aco_ops = {
    .reg_read = cfp2aco_reg_read,
    .reg_write = cfp2aco_reg_write,
    .vendor_chk = cfp2aco_vendor_chk,
    .vendor_name_get = cfp2aco_vendor_name_get,
    .part_number_get = cfp2aco_part_number_get,
    .serial_number_get = cfp2aco_serial_number_get,
    .drv_set = cfp2aco_drv_set,
    .drv_get = cfp2aco_drv_get,
    .icr_set = cfp2aco_icr_set,
    .icr_get = cfp2aco_icr_get,
    .skew_fres_get = cfp2aco_skew_fres_get,
    .status_get = cfp2aco_status_get,
    .close = cfp2aco_close,
};

kor_line_device *kor_cfp2aco_driver_init(const char *name, kor_io_device *io)
{
    KOR_LOG_START(CFP2ACO_LV);
    kor_line_device *line = NULL;
    int ret = 0;
    if (!name) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_POINTER);
        goto out;
    }
    line = kor_alloc_line_driver((int)sizeof(kor_module_priv));
    if (!line) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    kor_module_priv *p = priv_of(line);
    kor_module_set_name(p, name);
    if (kor_sys_pthread_mutex_init(&p->mutex, NULL) != 0) {
        ret = KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_INIT);
        /* Freed directly rather than through close, which would destroy a mutex that was never
           initialised. */
        KOR_FREE(line);
        line = NULL;
        goto out;
    }
    p->io = io;
    line->ops = &cfp2aco_ops;
    KOR_LOG(p->name, CFP2ACO_LV, "driver = %p", (void *)line);
out:
    /* The error code appears only in this log line; the caller sees just NULL. */
    KOR_LOG_END(CFP2ACO_LV, ret);
    return line;
}

int kor_cfp2aco_driver_io_chg(kor_line_device *line, kor_io_device *io, kor_io_device **old)
{
    /* Only a CFP2-ACO line has this private part. */
    if (!line || line->ops != &cfp2aco_ops || !io)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    return kor_module_io_chg(priv_of(line), io, old);
}

int kor_cfp2aco_get_rx_rf_ch_mapping(kor_line_device *line, u32 regs[4])
{
    if (!line || line->ops != &cfp2aco_ops)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    if (!regs) {
        KOR_LOG_INVALID_PARAM(priv_of(line)->name, "regs");
        return KOR_ERR_PARAM;
    }
    /* Hands back register addresses in ICR order, not the values they hold. */
    return mapping_get(priv_of(line), regs);
}
