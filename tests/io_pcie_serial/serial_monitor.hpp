// A simulated board monitor on the master side of a pseudo-terminal: the
// driver under test opens the slave like a serial port. A thread splits what
// the driver sends into commands at the command terminator and answers each
// one, by default from a board simulator in the monitor's protocol ("d A 4",
// "d A 4 N", "m A V"; reply lines end in eol, answers end in '>').
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.hpp"

namespace kor_test {

class SerialMonitor {
  public:
    using Reply = std::function<std::string(const std::string &command)>;

    // terminator: the command terminator the driver sends ("\r", "\n", "\r\n").
    explicit SerialMonitor(std::string terminator = "\r", std::string eol = "\r\n", bool echo = false)
        : term_(std::move(terminator)), eol_(std::move(eol)), echo_(echo)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = ptsname(master_);
        thread_ = std::thread([this] { run(); });
    }
    ~SerialMonitor()
    {
        stop();
    }
    SerialMonitor(const SerialMonitor &) = delete;
    SerialMonitor &operator=(const SerialMonitor &) = delete;

    // Stops the thread and closes the master: the slave's path goes away
    // once nothing holds it open.
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    bool ok() const { return !slave_.empty(); }
    const char *slave() const { return slave_.c_str(); }
    board_sim::Board &board() { return board_; }

    // Replaces the answers (nullptr: the board's answers again).
    void set_reply(Reply r)
    {
        std::lock_guard<std::mutex> g(mu_);
        reply_ = std::move(r);
    }
    std::vector<std::string> commands() const
    {
        std::lock_guard<std::mutex> g(mu_);
        return commands_;
    }
    // Every byte the driver sent, terminators included.
    std::string raw() const
    {
        std::lock_guard<std::mutex> g(mu_);
        return raw_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(mu_);
        commands_.clear();
        raw_.clear();
    }

    // The board's answer to one command.
    std::string board_answer(const std::string &cmd)
    {
        unsigned a = 0, b = 0, c = 0;
        char tail = 0;
        if (std::sscanf(cmd.c_str(), "d %x %x %x%c", &a, &b, &c, &tail) == 3) {
            std::string out;
            for (unsigned i = 0; i < c; i++) {
                u32 v = 0;
                board_.read(a + 4 * i, &v);
                char w[16];
                std::snprintf(w, sizeof(w), "%08X", v);
                out += w;
                out += (i % 4 == 3 || i + 1 == c) ? eol_ : std::string(" ");
            }
            return out + ">";
        }
        if (std::sscanf(cmd.c_str(), "d %x %x%c", &a, &b, &tail) == 2) {
            u32 v = 0;
            board_.read(a, &v);
            char w[16];
            std::snprintf(w, sizeof(w), "%08X", v);
            return w + eol_ + ">";
        }
        if (std::sscanf(cmd.c_str(), "m %x %x%c", &a, &b, &tail) == 2) {
            board_.write(a, b);
            return ">";
        }
        return "?" + eol_ + ">";
    }

  private:
    void send(const std::string &s)
    {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::write(master_, s.data() + off, s.size() - off);
            if (n <= 0)
                return;
            off += (size_t)n;
        }
    }
    void run()
    {
        std::string pending;
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            int r = ::poll(&pfd, 1, 10);
            if (r <= 0)
                continue;
            if (!(pfd.revents & POLLIN)) {
                usleep(2000); // no slave open: hang-up until it opens again
                continue;
            }
            char buf[512];
            ssize_t n = ::read(master_, buf, sizeof(buf));
            if (n <= 0) {
                usleep(2000);
                continue;
            }
            pending.append(buf, (size_t)n);
            {
                std::lock_guard<std::mutex> g(mu_);
                raw_.append(buf, (size_t)n);
            }
            for (size_t pos; (pos = pending.find(term_)) != std::string::npos;) {
                std::string cmd = pending.substr(0, pos);
                pending.erase(0, pos + term_.size());
                Reply reply;
                {
                    std::lock_guard<std::mutex> g(mu_);
                    commands_.push_back(cmd);
                    reply = reply_;
                }
                if (echo_)
                    send(cmd + term_); // the command as it came
                send(reply ? reply(cmd) : board_answer(cmd));
            }
        }
    }

    std::string term_, eol_;
    bool echo_;
    int master_ = -1;
    std::string slave_;
    board_sim::Board board_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    Reply reply_;
    std::vector<std::string> commands_;
    std::string raw_;
    std::thread thread_;
};

} // namespace kor_test
