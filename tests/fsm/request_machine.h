#pragma once
// Module state machines for tests that need no board: a service table whose
// I/O handler has nothing behind it (every register access fails, as on an
// empty bus), and a machine whose states only follow requests, for what
// depends on the current state alone.

#include <sys/select.h>

#include <cerrno>
#include <string>

#include "adapter/kor_fsm.h"

namespace test {

inline int no_board_read(void*, uint32_t, uint32_t* value) {
    if (value != nullptr) {
        *value = 0;
    }
    return -1;
}
inline int no_board_write(void*, uint32_t, uint32_t) { return -1; }
inline int no_board_close(void*) { return 0; }
inline int no_board_io_handler(const char*, tai_module_io_handler_t* handler) {
    handler->context = nullptr;
    handler->read = &no_board_read;
    handler->write = &no_board_write;
    handler->close = &no_board_close;
    return 0;
}

// Presence callback off, I/O handler without a board.
inline const tai_service_method_table_t* no_board_services() {
    static const tai_service_method_table_t services{nullptr, &no_board_io_handler};
    return &services;
}

// Every state the module machine knows waits for a wake-up and enters the
// requested state; the state-change callback is the machine's own.
class RequestMachine : public tai::kor::FSM {
public:
    explicit RequestMachine(const std::string& location) : tai::kor::FSM(location, no_board_services()) {}
    // The loop calls this class's virtual cb(): stop it before any base
    // destructor changes the object's type under the running thread.
    ~RequestMachine() override { stop(); }

    tai::framework::fsm_callback cb(tai::framework::FSMState state) override {
        if (!tai::kor::FSM::cb(state)) {
            return {};
        }
        return [this](tai::framework::FSMState, void*) {
            const int fd = eventfd();
            if (fd >= 0) {
                fd_set set;
                int ret;
                do {
                    FD_ZERO(&set);
                    FD_SET(fd, &set);
                    ret = ::select(fd + 1, &set, nullptr, nullptr, nullptr);
                } while (ret < 0 && errno == EINTR);
                drain_eventfd();
            }
            return next();
        };
    }
};

} // namespace test
