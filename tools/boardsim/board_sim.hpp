// Board simulator, C++ interface. See boardsim.h for the model.
//
// Adding a profile: create tools/boardsim/profile_<name>.cpp with
//
//     #include "board_sim.hpp"
//     BOARDSIM_PROFILE(<name>) { board.poke(...); board.on_write(...); }
//
// The build finds the file by its name and lists it in the profile table, so
// `Board::apply("<name>")`, `boardsim_create("<name>")` and the fake I2C
// bus's FAKE_I2C_PROFILES all reach it. A profile only adds behaviour; it
// must not assume any other profile ran before it.
#pragma once

#include "boardsim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The C handle type is the base of the C++ board, so both interfaces name
// one object.
struct boardsim {
protected:
    boardsim() = default;
    ~boardsim() = default;
};

namespace board_sim {

enum class Op : int {
    read = BOARDSIM_READ,
    write = BOARDSIM_WRITE,
    wait = BOARDSIM_WAIT,
    poll = BOARDSIM_POLL,
};

enum class Dir : int {
    read = BOARDSIM_DIR_READ,
    write = BOARDSIM_DIR_WRITE,
    both = BOARDSIM_DIR_BOTH,
};

using Access = boardsim_access;

inline constexpr uint32_t forever = BOARDSIM_FOREVER;

class Board : public ::boardsim {
public:
    // Reads and writes of this window belong to the pluggable line module;
    // they fail while the module is absent.
    static constexpr uint32_t module_base = 0x40000000u;
    static constexpr uint32_t module_size = 0x00010000u;

    // Write hooks run after the value is stored; read hooks turn the stored
    // value into the value the bus sees. Both run with the board's lock held
    // (the lock is recursive, so hooks may call any method of the board).
    using WriteHook = std::function<void(Board &, uint32_t addr, uint32_t value)>;
    using ReadHook = std::function<uint32_t(Board &, uint32_t addr, uint32_t stored)>;
    using PresenceHook = std::function<void(Board &)>;
    using WaitHook = std::function<void(uint32_t ms)>;

    Board();
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    static Board *from(::boardsim *b) { return static_cast<Board *>(b); }

    // Bus side: 0 or -1.
    int read(uint32_t addr, uint32_t *value);
    int write(uint32_t addr, uint32_t value);
    int wait(uint32_t ms);
    int cond_wait(uint32_t interval_ms, uint32_t timeout_ms, uint32_t addr, uint32_t mask,
                  uint32_t expected);

    // Back door.
    uint32_t peek(uint32_t addr) const;
    void poke(uint32_t addr, uint32_t value);
    void poke_text(uint32_t first_addr, std::string_view text, size_t width, char pad = ' ');

    // Behaviour.
    void script(uint32_t addr, std::vector<uint32_t> values);
    size_t script_left(uint32_t addr) const;
    void self_clear(uint32_t addr, uint32_t mask, uint32_t reads = 0);
    void on_write(uint32_t addr, WriteHook hook);
    void on_read(uint32_t addr, ReadHook hook);
    void on_presence(PresenceHook hook);

    // Faults.
    void fail(uint32_t addr, Dir dir = Dir::both, uint32_t skip = 0, uint32_t times = forever);
    void fail_once(uint32_t addr, Dir dir = Dir::both) { fail(addr, dir, 0, 1); }
    void fail_after(uint32_t addr, uint32_t n, Dir dir = Dir::both) { fail(addr, dir, n, forever); }
    void clear_faults();
    // Bus accesses by their number instead of their address: the k-th read
    // or write from now (1: the next one) fails, and so do the times - 1
    // after it (forever: every access from the k-th on). clear_faults ends
    // it too.
    void fail_access(uint64_t k, uint32_t times = 1);
    // Reads and writes that reached the board so far, failed ones included.
    uint64_t accesses() const;
    void set_board_present(bool present);
    void set_module_present(bool present);
    bool board_present() const;
    bool module_present() const;

    // Time.
    void set_wait_hook(WaitHook hook);
    void set_real_time(bool on);
    uint64_t now_ms() const;
    // Bus time: every read and write (failed ones too) first holds the
    // board's bus for this long, one access at a time and in the order they
    // asked for it (as a bus lock that hands over to the longest waiter),
    // as a transaction of a slow register bridge does (an I2C bridge at
    // 400 kHz: about 500 us a read, 600 us a write). Zero, the default, costs
    // nothing. The back door is free, and the hold is over before the access
    // takes the board's lock.
    void set_bus_time(std::chrono::microseconds read, std::chrono::microseconds write);

