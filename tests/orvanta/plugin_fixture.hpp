// Test support for the CFP2-ACO plug-in: the built libaco-orvanta, opened
// by path, and a context whose line and DSP devices are backed by the board
// simulator (module registers at the board's module window, DSP registers
// at their own addresses).
//
// The shipped plug-in sleeps and reads its clock through the C library
// only. Test programs run with the virtual clock of fake_time.c preloaded
// and switch it on around a post-bring-up: sleeps are recorded and advance
// the virtual clock, and every read of the module's modulation-depth status
// advances it by 100 ms. Deep binding would tie the plug-in to the C
// library's own functions, so the plug-in is opened without it unless the
// program is built with ORVANTA_OPEN_AS_ADAPTER (real time only).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/aco.h"
#include "board_sim.hpp"

namespace orvanta_test {

using board_sim::Access;
using board_sim::Board;
using board_sim::Op;

inline constexpr uint32_t window = Board::module_base;

// The plug-in's handle and table, opened once per process and kept open.
void *plugin_handle();
const tai_aco_api_t &api();

// The preloaded virtual clock (fake_time.c), found with dlsym; every
// member is null when it is not preloaded.
struct FakeTime {
    int (*loaded)(void);
    void (*enable)(int);
    void (*reset)(void);
    int64_t (*ms)(void);
    void (*advance_ms)(int64_t);
    size_t (*sleep_count)(void);
    uint64_t (*sleep_ns)(size_t);
    void (*interrupt)(int);

    bool present() const { return loaded != nullptr; }
    // Sleeps requested since the last reset, in milliseconds, in call order.
    std::vector<uint64_t> sleeps_ms() const;
};
const FakeTime &fake_time();

// Runs fn in virtual time; the virtual clock must be preloaded.
template <typename F>
void in_virtual_time(F &&fn)
{
    const FakeTime &t = fake_time();
    ASSERT_TRUE(t.present()) << "run with LD_PRELOAD of the fake time shim";
    t.enable(1);
    fn();
    t.enable(0);
}

// One register write as the test compares them.
struct RegWrite {
    bool line; // module register (true) or DSP register
    uint32_t addr;
    uint32_t value;
    bool operator==(const RegWrite &) const = default;
};
std::ostream &operator<<(std::ostream &os, const RegWrite &w);

class PluginTest : public ::testing::Test {
protected:
    PluginTest();

    // Module (line) registers, 16-bit addresses.
    void poke_line(uint32_t reg, uint32_t value) { board.poke(window + reg, value); }
    uint32_t peek_line(uint32_t reg) const { return board.peek(window + reg); }
    // A value spread over two byte-wide registers, high byte first.
    void poke_pair(uint32_t first, uint32_t value);
    void poke_dsp(uint32_t reg, uint32_t value) { board.poke(reg, value); }
    uint32_t peek_dsp(uint32_t reg) const { return board.peek(reg); }

    tai_status_t set(const tai_attribute_t &attr) { return api().set_attribute(&ctx, &attr); }
    tai_status_t get(tai_attribute_t &attr) { return api().get_attribute(&ctx, &attr); }
    tai_status_t set_bool(tai_attr_id_t id, bool v);
    tai_status_t set_flt(tai_attr_id_t id, float v);
    tai_status_t set_u64(tai_attr_id_t id, uint64_t v);
    tai_status_t set_s64(tai_attr_id_t id, int64_t v);
    // The value read, after expecting success.
    tai_attribute_value_t got(tai_attr_id_t id);

    // Every write on the bus since the last clear_log, in order.
    std::vector<RegWrite> writes() const;
    // The module registers read since the last clear_log, in order.
    std::vector<uint32_t> line_reads() const;
    // Messages the plug-in printed while fn ran.
    template <typename F>
    std::string stdout_of(F &&fn)
    {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }

    Board board;
    tai_aco_device_t line{};
    tai_aco_device_t dsp{};
    tai_aco_context_t ctx{};
};

// Splits text into lines (the final newline ends the last line).
std::vector<std::string> lines_of(const std::string &text);

} // namespace orvanta_test
