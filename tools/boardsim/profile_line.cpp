// Line model: the tarnwave-200's error counters over a line with configured
// bit error rates (see line_model.hpp). Apply it after "dsp" and "cfp2aco":
// it adds behaviour to registers of both.
#include "line_model.hpp"

#include <time.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace board_sim {

namespace {

// Turns elapsed time into error counts: a catch-up step adds error rate times time to per-channel
// accumulators, and a counter register read takes the whole errors out of them. Board hooks drive
// it: a write to the operation-mode register sets channel count, FEC kind and line rate, and reads
// of counter and status registers are answered from that state and the signal flag. A change of
// rates, signal, mode or clock first settles the time gone by under the old settings. Methods with
// a trailing underscore take no lock and rely on their caller holding the mutex.
constexpr uint32_t CH_FRM = 0x3000; // channel B of the 0xC6xx group
constexpr uint32_t CH_PN = 0x800;   // channel B of the 0x72xx / 0x74xx groups

constexpr uint32_t op_mode = 0xD30;
constexpr uint32_t fec_tbcnt = 0xC650;
constexpr uint32_t fec_ebcnt = 0xC644;
constexpr uint32_t pn_stat = 0xC6C0;
constexpr uint32_t pn_errcnt = 0xC6C4;
constexpr uint32_t pn_restart = 0x740C;
constexpr uint32_t pre_ldpc_valid = 0x7400;
constexpr uint32_t pre_ldpc_hi = 0x7420;
constexpr uint32_t ldpc_valid = 0x7200;
constexpr uint32_t ldpc_corr_hi = 0x7204;
constexpr uint32_t ldpc_left_hi = 0x720C;
constexpr uint32_t rms_first = 0x3170;
constexpr uint32_t rms_start = 70; // lane Xi's level; the others 2 apart
constexpr uint32_t main_state = 0x4A0;
constexpr uint32_t cfp_rx_status = 0x40000000u + 0xB01D;
constexpr uint32_t cfp_rx_los = 0x20;

// Line rates (bit/s) of the line modes with SD-FEC: the 16-QAM modes with
// OTUC2 mapping, then the others with and without differential encoding.
constexpr double rate_otuc2_sd = 1.32268032e11;
constexpr double rate_sd_diff = 127156440528.0;
constexpr double rate_sd = 131102674900.0;

// The line-mode groups as the operation-mode word shows them: bits 0,
// 14-17 and 20 of 0xD30 (client and variant bits lie elsewhere).
constexpr uint32_t mode_bits = 0x13C001;
// A row applies when the masked mode word equals bits exactly. diff only chooses between the two
// SD-FEC line rates; rows without SD-FEC ignore it.
struct ModeGroup {
    uint32_t bits;
    int channels;
    bool sd_fec;
    bool diff;
};
constexpr ModeGroup groups[] = {
    {0x130000, 1, true, false}, // modes 1-4: DP-QPSK, SD-FEC
    {0x030000, 1, true, true},  // modes 5-8, 21-24: SD-FEC, differential encoding
    {0x000000, 1, false, true}, // modes 9-12, 25-28: DP-QPSK without SD-FEC
    {0x130001, 2, true, false}, // modes 13-16: DP-16QAM 200G, SD-FEC
    {0x000001, 2, false, true}, // modes 17-20: DP-16QAM 200G without SD-FEC
    {0x00C000, 1, false, true}, // modes 29-32: DP-QPSK interoperability
};
// These bits lie outside mode_bits, so they do not affect which row matches: 0x133001 and 0x130001
// both mask to 0x130001, but the first gets rate_otuc2_sd and the second rate_sd. They count for
// two-channel rows only.
constexpr uint32_t otuc2_bits = 0x3000;

// Milliseconds with their fraction, from a clock that neither setting the time of day nor NTP
// adjusts, so measured intervals do not jump.
double monotonic_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// 0 for the base address, 1 for base + step, else -1, which lets callers try one register after
// another: 0x7A04 with base 0x7204 and step 0x800 is channel 1.
int channel_of(uint32_t addr, uint32_t base, uint32_t step)
{
    return addr == base ? 0 : addr == base + step ? 1 : -1;
}

} // namespace

