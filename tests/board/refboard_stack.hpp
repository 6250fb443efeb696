// Test support for the reference board: the adapter's driver stack on a
// simulated board ("board" and "cfp2aco" profiles) reached through a
// recording register device, whose waits and polls run on the simulator's
// virtual clock instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/kor_refboard_tarnwave_200.h"
#include "board/kor_refboard_tarnwave_200_priv.h"
#include "board_sim.hpp"
#include "device/kor_cfp2aco.h"
#include "dsp/tarnwave_200.h"
#include "io/kor_offset.h"
#include "profile_board.hpp"
#include "tests/tarnwave_200/chip_fixture.hpp"

namespace refboard_test {

using tw200_test::RecordingIo;

// One expected register access: op 'R', 'W', 'T' (value = ms) or 'P'
// (value = expected). The value a read returned is not compared.
struct Step {
    char op;
    u32 addr;
    u32 value;
    std::string desc;
    bool operator==(const Step &o) const
    {
        return op == o.op && addr == o.addr && (op == 'R' || value == o.value) && desc == o.desc;
    }
};
inline std::ostream &operator<<(std::ostream &os, const Step &s)
{
    char line[96];
    std::snprintf(line, sizeof line, "%c %08X %08X \"", s.op, s.addr, s.value);
    return os << line << s.desc << "\"";
}
inline Step R(u32 a, std::string d = "") { return {'R', a, 0, std::move(d)}; }
inline Step W(u32 a, u32 v, std::string d = "") { return {'W', a, v, std::move(d)}; }
inline Step T(u32 ms) { return {'T', 0, ms, ""}; }
inline Step P(u32 a, u32 expected) { return {'P', a, expected, ""}; }

// One poll as the simulator saw it.
struct Poll {
    u32 addr, expected, mask, interval_ms, timeout_ms;
    bool operator==(const Poll &o) const
    {
        return addr == o.addr && expected == o.expected && mask == o.mask && interval_ms == o.interval_ms &&
               timeout_ms == o.timeout_ms;
    }
};
inline std::ostream &operator<<(std::ostream &os, const Poll &p)
{
    return os << std::hex << "P " << p.addr << " exp " << p.expected << " mask " << p.mask << std::dec << " every "
              << p.interval_ms << " ms up to " << p.timeout_ms << " ms";
}

// The adapter's stack: DSP (tarnwave-200) and board driver on the same
// register device, the CFP2-ACO driver on a window at 0x40000000, no utility
// and no client devices.
class Stack {
public:
    explicit Stack(bool with_dsp = true) : rec_(board_, "board")
    {
        board_.apply("board");
        board_.apply("cfp2aco");
        if (with_dsp)
            dsp_ = kor_tarnwave_200_driver_init("1", rec_.io(), nullptr);
        window_ = kor_offset_driver_init("1", rec_.io(), 0x40000000u);
        line_ = kor_cfp2aco_driver_init("1", window_);
        board_dev_ = kor_refboard_tarnwave_200_init("1", dsp_, nullptr, line_, nullptr, nullptr, rec_.io());
    }
    ~Stack()
    {
        if (board_dev_)
            kor_board_close(board_dev_); // closes the DSP and the line device
        kor_io_close(window_);
    }
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;

    kor_board_device *board() const { return board_dev_; }
    kor_dsp_device *dsp() const { return dsp_; }
    board_sim::Board &sim() { return board_; }
    RecordingIo &rec() { return rec_; }

    // Stores a record in the DSP (0 when it maps to a line mode).
    int set_record(const kor_tarnwave_200_param &p) { return kor_tarnwave_200_param_set(dsp_, &p); }

    std::vector<Step> steps() const
    {
        std::vector<Step> out;
        for (const auto &a : rec_.log())
            out.push_back({a.op, a.addr, a.value, a.desc});
        return out;
    }
    std::vector<Poll> polls() const
    {
        std::vector<Poll> out;
        for (const auto &a : board_.log())
            if (a.op == BOARDSIM_POLL)
                out.push_back({a.addr, a.value, a.mask, a.interval_ms, a.timeout_ms});
        return out;
    }
    bool every_access_locked() const
    {
        for (const auto &a : rec_.log())
            if (!a.locked)
                return false;
        return true;
    }
    // The device lock was taken and released in pairs and never twice.
    void expect_lock_balanced(const char *what) const
    {
        EXPECT_EQ(rec_.lock_calls, rec_.release_calls) << what;
        EXPECT_EQ(rec_.double_locks, 0) << what;
    }
    void clear()
    {
        rec_.clear();
        board_.clear_log();
    }

private:
    board_sim::Board board_;
    RecordingIo rec_;
    kor_dsp_device *dsp_ = nullptr;
    kor_io_device *window_ = nullptr;
    kor_line_device *line_ = nullptr;
    kor_board_device *board_dev_ = nullptr;
};

} // namespace refboard_test
