#!/usr/bin/env python3
"""Writes the tarnwave-200 line-side register-setting table (reg_init and its
parallel description table comment) as C source.

The register values are a structural stand-in, not the chip's own settings
data: the table has the shape, the fixed rows, the per-mode row counts and the
description texts that the chip driver and its tests rely on, while the other
rows are composed here from plain arithmetic.  Everything is deterministic, so
running the generator twice gives the same file byte for byte.

Usage: gen_reg_setting.py OUTPUT.c
"""

import math
import sys

GENERATOR = "tools/gen_reg_setting/gen_reg_setting.py"
SHEET = "tarnwave-200 line setting sheet (structural stand-in)"
VERSION = "v1.0"

LIVE_ROWS = 1755
DISTINCT_ADDRESSES = 347
ALL = 0xFFFFFFFF

# ---------------------------------------------------------------------------
# Line modes.  A line mode m (1..32) is bit m-1 of a row mask.  Eight families
# of four modes share modulation, soft-decision FEC, differential encoding and
# lane markers; inside a family the position gives the two line options.
# ---------------------------------------------------------------------------
FAMILIES = [  # (modulation, sd_fec_type, diff_encoding, mld)
    (0, 1, 0, 0), (0, 1, 1, 0), (0, 0, 1, 0), (1, 1, 0, 0),
    (1, 0, 1, 0), (2, 1, 1, 0), (2, 0, 1, 0), (3, 0, 1, 1),
]
# Columns (line_opt_a, line_opt_b) by position; in the families without
# soft-decision FEC the last two positions are swapped.
COLUMNS = [(0, 1), (0, 0), (1, 1), (1, 0)]
COLUMNS_SWAPPED = [(0, 1), (0, 0), (1, 0), (1, 1)]
SWAPPED_FAMILIES = {2, 4, 6, 7}


class Mode:
    def __init__(self, m):
        self.m = m
        self.fam = (m - 1) // 4
        self.pos = (m - 1) % 4
        self.mod, self.sd, self.diff, self.mld = FAMILIES[self.fam]
        cols = COLUMNS_SWAPPED if self.fam in SWAPPED_FAMILIES else COLUMNS
        self.opt_a, self.opt_b = cols[self.pos]
        # Row-count groups: 16QAM 200G (B), the QPSK interoperability family
        # (C) and every other mode (A).
        self.group = "B" if self.mod == 1 else ("C" if self.mod == 3 else "A")
        self.qam16 = self.mod == 1


MODES = [Mode(m) for m in range(1, 33)]


# Registers that other chip operations poll, use as triggers or read back for
# their own logic.  No generated row may touch them: a table write there would
# disturb the operation that owns the register.
RESERVED = set()
RESERVED.update([
    0x000, 0x30C, 0x330, 0x3BC, 0x488, 0x48C, 0x4A0, 0x4A8, 0x4B0,
    0x500, 0x50C, 0x528, 0x544, 0x608, 0x700, 0x70C, 0x728,
    0x980, 0x984, 0x988, 0x98C,
    0xA00, 0xA04, 0xA08, 0xA0C, 0xA14, 0xA18, 0xA24, 0xA28, 0xA34, 0xA3C, 0xA44, 0xA54,
    0xA5C, 0xA70, 0xA74, 0xA78, 0xA94,
    0xC00, 0xC04, 0xC08, 0xC0C, 0xC14, 0xC18, 0xC24, 0xC28, 0xC70, 0xC74, 0xC78, 0xC94,
    0xD08, 0xD18, 0xD34, 0xD50, 0xD58,
    0x1000, 0x3044, 0x3170, 0x3174, 0x3178, 0x317C, 0x3190,
    0x3A00, 0x3A80, 0x3A88, 0x3B00, 0x3B60, 0x3BA4,
    0x5008, 0x5044, 0x50A0, 0x50C8, 0x54C8, 0x54CC, 0x5508, 0x550C, 0x555C, 0x5560,
    0x55BC, 0x5900, 0x5B34, 0x5B3C, 0x5BB0, 0x5BCC, 0x5DF0, 0x5E38,
    0x6814, 0x6910, 0x6B18,
])
RESERVED.update(range(0x5484, 0x54A4, 4))
RESERVED.update(range(0x2000, 0x3000, 4))        # firmware mailbox, monitors, skews
RESERVED.update(range(0x7200, 0x7500, 4))        # LDPC and PRBS counters, channel A
RESERVED.update(range(0x7A00, 0x7D00, 4))        # the same, channel B
RESERVED.update(range(0x9800, 0x9C00, 4))        # receive monitor 3


