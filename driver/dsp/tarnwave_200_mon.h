/* Records of the tarnwave-200 counter and monitor operations, and the
 * chromatic-dispersion arithmetic.
 *
 * The records are filled by the chip driver through the DSP dispatchers
 * kor_dsp_block_ber_get, kor_dsp_lp_sdfec_get, kor_dsp_efec_get,
 * kor_dsp_gfec_get, kor_dsp_cl_bjfec_get and kor_dsp_rms_get (dsp/dsp.h
 * declares their tags). kor_block_ber_data crosses to the adapter with fixed
 * byte positions, pinned below; reserved bytes are always zero.
 *
 * Client channel c of the arrays is 0 (channel A, client 1) or 1 (channel B,
 * client 2). Lane order is always Xi, Xq, Yi, Yq. */
#ifndef KOR_DSP_TARNWAVE_200_MON_H
#define KOR_DSP_TARNWAVE_200_MON_H

#include "dsp/dsp.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* Bit rates (bit/s) the BER formulas of kor_block_ber_data divide by: the
 * EFEC and GFEC BERs by the OTU4 rate, the PRBS BER by the 100GbE PRBS
 * rate and the pre-SD-FEC BER by the fixed rate of the LP-SDFEC
 * measurement, whatever the line mode's own rate. */
#define KOR_TW200_BER_RATE_OTU4 111809973568.0
#define KOR_TW200_BER_RATE_PRBS 1.03125e11
#define KOR_TW200_BER_RATE_PRE_SDFEC 126279499559.0

/* LP-SDFEC block of one channel (48 bytes). */
typedef struct kor_ber_lp_sdfec_block {
    u8 rsv0;
    u8 filled;           /* 1 once the block is filled */
    u8 cnt_valid;        /* bit 0 of 0x7400 / 0x7C00: pre-LDPC PRBS counter valid */
    u8 rsv3[5];
    u64 prbs_err_bits;   /* pre-LDPC PRBS error bits */
    u64 rsv16;
    u64 corrected_bits;  /* LDPC corrected error bits */
    u64 third_cnt;       /* third LDPC counter */
    double pre_sdfec_ber; /* corrected bits over the LP-SDFEC interval */
} kor_ber_lp_sdfec_block;

/* EFEC or GFEC block of one channel (24 bytes). */
typedef struct kor_ber_fec_block {
    u8 rsv0;
    u8 used;     /* 1 when this FEC kind was read for the channel */
    u8 rsv2[2];
    u32 tbcnt;   /* "ORX_FEC_TBCNT" (0xC650 / 0xF650): the BER numerator */
    u32 ebcnt;   /* "ORX_FEC_EBCNT" (0xC644 / 0xF644): post-FEC error count */
    u32 rsv12;
    double ber;
} kor_ber_fec_block;

/* PRBS block of one channel (16 bytes). */
typedef struct kor_ber_prbs_block {
    u8 rsv0[3];
    u8 sync;      /* 1 when bit 0 of "ORX_PN_STAT" is clear */
    u32 err_cnt;  /* "ORX_PN_ERRCNT" */
    double ber;
} kor_ber_prbs_block;

/* A block BER measurement (472 bytes): the intervals in ms since the
 * previous get or start of each counter kind, and the blocks per channel. */
struct kor_block_ber_data {
    u64 prbs_interval_ms;
    u64 rsv8;
    u64 lp_sdfec_interval_ms;
    u64 efec_interval_ms;
    u64 gfec_interval_ms;
    u64 rsv40;
    kor_ber_lp_sdfec_block lp_sdfec[2];
    u8 rsv144[152];
    kor_ber_fec_block efec[2];
    kor_ber_fec_block gfec[2];
    kor_ber_prbs_block prbs[2];
    u8 rsv424[48];
};

