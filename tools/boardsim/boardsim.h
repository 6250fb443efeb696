/*
 * Board simulator, C interface.
 *
 * A simulated transponder board: one flat 32-bit register space (32-bit
 * addresses, 32-bit values) that behaves as RAM unless a profile or a test
 * gives an address other behaviour. Every bus access (read, write, wait,
 * poll) goes into an ordered access log. All functions are thread-safe.
 *
 * The C++ interface (board_sim.hpp) is the full one; this header serves C
 * code and code that reaches a board through dlsym. A `boardsim *` and a
 * `board_sim::Board *` are the same object.
 */
#ifndef BOARDSIM_H
#define BOARDSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct boardsim boardsim;

/* Kinds of entries in the access log. */
enum boardsim_op {
    BOARDSIM_READ = 1,
    BOARDSIM_WRITE = 2,
    BOARDSIM_WAIT = 3,  /* value = milliseconds */
    BOARDSIM_POLL = 4,  /* value = expected, mask, timeout_ms, interval_ms */
};

/* Access directions a fault applies to. */
enum boardsim_dir {
    BOARDSIM_DIR_READ = 1,
    BOARDSIM_DIR_WRITE = 2,
    BOARDSIM_DIR_BOTH = 3,
};

/* "times" value of a fault that never stops failing. */
#define BOARDSIM_FOREVER 0xFFFFFFFFu

typedef struct boardsim_access {
    uint64_t seq;          /* position in the board's life, from 0, never reused */
    int op;                /* enum boardsim_op */
    int result;            /* 0 or -1 */
    uint32_t addr;
    uint32_t value;        /* read: value returned; write: value written; wait: ms */
    uint32_t mask;         /* poll only */
    uint32_t timeout_ms;   /* poll only */
    uint32_t interval_ms;  /* poll only */
} boardsim_access;

/* A board with the given profiles applied, comma separated ("cfp2aco,dsp");
 * NULL or "" for a bare RAM board. NULL when a profile is unknown. */
boardsim *boardsim_create(const char *profiles);
void boardsim_destroy(boardsim *board);
/* 0, or -1 when no profile of that name is linked in. */
int boardsim_apply_profile(boardsim *board, const char *name);

/* Bus accesses: logged, subject to faults, scripts and couplings. 0 or -1. */
int boardsim_read(boardsim *board, uint32_t addr, uint32_t *value);
int boardsim_write(boardsim *board, uint32_t addr, uint32_t value);
int boardsim_wait(boardsim *board, uint32_t ms);
/* Polls on the board's virtual clock until (value & mask) == expected:
 * 0, or -1 on a failed read or when more than timeout_ms have passed. */
int boardsim_cond_wait(boardsim *board, uint32_t interval_ms, uint32_t timeout_ms,
                       uint32_t addr, uint32_t mask, uint32_t expected);

/* Back door: no log, no faults, no couplings. */
uint32_t boardsim_peek(boardsim *board, uint32_t addr);
void boardsim_poke(boardsim *board, uint32_t addr, uint32_t value);

/* The next count reads of addr return values[0..count-1] in turn; then the
 * register reads as before. Replaces an earlier script of that address. */
void boardsim_script(boardsim *board, uint32_t addr, const uint32_t *values, size_t count);
/* Bits of mask that a write sets read back as set for `reads` reads, then
 * clear themselves (reads = 0: they never read back). */
void boardsim_self_clear(boardsim *board, uint32_t addr, uint32_t mask, uint32_t reads);

/* Fault: of the accesses of addr in dir, the first `skip` succeed, the next
 * `times` fail (BOARDSIM_FOREVER: all later ones). */
void boardsim_fail(boardsim *board, uint32_t addr, int dir, uint32_t skip, uint32_t times);
void boardsim_clear_faults(boardsim *board);
/* An absent board fails every access; an absent module fails every access
 * of the module window and shows in the presence register. */
void boardsim_set_board_present(boardsim *board, int present);
void boardsim_set_module_present(boardsim *board, int present);

/* Waits advance the virtual clock and are logged; the hook (if any) runs
 * outside the board's lock. With real time on, waits also sleep. */
void boardsim_set_wait_hook(boardsim *board, void (*hook)(void *ctx, uint32_t ms), void *ctx);
void boardsim_set_real_time(boardsim *board, int on);
uint64_t boardsim_now_ms(boardsim *board);
/* Bus time of every read and write, one access at a time (0: none, the
 * default); see Board::set_bus_time. */
void boardsim_set_bus_time(boardsim *board, uint32_t read_us, uint32_t write_us);

size_t boardsim_log_size(boardsim *board);
/* Entry i of the log (0 = oldest kept): 0, or -1 when out of range. */
int boardsim_log_at(boardsim *board, size_t i, boardsim_access *out);
void boardsim_log_clear(boardsim *board);
/* Number of close calls that came through the serving thunks. */
unsigned boardsim_close_count(boardsim *board);

/*
 * Thunks in the shapes the register I/O callbacks and the host's I/O handler
 * take. For the u64-handle forms the handle is the board pointer,
 * (uint64_t)(uintptr_t)board; for the void* forms the context is the board.
 * close never frees the board: its creator destroys it.
 */
int boardsim_handle_read(uint64_t handle, uint32_t addr, uint32_t *value);
int boardsim_handle_write(uint64_t handle, uint32_t addr, uint32_t value);
void boardsim_handle_close(uint64_t handle);
int boardsim_handle_cond_wait(uint64_t handle, uint32_t interval_ms, uint32_t timeout_ms,
                              uint32_t addr, uint32_t mask, uint32_t expected);
int boardsim_handle_wait(uint64_t handle, uint32_t ms);

int boardsim_ctx_read(void *context, uint32_t addr, uint32_t *value);
int boardsim_ctx_write(void *context, uint32_t addr, uint32_t value);
int boardsim_ctx_close(void *context);

#ifdef __cplusplus
}
#endif

#endif /* BOARDSIM_H */
