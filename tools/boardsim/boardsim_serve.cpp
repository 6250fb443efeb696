// Serving a simulated board through the host's handler and the callback device.
#include "boardsim_serve.h"

extern "C" {

void boardsim_io_handler(boardsim *board, tai_module_io_handler_t *handler)
{
    // Stored as a boardsim *, the exact type from_context casts the void * back to.
    handler->context = board;
    handler->read = boardsim_ctx_read;
    handler->write = boardsim_ctx_write;
    handler->close = boardsim_ctx_close;
}

kor_generic_io_callbacks boardsim_generic_callbacks(int flags)
{
    // Zeroed first, so a callback whose flag is not given stays null.
    kor_generic_io_callbacks cb{};
    cb.read = boardsim_handle_read;
    cb.write = boardsim_handle_write;
    cb.close = boardsim_handle_close;
    // The flags are separate bits: 3 sets both optional callbacks, 0 neither.
    if (flags & BOARDSIM_SERVE_COND_WAIT)
        cb.cond_wait = boardsim_handle_cond_wait;
    if (flags & BOARDSIM_SERVE_WAIT)
        cb.wait = boardsim_handle_wait;
    return cb;
}

kor_io_device *boardsim_generic_device(boardsim *board, const char *name, int flags)
{
    kor_generic_io_callbacks cb = boardsim_generic_callbacks(flags);
    // The device holds only the board's address, so the board must outlive it.
    return kor_generic_driver_init(name, static_cast<u64>(reinterpret_cast<uintptr_t>(board)), &cb);
}

} // extern "C"