// The counters start at the same instant as the integration, so the first read reports the time
// since construction as its elapsed time.
LineModel::LineModel() : last_ms_(monotonic_ms())
{
    for (auto &channel : counters_) {
        for (Counter &k : channel) {
            k.since_ms = last_ms_;
        }
    }
}

// The cast is unchecked: the name "line" must stay reserved for the object the profile attaches.
LineModel *LineModel::of(Board &board)
{
    return static_cast<LineModel *>(board.attached("line").get());
}

double LineModel::now_ms_() const { return manual_ ? manual_ms_ : monotonic_ms(); }

// Charges the time since last_ms_ at the settings now in force, so it has to run before any of
// them changes. At 2000 errors/s, 250 ms add 500.
void LineModel::catch_up_()
{
    const double now = now_ms_();
    const double dt = now - last_ms_;
    // Moved on even when nothing is added; otherwise a span without signal would be charged once
    // the signal returns.
    last_ms_ = now;
    if (dt <= 0 || !signal_) {
        return;
    }
    for (int c = 0; c < channels_; ++c) {
        for (int k = 0; k < kinds; ++k) {
            counters_[c][k].acc += rate_of_(c, k) * dt / 1000.0;
        }
    }
}

// Errors per second: a bit error ratio times the bit rate at that point. With SD-FEC the
// hard-decision decoder sees what the soft one left (pre_hd_fec), without it the raw line
// (pre_fec). A pre_hd_fec of 1e-6 at rate_sd gives about 131103 left_sd errors/s.
double LineModel::rate_of_(int c, int kind) const
{
    const Rates &r = rates_[c];
    switch (kind) {
    case corrected_hd:
        return (sd_fec_ ? r.pre_hd_fec : r.pre_fec) * otu4_rate;
    case post:
        return r.post_fec * otu4_rate;
    case pn:
        return r.prbs * prbs_rate;
    case corrected_sd:
        return sd_fec_ ? r.pre_fec * pre_sd_fec_rate : 0.0;
    case left_sd:
        return sd_fec_ ? r.pre_hd_fec * line_rate_ : 0.0;
    case pre_ldpc_prbs:
        return sd_fec_ ? r.prbs * line_rate_ : 0.0;
    default:
        return 0.0;
    }
}

void LineModel::record_(const Read &r)
{
    reads_.push_back(r);
    // Past 768 entries the oldest 64 go at once, whatever their address, so frequent reads of one
    // register can push out those of another.
    if (reads_.size() > 64 * 12) {
        reads_.erase(reads_.begin(), reads_.begin() + 64);
    }
}

// Clearing subtracts only the whole errors, so the fraction is not lost between reads: 12.7 reads
// as 12 and leaves 0.7. Without clear, both the count and its start time run on.
uint32_t LineModel::take_(int c, int kind, uint32_t addr, bool wide, bool clear)
{
    catch_up_();
    Counter &k = counters_[c][kind];
    constexpr double most = static_cast<double>(std::numeric_limits<uint64_t>::max());
    const double whole = std::floor(k.acc);
    // Converting a double of 2^64 or more to uint64_t is undefined, so the count saturates. The
    // limit itself rounds up to 2^64 as a double, hence >=.
    const uint64_t count = whole >= most ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(whole);
    const double now = last_ms_;
    const double elapsed = now - k.since_ms;
    if (clear) {
        k.acc -= whole;
        k.since_ms = now;
    }
    uint32_t value;
    if (wide) {
        // Keeps the low half of this same moment for the following low-word read: a count of
        // 0x100000005 returns 1 here and 5 there.
        k.latched = count;
        value = static_cast<uint32_t>(count >> 32);
    } else {
        value = static_cast<uint32_t>(count); // the register wraps at 2^32
    }
    record_(Read{addr, value, count, elapsed});
    return value;
}