# ---------------------------------------------------------------------------
# The description texts, in order of first use.
# ---------------------------------------------------------------------------
T = [
    "S/W reset control",
    "Operation mode setting",
    "Internal clock settings",
    "Loop back ON/OFF setting",
    "The symbol mapping setting for loopback",
    "The divided ratio of TXI clock",
    "The divided ratio of TXO clock",
    "The divided ratio of RXI clock",
    "The divided ratio of RXOREF clock",
    "The divided ratio of RXO clock",
    "The divided ratio of RXI clock for RXIDIVCK",
    "The external pins settings",
    "The divided ratio of TXO clock (FRM)",
    "The divided ratio of RXI clock (FRM)",
    "Software reset control for SD-FEC encoder",
    "The modulation format setting for SD-FEC encoder",
    "The ON/OFF of SD-FEC encoding in Ch.A",
    "The ON/OFF of SD-FEC descrambling in Ch.A",
    "The ON/OFF of SD-FEC scrambling in Ch.A",
    "The seed setting of SD-FEC scrambling in Ch.A",
    "The int./deint. setting of SD-FEC",
    "The ON/OFF of SD-FEC encoding in Ch.B",
    "The ON/OFF of SD-FEC descrambling in Ch.B",
    "The ON/OFF of SD-FEC scrambling in Ch.B",
    "The seed setting of SD-FEC scrambling in Ch.B",
    "Software reset control for SD-FEC decoder",
    "The modulation format setting for SD-FEC decoder",
    "The ON/OFF of SD-FEC debugging IF (OFF)",
    "The ON/OFF of SD-FEC differential decoding",
    "The ON/OFF of SD-FEC cycle slip mitigation",
    "The ON/OFF of SD-FEC decoding",
    "The seed setting of SD-FEC descrambling in Ch.A",
    "The ON/OFF of SD-FEC lane rotation in Ch.A",
    "Pilot-OH settings for QPSK XCh.",
    "Pilot-OH settings for 16QAM XCh.",
    "Pilot-OH settings for QPSK YCh.",
    "Pilot-OH settings for 16QAM YCh.",
    "COEF1 setting for the cycle slip mitigation",
    "COEF2 setting for the cycle slip mitigation",
    "COEF3 setting for the cycle slip mitigation",
    "The iteration number setting of the decoder",
    "The seed setting of SD-FEC descrambling in Ch.B",
    "The ON/OFF of SD-FEC lane rotation in Ch.B",
    "The modulation format setting for TxLine",
    "MLD-AIS insertion setting for TxLine",
    "Gear-box setting for TxLine",
    "The ON/OFF of SD-FEC differential encoding",
    "The modulation format setting for differential encoding",
    "Pilot-OH insertion settings for XICh.",
    "Pilot-OH insertion settings for XQCh.",
    "Pilot-OH insertion settings for YICh.",
    "Pilot-OH insertion settings for YQCh.",
    "The page setting to set TS pattern",
    "TS pattern for XICh",
    "TS pattern for XQCh",
    "TS pattern for YICh",
    "TS pattern for YQCh",
    "The update trigger to set TS pattern",
    "Gear-box reset for TxLine",
    "The ON/OFF setting for EQL/LIN/FC/TSS",
    "The ON/OFF setting to access EQL/LIN/FC/TSS registers",
    "The modulation format setting for TxEQ",
    "The mapping level setting for QPSK",
    "The mapping level setting for 16QAM",
] + ["TAP TSS_FIR_TAP_COEF%02d-%02d" % (2 * k + 1, 2 * k + 2) for k in range(19)] + [
    "TAP TSS_FIR_TAP_COEF39",
    "The update trigger to set TSS_FIR_TAP_COEFxx",
    "DELTA_FREQ for FC",
] + ["LIN_CONVAL_%s%02d-LIN_CONVAL_%s%02d for LUT" % (lane, 4 * k, lane, 4 * k + 3)
     for lane in ("XI", "XQ", "YI", "YQ") for k in range(16)] + [
    "The update trigger to set LookUpTable(LUT) for LIN",
    "EQL_SAMPLE_SHIFT_XI", "EQL_SAMPLE_SHIFT_XQ", "EQL_SAMPLE_SHIFT_YI", "EQL_SAMPLE_SHIFT_YQ",
] + ["TAP EQL_FIR_TAP_COEF_%s_%d" % (lane, k) for lane in ("XI", "XQ", "YI", "YQ")
     for k in range(1, 10)] + [
    "EQL_OUTPUT_AMP_XI", "EQL_OUTPUT_AMP_XQ", "EQL_OUTPUT_AMP_YI", "EQL_OUTPUT_AMP_YQ",
    "EQL_DC_OFFSET_XI", "EQL_DC_OFFSET_XQ", "EQL_DC_OFFSET_YI", "EQL_DC_OFFSET_YQ",
    "The update trigger to set EQL_FIR_TAP_COEFxx&AMP&DC&SHIFT",
    "Release RxFEQ master reset",
    "Release RxFEQ reset",
    "Bypass setting for RxFEQ",
    "DC Offset Compensation ON/OFF (0:OFF 1:ON)",
    "DC Offset Coefficient mode (0:Internal IIR 1:External setting)",
    "DC Offset Coefficient External setting (XI Lane)",
    "DC Offset Coefficient External setting (XQ Lane)",
    "DC Offset Coefficient External setting (YI Lane)",
    "DC Offset Coefficient External setting (YQ Lane)",
    "Internal IIR Filter Initialize (0:Normal 1:Initialize)",
    "RSS (Receiver Spectrum Shaping) ON/OFF (0:OFF 1:ON)",
    "The roll off factor setting for RSS",
    "The manual roll off factor setting for RSS",
    "Xch. IQ cross talk Compensation ON/OFF",
    "Ych. IQ cross talk Compensation ON/OFF",
    "Compensation SKEW value (XI Lane)",
    "Compensation SKEW value (XQ Lane)",
    "Compensation SKEW value (YI Lane)",
    "Compensation SKEW value (YQ Lane)",
    "Normalize Coefficient External Individual value (XI Lane)",
    "Normalize Coefficient External Individual value (XQ Lane)",
    "Normalize Coefficient External Individual value (YI Lane)",
    "Normalize Coefficient External Individual value (YQ Lane)",
    "Normalize Coefficient External Common value",
    "Normalize Coefficient External setting mode (0:Common 1:Individual)",
    "Normalize Internal Target RMS Value",
    "Normalize Coefficient mode (0:External setting 1:Internal target)",
    "Receiver frequency response ON/OFF setting  (0:OFF 1:ON)",
    "Static receiver frequency offset setting",
    "The sequence of static receiver frequency offset comp. and CD comp.",
    "The sequence of static receiver frequency offset comp. and RSS",
    "FDE maximum CD setting",
    "Assert RxFEQ master reset",
    "CD Coefficient Setting (==0ps)",
    "CD Coefficient update trigger",
    "The RAM setting to update COEF for RxSFC (x1.5 sample case)",
    "ADC sampling rate and IIR Filter ON/OFF setting",
    "Release RxSFC reset",
    "FIFO reset for RxSFC",
    "The number of symbol per one frame for RxCDE",
    "The number of frames before using the filtering threshold for RxCDE",
    "The number of frames to estimate CD value for RxCDE",
    "Operation mode setting for RxCDE",
    "The clock gate setting for RxCDE",
    "CD/frequency offset estimation start trigger",
    "The ON/OFF setting to access RxAEQ registers",
    "The number of counts setting of REF clock (RXOREF)",
    "The period setting of REF clock (RXOREF)",
    "The modulation format setting for AEQ",
    "LDPC/TS ON/OFF setting for RxAEQ",
    "Pilot-OH ON/OFF setting for RxAEQ",
    "The modulation format setting for FOC",
    "The modulation format setting for CPR",
    "The modulation format setting for NPC",
    "The modulation format setting for SQM",
    "AEQ initialize mode (0 : Without TS pattern  1 : With TS pattern)",
    "AEQ_INIT_TS_PATTERN_1 for XI/XQCh. setting",
] + ["AEQ_INIT_TS_PATTERN_%d for XI/XQCh. Setting" % k for k in range(2, 9)] + [
    "AEQ_INIT_TS_PATTERN_SETCH (XI)",
    "AEQ_INIT_TS_PATTERN_SETTRIG",
    "AEQ_INIT_TS_PATTERN_SETCH (XQ)",
] + ["AEQ_INIT_TS_PATTERN_%d for YI/YQCh. Setting" % k for k in range(1, 9)] + [
    "AEQ_INIT_TS_PATTERN_SETCH (YI)",
    "AEQ_INIT_TS_PATTERN_SETCH (YQ)",
    "The location of the symbol (I-axis) for TS detection",
    "The location of the symbol (Q-axis) for TS detection",
    "Software reset control for RxAEQ",
    "The modulation format setting for the hard decision in RxLine",
    "TS synchronization processing settings",
    "The modulation format setting for TS processing",
    "TS I/Q swap processing settings",
    "TS I/Q swap detection processing settings (X-CH.)",
    "TS I/Q swap detection processing settings (Y-CH.)",
    "OTL4(V) MLD I/Q swap processing settings",
    "Differential decoding ON/OFF setting",
    "OTL4(V) MLD synchronization processing settings (OOF)",
    "OTL4(V) MLD synchronization processing settings (OOM)",
    "Alarm condition settings to declare/clear MLD-LOL alarm",
    "Alarm condition settings to declare/clear MLD-IOM alarm",
    "The modulation format setting for gearbox in RxLine",
    "OTL4(V) The low power setting for LDPC in LOF&LOL",
    "Bypass setting of DC offset compensation",
    "The modulation format setting for DC offset compensation",
    "The IQ mapping threshold setting",
    "The IQ mapping level setting",
    "Set adjustment coefficient which weight compensation value",
    "Setting for auto mode control",
]
assert len(T) == 300 and len(set(T)) == 300
TEXT = {t: i for i, t in enumerate(T)}


