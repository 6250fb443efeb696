/*
 * Builds the register path that the module tests run on: a simulated board, an I/O device over it,
 * an offset window on that device and a line driver on the window. The locking device keeps a
 * pointer to its board in its private part, and its read, write and wait slots fetch the board
 * from there.
 */
#include "module_stack.hpp"

#include <cstdlib>

#include "boardsim_serve.h"

namespace module_test {
namespace {

board_sim::Board *board_of(kor_io_device *io) { return *static_cast<board_sim::Board **>(kor_io_driver_priv(io)); }

// A non-zero answer of the simulator becomes error 2, whatever its value.
int l_read(kor_io_device *io, u32 addr, u32 *value, const char *) { return board_of(io)->read(addr, value) ? 2 : 0; }
int l_write(kor_io_device *io, u32 addr, u32 value, const char *) { return board_of(io)->write(addr, value) ? 2 : 0; }
int l_wait(kor_io_device *io, u32 ms) { return board_of(io)->wait(ms); }
int l_close(kor_io_device *io)
{
    // locking_device initialised this mutex inside the device's memory, so it is destroyed before
    // that memory is freed.
    pthread_mutex_destroy(&io->lock);
    free(io);
    return 0;
}

kor_io_ops make_ops()
{
    kor_io_ops ops{};
    ops.close = l_close;
    ops.read = l_read;
    ops.write = l_write;
    ops.wait = l_wait;
    return ops; // lock slots empty: the class's default lock
}
const kor_io_ops locking_ops = make_ops();

} // namespace

kor_io_device *locking_device(board_sim::Board &board, const char *name)
{
    // The private part holds just the board's address, so the board must outlive the device.
    kor_io_device *io = kor_alloc_io_driver(sizeof(board_sim::Board *));
    io->ops = &locking_ops;
    kor_io_set_name(io, name);
    *static_cast<board_sim::Board **>(kor_io_driver_priv(io)) = &board;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&io->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    return io;
}

Cfp2acoStack::Cfp2acoStack(bool locking)
{
    sim.apply("cfp2aco");
    base = locking ? locking_device(sim, "board") : boardsim_generic_device(&sim, "board", BOARDSIM_SERVE_WAIT);
    window = kor_offset_driver_init("cfp2", base, KOR_OFFSET_CFP2ACO_BASE);
    line = kor_cfp2aco_driver_init("1", window);
}

Cfp2acoStack::~Cfp2acoStack()
{
    // Closed from the top down, since each layer works through the one below. The member `sim` is
    // destroyed after this body, so the board still exists during the closes.
    kor_line_close(line);
    kor_io_close(window);
    kor_io_close(base);
}

} // namespace module_test
