// Test side of the fake I2C bus: the shim's control functions, found with
// dlsym so the test binary does not link the shim. `fake_i2c::api()` is null
// when the shim is not preloaded.
#pragma once

#include "fake_i2c.h"
#include "board_sim.hpp"

#include <dlfcn.h>
#include <string>
#include <vector>

namespace fake_i2c {

// Gives a test the shim's control functions as a table of pointers found at run time, with helpers
// that copy its logs into vectors. The first api() call fills the table by symbol name; if one
// symbol is missing, it yields null rather than a partly filled table. The helpers call through
// the pointers unchecked, so a caller tests api() for null first.
struct Api {
    int (*loaded)(void);
    boardsim *(*board)(int);
    void (*reset)(void);
    void (*set_busy)(int, uint32_t);
    void (*fail_open)(int, int);
    void (*fail_slave)(int, int);
    void (*fail_transfer)(int, uint32_t, int);
    void (*short_block)(int, uint32_t, uint8_t);
    uint8_t (*reg)(int, uint8_t);
    size_t (*log_size)(int);
    int (*log_at)(int, size_t, fake_i2c_xfer *);
    void (*log_clear)(int);
    void (*set_fast_sleep)(int);
    size_t (*sleep_count)(void);
    uint64_t (*sleep_us)(size_t);
    void (*sleep_clear)(void);

    // The shim owns the board, so fetch the reference again after reset().
    board_sim::Board &board_of(int bus) const { return *board_sim::Board::from(board(bus)); }

    std::vector<fake_i2c_xfer> log(int bus) const
    {
        // Size and entries come from separate calls; nothing should clear the log in between.
        std::vector<fake_i2c_xfer> out(log_size(bus));
        for (size_t i = 0; i < out.size(); ++i)
            log_at(bus, i, &out[i]);
        return out;
    }
    // SMBus transfers only.
    std::vector<fake_i2c_xfer> transfers(int bus) const
    {
        std::vector<fake_i2c_xfer> out;
        for (const fake_i2c_xfer &x : log(bus))
            if (x.kind == FAKE_I2C_SMBUS)
                out.push_back(x);
        return out;
    }
    std::vector<uint64_t> sleeps() const
    {
        // In microseconds, oldest first, recorded only while fast sleep is on.
        std::vector<uint64_t> out(sleep_count());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = sleep_us(i);
        return out;
    }
};

// The cast takes its type from the slot and dlsym checks only the name, so a member's signature
// must match the declaration in fake_i2c.h.
template <typename F>
inline bool find(F &slot, const char *name)
{
    slot = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    return slot != nullptr;
}

inline const Api *api()
{
    // Resolved once; a null result is kept too, so loading the shim later has no effect.
    static const Api *resolved = [] {
        static Api a{};
        // A new member of Api needs its own find here, or it stays null in a table reported as
        // complete.
        bool ok = find(a.loaded, "fake_i2c_loaded") && find(a.board, "fake_i2c_board") &&
                  find(a.reset, "fake_i2c_reset") && find(a.set_busy, "fake_i2c_set_busy") &&
                  find(a.fail_open, "fake_i2c_fail_open") && find(a.fail_slave, "fake_i2c_fail_slave") &&
                  find(a.fail_transfer, "fake_i2c_fail_transfer") && find(a.short_block, "fake_i2c_short_block") &&
                  find(a.reg, "fake_i2c_reg") &&
                  find(a.log_size, "fake_i2c_log_size") && find(a.log_at, "fake_i2c_log_at") &&
                  find(a.log_clear, "fake_i2c_log_clear") && find(a.set_fast_sleep, "fake_i2c_set_fast_sleep") &&
                  find(a.sleep_count, "fake_i2c_sleep_count") && find(a.sleep_us, "fake_i2c_sleep_us") &&
                  find(a.sleep_clear, "fake_i2c_sleep_clear");
        return ok ? &a : static_cast<const Api *>(nullptr);
    }();
    return resolved;
}

} // namespace fake_i2c
