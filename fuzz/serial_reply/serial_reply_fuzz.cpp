// The serial driver's reply parser (line reception, word fields, prompt) over
// a pseudo-terminal whose far end answers each command with the next piece of
// the input: every reply is taken or refused without a fault, and a refused
// read or block read leaves the words it had not parsed alone.
//
// Input: byte 0 picks the operation (bits 0-1: 0 read, 1 write, 2 block read
// of (bits 2-7) + 1 words, 3 block read of 130 words in two commands), byte
// 1 the line settings (bits 0-1 the command terminator 1-3, bits 2-3 the
// reply terminator 1-3, bit 4 echo). The rest, split at each 0x00 byte, is
// what the far end answers to the first, second, ... command.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/kor_io.h"
#include "io/kor_serial.h"
#include "sys/kor_sys_lib.h"

namespace {

// The far end: a pseudo-terminal master, and our own descriptor on the slave
// to set its read timing and to see how much of a reply has arrived.
struct FarEnd {
    int master = -1;
    int slave = -1;
    std::string path;
    std::vector<std::string> replies;
    size_t next = 0;

    FarEnd() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::fprintf(stderr, "serial_reply: no pseudo-terminal; every input is skipped\n");
            return;
        }
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    bool ok() const { return slave >= 0; }

    // Reads on the slave return at once when nothing is there: the driver's
    // 0.2 s read timing would make every short reply cost seconds.
    void no_read_wait() const {
        termios tio{};
        if (tcgetattr(slave, &tio) == 0) {
            tio.c_cc[VTIME] = 0;
            tio.c_cc[VMIN] = 0;
            tcsetattr(slave, TCSANOW, &tio);
        }
    }

    // A command has been sent (the driver waits after each one): drop it and
    // put the next reply where the driver reads, all of it, before going on.
    void answer() {
        char sink[512];
        while (read(master, sink, sizeof sink) > 0) {
        }
        if (next >= replies.size())
            return;
        const std::string& r = replies[next++];
        size_t off = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (off < r.size() && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = write(master, r.data() + off, r.size() - off);
            if (n > 0)
                off += static_cast<size_t>(n);
        }
        int queued = 0;
        while (std::chrono::steady_clock::now() < deadline && ioctl(slave, FIONREAD, &queued) == 0 &&
               static_cast<size_t>(queued) < off) {
            poll(nullptr, 0, 0);
        }
    }
};

FarEnd* far_end() {
    static FarEnd* f = new FarEnd();  // for the whole run
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FarEnd* f = far_end();
    if (size < 2 || size > 2048 || !f->ok())
        return 0;
    const uint8_t op = data[0];
    const u32 tx = 1 + (data[1] & 3u) % 3;
    const u32 rx = 1 + ((data[1] >> 2) & 3u) % 3;
    const u8 echo = (data[1] >> 4) & 1u;
    f->replies.assign(1, std::string());
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == 0)
            f->replies.emplace_back();
        else
            f->replies.back().push_back(static_cast<char>(data[i]));
    }
    f->next = 0;
    kor_sys_set_sleep_hook([](u32) { far_end()->answer(); });

    kor_io_device* io = kor_serial_driver_init("fuzz", f->path.c_str(), 115200, tx, rx, echo);
    if (io == nullptr)
        std::abort();
    f->no_read_wait();
    const u32 sentinel = 0xA5A5A5A5u;
    switch (op & 3u) {
    case 0: {
        u32 v = sentinel;
        if (kor_io_read(io, 0x100, &v, "fuzz") != 0 && v != sentinel)
            std::abort();
        break;
    }
    case 1:
        (void)kor_io_write(io, 0x100, 0x12345678u, "fuzz");
        break;
    default: {
        const u32 count = (op & 3u) == 2 ? (op >> 2) + 1u : 130u;
        std::vector<u32> buf(count + 1, sentinel);
        (void)kor_io_continuous_read(io, 0x100, buf.data(), count, 4, "fuzz");
        if (buf[count] != sentinel)
            std::abort();  // nothing past the words asked for
        break;
    }
    }
    if (kor_io_close(io) != 0)
        std::abort();
    kor_sys_set_sleep_hook(nullptr);
    return 0;
}
