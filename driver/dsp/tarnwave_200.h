/* The tarnwave-200 chip driver: the one implementation of the DSP device
 * class.
 *
 * A caller builds the device with kor_tarnwave_200_driver_init, hands it the
 * DSP parameter record with kor_tarnwave_200_param_set, and reaches every
 * other operation through the kor_dsp_* dispatchers (dsp/dsp.h); the chip's
 * operation table is reached only through the device. Close it with
 * kor_dsp_close.
 *
 * The parameter record crosses the boundary between the adapter, the driver
 * library and the plug-in: its byte positions are fixed. The driver mutex
 * guards the stored copy; firmware boot, macro boot and bring-up hold it for
 * their whole run, so a parameter change waits for a running boot step. */
#ifndef KOR_DSP_TARNWAVE_200_H
#define KOR_DSP_TARNWAVE_200_H

#include "dsp/dsp.h"
#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* One client channel's record (15 bytes). A value of 1 means on unless said
 * otherwise; the *_OFF fields write their "... OFF" step when 0. */
typedef struct __attribute__((packed)) kor_tarnwave_200_client_param {
    u8 client_type;    /* 0 OTL4 client, 1 the other client type */
    u8 frm_enable;     /* client framer path on */
    u8 txi_gfec_dec;   /* 0: "TXI[FRM] GFEC-DEC OFF" */
    u8 cl_opt3;        /* CL Setup bit 0x400 (A) / 0x800 (B) */
    u8 txi_oh_ext;     /* 0: "TXI[FRM] OH-EXT OFF" */
    u8 txo_oh_ins;     /* 0: "TXO[FRM] OH INS OFF" */
    u8 fec_type;       /* 1 EFEC, 0 GFEC */
    u8 rxi_oh_ext;     /* 0: "RXI[FRM] OH-EXT OFF" */
    u8 rxo_oh_ins;     /* 0: "RXO[FRM] OH-INS OFF" */
    u8 rxo_gfec_enc;   /* 0: "RXO[FRM] GFEC-ENC OFF" */
    u8 cl_opt10;       /* CL Setup bit 0x100 (A) / 0x200 (B) */
    u8 c2map_oh_ins;   /* 0: "C2Map OH-ins OFF" (OTUC2 only) */
    u8 c2demap_oh_ext; /* 0: "C2Demap OH-ext OFF" (OTUC2 only) */
    u8 cl_opt13;       /* CL Setup bit 0x10000 (A) / 0x100000 (B) */
    u8 cl_opt14;       /* CL Setup bit 0x20000 (A) / 0x200000 (B) */
} kor_tarnwave_200_client_param;

/* The DSP parameter record (46 bytes). Bytes 1 to 6 select the line mode. */
typedef struct __attribute__((packed)) kor_tarnwave_200_param {
    u8 reserved;        /* 0: written 0, not read */
    u8 modulation;      /* 1: 0 DP-QPSK, 1 DP-16QAM 200G (two channels), 2 third type, 3 QPSK interop */
    u8 sd_fec_type;     /* 2: 1 LP-SDFEC in use */
    u8 diff_encoding;   /* 3 */
    u8 mld;             /* 4: OTL4 lane markers on the client side */
    u8 line_opt_a;      /* 5 */
    u8 line_opt_b;      /* 6 */
    u8 reg_variant_sel; /* 7: register variant selector */
    u8 otuc2;           /* 8: OTUC2 client mapping */
    u8 reset_scheme;    /* 9: bring-up resets 1, 0 or none */
    kor_tarnwave_200_client_param client[2]; /* 10-24 channel A, 25-39 channel B */
    u8 ext_pll;         /* 40: external PLL (VCSO) clocking */
    u8 ln_setup_opt;    /* 41: LN Setup bit 4 */
    u8 avs_on;          /* 42 */
    u8 fw_boot_mode;    /* 43: firmware boot mode 1 or 2; other values boot without one */
    u8 m7_start;        /* 44: start the M7 controller at the end of bring-up */
    u8 auto_mode_ctl;   /* 45: set 0x308 bit 0 and write 0x235C = 1 at the end of bring-up */
} kor_tarnwave_200_param;

KOR_STATIC_ASSERT(sizeof(kor_tarnwave_200_client_param) == 15, "client record is 15 bytes");
KOR_STATIC_ASSERT(sizeof(kor_tarnwave_200_param) == 46, "parameter record is 46 bytes");
KOR_STATIC_ASSERT(offsetof(kor_tarnwave_200_param, reset_scheme) == 9, "reset_scheme is byte 9");
KOR_STATIC_ASSERT(offsetof(kor_tarnwave_200_param, client) == 10, "channel A starts at byte 10");
KOR_STATIC_ASSERT(offsetof(kor_tarnwave_200_param, ext_pll) == 40, "ext_pll is byte 40");
KOR_STATIC_ASSERT(offsetof(kor_tarnwave_200_param, auto_mode_ctl) == 45, "auto_mode_ctl is byte 45");

/* Length of the stored device name; the stored copy is always terminated. */
#define KOR_TARNWAVE_200_NAME_LEN 32

/* A new DSP device, or NULL: name NULL (3), allocation (101) or mutex (103)
 * failure. io is the main register device; fw_io the device of firmware and
 * macro boot, or NULL to use io for both. Neither device is closed by the
 * driver. */
KOR_API kor_dsp_device *kor_tarnwave_200_driver_init(const char *name, kor_io_device *io, kor_io_device *fw_io);

/* Stores a copy of *param and derives the line mode, register variant and
 * client-clock flag. A record that maps to no line mode is still stored, but
 * the line mode and derived bytes keep their previous values: 5. dsp NULL: 3
 * (no log); param NULL: 3; mutex failure: 103. */
KOR_API int kor_tarnwave_200_param_set(kor_dsp_device *dsp, const kor_tarnwave_200_param *param);
/* Copies the stored record (the last one given, accepted or not) out: 0, 3
 * or 103. */
KOR_API int kor_tarnwave_200_param_get(kor_dsp_device *dsp, kor_tarnwave_200_param *param);
/* Client channels of the stored modulation: 0 writes 1, 1 writes 2, other
 * values leave *num alone; 0, or 4 for num NULL. */
KOR_API int kor_tarnwave_200_cl_ch_num_get(kor_dsp_device *dsp, u8 *num);

/* The outcome of the last bring-up's line table walk, which bring-up does
 * not stop for: *ret its code (0: every row written, or no walk yet), *row
 * the row index it reached (-1: it failed before the first row) and *addr
 * that row's register address. 0, 3 for a NULL argument, or 103. */
KOR_API int kor_tarnwave_200_ln_walk_get(kor_dsp_device *dsp, int *ret, int *row, u32 *addr);
/* The outcome of the last bring-up's client script, which runs every step
 * whatever the writes answer: *ret the first failing write's code (0: none
 * failed, or no script yet), *row that step's number counted from 0 in the
 * order the script writes (-1: none failed), *addr its register address,
 * *failed how many steps failed and *steps how many it wrote. 0, 3 for a
 * NULL argument, or 103. */
KOR_API int kor_tarnwave_200_cl_script_get(kor_dsp_device *dsp, int *ret, int *row, u32 *addr, int *failed,
                                           int *steps);

/* Version texts of the line table and of the client script. */
KOR_API const char *ln_setting_file_ver(void);
KOR_API const char *cl_setting_file_ver(void);

KOR_C_END

/* Records of the counter and monitor operations, the fine-skew table. */
#include "dsp/tarnwave_200_eql.h"
#include "dsp/tarnwave_200_mon.h"

#endif /* KOR_DSP_TARNWAVE_200_H */