# ---------------------------------------------------------------------------
# Table builder.
# ---------------------------------------------------------------------------
class Table:
    def __init__(self):
        self.rows = []  # (address, mask, value, text)

    def row(self, addr, mask, value, text):
        assert text in TEXT, text
        assert addr not in RESERVED, hex(addr)
        self.rows.append((addr, mask & ALL, value & ALL, text))

    def put(self, addr, text, value, where=None):
        """Writes addr for every mode that `where` selects; modes that get the
        same value share one row, the rows ordered by their lowest mode."""
        by_value = {}
        for md in MODES:
            if where is not None and not where(md):
                continue
            v = value(md) if callable(value) else value
            by_value.setdefault(v, 0)
            by_value[v] |= 1 << (md.m - 1)
        for v, mask in by_value.items():
            self.row(addr, mask, v, text)


def sd(md):
    return md.sd == 1


def not_c(md):
    return md.group != "C"


def tss_tap(k, group):
    """Code pair k of the transmit shaping filter: a raised-cosine sketch whose
    roll-off differs by group; nine-bit two's-complement codes."""
    roll = {"A": 0.20, "B": 0.15, "C": 0.25}[group]

    def code(n):
        t = (n - 19) / 2.0
        if t == 0:
            h = 1.0
        else:
            den = 1.0 - (2.0 * roll * t) ** 2
            h = (math.sin(math.pi * t) / (math.pi * t)) * (math.cos(math.pi * roll * t) / den
                                                             if abs(den) > 1e-9 else math.pi / 4)
        c = int(math.floor(h * 0.4375 * 256 + 0.5))
        return c & 0x1FF

    if k == 19:
        return code(38)
    return (code(2 * k + 1) << 16) | code(2 * k)


