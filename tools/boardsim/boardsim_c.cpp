// C interface of the board simulator and the serving thunks.
#include "board_sim.hpp"

#include <new>
#include <string>

using board_sim::Board;
using board_sim::Dir;

namespace {

// Plain downcast with no runtime check. It holds because the handles passed in are Board objects
// seen through their base. A null handle stays null.
Board *B(boardsim *b) { return Board::from(b); }

// Reverses the cast that made the handle from the board pointer. The uintptr_t step brings the
// 64-bit handle to pointer width before it becomes a pointer again.
Board *from_handle(uint64_t handle)
{
    return reinterpret_cast<Board *>(static_cast<uintptr_t>(handle));
}

// Goes through boardsim * first because a void * may only be turned back into the type it was made
// from. Callers therefore store a boardsim * as the context.
Board *from_context(void *context) { return static_cast<Board *>(static_cast<boardsim *>(context)); }

// Values other than 1 and 2 select both directions, so 3 and out-of-range numbers act alike.
Dir to_dir(int dir)
{
    switch (dir) {
    case BOARDSIM_DIR_READ: return Dir::read;
    case BOARDSIM_DIR_WRITE: return Dir::write;
    default: return Dir::both;
    }
}

} // namespace

extern "C" {

boardsim *boardsim_create(const char *profiles)
{
    Board *b = new (std::nothrow) Board();
    if (!b)
        return nullptr;
    std::string list = profiles ? profiles : "";
    size_t pos = 0;
    // With "cfp2aco,dsp" (11 characters) the comma is at 7, so pos goes 0, 8, 12 and the loop
    // ends. An empty list makes one pass with an empty name.
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos)
            comma = list.size();
        std::string name = list.substr(pos, comma - pos);
        // Empty names are skipped, so a doubled or trailing comma does no harm, but spaces are
        // kept as part of the name. Profiles apply from left to right, and an unknown one discards
        // the board with whatever was already applied.
        if (!name.empty() && !b->apply(name)) {
            delete b;
            return nullptr;
        }
        pos = comma + 1;
    }
    return b;
}

// The delete must go through Board, since the destructor of the base is protected and not virtual.
// Null is accepted and does nothing.
void boardsim_destroy(boardsim *board) { delete B(board); }

int boardsim_apply_profile(boardsim *board, const char *name)
{
    return name && B(board)->apply(name) ? 0 : -1;
}

int boardsim_read(boardsim *board, uint32_t addr, uint32_t *value) { return B(board)->read(addr, value); }
int boardsim_write(boardsim *board, uint32_t addr, uint32_t value) { return B(board)->write(addr, value); }
int boardsim_wait(boardsim *board, uint32_t ms) { return B(board)->wait(ms); }

int boardsim_cond_wait(boardsim *board, uint32_t interval_ms, uint32_t timeout_ms, uint32_t addr,
                       uint32_t mask, uint32_t expected)
{
    return B(board)->cond_wait(interval_ms, timeout_ms, addr, mask, expected);
}

uint32_t boardsim_peek(boardsim *board, uint32_t addr) { return B(board)->peek(addr); }
void boardsim_poke(boardsim *board, uint32_t addr, uint32_t value) { B(board)->poke(addr, value); }

void boardsim_script(boardsim *board, uint32_t addr, const uint32_t *values, size_t count)
{
    std::vector<uint32_t> v;
    // The values are copied, so the caller may free the array afterwards. A null array gives an
    // empty script whatever count says.
    if (values)
        v.assign(values, values + count);
    B(board)->script(addr, std::move(v));
}

void boardsim_self_clear(boardsim *board, uint32_t addr, uint32_t mask, uint32_t reads)
{
    B(board)->self_clear(addr, mask, reads);
}

void boardsim_fail(boardsim *board, uint32_t addr, int dir, uint32_t skip, uint32_t times)
{
    B(board)->fail(addr, to_dir(dir), skip, times);
}

void boardsim_clear_faults(boardsim *board) { B(board)->clear_faults(); }
void boardsim_set_board_present(boardsim *board, int present) { B(board)->set_board_present(present != 0); }
void boardsim_set_module_present(boardsim *board, int present) { B(board)->set_module_present(present != 0); }

void boardsim_set_wait_hook(boardsim *board, void (*hook)(void *ctx, uint32_t ms), void *ctx)
{
    // The lambda keeps ctx as a bare pointer, so ctx must stay valid while the hook is installed.
    // A null hook is passed on as an empty function, because wrapping it would give a callable
    // that jumps to null.
    if (hook)
        B(board)->set_wait_hook([hook, ctx](uint32_t ms) { hook(ctx, ms); });
    else
        B(board)->set_wait_hook(nullptr);
}

void boardsim_set_real_time(boardsim *board, int on) { B(board)->set_real_time(on != 0); }
void boardsim_set_bus_time(boardsim *board, uint32_t read_us, uint32_t write_us)
{
    B(board)->set_bus_time(std::chrono::microseconds(read_us), std::chrono::microseconds(write_us));
}
uint64_t boardsim_now_ms(boardsim *board) { return B(board)->now_ms(); }

// Copies the whole log to count it, and the size may be stale once another thread uses the board.
size_t boardsim_log_size(boardsim *board) { return B(board)->log().size(); }

int boardsim_log_at(boardsim *board, size_t i, boardsim_access *out)
{
    // The range check and the read use one copy, so entry i cannot disappear between them.
    auto log = B(board)->log();
    if (!out || i >= log.size())
        return -1;
    *out = log[i];
    return 0;
}

void boardsim_log_clear(boardsim *board) { B(board)->clear_log(); }
unsigned boardsim_close_count(boardsim *board) { return B(board)->close_count(); }

int boardsim_handle_read(uint64_t handle, uint32_t addr, uint32_t *value)
{
    return from_handle(handle)->read(addr, value);
}

int boardsim_handle_write(uint64_t handle, uint32_t addr, uint32_t value)
{
    return from_handle(handle)->write(addr, value);
}

void boardsim_handle_close(uint64_t handle) { from_handle(handle)->note_close(); }

int boardsim_handle_cond_wait(uint64_t handle, uint32_t interval_ms, uint32_t timeout_ms,
                              uint32_t addr, uint32_t mask, uint32_t expected)
{
    return from_handle(handle)->cond_wait(interval_ms, timeout_ms, addr, mask, expected);
}

int boardsim_handle_wait(uint64_t handle, uint32_t ms) { return from_handle(handle)->wait(ms); }

int boardsim_ctx_read(void *context, uint32_t addr, uint32_t *value)
{
    return from_context(context)->read(addr, value);
}

int boardsim_ctx_write(void *context, uint32_t addr, uint32_t value)
{
    return from_context(context)->write(addr, value);
}

int boardsim_ctx_close(void *context)
{
    from_context(context)->note_close();
    return 0;
}

} // extern "C"
