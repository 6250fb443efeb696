// The serial port wrapper over a pseudo-terminal: the test holds the master
// side, the wrapper opens the slave like a real port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_serial.h"

namespace {

// Exercises the serial wrapper without hardware: Pty holds the master end of a pseudo-terminal,
// and the wrapper opens the slave by name. Bytes passed to send() arrive as port input, and
// drain() returns what the wrapper has written. A table of cases covers the receive modes, and
// single tests cover the timeout, the port settings, sending, clearing and refused arguments. The
// Pty has to outlive the handle opened on it.
class Pty {
  public:
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after grantpt and unlockpt. ptsname returns a static
        // buffer, so the name is copied; it stays empty if a step fails, which is what ok() tests.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = ptsname(master_);
    }
    ~Pty()
    {
        if (master_ >= 0)
            close(master_);
    }
    bool ok() const { return !slave_.empty(); }
    const char *slave() const { return slave_.c_str(); }
    // A failed assertion leaves only this function, so the calling test goes on.
    void send(const std::string &s) const { ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size()); }
    std::string drain() const
    {
        std::string out;
        char buf[256];
        int fl = fcntl(master_, F_GETFL);
        // Without O_NONBLOCK the read after the last byte would wait for more. The old flags are
        // restored afterwards so that later calls block as before.
        fcntl(master_, F_SETFL, fl | O_NONBLOCK);
        for (ssize_t n; (n = read(master_, buf, sizeof(buf))) > 0;)
            out.append(buf, (size_t)n);
        fcntl(master_, F_SETFL, fl);
        return out;
    }

  private:
    int master_ = -1;
    std::string slave_;
};

struct RecvCase {
    const char *label;
    // The line end to wait for: 1 is CR, 2 is LF and 3 is CR LF. The cases with 0 and 7 read a
    // fixed number of bytes instead.
    u32 mode;
    std::string input;
    // Has to stay below the 64 bytes of the test's buffer, because the byte at this index is the
    // guard.
    u16 size;
    bool ok;
    std::string line; // the bytes stored on success
};

void PrintTo(const RecvCase &c, std::ostream *os)
{
    *os << c.label;
}

class SerialRecv : public ::testing::TestWithParam<RecvCase> {};

TEST_P(SerialRecv, ReceivesOneLine)
{
    const RecvCase &c = GetParam();
    Pty pty;
    ASSERT_TRUE(pty.ok());
    kor_sys_serial_handle *h = kor_sys_serial_create(pty.slave(), 115200, c.mode);
    ASSERT_NE(h, nullptr);
    // Sent after the port is open, so the bytes meet its raw settings and not the line editing a
    // new terminal starts with.
    pty.send(c.input);
    // A guard byte after the buffer shows any store past size.
    u8 buf[64];
    std::memset(buf, 0xEE, sizeof(buf));
    // A value no case expects, so a count that was never written shows up.
    u16 received = 0xBEEF;
    bool ok = kor_sys_serial_recv(h, buf, c.size, &received);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
        EXPECT_EQ(received, c.line.size());
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), received), c.line);
    } else if (c.mode >= 1 && c.mode <= 3) {
        EXPECT_EQ(received, 0);
    }
    EXPECT_EQ(buf[c.size], 0xEE) << "stored past the buffer";
    kor_sys_serial_destroy(h);
}

// The terminator is stored and needs room: "ab\r\n" fails with size 3, where CR takes the last
// byte, and passes with size 4. Bytes after the first terminator, such as the "zz" in cr_line, are
// not part of the result.
INSTANTIATE_TEST_SUITE_P(
    Modes, SerialRecv,
    ::testing::Values(
        RecvCase{"lf_eight_digits", 2, "1234ABCD\n", 32, true, "1234ABCD\n"},
        RecvCase{"crlf_two_letters", 3, "ok\r\n", 32, true, "ok\r\n"},
        RecvCase{"cr_line", 1, "xy\rzz", 32, true, "xy\r"},
        RecvCase{"lf_stops_at_first_terminator", 2, "a\nb\n", 32, true, "a\n"},
        RecvCase{"crlf_cr_then_letter_fails", 3, "ab\rc", 32, false, ""},
        RecvCase{"crlf_cr_on_last_byte_fails", 3, "ab\r\n", 3, false, ""},
        RecvCase{"crlf_fits_exactly", 3, "ab\r\n", 4, true, "ab\r\n"},
        RecvCase{"line_longer_than_buffer_fails", 2, "123456789\n", 4, false, ""},
        RecvCase{"fixed_length_read", 0, "wxyz", 4, true, "wxyz"},
        RecvCase{"fixed_length_short_read_fails", 7, "wx", 4, false, ""}),
    [](const ::testing::TestParamInfo<RecvCase> &info) { return std::string(info.param.label); });

