// Test support for the tarnwave-200 chip driver: a register device over the
// board simulator that records every access with its description and the
// state of the device lock, and a fixture that builds the chip driver on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board_sim.hpp"
#include "dsp/dsp.h"
#include "dsp/tarnwave_200.h"
#include "dsp/tarnwave_200_priv.h"
#include "io/kor_io.h"
#include "sys/kor_sys_mem.h"

namespace tw200_test {

struct Access {
    char op; // 'W' write, 'R' read, 'T' wait, 'P' poll
    u32 addr;
    u32 value; // written, read, or ms
    std::string desc;
    bool locked; // the device lock was held
};

// A kor_io_device whose accesses go to a simulated board. Results follow the
// callback device: a failed board access is 2. The lock is a counter: taking
// it twice is recorded as a fault of the driver under test.
class RecordingIo {
public:
    RecordingIo(board_sim::Board &board, const char *name) : board_(board)
    {
        io_ = kor_alloc_io_driver(sizeof(RecordingIo *));
        io_->ops = &ops_;
        kor_io_set_name(io_, name);
        *static_cast<RecordingIo **>(kor_io_driver_priv(io_)) = this;
    }
    ~RecordingIo() { kor_io_close(io_); }
    RecordingIo(const RecordingIo &) = delete;
    RecordingIo &operator=(const RecordingIo &) = delete;

    kor_io_device *io() const { return io_; }

    std::vector<Access> log() const
    {
        std::lock_guard lk(mu_);
        return log_;
    }
    void clear()
    {
        std::lock_guard lk(mu_);
        log_.clear();
    }
    std::vector<Access> writes() const { return only('W'); }
    std::vector<Access> only(char op) const
    {
        std::vector<Access> out;
        for (const Access &a : log())
            if (a.op == op)
                out.push_back(a);
        return out;
    }
    std::vector<u32> values_written_to(u32 addr) const
    {
        std::vector<u32> out;
        for (const Access &a : writes())
            if (a.addr == addr)
                out.push_back(a.value);
        return out;
    }
    std::vector<u32> waits() const
    {
        std::vector<u32> out;
        for (const Access &a : only('T'))
            out.push_back(a.value);
        return out;
    }
    size_t reads_of(u32 addr) const
    {
        size_t n = 0;
        for (const Access &a : only('R'))
            n += a.addr == addr;
        return n;
    }
    // Index in the log of the first access matching op/addr (and value when
    // given) at or after `from`; -1 when none.
    long find(char op, u32 addr, long from = 0) const
    {
        auto l = log();
        for (size_t i = static_cast<size_t>(from); i < l.size(); ++i)
            if (l[i].op == op && l[i].addr == addr)
                return static_cast<long>(i);
        return -1;
    }
    long find_value(char op, u32 addr, u32 value, long from = 0) const
    {
        auto l = log();
        for (size_t i = static_cast<size_t>(from); i < l.size(); ++i)
            if (l[i].op == op && l[i].addr == addr && l[i].value == value)
                return static_cast<long>(i);
        return -1;
    }

    int lock_calls = 0;
    int release_calls = 0;
    int double_locks = 0;
    int lock_result = 0;    // returned by get_lock (non-zero: not taken)
    int release_result = 0; // returned by release_lock (the lock is released anyway)

private:
    static RecordingIo *self(kor_io_device *io) { return *static_cast<RecordingIo **>(kor_io_driver_priv(io)); }
    void add(char op, u32 addr, u32 value, const char *desc)
    {
        std::lock_guard lk(mu_);
        log_.push_back({op, addr, value, desc ? desc : "(null)", depth_ > 0});
    }
    static int s_read(kor_io_device *io, u32 addr, u32 *value, const char *desc)
    {
        RecordingIo *r = self(io);
        u32 v = 0;
        int rc = r->board_.read(addr, &v);
        r->add('R', addr, v, desc);
        if (rc != 0)
            return 2;
        *value = v;
        return 0;
    }
    static int s_write(kor_io_device *io, u32 addr, u32 value, const char *desc)
    {
        RecordingIo *r = self(io);
        r->add('W', addr, value, desc);
        return r->board_.write(addr, value) == 0 ? 0 : 2;
    }
    static int s_wait(kor_io_device *io, u32 ms)
    {
        RecordingIo *r = self(io);
        r->add('T', 0, ms, "");
        return r->board_.wait(ms) == 0 ? 0 : 2;
    }
    static int s_cond_wait(kor_io_device *io, u32 interval, u32 timeout, u32 addr, u32 mask, u32 expected)
    {
        RecordingIo *r = self(io);
        r->add('P', addr, expected, "");
        return r->board_.cond_wait(interval, timeout, addr, mask, expected) == 0 ? 0 : 1005;
    }
    static int s_get_lock(kor_io_device *io)
    {
        RecordingIo *r = self(io);
        std::lock_guard lk(r->mu_);
        ++r->lock_calls;
        if (r->lock_result != 0)
            return r->lock_result;
        if (r->depth_ > 0)
            ++r->double_locks;
        ++r->depth_;
        return 0;
    }
    static int s_release_lock(kor_io_device *io)
    {
        RecordingIo *r = self(io);
        std::lock_guard lk(r->mu_);
        ++r->release_calls;
        if (r->depth_ > 0)
            --r->depth_;
        return r->release_result;
    }
    static int s_close(kor_io_device *io)
    {
        KOR_FREE(io);
        return 0;
    }