KOR_STATIC_ASSERT(sizeof(kor_ber_lp_sdfec_block) == 48, "LP-SDFEC block is 48 bytes");
KOR_STATIC_ASSERT(offsetof(kor_ber_lp_sdfec_block, filled) == 1, "LP-SDFEC filled at +1");
KOR_STATIC_ASSERT(offsetof(kor_ber_lp_sdfec_block, cnt_valid) == 2, "LP-SDFEC counter valid at +2");
KOR_STATIC_ASSERT(offsetof(kor_ber_lp_sdfec_block, prbs_err_bits) == 8, "LP-SDFEC error bits at +8");
KOR_STATIC_ASSERT(offsetof(kor_ber_lp_sdfec_block, corrected_bits) == 24, "LP-SDFEC corrected bits at +24");
KOR_STATIC_ASSERT(offsetof(kor_ber_lp_sdfec_block, third_cnt) == 32, "LP-SDFEC third counter at +32");
KOR_STATIC_ASSERT(offsetof(kor_ber_lp_sdfec_block, pre_sdfec_ber) == 40, "LP-SDFEC BER at +40");
KOR_STATIC_ASSERT(sizeof(kor_ber_fec_block) == 24, "FEC block is 24 bytes");
KOR_STATIC_ASSERT(offsetof(kor_ber_fec_block, used) == 1, "FEC used at +1");
KOR_STATIC_ASSERT(offsetof(kor_ber_fec_block, tbcnt) == 4, "FEC 0xC650 value at +4");
KOR_STATIC_ASSERT(offsetof(kor_ber_fec_block, ebcnt) == 8, "FEC 0xC644 value at +8");
KOR_STATIC_ASSERT(offsetof(kor_ber_fec_block, ber) == 16, "FEC BER at +16");
KOR_STATIC_ASSERT(sizeof(kor_ber_prbs_block) == 16, "PRBS block is 16 bytes");
KOR_STATIC_ASSERT(offsetof(kor_ber_prbs_block, sync) == 3, "PRBS synchronised at +3");
KOR_STATIC_ASSERT(offsetof(kor_ber_prbs_block, err_cnt) == 4, "PRBS error count at +4");
KOR_STATIC_ASSERT(offsetof(kor_ber_prbs_block, ber) == 8, "PRBS BER at +8");
KOR_STATIC_ASSERT(sizeof(kor_block_ber_data) == 472, "kor_block_ber_data is 472 bytes");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, prbs_interval_ms) == 0, "PRBS interval at 0");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, lp_sdfec_interval_ms) == 16, "LP-SDFEC interval at 16");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, efec_interval_ms) == 24, "EFEC interval at 24");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, gfec_interval_ms) == 32, "GFEC interval at 32");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, lp_sdfec) == 48, "LP-SDFEC blocks at 48");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, rsv144) == 144, "reserved bytes at 144");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, efec) == 296, "EFEC blocks at 296");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, gfec) == 344, "GFEC blocks at 344");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, prbs) == 392, "PRBS blocks at 392");
KOR_STATIC_ASSERT(offsetof(kor_block_ber_data, rsv424) == 424, "reserved tail at 424");

/* The LP-SDFEC counters. The 64-bit counters are (high word << 32) | low
 * word of their register pairs. */
struct kor_lp_sdfec_cnt_data {
    u8 cnt_valid[2];      /* bit 0 of 0x7400 / 0x7C00 */
    u64 prbs_err_bits[2]; /* 0x7420:0x7424 / 0x7C20:0x7C24 */
    u8 ldpc_valid;        /* bit 0 of 0x7200 (both channels) */
    u8 ldpc_read;         /* the LDPC counters below were read */
    u64 corrected_bits[2]; /* 0x7204:0x7208 / 0x7A04:0x7A08 */
    u64 third_cnt[2];      /* 0x720C:0x7210 / 0x7A0C:0x7A10 */
};

/* EFEC or GFEC counters. The two readers store the four counters in
 * different orders:
 *   EFEC: 0xC650 of A, 0xC650 of B, 0xC644 of A, 0xC644 of B
 *   GFEC: 0xC644 of A, 0xC644 of B, 0xC650 of A, 0xC650 of B */
struct kor_fec_cnt_data {
    u8 used[2]; /* channel counted (its fec_type selects this FEC kind) */
    u32 cnt[4];
};

/* Client BJ-FEC counters of one channel: three bits of the channel's status
 * word (0x2438 / 0x2454) and the six counters that follow it. */
struct kor_bjfec_cnt_data {
    u8 status_bit15;
    u8 status_bit14;
    u8 status_bit2;
    u32 cnt[6];
};

/* Four per-lane values: here the RMS levels of the received lanes. */
struct lane_data_u32 {
    u32 xi;
    u32 xq;
    u32 yi;
    u32 yq;
};

KOR_STATIC_ASSERT(sizeof(lane_data_u32) == 16, "lane_data_u32 holds four u32");

/* Monitor RAM capture: one word is 128 samples of four signed bytes
 * (Xi, Xq, Yi, Yq), so a buffer for n words is n * 512 bytes. */
#define KOR_TARNWAVE_200_MON_SAMPLES_PER_WORD 128u
#define KOR_TARNWAVE_200_MON_WORD_BYTES 512u
#define KOR_TARNWAVE_200_RXMON1_MAX_WORDS 344u
#define KOR_TARNWAVE_200_RXMON3_MAX_WORDS 64u
#define KOR_TARNWAVE_200_TXMON1_MAX_WORDS 256u

/* Chromatic dispersion in ps/nm of a raw dispersion field: v * 37474057.25
 * / (a^2 * b^2) * 1000, v being the two's-complement value of the low n bits
 * of raw (n = 16: -32768..32767; n above 32 counts as 32, n = 0 gives 0).
 * 0.0 when a or b is zero to within the double epsilon. */
KOR_API double kor_calc_cd(u32 raw, u32 n, double a, double b);

KOR_C_END

#endif /* KOR_DSP_TARNWAVE_200_MON_H */