TEST(Serial, SilenceFailsAfterAboutTwoSeconds)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    kor_sys_serial_handle *h = kor_sys_serial_create(pty.slave(), 9600, 2);
    ASSERT_NE(h, nullptr);
    pty.send("abc"); // no terminator, then silence
    u8 buf[16];
    u16 received = 5;
    u64 t0 = 0, t1 = 0;
    kor_sys_get_mtime(&t0);
    // The three bytes received do not count as a partial result: the call fails and sets the count
    // from 5 to 0.
    EXPECT_FALSE(kor_sys_serial_recv(h, buf, sizeof(buf), &received));
    kor_sys_get_mtime(&t1);
    EXPECT_EQ(received, 0);
    // Times are in milliseconds; the upper bound leaves a second for a busy machine.
    EXPECT_GE(t1 - t0, 1800u);
    EXPECT_LE(t1 - t0, 3000u);
    kor_sys_serial_destroy(h);
}

TEST(Serial, CreateRefusesBadArguments)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // 1200 is not among the supported speeds, and the other arguments are valid, so the speed
    // alone causes the refusal.
    EXPECT_EQ(kor_sys_serial_create(pty.slave(), 1200, 2), nullptr);
    EXPECT_EQ(kor_sys_serial_create(nullptr, 9600, 2), nullptr);
    EXPECT_EQ(kor_sys_serial_create("/nonexistent/tty", 9600, 2), nullptr);
    for (int baud : kor_sys_serial_baud_table) {
        kor_sys_serial_handle *h = kor_sys_serial_create(pty.slave(), baud, 2);
        EXPECT_NE(h, nullptr) << baud;
        // Closed before the next speed is tried, so one handle at a time is open on the slave.
        kor_sys_serial_destroy(h);
    }
    kor_sys_serial_destroy(nullptr);
}

TEST(Serial, PortIsRawEightNoneOne)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    kor_sys_serial_handle *h = kor_sys_serial_create(pty.slave(), 57600, 3);
    ASSERT_NE(h, nullptr);
    termios tio{};
    ASSERT_EQ(tcgetattr(h->fd, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), (speed_t)B57600);
    // IGNPAR alone means no CR or LF translation on input, which the CR and CR LF modes depend on.
    EXPECT_EQ(tio.c_iflag, (tcflag_t)IGNPAR);
    EXPECT_EQ(tio.c_lflag, 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(tio.c_cflag & (CSTOPB | PARENB), 0u);
    // With VMIN 0, a VTIME of 2 lets a read return empty after 0.2 seconds, so silence cannot
    // block the receiver forever.
    EXPECT_EQ(tio.c_cc[VTIME], 2);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(h->mode, 3u);
    kor_sys_serial_destroy(h);
}

TEST(Serial, SendWritesAllOrRefusesLength)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    kor_sys_serial_handle *h = kor_sys_serial_create(pty.slave(), 115200, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(kor_sys_serial_send(h, "d 00000010 4\r", 13));
    EXPECT_EQ(pty.drain(), "d 00000010 4\r");
    // Sending nothing is a success, unlike receiving into a buffer of size 0.
    EXPECT_TRUE(kor_sys_serial_send(h, "", 0));

    // Static storage keeps the 64 KB off the stack. 65536 is the first length that no longer fits
    // in 16 bits.
    static char big[65536 + 16];
    EXPECT_FALSE(kor_sys_serial_send(h, big, 65536)); // was masked to 0 and answered true
    EXPECT_FALSE(kor_sys_serial_send(h, big, -1));    // was masked to 0xFFFF: read past the buffer
    EXPECT_FALSE(kor_sys_serial_send(h, nullptr, 4));
    // Nothing arrived at the master, so the refused calls did not send a part of the data either.
    EXPECT_EQ(pty.drain(), "");
    EXPECT_FALSE(kor_sys_serial_send(nullptr, "x", 1));
    kor_sys_serial_destroy(h);
}

TEST(Serial, ClearDiscardsPendingInput)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    kor_sys_serial_handle *h = kor_sys_serial_create(pty.slave(), 115200, 2);
    ASSERT_NE(h, nullptr);
    pty.send("stale\n");
    usleep(20 * 1000); // let the line reach the slave's input queue
    // Without the clear, the receive below would stop at the first LF and return "stale\n".
    EXPECT_TRUE(kor_sys_serial_clear(h));
    pty.send("fresh\n");
    u8 buf[16];
    u16 received = 0;
    ASSERT_TRUE(kor_sys_serial_recv(h, buf, sizeof(buf), &received));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), received), "fresh\n");
    EXPECT_FALSE(kor_sys_serial_clear(nullptr));
    kor_sys_serial_destroy(h);
}

TEST(Serial, RecvRefusesBadArguments)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    kor_sys_serial_handle *h = kor_sys_serial_create(pty.slave(), 115200, 2);
    ASSERT_NE(h, nullptr);
    u8 buf[4];
    u16 received = 0;
    // Each call has exactly one bad argument, so a refusal can be traced to it.
    EXPECT_FALSE(kor_sys_serial_recv(nullptr, buf, 4, &received));
    EXPECT_FALSE(kor_sys_serial_recv(h, nullptr, 4, &received));
    EXPECT_FALSE(kor_sys_serial_recv(h, buf, 0, &received));
    EXPECT_FALSE(kor_sys_serial_recv(h, buf, 4, nullptr));
    kor_sys_serial_destroy(h);
}

} // namespace
