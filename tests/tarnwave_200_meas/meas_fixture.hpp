// Test fixture of the tarnwave-200 measurement, adjustment, loopback,
// capture and OTN operations: a chip driver over a simulated board with the
// dsp_meas profile, reached through a register device that keeps a real
// lock count, so a test sees a lock taken twice or left held.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board_sim.hpp"
#include "dsp/dsp.h"
#include "dsp/tarnwave_200.h"
#include "dsp/tarnwave_200_meas_priv.h"
#include "dsp/tarnwave_200_priv.h"
#include "io/kor_io.h"
#include "sys/kor_sys_mem.h"
#include "tests/support/kor_log_capture.hpp"

namespace meas_test {

using board_sim::Board;
using board_sim::Dir;
using board_sim::Op;

// A register device over a Board whose get/release-lock slots count: a
// nested get (which would deadlock on the plain mutex of a real device) and
// a release without a get are recorded. get_lock can be made to fail.
struct LockIo {
    Board *board = nullptr;
    int depth = 0;
    int gets = 0;
    bool nested = false;
    bool unbalanced = false;
    int fail_get_lock = 0; // result of the next get_lock calls while non-zero
};

inline LockIo *lock_io_of(kor_io_device *io) { return static_cast<LockIo *>(kor_io_driver_priv(io)); }

inline int lock_io_read(kor_io_device *io, u32 addr, u32 *value, const char *)
{
    return lock_io_of(io)->board->read(addr, value) == 0 ? 0 : KOR_ERR_DEVICE;
}
inline int lock_io_write(kor_io_device *io, u32 addr, u32 value, const char *)
{
    return lock_io_of(io)->board->write(addr, value) == 0 ? 0 : KOR_ERR_DEVICE;
}
inline int lock_io_wait(kor_io_device *io, u32 ms) { return lock_io_of(io)->board->wait(ms); }
inline int lock_io_cond_wait(kor_io_device *io, u32 interval, u32 timeout, u32 addr, u32 mask, u32 expected)
{
    return lock_io_of(io)->board->cond_wait(interval, timeout, addr, mask, expected) == 0 ? 0 : KOR_ERR_TIMEOUT;
}
inline int lock_io_get_lock(kor_io_device *io)
{
    LockIo *l = lock_io_of(io);
    if (l->fail_get_lock != 0)
        return l->fail_get_lock;
    if (l->depth > 0)
        l->nested = true;
    ++l->depth;
    ++l->gets;
    return 0;
}
inline int lock_io_release_lock(kor_io_device *io)
{
    LockIo *l = lock_io_of(io);
    if (l->depth == 0)
        l->unbalanced = true;
    else
        --l->depth;
    return 0;
}
inline int lock_io_close(kor_io_device *io)
{
    kor_sys_free(io, __func__);
    return 0;
}

inline const kor_io_ops *lock_io_ops()
{
    static const kor_io_ops ops = [] {
        kor_io_ops o{};
        o.close = lock_io_close;
        o.read = lock_io_read;
        o.write = lock_io_write;
        o.wait = lock_io_wait;
        o.cond_wait = lock_io_cond_wait;
        o.get_lock = lock_io_get_lock;
        o.release_lock = lock_io_release_lock;
        return o;
    }();
    return &ops;
}

// The measurement clock, in ms; tests move it and can make it fail.
struct Clock {
    static inline u64 now = 1000000;
    static inline bool fail = false;
    static int read(u64 *ms)
    {
        if (fail)
            return KOR_ERR_DEVICE;
        *ms = now;
        return 0;
    }
};

// The record the adapter sends: line mode 1, both clients EFEC.
inline kor_tarnwave_200_param adapter_param(u8 fec_type = 1)
{
    kor_tarnwave_200_param p{};
    p.modulation = 0;
    p.sd_fec_type = 1;
    p.line_opt_b = 1;
    p.reg_variant_sel = 4;
    for (auto &c : p.client) {
        const u8 rec[15] = {1, 1, 0, 1, 0, 1, fec_type, 1, 0, 0, 1, 0, 0, 0, 0};
        memcpy(&c, rec, sizeof(rec));
    }
    p.ln_setup_opt = 1;
    return p;
}

class MeasTest : public ::testing::Test {
protected:
    void SetUp() override { build({}); }

    // Rebuilds the board with settings applied before the profile.
    void build(const std::vector<std::pair<std::string, int64_t>> &settings)
    {
        teardown();
        board_ = std::make_unique<Board>();
        for (const auto &[k, v] : settings)
            board_->set_param(k, v);
        ASSERT_TRUE(board_->apply("dsp_meas"));
        io_ = kor_alloc_io_driver(sizeof(LockIo));
        ASSERT_NE(io_, nullptr);
        io_->ops = lock_io_ops();
        kor_io_set_name(io_, "meas_io");
        *lock_io_of(io_) = LockIo{};
        lock_io_of(io_)->board = board_.get();
        dsp_ = kor_tarnwave_200_driver_init("tw200", io_, nullptr);
        ASSERT_NE(dsp_, nullptr);
        set_param(adapter_param());
        Clock::now = 1000000;
        Clock::fail = false;
        tarnwave_200_set_mtime_hook(Clock::read);
        board_->clear_log();
    }

    void TearDown() override
    {
        if (io_ != nullptr) {
            // Every operation leaves the device as it found it.
            EXPECT_EQ(lock().depth, 0) << "device lock left held";
            EXPECT_FALSE(lock().nested) << "device lock taken twice";
            EXPECT_FALSE(lock().unbalanced) << "device lock released without a get";
        }
        teardown();
    }

    void teardown()
    {
        tarnwave_200_set_mtime_hook(nullptr);
        if (dsp_ != nullptr)
            kor_dsp_close(dsp_);
        dsp_ = nullptr;
        if (io_ != nullptr)
            kor_io_close(io_);
        io_ = nullptr;
        board_.reset();
    }

    void set_param(const kor_tarnwave_200_param &p)
    {
        ASSERT_EQ(kor_tarnwave_200_param_set(dsp_, &p), 0);
        board_->clear_log();
    }

    Board &board() { return *board_; }
    LockIo &lock() { return *lock_io_of(io_); }
    kor_tarnwave_200_priv *priv() { return static_cast<kor_tarnwave_200_priv *>(kor_dsp_driver_priv(dsp_)); }

    // Register writes in order, as {address, value}.
    std::vector<std::pair<u32, u32>> writes() const
    {
        std::vector<std::pair<u32, u32>> out;
        for (const auto &a : board_->log())
            if (a.op == BOARDSIM_WRITE && a.result == 0)
                out.emplace_back(a.addr, a.value);
        return out;
    }
    size_t write_count() const { return writes().size(); }

    std::unique_ptr<Board> board_;
    kor_io_device *io_ = nullptr;
    kor_dsp_device *dsp_ = nullptr;
};

using Writes = std::vector<std::pair<u32, u32>>;

} // namespace meas_test