void LineModel::set_rates(int channel, const Rates &rates)
{
    if (channel < 0 || channel > 1) {
        throw std::out_of_range("line channel");
    }
    std::lock_guard lk(mu_);
    catch_up_();
    rates_[channel] = rates;
}

LineModel::Rates LineModel::rates(int channel) const
{
    if (channel < 0 || channel > 1) {
        throw std::out_of_range("line channel");
    }
    std::lock_guard lk(mu_);
    return rates_[channel];
}

void LineModel::set_signal(bool present)
{
    std::lock_guard lk(mu_);
    catch_up_();
    signal_ = present;
}

bool LineModel::signal() const
{
    std::lock_guard lk(mu_);
    return signal_;
}

int LineModel::channels() const
{
    std::lock_guard lk(mu_);
    return channels_;
}

bool LineModel::sd_fec() const
{
    std::lock_guard lk(mu_);
    return sd_fec_;
}

double LineModel::line_rate() const
{
    std::lock_guard lk(mu_);
    return line_rate_;
}

void LineModel::set_manual_clock(bool manual)
{
    std::lock_guard lk(mu_);
    catch_up_();
    manual_ms_ = last_ms_; // the clock goes on from where it stands
    manual_ = manual;
    // Read again after the switch: the real clock may be far from the manual one, and that gap
    // must not be charged as time with errors.
    last_ms_ = now_ms_();
}

// Ignored on the real clock and for steps that are not positive. The errors of the step are added
// at the next catch-up.
void LineModel::advance(double ms)
{
    std::lock_guard lk(mu_);
    if (manual_ && ms > 0) {
        manual_ms_ += ms;
    }
}

// A copy of the newest 64 logged reads of the address, oldest first.
std::vector<LineModel::Read> LineModel::reads(uint32_t addr) const
{
    std::lock_guard lk(mu_);
    std::vector<Read> out;
    for (const Read &r : reads_) {
        if (r.addr == addr) {
            out.push_back(r);
        }
    }
    if (out.size() > 64) {
        out.erase(out.begin(), out.end() - 64);
    }
    return out;
}

void LineModel::mode_written(uint32_t word)
{
    std::lock_guard lk(mu_);
    catch_up_();
    // A word that matches no row leaves zero channels: the accumulators stop growing but keep what
    // they hold.
    channels_ = 0;
    sd_fec_ = false;
    line_rate_ = 0;
    for (const ModeGroup &g : groups) {
        if ((word & mode_bits) == g.bits) {
            channels_ = g.channels;
            sd_fec_ = g.sd_fec;
            if (g.channels == 2 && (word & otuc2_bits) != 0) {
                line_rate_ = g.sd_fec ? rate_otuc2_sd : 1.1280384e11;
            } else {
                line_rate_ = !g.sd_fec ? otu4_rate : g.diff ? rate_sd_diff : rate_sd;
            }
            break;
        }
    }
}

uint32_t LineModel::read_counter(uint32_t addr)
{
    std::lock_guard lk(mu_);
    int c;
    if ((c = channel_of(addr, fec_tbcnt, CH_FRM)) >= 0) {
        return take_(c, corrected_hd, addr, false, true);
    }
    if ((c = channel_of(addr, fec_ebcnt, CH_FRM)) >= 0) {
        return take_(c, post, addr, false, true);
    }
    if ((c = channel_of(addr, pn_errcnt, CH_FRM)) >= 0) {
        return take_(c, pn, addr, false, true);
    }
    if ((c = channel_of(addr, ldpc_corr_hi, CH_PN)) >= 0) {
        return take_(c, corrected_sd, addr, true, true);
    }
    if ((c = channel_of(addr, ldpc_left_hi, CH_PN)) >= 0) {
        return take_(c, left_sd, addr, true, true);
    }
    // Not cleared by reading; this count runs until prbs_restart.
    if ((c = channel_of(addr, pre_ldpc_hi, CH_PN)) >= 0) {
        return take_(c, pre_ldpc_prbs, addr, true, false);
    }
    // The low words read the half their high word latched.
    if ((c = channel_of(addr, ldpc_corr_hi + 4, CH_PN)) >= 0) {
        // Neither settles the time nor logs a read, so the half stays the same until the high word
        // is read again.
        return static_cast<uint32_t>(counters_[c][corrected_sd].latched);
    }
    if ((c = channel_of(addr, ldpc_left_hi + 4, CH_PN)) >= 0) {
        return static_cast<uint32_t>(counters_[c][left_sd].latched);
    }
    if ((c = channel_of(addr, pre_ldpc_hi + 4, CH_PN)) >= 0) {
        return static_cast<uint32_t>(counters_[c][pre_ldpc_prbs].latched);
    }
    return 0;
}

