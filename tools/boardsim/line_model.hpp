// Line model of the board simulator (profile "line"): a received line with
// bit errors, seen through the tarnwave-200's error counters.
//
// Per client channel the model holds a configured bit error rate before any
// FEC, before the hard-decision FEC, after FEC, and of a PRBS checker. The
// counters advance with the elapsed time and the bit rate of the stream each
// one counts:
//
//   register (channel A; B)        counts                       bit rate
//   0xC650 (0xF650) ORX_FEC_TBCNT  errors the HD-FEC corrects    OTU4
//   0xC644 (0xF644) ORX_FEC_EBCNT  errors left after FEC         OTU4
//   0xC6C4 (0xF6C4) ORX_PN_ERRCNT  PRBS checker errors           100GbE PRBS
//   0x7204/08 (0x7A04/08)          errors the SD-FEC corrects    pre-SD-FEC measurement
//   0x720C/10 (0x7A0C/10)          errors left after the SD-FEC  line rate
//   0x7420/24 (0x7C20/24)          pre-LDPC PRBS errors          line rate
//
// The SD-FEC corrected bits count at the fixed rate the driver's pre-SD-FEC
// BER divides by (its exported constant, not a copy of the number), so the
// configured pre-FEC rate reads back as configured in every line mode; a
// change of the driver's rate shows as a BER off the configured one.
//
// The HD-FEC corrects what is left after the SD-FEC when the line mode has
// one, else the line's own errors. The line rate is that of the current line
// mode, which the model reads from the DSP's operation-mode word (0xD30) as
// bring-up writes it; it also gives the channel count (channel B counts only
// in the 200G modes) and whether the SD-FEC counters count at all. Until
// 0xD30 is written nothing counts.
//
// Register behaviour:
//  - the 32-bit counters clear when read and wrap at 2^32;
//  - a 64-bit pair reads high word first: that read latches the count and
//    the low word then reads the latched half. The SD-FEC counters clear on
//    that latch; the pre-LDPC PRBS count runs until 1 is written to the
//    channel's H_PNBER_RES (0x740C / 0x7C0C);
//  - valid flags: 0x7200 bit 0 (SD-FEC counters) and 0x7400 / 0x7C00 bit 0
//    (pre-LDPC PRBS counter) read set while an SD-FEC line carries signal;
//    ORX_PN_STAT (0xC6C0 / 0xF6C0) bit 0 reads set (not synchronised)
//    without signal.
//
// Applying the profile sets the four lane RMS levels (0x3170-0x317C) to 70,
// 72, 74 and 76, a received signal inside the adapter's default acceptable
// window (48 to 96, lanes at most 20 apart), so a board with this profile
// reaches ready without a level set by hand; a test pokes others after it.
//
// Dropping the signal stops every counter, clears the valid flags, reads the
// four lane RMS levels (0x3170-0x317C) and the DSP's main state (0x4A0) as 0
// and sets the CFP2-ACO module's loss of signal (bit 5 of register 0xB01D);
// bringing it back shows the stored values again.
//
// Time is the monotonic clock the driver library measures its intervals on
// (CLOCK_MONOTONIC_RAW), or, with the manual clock, only what advance()
// adds. Every method is thread-safe; the rates and the signal may change
// while a machine reads the counters.
#pragma once

#include "board_sim.hpp"
#include "dsp/tarnwave_200_mon.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace board_sim {

class LineModel {
public:
    // Bit rates in bit/s.
    static constexpr double otu4_rate = 111809973568.0;
    static constexpr double prbs_rate = 1.03125e11;
    static constexpr double pre_sd_fec_rate = KOR_TW200_BER_RATE_PRE_SDFEC;

    struct Rates {
        double pre_fec = 0;    // line bit error rate before any FEC
        double pre_hd_fec = 0; // before the HD-FEC (after the SD-FEC); unused without SD-FEC
        double post_fec = 0;   // after FEC
        double prbs = 0;       // PRBS checker
    };

    // One read of a counter register: the value the bus saw, the count it
    // stood for before any wrap, and the time it covered since the
    // counter's last clear.
    struct Read {
        uint32_t addr;
        uint32_t value;
        uint64_t count;
        double elapsed_ms;
    };

    // Rates 0, signal present, no line mode yet, the monotonic clock.
    LineModel();

    // The model the "line" profile attached to board; null without it.
    static LineModel *of(Board &board);

    void set_rates(int channel, const Rates &rates);
    Rates rates(int channel) const;
    void set_signal(bool present);
    bool signal() const;

    // The line as the last 0xD30 write configured it (0 channels: none).
    int channels() const;
    bool sd_fec() const;
    double line_rate() const;

    // The manual clock starts where the monotonic clock stands and moves
    // only by advance(); set it before the counters are first read.
    void set_manual_clock(bool manual);
    void advance(double ms);

    // The reads of a counter register, oldest first (the last 64 kept).
    std::vector<Read> reads(uint32_t addr) const;

    // Board side, called by the profile's hooks with the board's lock held.
    void mode_written(uint32_t word);
    uint32_t read_counter(uint32_t addr);
    void prbs_restart(int channel);
    uint32_t status(uint32_t addr, uint32_t stored) const;

private:
    enum Kind : int { corrected_hd, post, pn, corrected_sd, left_sd, pre_ldpc_prbs, kinds };
    struct Counter {
        double acc = 0;       // errors since the last clear, with the fraction
        double since_ms = 0;  // model time of the last clear
        uint64_t latched = 0; // 64-bit pairs: the count the high word latched
    };

    double now_ms_() const;
    // Adds the errors of the time since the last advance; callers hold mu_.
    void catch_up_();
    double rate_of_(int channel, int kind) const;
    uint32_t take_(int channel, int kind, uint32_t addr, bool wide, bool clear);
    void record_(const Read &r);

    mutable std::mutex mu_;
    Rates rates_[2];
    Counter counters_[2][kinds];
    bool signal_ = true;
    int channels_ = 0;
    bool sd_fec_ = false;
    double line_rate_ = 0;
    bool manual_ = false;
    double manual_ms_ = 0;
    double last_ms_ = 0;
    std::vector<Read> reads_;
};

} // namespace board_sim
