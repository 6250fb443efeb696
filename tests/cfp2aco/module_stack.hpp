// Module drivers over the board simulator: board -> register I/O device ->
// window -> module driver, as the board builder stacks them.
#pragma once

#include <pthread.h>

#include "board_sim.hpp"
#include "device/kor_cfp2aco.h"
#include "device/kor_qsfp28.h"
#include "io/kor_io.h"
#include "io/kor_offset.h"

namespace module_test {

// A register I/O device over a board that keeps the class's default lock
// (an error-checking mutex, so releasing a lock that is not held fails
// instead of passing unnoticed). Waits go to the board's log.
kor_io_device *locking_device(board_sim::Board &board, const char *name);

struct Cfp2acoStack {
    explicit Cfp2acoStack(bool locking = false);
    ~Cfp2acoStack();
    board_sim::Board sim;
    kor_io_device *base = nullptr;
    kor_io_device *window = nullptr;
    kor_line_device *line = nullptr;
};

} // namespace module_test
