// Test support: a fake PCIe register character device.
//
// A FakePcieFile is a temporary file standing in for the device node; the
// driver under test opens its path like a real node. This header DEFINES the
// process's ioctl(): an ioctl on a descriptor that refers to a registered
// file is answered from the file's board simulator (the read and write
// requests of sys/kor_sys_pcie.h; any other request fails with ENOTTY);
// every other descriptor goes to the real ioctl. Include it in exactly one
// source file of a test binary, and never in a binary that runs on the fake
// I2C bus (which interposes ioctl itself).
#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "board_sim.hpp"
#include "sys/kor_sys_pcie.h"

namespace kor_test {

struct PcieCall {
    unsigned long request;
    u32 addr;
    u32 data; // the record's data word as the driver handed it in
};

class FakePcieFile;

namespace fake_pcie_detail {

struct Registry {
    std::mutex mu;
    std::vector<FakePcieFile *> files;
};
inline Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace fake_pcie_detail

class FakePcieFile {
  public:
    // Registers answer from board (RAM by default); the board stays the
    // caller's when given.
    explicit FakePcieFile(board_sim::Board *board = nullptr) : board_(board ? board : &own_)
    {
        char tmpl[] = "/tmp/kor_pcie_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) {
            struct stat st {};
            fstat(fd, &st);
            dev_ = st.st_dev;
            ino_ = st.st_ino;
            ::close(fd);
            path_ = tmpl;
        }
        auto &r = fake_pcie_detail::registry();
        std::lock_guard<std::mutex> g(r.mu);
        r.files.push_back(this);
    }
    ~FakePcieFile()
    {
        auto &r = fake_pcie_detail::registry();
        {
            std::lock_guard<std::mutex> g(r.mu);
            std::erase(r.files, this);
        }
        remove();
    }
    FakePcieFile(const FakePcieFile &) = delete;
    FakePcieFile &operator=(const FakePcieFile &) = delete;

    const char *path() const { return path_.c_str(); }
    board_sim::Board &board() { return *board_; }
    // Deletes the node, so a later open fails (a device that went away).
    void remove()
    {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    std::vector<PcieCall> calls() const
    {
        std::lock_guard<std::mutex> g(mu_);
        return calls_;
    }
    void clear_calls()
    {
        std::lock_guard<std::mutex> g(mu_);
        calls_.clear();
    }

    // Called by the interposed ioctl with the registry's lock held.
    bool is(dev_t dev, ino_t ino) const { return !path_.empty() && dev == dev_ && ino == ino_; }
    int answer(unsigned long request, kor_sys_pcie_reg *reg)
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            calls_.push_back({request, reg->addr, reg->data});
        }
        if (request == KOR_SYS_PCIE_IOCTL_READ) {
            u32 v = 0;
            if (board_->read(reg->addr, &v) != 0) {
                errno = EIO;
                return -1;
            }
            reg->data = v;
            return 0;
        }
        if (request == KOR_SYS_PCIE_IOCTL_WRITE) {
            if (board_->write(reg->addr, reg->data) != 0) {
                errno = EIO;
                return -1;
            }
            return 0;
        }
        errno = ENOTTY;
        return -1;
    }

  private:
    board_sim::Board own_;
    board_sim::Board *board_;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    mutable std::mutex mu_;
    std::vector<PcieCall> calls_;
};

} // namespace kor_test

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        auto &r = kor_test::fake_pcie_detail::registry();
        std::lock_guard<std::mutex> g(r.mu);
        for (kor_test::FakePcieFile *f : r.files)
            if (f->is(st.st_dev, st.st_ino))
                return f->answer(request, static_cast<kor_sys_pcie_reg *>(arg));
    }
    using real_ioctl_fn = int (*)(int, unsigned long, ...);
    static real_ioctl_fn real = reinterpret_cast<real_ioctl_fn>(dlsym(RTLD_NEXT, "ioctl"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, request, arg);
}
