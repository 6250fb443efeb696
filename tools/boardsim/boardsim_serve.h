/*
 * Serving a simulated board to the code under test:
 *  - through the host's I/O-handler record {context, read, write, close},
 *    as a TAI host hands it to the adapter;
 *  - through the driver library's callback device (kor_generic), as the
 *    adapter builds it over the host's handler or its own bridge access.
 * The board stays owned by its creator; close only counts.
 */
#ifndef BOARDSIM_SERVE_H
#define BOARDSIM_SERVE_H

#include "boardsim.h"

#include <tai.h>

#include "io/kor_generic.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *handler so that its calls reach board. */
void boardsim_io_handler(boardsim *board, tai_module_io_handler_t *handler);

/* Callback set over a board (handle = the board pointer). read, write and
 * close are always set; wait and cond_wait only when asked for: without
 * them the callback device sleeps by itself and polls by repeated reads,
 * as it does over the host's handler and the built-in bridge access. */
enum {
    BOARDSIM_SERVE_WAIT = 1,      /* waits go to the board (recorded, no sleep) */
    BOARDSIM_SERVE_COND_WAIT = 2, /* polls run on the board's virtual clock */
};
kor_generic_io_callbacks boardsim_generic_callbacks(int flags);
/* A callback device over board, or NULL as kor_generic_driver_init. */
kor_io_device *boardsim_generic_device(boardsim *board, const char *name, int flags);

#ifdef __cplusplus
}
#endif

#endif /* BOARDSIM_SERVE_H */