    // Hold point, for tests that make a thread meet another inside a chosen
    // step: the first bus read or write for which pred answers true stops
    // the accessing thread before the access takes effect (and before the
    // bus time), until release_hold() or until limit has passed, so that a
    // test that goes wrong fails instead of hanging. pred gets the access
    // (op read or write, address, the value of a write, 0 for a read); it
    // runs outside the board's lock, one call at a time, on the accessing
    // thread, and must not access the bus itself. A hold fires once; arming
    // again replaces one that has not fired.
    using HoldPredicate = std::function<bool(Op op, uint32_t addr, uint32_t value)>;
    void hold_when(HoldPredicate pred, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits up to limit until a thread stands at the hold point: true once
    // one does (also when it was let go since).
    bool wait_held(std::chrono::milliseconds limit);
    // Lets a held thread go and disarms a hold that has not fired.
    void release_hold();
    // The access a thread was held at (valid once wait_held answered true).
    Access held_access() const;

    // Log.
    std::vector<Access> log() const;
    void clear_log();
    void set_log_limit(size_t entries);
    // The log as register-trace lines: "R%08X %08X", "W%08X %08X", "T%08X",
    // "P%08X %08X %08X %08X" (address, expected, mask, time-out); a failed
    // access ends in " !".
    std::vector<std::string> trace() const;
    size_t count(Op op, uint32_t addr) const;
    size_t count(Op op) const;
    std::vector<uint32_t> writes_to(uint32_t addr) const;
    std::vector<uint32_t> waits() const;
    unsigned close_count() const;
    void note_close();

    // Named settings that profiles read (for example how many reads a
    // module spends in a transitional state); unknown keys give dflt.
    void set_param(const std::string &key, int64_t value);
    int64_t param(const std::string &key, int64_t dflt) const;

    // State a profile keeps for the life of the board (a model its hooks
    // share), by name; attaching again replaces it. Null when none.
    void attach(const std::string &key, std::shared_ptr<void> state);
    std::shared_ptr<void> attached(const std::string &key) const;

    // Profiles.
    bool apply(std::string_view profile);
    static std::vector<std::string> profiles();

private:
    struct Fault {
        uint32_t addr;
        Dir dir;
        uint32_t skip;
        uint32_t times;
    };
    struct SelfClear {
        uint32_t mask;
        uint32_t reads;
        uint32_t left = 0;    // reads until the pending bits clear
        uint32_t pending = 0; // bits set by the last write, still visible
    };

    // Callers hold mu_.
    bool faulted_(uint32_t addr, Dir dir);
    // Counts one access; whether the numbered fault takes it.
    bool access_faulted_();
    // Not under mu_: takes the bus in turn and holds it for the bus time.
    void hold_bus_(const std::atomic<int64_t> &us);
    // Not under mu_: stops the thread at an armed hold point it matches.
    void hold_point_(Op op, uint32_t addr, uint32_t value);
    void record_(Op op, uint32_t addr, uint32_t value, int result, uint32_t mask = 0,
              uint32_t timeout = 0, uint32_t interval = 0);

    mutable std::recursive_mutex mu_;
    std::map<uint32_t, uint32_t> ram_;
    std::map<uint32_t, std::deque<uint32_t>> scripts_;
    std::map<uint32_t, SelfClear> self_clear_;
    std::multimap<uint32_t, WriteHook> write_hooks_;
    std::multimap<uint32_t, ReadHook> read_hooks_;
    std::vector<PresenceHook> presence_hooks_;
    std::map<std::string, int64_t> params_;
    std::map<std::string, std::shared_ptr<void>> attached_;
    std::vector<Fault> faults_;
    uint64_t accesses_ = 0;
    uint64_t access_fault_from_ = 0; // access number of the first failing one
    uint32_t access_fault_times_ = 0;
    bool board_present_ = true;
    bool module_present_ = true;
    bool real_time_ = false;
    WaitHook wait_hook_;
    uint64_t now_ms_ = 0;
    std::mutex bus_mu_;
    std::condition_variable bus_turn_;
    uint64_t bus_next_ = 0;    // the ticket the next access draws
    uint64_t bus_serving_ = 0; // the ticket whose access holds the bus
    std::atomic<int64_t> bus_read_us_{0};
    std::atomic<int64_t> bus_write_us_{0};
    mutable std::mutex hold_mu_;
    std::condition_variable hold_cv_;
    std::atomic<bool> hold_armed_{false}; // read without hold_mu_ on every access
    HoldPredicate hold_pred_;
    std::chrono::milliseconds hold_limit_{0};
    uint64_t hold_generation_ = 0; // counts arms and releases
    bool hold_fired_ = false;      // the armed hold stopped a thread
    bool hold_released_ = false;
    Access hold_access_{};
    std::deque<Access> log_;
    size_t log_limit_ = 1u << 20;
    uint64_t seq_ = 0;
    unsigned closes_ = 0;
};

// One linked-in profile; the table is generated from the profile_*.cpp files.
struct ProfileEntry {
    const char *name;
    void (*apply)(Board &board);
};
extern const ProfileEntry profile_table[];
extern const size_t profile_count;

} // namespace board_sim

// Defines the profile function that the generated table names.
#define BOARDSIM_PROFILE(name)                                                                    \
    namespace board_sim {                                                                          \
    void profile_##name(Board &board);                                                             \
    }                                                                                              \
    void board_sim::profile_##name(board_sim::Board &board)