// The channel is not checked and must be 0 or 1. Without the catch-up, last_ms_ would lie in the
// past and the new count would include errors from before the restart.
void LineModel::prbs_restart(int channel)
{
    std::lock_guard lk(mu_);
    catch_up_();
    counters_[channel][pre_ldpc_prbs] = Counter{0, last_ms_, 0};
}

uint32_t LineModel::status(uint32_t addr, uint32_t stored) const
{
    std::lock_guard lk(mu_);
    // Changes bit 0 only: a stored 0x30 reads 0x31 when on.
    const auto flag = [stored](bool on) { return on ? stored | 1u : stored & ~1u; };
    int c;
    if (addr == ldpc_valid) {
        return flag(signal_ && sd_fec_ && channels_ > 0);
    }
    if ((c = channel_of(addr, pre_ldpc_valid, CH_PN)) >= 0) {
        return flag(signal_ && sd_fec_ && c < channels_);
    }
    // Opposite sense to the valid bits: bit 0 is set when the signal is missing or the channel is
    // not in use.
    if ((c = channel_of(addr, pn_stat, CH_FRM)) >= 0) {
        return flag(!(signal_ && c < channels_));
    }
    if (addr == cfp_rx_status) {
        return signal_ ? stored : stored | cfp_rx_los;
    }
    // Lane RMS levels and the DSP's main state.
    return signal_ ? stored : 0;
}

} // namespace board_sim

BOARDSIM_PROFILE(line)
{
    auto model = std::make_shared<LineModel>();
    board.attach("line", model);
    LineModel *m = model.get(); // the board keeps it as long as its hooks
    board.on_write(op_mode, [m](Board &, uint32_t, uint32_t v) { m->mode_written(v); });
    for (uint32_t c = 0; c < 2; ++c) {
        board.on_write(pn_restart + c * CH_PN, [m, c](Board &, uint32_t, uint32_t v) {
            // A write with bit 0 clear leaves the count running.
            if (v & 1) {
                m->prbs_restart(static_cast<int>(c));
            }
        });
        const auto counter = [m](Board &, uint32_t a, uint32_t) { return m->read_counter(a); };
        for (uint32_t a : {fec_tbcnt + c * CH_FRM, fec_ebcnt + c * CH_FRM, pn_errcnt + c * CH_FRM}) {
            board.on_read(a, counter);
        }
        for (uint32_t hi : {ldpc_corr_hi, ldpc_left_hi, pre_ldpc_hi}) {
            board.on_read(hi + c * CH_PN, counter);
            board.on_read(hi + 4 + c * CH_PN, counter);
        }
        board.on_read(pre_ldpc_valid + c * CH_PN, [m](Board &, uint32_t a, uint32_t v) { return m->status(a, v); });
        board.on_read(pn_stat + c * CH_FRM, [m](Board &, uint32_t a, uint32_t v) { return m->status(a, v); });
    }
    const auto status = [m](Board &, uint32_t a, uint32_t v) { return m->status(a, v); };
    board.on_read(ldpc_valid, status);
    board.on_read(cfp_rx_status, status);
    board.on_read(main_state, status);
    for (uint32_t i = 0; i < 4; ++i) {
        board.on_read(rms_first + 4 * i, status);
        // With a signal, status() returns the stored level, so it needs one here: 70, 72, 74 and
        // 76 for 0x3170 to 0x317C.
        board.poke(rms_first + 4 * i, rms_start + 2 * i);
    }
}