    static constexpr kor_io_ops ops_ = {
        .name = nullptr,
        .close = s_close,
        .read = s_read,
        .continuous_read = nullptr,
        .write = s_write,
        .continuous_write = nullptr,
        .mask_write = nullptr,
        .wait = s_wait,
        .cond_wait = s_cond_wait,
        .cond_wait_detail = nullptr,
        .get_lock = s_get_lock,
        .release_lock = s_release_lock,
        .suspend = nullptr,
        .resume = nullptr,
        .reserved = {},
    };

    board_sim::Board &board_;
    kor_io_device *io_;
    mutable std::mutex mu_;
    std::vector<Access> log_;
    int depth_ = 0;
};

// Line-mode bytes 1-6 of a record.
struct ModeBytes {
    u8 modulation, sd_fec_type, diff_encoding, mld, line_opt_a, line_opt_b;
};

// The record the adapter builds: its bytes 1-4 for a line mode with column
// (0,1), line_opt_b 1, variant selector 4, both client records
// 1,1,0,1,0,1,fec,1,0,0,1,0,0,0,0 and ln_setup_opt 1.
inline kor_tarnwave_200_param adapter_record(ModeBytes m, u8 fec = 0)
{
    kor_tarnwave_200_param p;
    std::memset(&p, 0, sizeof p);
    p.modulation = m.modulation;
    p.sd_fec_type = m.sd_fec_type;
    p.diff_encoding = m.diff_encoding;
    p.mld = m.mld;
    p.line_opt_a = m.line_opt_a;
    p.line_opt_b = m.line_opt_b;
    p.reg_variant_sel = 4;
    const u8 c[15] = {1, 1, 0, 1, 0, 1, fec, 1, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(&p.client[0], c, sizeof c);
    std::memcpy(&p.client[1], c, sizeof c);
    p.ln_setup_opt = 1;
    return p;
}

// Bytes 1-6 of each line mode 1..32 (index mode - 1).
inline ModeBytes mode_bytes(int mode)
{
    static const ModeBytes rows[8] = {{0, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0},
                                      {1, 0, 1, 0, 0, 0}, {2, 1, 1, 0, 0, 0}, {2, 0, 1, 0, 0, 0}, {3, 0, 1, 1, 0, 0}};
    // Column of each position; rows 3, 5, 7 and 8 swap the last two.
    const int fam = (mode - 1) / 4, pos = (mode - 1) % 4;
    const bool swapped = fam == 2 || fam == 4 || fam == 6 || fam == 7;
    static const u8 cols[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    int col = pos;
    if (swapped && pos >= 2)
        col = pos == 2 ? 3 : 2;
    ModeBytes b = rows[fam];
    b.line_opt_a = cols[col][0];
    b.line_opt_b = cols[col][1];
    return b;
}

inline kor_tarnwave_200_param record_for_mode(int mode, u8 reg_variant_sel = 4)
{
    kor_tarnwave_200_param p = adapter_record(mode_bytes(mode));
    p.reg_variant_sel = reg_variant_sel;
    return p;
}

// A chip driver over a recording device on a board with the DSP profile.
class ChipTest : public ::testing::Test {
protected:
    ChipTest() : rec_(board_, "dsp")
    {
        board_.apply("dsp");
        dsp_ = kor_tarnwave_200_driver_init("tarnwave", rec_.io(), nullptr);
    }
    ~ChipTest() override
    {
        if (dsp_)
            kor_dsp_close(dsp_);
    }

    kor_tarnwave_200_priv *priv() { return tarnwave_200_priv(dsp_); }
    // Stores a record; the register log starts empty afterwards.
    void set(const kor_tarnwave_200_param &p, int want = 0)
    {
        ASSERT_EQ(kor_tarnwave_200_param_set(dsp_, &p), want);
        rec_.clear();
    }

    board_sim::Board board_;
    RecordingIo rec_;
    kor_dsp_device *dsp_ = nullptr;
};

} // namespace tw200_test
