/* CFP2-ACO line module driver (unit "cfp2aco").
 *
 * Sits on a register I/O device, normally the board's module window at
 * 0x40000000, and addresses the module with its 16-bit register numbers;
 * each register carries one byte or one 16-bit value in the low bits of the
 * 32-bit access. Every register sequence holds the io lock of the device
 * below for its whole length, the 100 ms waits of drv_set and icr_set
 * included. The device below is not owned: close leaves it open. */
#ifndef KOR_CFP2ACO_H
#define KOR_CFP2ACO_H

#include "device/kor_line.h"
#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* Module registers. */
#define KOR_CFP2ACO_REG_VENDOR_NAME 0x8021u   /* 15 characters, one per register */
#define KOR_CFP2ACO_REG_OUI 0x8031u           /* 3 bytes, high byte first */
#define KOR_CFP2ACO_REG_PART_NUMBER 0x8034u   /* 16 characters */
#define KOR_CFP2ACO_REG_SERIAL_NUMBER 0x8044u /* 16 characters */
#define KOR_CFP2ACO_REG_FW_VERSION 0x806Cu    /* major, then minor at 0x806D */
#define KOR_CFP2ACO_REG_MODULE_STATE 0xB016u  /* bits 0-8, one per module state */
#define KOR_CFP2ACO_REG_DRV 0xBB5Bu           /* 4 modulator-driver settings */
#define KOR_CFP2ACO_REG_RX_RF_MAPPING 0xBB8Au /* bits 13-14 row, bit 15 swaps halves */
#define KOR_CFP2ACO_REG_ICR 0xBBCCu           /* 4 receiver settings, order by 0xBB8A */

#define KOR_CFP2ACO_VENDOR_NAME_LEN 15
#define KOR_CFP2ACO_TEXT_LEN 16 /* part and serial number */

/* Vendor codes of vendor_chk. */
enum kor_cfp2aco_vendor {
    KOR_CFP2ACO_VENDOR_UNKNOWN = 0,
    KOR_CFP2ACO_VENDOR_KELVORI = 1,
    KOR_CFP2ACO_VENDOR_VARNESK = 2,
    KOR_CFP2ACO_VENDOR_QUELIX = 3,
};

/* A line device named name (up to 31 characters kept) over io, or NULL:
 * name NULL (3), allocation (101), mutex (103). io is not tested. */
KOR_API kor_line_device *kor_cfp2aco_driver_init(const char *name, kor_io_device *io);

/* Installs a new device below; *old (when old is given) gets the previous
 * one. 0; 3 for a NULL or non-CFP2-ACO line or a NULL io; 103. */
KOR_API int kor_cfp2aco_driver_io_chg(kor_line_device *line, kor_io_device *io, kor_io_device **old);

/* The four ICR register numbers in the order the receive RF channel mapping
 * (register 0xBB8A) gives, read under the io lock. 3 for bad arguments. */
KOR_API int kor_cfp2aco_get_rx_rf_ch_mapping(kor_line_device *line, u32 regs[4]);

KOR_C_END

#endif /* KOR_CFP2ACO_H */