def lut_word(lane, k, md):
    """Four linearizer entries (eight bits each) of register k of a lane: an
    identity map scaled to the constellation's levels."""
    levels = 4 if md.qam16 else 2
    scale = 0x7F if md.group != "C" else 0x78
    word = 0
    for j in range(4):
        idx = 4 * k + j
        level = (idx * levels) // 64
        v = (scale * (2 * level + 1 - levels)) // (levels - 1) // 2 + lane
        word |= (v & 0xFF) << (8 * (3 - j))
    return word


# Lengths of the coefficient RAM loads.
CD_TAPS = 8
SFC_WORDS = 8


def sfc_word(md, k):
    return (0x0100 + 0x0111 * k) << 16 | (0x00FF - 0x11 * k)


def aeq_ts(md, ch, k):
    base = 0xA55A3CC3 if md.qam16 else 0x5AA5C33C
    return (base ^ (0x01010101 * (k + 1)) ^ (ch << 28)) & ALL


def ts_word(md, lane, page):
    """Training word of a lane on a page: by modulation, and for the YI lane by
    mode family."""
    key = md.fam if lane == 2 else md.mod
    base = 0x3C5A + 0x2E1 * key
    return ((base * (page + 3) + 0x1111 * lane) * 0x10001) & ALL


def build(ts_pages=None, ts_tail=None):
    t = Table()
    R = T[0]

    # -- top level: reset, operation mode, clocks ---------------------------
    t.row(0x420, ALL, 0x800100FF, R)
    for mask, value in ((0x0000000F, 0x130000), (0x00F000F0, 0x30000), (0x0F000F00, 0x0),
                        (0x0000F000, 0x130001), (0x000F0000, 0x1), (0xF0000000, 0xC000)):
        t.row(0xD30, mask, value, T[1])
    t.row(0xD0C, 0x00003003, 0x220A000, T[2])
    t.row(0xD0C, 0x0000C00C, 0x220A100, T[2])
    t.row(0xD0C, 0x0FF00FF0, 0x210A000, T[2])
    t.row(0xD0C, 0xF00F0000, 0x230A000, T[2])
    t.put(0xD00, T[3], 0x0)
    t.put(0xD04, T[4], lambda md: (0x00, 0x11, 0x01, 0x00)[md.mod])
    t.put(0xD10, T[5], lambda md: 0x2 if md.qam16 else 0x4)
    t.put(0xD14, T[6], lambda md: 0x103 if md.sd else 0x105)
    t.put(0xD1C, T[7], lambda md: 0x2 if md.qam16 else 0x4)
    t.put(0xD20, T[8], 0x6)
    t.put(0xD24, T[9], 0x104)
    t.put(0xD28, T[10], 0x10)
    t.put(0xD2C, T[11], lambda md: 0x3 if md.mld else 0x1)
    t.put(0xD48, T[11], 0x0)
    t.put(0xD38, T[12], 0x4)
    t.put(0xD3C, T[13], 0x4)
    t.row(0x420, ALL, 0x800000FF, R)

    # -- SD-FEC encoder ------------------------------------------------------
    t.put(0x1200, T[14], 0x1)
    t.put(0x1204, T[15], lambda md: md.mod, where=sd)
    t.put(0x1210, T[16], lambda md: md.sd)
    t.put(0x1214, T[17], 0x1, where=sd)
    t.put(0x1218, T[18], 0x1, where=sd)
    t.put(0x121C, T[19], 0x5A5A5A5A, where=sd)
    t.put(0x1228, T[19], 0x00C3C3C3, where=sd)
    t.put(0x1220, T[20], lambda md: 0x11 if md.qam16 else 0x10, where=sd)
    t.put(0x1224, T[20], 0x4, where=sd)
    chb = lambda md: md.qam16
    t.put(0x1230, T[21], lambda md: md.sd, where=chb)
    t.put(0x1234, T[22], 0x1, where=lambda md: md.qam16 and md.sd)
    t.put(0x1238, T[23], 0x1, where=lambda md: md.qam16 and md.sd)
    t.put(0x123C, T[24], 0xA5A5A5A5, where=lambda md: md.qam16 and md.sd)
    t.put(0x1200, T[14], 0x0)
    t.row(0x420, ALL, 0x800000F7, R)

    # -- SD-FEC decoder ------------------------------------------------------
    t.put(0x7000, T[25], 0x1)
    t.put(0x7004, T[26], lambda md: md.mod, where=sd)
    t.put(0x7008, T[27], 0x0, where=sd)
    t.put(0x700C, T[28], lambda md: md.diff, where=sd)
    t.put(0x7010, T[29], lambda md: md.diff, where=sd)
    t.put(0x7014, T[30], lambda md: md.sd)
    t.put(0x7018, T[31], 0x5A5A5A5A, where=sd)
    t.put(0x701C, T[32], 0x1, where=sd)
    qpsk_sd = lambda md: md.sd and not md.qam16
    qam_sd = lambda md: md.sd and md.qam16
    for i in range(4):
        t.put(0x7020 + 4 * i, T[33], 0x00C30000 + 0x101 * i, where=qpsk_sd)
    for i in range(4):
        t.put(0x7040 + 4 * i, T[34], 0x00E70000 + 0x101 * i, where=qam_sd)
    for i in range(4):
        t.put(0x7030 + 4 * i, T[35], 0x003C0000 + 0x101 * i, where=qpsk_sd)
    for i in range(4):
        t.put(0x7050 + 4 * i, T[36], 0x007E0000 + 0x101 * i, where=qam_sd)
    t.put(0x7060, T[37], lambda md: 0x100 if md.diff else 0x80, where=sd)
    t.put(0x7064, T[38], lambda md: 0x40 if md.diff else 0x20, where=sd)
    t.put(0x7068, T[39], 0x10, where=sd)
    t.put(0x706C, T[40], lambda md: 0x8 if md.qam16 else 0xC, where=sd)
    t.put(0x7070, T[40], 0x2, where=sd)
    t.put(0x7080, T[41], 0xA5A5A5A5, where=qam_sd)
    # The Ch.B lane rotation sits in the channel B block at the top of the map.
    t.put(0xEEC4, T[42], 0x1, where=qam_sd)
    t.put(0x7000, T[25], 0x0)
    t.row(0x420, ALL, 0x800000F3, R)

    # -- transmit line: format, markers, gear-box, pilots, training ---------
    t.put(0x1400, T[43], lambda md: md.mod)
    t.put(0x1404, T[44], lambda md: md.mld)
    t.put(0x1418, T[44], 0x0)
    t.put(0x1408, T[45], lambda md: 0x21 if md.qam16 else 0x11)
    t.put(0x141C, T[45], 0x3)
    t.put(0x1410, T[46], lambda md: md.diff)
    t.put(0x1414, T[47], lambda md: md.mod, where=lambda md: md.diff)
    for i in range(4):
        t.put(0x1420 + 4 * i, T[48 + i], lambda md, i=i: 0x8000 | (0x40 << i), where=sd)
        t.put(0x1430 + 4 * i, T[48 + i], 0x20, where=sd)
    # Training sequence: page after page of four lane words and a commit.
    # The sequence length differs by line mode; a last, shorter page carries
    # the remainder.
    for page in range(max(ts_pages.values()) if ts_pages else 0):
        on_page = lambda md, page=page: ts_pages[md.m] > page
        t.put(0x1440, T[52], page, where=on_page)
        for lane in range(4):
            t.put(0x1444 + 4 * lane, T[53 + lane],
                  lambda md, lane=lane, page=page: ts_word(md, lane, page), where=on_page)
        t.put(0x1454, T[57], 0x1, where=on_page)
    if ts_tail:
        tail = lambda n: (lambda md: ts_tail[md.m] >= n)
        t.put(0x1440, T[52], 0x80, where=tail(2))
        for lane in range(4):
            t.put(0x1444 + 4 * lane, T[53 + lane],
                  lambda md, lane=lane: ts_word(md, lane, 0x80), where=tail(3 + lane))
        t.put(0x1454, T[57], 0x1, where=tail(1))
    t.put(0x1458, T[58], 0x1)
    t.put(0x1458, T[58], 0x0)
    t.row(0x420, ALL, 0x800000F1, R)

    # -- transmit equaliser, linearizer, frequency control, shaping ---------
    t.put(0x6800, T[59], lambda md: 0xF if md.group != "C" else 0xD)
    t.put(0x6844, T[60], 0x43)
    t.put(0x6810, T[61], lambda md: md.mod)
    t.put(0x6818, T[61], 0x0)
    t.put(0x6820, T[62], 0x3F, where=lambda md: not md.qam16)
    t.put(0x6828, T[62], 0x3F, where=lambda md: not md.qam16)
    for i, addr in enumerate((0x6824, 0x6830, 0x6834, 0x6838)):
        t.put(addr, T[63], 0x1F3F - 0x0A0A * i, where=lambda md: md.qam16)
    for k in range(20):
        t.put(0x6914 + 4 * k, T[64 + k], lambda md, k=k: tss_tap(k, md.group))
    t.put(0x690C, T[84], 0x1)
    t.put(0x6964, T[85], 0x0)
    t.put(0x6968, T[85], 0x0)
    for lane in range(4):
        for k in range(16):
            t.put(0x6A00 + 0x40 * lane + 4 * k, T[86 + 16 * lane + k],
                  lambda md, lane=lane, k=k: lut_word(lane, k, md), where=not_c)
    t.put(0x6B00, T[150], 0x1, where=not_c)
    t.row(0x420, ALL, 0x800000F0, R)

    # -- transmit equaliser taps, amplitude and DC offsets --------------------
    # Not written for the interoperability modes with line option A: their
    # equaliser stays at the firmware's defaults.
    eql = lambda md: not (md.group == "C" and md.opt_a)
    for lane in range(4):
        t.put(0x6B1C + 4 * lane, T[151 + lane], 0x0, where=eql)
    for lane in range(4):
        for k in range(9):
            t.put(0x6B2C + 0x24 * lane + 4 * k, T[155 + 9 * lane + k], 0x7F if k == 4 else 0x0,
                  where=eql)
    for lane in range(4):
        t.put(0x6BBC + 4 * lane, T[191 + lane], 0x0E, where=eql)
    for lane in range(4):
        t.put(0x6BCC + 4 * lane, T[195 + lane], 0x0, where=eql)
    t.put(0x6B14, T[199], 0xFFF, where=eql)
    t.row(0x420, ALL, 0x80000070, R)

    # -- receive frequency-domain equaliser ----------------------------------
    t.put(0x3000, T[200], 0x0)
    t.put(0x3004, T[201], 0x0)
    t.put(0x3008, T[202], 0x0)
    t.put(0x3400, T[203], 0x1)
    t.put(0x3404, T[204], 0x0)
    for lane in range(4):
        t.put(0x3410 + 4 * lane, T[205 + lane], 0x0)
    t.put(0x3420, T[209], 0x1)
    t.put(0x3420, T[209], 0x0)
    t.put(0x3600, T[210], lambda md: 0 if md.group == "C" else 1)
    t.put(0x3604, T[211], lambda md: (0x33, 0x26, 0x33, 0x40)[md.mod])
    t.put(0x360C, T[211], 0x1)
    t.put(0x3608, T[212], 0x0)
    t.put(0x3500, T[213], 0x1)
    t.put(0x3504, T[214], 0x1)
    for lane in range(4):
        t.put(0x3540 + 4 * lane, T[215 + lane], 0x0)
    for lane in range(4):
        t.put(0x3800 + 4 * lane, T[219 + lane], 0x4000)
    t.put(0x3810, T[223], 0x4000)
    t.put(0x3814, T[224], 0x0)
    t.put(0x3818, T[225], lambda md: 0x2D0 if md.qam16 else 0x240)
    t.put(0x3820, T[225], 0x0)
    t.put(0x381C, T[226], 0x1)
    t.put(0x3900, T[227], 0x0)
    t.put(0x3A04, T[228], 0x0)
    t.put(0x3A08, T[228], 0x0)
    t.put(0x3A10, T[229], 0x0)
    t.put(0x3A14, T[230], 0x0)
    t.row(0x420, ALL, 0x80000030, R)

    # -- end of the frequency-domain part: dispersion limit --------------------
    t.row(0x3BA0, ALL, 0x0, T[231])
    t.put(0x3000, T[232], 0x1)
    for k in range(CD_TAPS):
        t.put(0x3B80, T[233], 0x4000 if k == CD_TAPS // 2 else 0x0)
    t.put(0x3B84, T[234], 0x1)
    for k in range(SFC_WORDS):
        t.put(0x3C00, T[235], lambda md, k=k: sfc_word(md, k), where=lambda md: md.qam16)
    t.put(0x3C10, T[236], lambda md: (0x31, 0x21, 0x31, 0x11)[md.mod])
    t.put(0x3C14, T[237], 0x0)
    t.put(0x3C18, T[238], 0x1)
    t.put(0x3C18, T[238], 0x0)
    t.row(0x420, ALL, 0x80000010, R)

    # -- dispersion estimator ------------------------------------------------
    t.put(0x1004, T[239], lambda md: 0x400 if md.qam16 else 0x200)
    t.put(0x1008, T[240], 0x8)
    t.put(0x100C, T[241], 0x20)
    t.put(0x1010, T[242], lambda md: 0x3 if md.opt_a else 0x1)
    t.put(0x1014, T[243], 0x0)
    t.put(0x1018, T[244], 0x1)

    # -- adaptive equaliser ----------------------------------------------------
    t.put(0x5004, T[245], 0x1)
    t.put(0x54C4, T[246], 0x33)
    t.put(0x54C0, T[247], 0x1F4)
    t.put(0x5010, T[248], lambda md: md.mod)
    t.put(0x5014, T[249], lambda md: 0x3 if md.sd else 0x0)
    t.put(0x5018, T[250], lambda md: md.sd)
    for i in range(4):
        t.put(0x5020 + 4 * i, T[251 + i], lambda md: 1 if md.qam16 else 0)
    t.put(0x5100, T[255], lambda md: md.sd)
    for ch, setch in ((0, T[264]), (1, T[266])):
        for k in range(8):
            t.put(0x5104 + 4 * k, T[256 + k], lambda md, k=k, ch=ch: aeq_ts(md, ch, k))
        t.put(0x5124, setch, 1 << ch)
        t.put(0x5128, T[265], 0x1)
    for ch, setch in ((2, T[275]), (3, T[276])):
        for k in range(8):
            t.put(0x5130 + 4 * k, T[267 + k], lambda md, k=k, ch=ch: aeq_ts(md, ch, k))
        t.put(0x5124, setch, 1 << ch)
        t.put(0x5128, T[265], 0x1)
    t.put(0x5150, T[277], 0x10)
    t.put(0x5154, T[278], 0x10)
    t.put(0x5000, T[279], 0x0)
    t.row(0x420, ALL, 0x80000000, R)

    # -- receive line: hard decision, training sequence, lane markers --------
    t.put(0x900, T[280], lambda md: md.mod)
    t.put(0x970, T[281], lambda md: 0x11 if md.sd else 0x10)
    t.put(0x904, T[282], lambda md: md.mod)
    t.put(0x974, T[283], lambda md: 0x1 if md.sd else 0x0)
    t.put(0x978, T[284], 0x3)
    t.put(0x97C, T[285], 0x3)
    t.put(0x990, T[286], lambda md: md.mld)
    t.put(0x908, T[287], lambda md: md.diff)
    t.put(0x994, T[288], 0x55)
    t.put(0x998, T[289], 0x55)
    t.put(0x99C, T[290], 0x33)
    t.put(0x9A0, T[291], 0x33)
    t.put(0x90C, T[292], lambda md: md.mod)
    t.put(0x9A4, T[293], lambda md: md.sd)
    t.put(0x910, T[294], 0x0)
    t.put(0x914, T[295], lambda md: md.mod)
    t.put(0x918, T[296], lambda md: 0x40 if md.qam16 else 0x0)
    t.put(0x91C, T[297], lambda md: 0x2040 if md.qam16 else 0x40)
    t.put(0x920, T[298], 0x100)

    # -- hardware controller (auto mode) ----------------------------------------
    A = T[299]
    t.row(0x300, ALL, 0x1, A)
    t.row(0x308, 0x0000F0FF, 0x2500, A)
    t.row(0x308, 0xFF0F0F00, 0x2000400, A)
    t.row(0x308, 0x00F00000, 0x2000500, A)
    grp = lambda a, b, c: (lambda md: {"A": a, "B": b, "C": c}[md.group])
    t.put(0x310, A, 0x1)
    t.put(0x314, A, grp(0x64, 0xC8, 0x32))
    t.put(0x318, A, 0x3E8)
    t.put(0x31C, A, lambda md: 0x5 if md.sd else 0x4)
    t.put(0x320, A, 0x10)
    t.put(0x324, A, grp(0x1000, 0x2000, 0x800))
    t.put(0x328, A, 0x3)
    t.put(0x334, A, 0x0)
    t.put(0x338, A, lambda md: 0x2 if md.qam16 else 0x1)
    t.put(0x33C, A, 0x7)
    t.put(0x340, A, 0x1F4)
    t.put(0x344, A, 0x20)
    t.put(0x348, A, 0x0)
    t.put(0x34C, A, 0x1)
    t.put(0x350, A, 0x0)
    t.put(0x354, A, 0xFF)
    t.put(0x358, A, 0x0)
    t.row(0xC60, 0x000FF000, 0xA, A)
    t.row(0x460, ALL, 0x7A120, A)
    return t


# Rows per line mode: the training sequence (written per mode) fills each mode
# up to its count.
TARGET_ROWS = {}
for m, n in ((1, 667), (2, 667), (3, 667), (4, 667), (5, 668), (6, 668), (7, 668), (8, 668),
             (9, 552), (10, 552), (11, 560), (12, 560), (13, 924), (14, 925), (15, 924), (16, 924),
             (17, 875), (18, 875), (19, 880), (20, 880), (21, 640), (22, 640), (23, 648), (24, 648),
             (25, 560), (26, 560), (27, 568), (28, 568), (29, 315), (30, 316), (31, 229), (32, 229)):
    TARGET_ROWS[m] = n


def mode_counts(rows):
    return {m: sum(1 for r in rows if r[1] >> (m - 1) & 1) for m in range(1, 33)}


def compose():
    base = mode_counts(build().rows)
    pages, tail = {}, {}
    for m in range(1, 33):
        need = TARGET_ROWS[m] - base[m]
        assert need >= 0, (m, need)
        pages[m], tail[m] = divmod(need, 6)
    return build(pages, tail)


def check(rows):
    """Refuses a table that breaks any constraint the chip driver relies on."""
    assert len(rows) == LIVE_ROWS, len(rows)
    fixed = {
        0: (0x420, ALL, 0x800100FF, "S/W reset control"),
        1: (0xD30, 0x0000000F, 0x130000, "Operation mode setting"),
        2: (0xD30, 0x00F000F0, 0x30000, "Operation mode setting"),
        3: (0xD30, 0x0F000F00, 0x0, "Operation mode setting"),
        4: (0xD30, 0x0000F000, 0x130001, "Operation mode setting"),
        5: (0xD30, 0x000F0000, 0x1, "Operation mode setting"),
        6: (0xD30, 0xF0000000, 0xC000, "Operation mode setting"),
        7: (0xD0C, 0x00003003, 0x220A000, "Internal clock settings"),
        1557: (0x3BA0, ALL, 0x0, "FDE maximum CD setting"),
        1726: (0x300, ALL, 0x1, "Setting for auto mode control"),
        1727: (0x308, 0x0000F0FF, 0x2500, "Setting for auto mode control"),
        1728: (0x308, 0xFF0F0F00, 0x2000400, "Setting for auto mode control"),
        1729: (0x308, 0x00F00000, 0x2000500, "Setting for auto mode control"),
        1753: (0xC60, 0x000FF000, 0xA, "Setting for auto mode control"),
    }
    for i, want in fixed.items():
        assert rows[i] == want, (i, rows[i], want)
    assert rows[1754][:3] == (0x460, ALL, 0x7A120)
    addrs = [r[0] for r in rows]
    assert len(set(addrs)) == DISTINCT_ADDRESSES
    assert min(addrs) == 0x300 and max(addrs) == 0xEEC4
    assert [i for i, a in enumerate(addrs) if a == 0xD30] == list(range(1, 7))
    assert addrs.count(0x420) == 10
    assert 0xA04 not in addrs and 0xC04 not in addrs
    assert not RESERVED.intersection(addrs)
    for r in rows:
        assert r[1] != 0 and len(r[3]) < 128
    counts = mode_counts(rows)
    assert counts[1] == 667 and counts[13] == 924 and counts[29] == 315
    for m, n in counts.items():
        lo, hi = (875, 925) if 13 <= m <= 20 else (229, 316) if m >= 29 else (552, 668)
        assert lo <= n <= hi, (m, n)
    first = []
    for r in rows:
        if r[3] not in first:
            first.append(r[3])
    assert first == T, "texts not first used in their order"
    # The loopback control and the TS I/Q swap register carry their texts.
    assert all(r[3] == "Loop back ON/OFF setting" for r in rows if r[0] == 0xD00)
    assert all(r[3] == "TS I/Q swap processing settings" for r in rows if r[0] == 0x974)


def c_string(text):
    assert all(32 <= ord(c) < 127 and c not in '"\\' for c in text), text
    return '"' + text + '"'


def render(rows):
    out = []
    out.append("/* Generated by %s from the %s; do not edit. */" % (GENERATOR, SHEET))
    out.append("/* The line-side register values are a structural stand-in, not the chip's own data. */")
    out.append("")
    out.append('#include "dsp/tarnwave_200_reg_setting.h"')
    out.append("")
    out.append("const char tarnwave_200_ln_setting_version[] =")
    out.append('    "%s %s (generated by %s)";' % (SHEET, VERSION, GENERATOR))
    out.append("")
    out.append("/* {address, line-mode mask (bit m-1 = line mode m), value}; the last row is the")
    out.append("   terminator. */")
    out.append("const kor_tarnwave_200_reg_row reg_init[TARNWAVE_200_REG_INIT_ROWS] = {")
    for i, (addr, mask, value, _text) in enumerate(rows):
        out.append("    {0x%08X, 0x%08X, 0x%08X}, /* %4d */" % (addr, mask, value, i))
    out.append("    {0x00000000, 0x00000000, 0x00000000}, /* terminator */")
    out.append("};")
    out.append("")
    out.append("/* Description of each live row, stepped together with reg_init. */")
    out.append("const char comment[TARNWAVE_200_REG_INIT_LIVE_ROWS][TARNWAVE_200_COMMENT_LEN] = {")
    for i, r in enumerate(rows):
        out.append("    %s, /* %4d */" % (c_string(r[3]), i))
    out.append("};")
    out.append("")
    return "\n".join(out)


def main(argv):
    if not __debug__:
        sys.stderr.write("the table checks are assertions: run without -O\n")
        return 2
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    rows = compose().rows
    check(rows)
    with open(argv[1], "w", newline="\n") as f:
        f.write(render(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
