// The built-in I2C register-bridge access, byte for byte on the fake bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <linux/i2c.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "adapter/io.h"
#include "boardsim_serve.h"
#include "fake_i2c_control.hpp"
#include "framework/logger.h"

using namespace tai::kor;

namespace {

constexpr int kBus = 41;
// Has to name the same bus as kBus: the bridge opens the path, while the fake bus is controlled by
// number.
constexpr const char* kPath = "/dev/i2c-41";

// Guards g_log, because the bridge logs from several threads in the queueing tests.
std::mutex g_log_mu;
std::vector<std::pair<tai_log_level_t, std::string>> g_log;

void capture(tai_log_level_t level, const char*, int, const char*, const char* format, ...) {
    // Longer messages are cut at 511 characters. As logged() compares whole texts, an expected
    // line has to stay below that.
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard lk(g_log_mu);
    g_log.emplace_back(level, text);
}

// The text has to be equal, not merely contained, so a changed word or an added prefix makes the
// check fail.
bool logged(tai_log_level_t level, const std::string& text) {
    std::lock_guard lk(g_log_mu);
    for (const auto& [l, t] : g_log)
        if (l == level && t == text)
            return true;
    return false;
}

[[noreturn]] void throwing_log(tai_log_level_t, const char*, int, const char*, const char*, ...) {
    throw std::runtime_error("host log callback");
}

size_t log_count() {
    std::lock_guard lk(g_log_mu);
    return g_log.size();
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        fake = fake_i2c::api();
        // The API is found only when the shim is preloaded; without it the test stops here, before
        // it opens a device path.
        ASSERT_NE(fake, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
        tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, capture);
        g_log.clear();
        int fd = i2c_open(kPath, I2C_BRIDGE_SLAVE);
        ASSERT_GE(fd, 0);
        // The bridge now owns the descriptor. A test that closes it or takes it away leaves
        // nothing for the fixture to close.
        bridge.fd.reset(fd);
        // Opening the device left entries of its own on the bus. They are dropped so that
        // transfers() starts with the first transaction of the test.
        fake->log_clear(kBus);
        // Sleeps are recorded but not waited for, which keeps the 100-poll time-outs quick. Tests
        // that need real delays between threads switch this off.
        fake->set_fast_sleep(1);
        fake->sleep_clear();
    }
    void TearDown() override { fake->set_fast_sleep(0); }

    board_sim::Board& board() { return fake->board_of(kBus); }
    std::vector<fake_i2c_xfer> transfers() { return fake->transfers(kBus); }
    // Reading the ready register is one poll of the bridge, so this counts how often a transaction
    // asked.
    size_t ready_reads() {
        size_t n = 0;
        for (const auto& x : transfers())
            n += x.command == I2C_READY_ADDRESS && x.read_write == I2C_SMBUS_READ;
        return n;
    }

    const fake_i2c::Api* fake = nullptr;
    i2c_bridge bridge;
};

std::vector<uint8_t> payload(const fake_i2c_xfer& x) { return {x.data, x.data + x.len}; }

// A bounded wait where threads meet on the bridge's lock: when pred does not
// hold within 10 s the test fails and ends the process, as threads stuck in
// the lock cannot be joined.
void await(const std::function<bool()>& pred, const char* what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "not within 10 s: " << what;
            // abort() does not flush stdio, so the failure text would be lost without this.
            std::fflush(stdout);
            std::abort();
        }
        std::this_thread::yield();
    }
}

} // namespace

TEST_F(Bridge, WriteTransactionBytes) {
    ASSERT_EQ(i2c_write(&bridge, 0x30090300, 3), 0);
    auto x = transfers();
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0].size, uint32_t{I2C_SMBUS_I2C_BLOCK_DATA});
    EXPECT_EQ(x[0].read_write, I2C_SMBUS_WRITE);
    EXPECT_EQ(x[0].command, 0x10);
    // A block of 20 bytes from register 0x10: the address with its high byte first, 12 zero bytes,
    // then the value with its high byte first. The value starts 16 bytes in, at 0x10 + 0x10 =
    // 0x20, the same register that a read fetches its data from.
    EXPECT_EQ(payload(x[0]), (std::vector<uint8_t>{0x30, 0x09, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0x00, 0x00, 0x00, 0x03}));
    EXPECT_EQ(x[1].size, uint32_t{I2C_SMBUS_BYTE_DATA});
    EXPECT_EQ(x[1].command, 0x01);
    // Command 1 starts a write and command 2 a read. It has to follow the block, as the bridge
    // acts on the address and value it holds at that moment.
    EXPECT_EQ(payload(x[1]), (std::vector<uint8_t>{1}));
    EXPECT_EQ(x[2].read_write, I2C_SMBUS_READ);
    EXPECT_EQ(x[2].command, 0x02);
    for (const auto& t : x)
        EXPECT_EQ(t.slave, 0x6A);
    EXPECT_EQ(board().writes_to(0x30090300), (std::vector<uint32_t>{3}));
    EXPECT_EQ(fake->sleep_count(), 0u) << "an idle bridge costs no sleep";
    EXPECT_EQ(log_count(), 0u) << "and no message";
}

TEST_F(Bridge, ReadTransactionBytes) {
    board().poke(0x4000B016, 0x00000020);
    uint32_t v = 0;
    ASSERT_EQ(i2c_read(&bridge, 0x4000B016, &v), 0);
    EXPECT_EQ(v, 0x20u);
    auto x = transfers();
    // Four transfers: the address alone, command 2, one ready poll, and the data block from 0x20.
    // The data is fetched only after the bridge reports ready.
    ASSERT_EQ(x.size(), 4u);
    EXPECT_EQ(x[0].command, 0x10);
    EXPECT_EQ(payload(x[0]), (std::vector<uint8_t>{0x40, 0x00, 0xB0, 0x16}));
    EXPECT_EQ(x[1].command, 0x01);
    EXPECT_EQ(payload(x[1]), (std::vector<uint8_t>{2}));
    EXPECT_EQ(x[2].command, 0x02);
    EXPECT_EQ(x[3].size, uint32_t{I2C_SMBUS_I2C_BLOCK_DATA});
    EXPECT_EQ(x[3].read_write, I2C_SMBUS_READ);
    EXPECT_EQ(x[3].command, 0x20);
    EXPECT_EQ(payload(x[3]), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x20}));

    board().poke(0x30091004, 0x0000000B);
    ASSERT_EQ(i2c_read(&bridge, 0x30091004, &v), 0);
    EXPECT_EQ(v, 0xBu);
}

TEST_F(Bridge, BusyTwiceThenReady) {
    fake->set_busy(kBus, 2);
    ASSERT_EQ(i2c_write(&bridge, 0x30090300, 1), 0);
    // Two busy answers and the ready one make three polls, with a sleep after each busy answer
    // only. An idle bridge is asked once and costs no sleep.
    EXPECT_EQ(ready_reads(), 3u);
    EXPECT_EQ(fake->sleeps(), (std::vector<uint64_t>{100000, 100000}));
    EXPECT_TRUE(logged(TAI_LOG_LEVEL_DEBUG, "I2C handling required several iteration: 2"));
}

TEST_F(Bridge, AlwaysBusyGivesUpAfter100Polls) {
    fake->set_busy(kBus, FAKE_I2C_ALWAYS_BUSY);
    EXPECT_EQ(i2c_write(&bridge, 0x30090300, 1), -1);
    EXPECT_EQ(ready_reads(), 100u);
    // The sleep follows the last poll as well: 100 polls, 100 sleeps.
    EXPECT_EQ(fake->sleeps(), std::vector<uint64_t>(100, 100000));
    EXPECT_TRUE(logged(TAI_LOG_LEVEL_DEBUG, "I2C wait timeout"));

    fake->log_clear(kBus);
    // A marker no read would produce. The caller's variable must keep it, as a failed read leaves
    // its output alone.
    uint32_t v = 0xC0FFEE;
    EXPECT_EQ(i2c_read(&bridge, 0x4000B016, &v), -1);
    EXPECT_EQ(v, 0xC0FFEEu) << "value untouched";
    // After a time-out the data register may still hold an earlier result, so it must not be read.
    for (const auto& x : transfers())
        EXPECT_NE(x.command, I2C_DATA_ADDRESS) << "no data read after a time-out";
}

TEST_F(Bridge, FailingBlockWriteStopsBeforeTheCommand) {
    // The number counts transfers from here: 0 is the address and value block, 1 the command byte,
    // 2 the ready poll and, in a read, 3 the data block.
    fake->fail_transfer(kBus, 0, EREMOTEIO);
    EXPECT_EQ(i2c_write(&bridge, 0x30090300, 3), -1);
    EXPECT_TRUE(logged(TAI_LOG_LEVEL_ERROR, "Accessing I2C Read/Write failed! Error is: Remote I/O error"));
    EXPECT_EQ(transfers().size(), 1u) << "no command byte after the failed block";
    EXPECT_TRUE(board().writes_to(0x30090300).empty());

    fake->log_clear(kBus);
    fake->fail_transfer(kBus, 3, EIO); // the data block read
    uint32_t v = 0xAB;
    EXPECT_EQ(i2c_read(&bridge, 0x4000B016, &v), -1);
    EXPECT_EQ(v, 0xABu);
    EXPECT_TRUE(logged(TAI_LOG_LEVEL_ERROR, "Accessing I2C Read/Write failed! Error is: Input/output error"));
}

TEST_F(Bridge, FailingStatusReadDuringTheWait) {
    // A failed board access makes the ready read fail with EIO.
    board().fail_once(0x30090300);
    // The same failed ready poll gives -EIO from a write but -1 from a read, as the next check
    // shows. Callers should test for non-zero and not for one particular number.
    EXPECT_EQ(i2c_write(&bridge, 0x30090300, 3), -EIO) << "its own negative value";
    board().fail_once(0x4000B016);
    uint32_t v = 7;
    EXPECT_EQ(i2c_read(&bridge, 0x4000B016, &v), -1);
    EXPECT_EQ(v, 7u);
    fake->log_clear(kBus);
    fake->fail_transfer(kBus, 1, EIO); // the command byte
    EXPECT_EQ(i2c_write(&bridge, 0x30090300, 3), -EIO);
    EXPECT_EQ(transfers().size(), 2u);
}

namespace {

size_t errors_logged() {
    std::lock_guard lk(g_log_mu);
    size_t n = 0;
    for (const auto& [l, t] : g_log)
        n += l == TAI_LOG_LEVEL_ERROR;
    return n;
}

} // namespace

// Whichever transfer of a transaction fails, the ready register's included
// (the bridge reports a failed board access by failing its read, or stays
// busy), it shows as one failed transfer.
TEST_F(Bridge, EveryFailedTransferShowsOnce) {
    struct Case {
        const char* name;
        // Sets up the fault just before the access. The loop first removes what the previous case
        // left, so each case meets only its own fault.
        std::function<void()> arm;
        bool read;
        // The results are not uniform: a read whose command byte fails returns the negated errno,
        // while a read whose ready poll fails returns -1.
        int result;
        const char* error;
    } cases[] = {
        {"ready read after a failed board write", [this] { board().fail_once(0x30090300); }, false, -EIO,
         "Input/output error"},
        {"ready read after a failed board read", [this] { board().fail_once(0x30090300); }, true, -1,
         "Input/output error"},
        {"command byte of a write", [this] { fake->fail_transfer(kBus, 1, ENXIO); }, false, -ENXIO,
         "No such device or address"},
        {"command byte of a read", [this] { fake->fail_transfer(kBus, 1, ETIMEDOUT); }, true, -ETIMEDOUT,
         "Connection timed out"},
        {"ready register busy for good", [this] { fake->set_busy(kBus, FAKE_I2C_ALWAYS_BUSY); }, false, -1,
         "Connection timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->set_busy(kBus, 0);
        board().clear_faults();
        c.arm();
        // Cleared for each case, so that the count of one error belongs to this access alone.
        g_log.clear();
        uint32_t v = 0x5A5A;
        const int r = c.read ? i2c_read(&bridge, 0x30090300, &v) : i2c_write(&bridge, 0x30090300, 3);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(v, 0x5A5Au) << "value untouched";
        EXPECT_TRUE(logged(TAI_LOG_LEVEL_ERROR, std::string("Accessing I2C Read/Write failed! Error is: ") + c.error));
        // Exactly one ERROR line: the layers that pass a failure on must not log it a second time.
        EXPECT_EQ(errors_logged(), 1u);
    }
    fake->set_busy(kBus, 0);
    // This looks at the log of the last case, as the loop clears it before each access. The case
    // that stays busy therefore has to remain last in the table.
    EXPECT_TRUE(logged(TAI_LOG_LEVEL_DEBUG, "I2C wait timeout")) << "the time-out's own line stays";
}

// A block transfer that moves fewer bytes than asked (the adapter answers
// success with a shorter count) is a failed transfer: no partial value, and
// no command on a half-written address or value.
TEST_F(Bridge, ShortBlockTransferIsAFailure) {
    struct Case {
        const char* name;
        // 0 hits the address block, which is the first block of either access; 1 lets it pass and
        // hits the data block of a read.
        uint32_t skip; // block transfers before the short one
        uint8_t len;
        bool read;
        const char* error;
    } cases[] = {
        {"data block of a read", 1, 2, true, "block of 2 bytes, not 4"},
        {"empty data block of a read", 1, 0, true, "block of 0 bytes, not 4"},
        {"address block of a read", 0, 3, true, "block of 3 bytes, not 4"},
        {"address and value block of a write", 0, 16, false, "block of 16 bytes, not 20"},
    };
    board().poke(0x4000B016, 0x11223344);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->short_block(kBus, c.skip, c.len);
        fake->log_clear(kBus);
        g_log.clear();
        board().clear_log();
        uint32_t v = 0x5A5A;
        const int r = c.read ? i2c_read(&bridge, 0x4000B016, &v) : i2c_write(&bridge, 0x4000B016, 9);
        // A short block gives -1 for reads and writes alike, as the system call itself succeeded
        // and left no errno to return.
        EXPECT_EQ(r, -1);
        EXPECT_EQ(v, 0x5A5Au) << "value untouched";
        EXPECT_TRUE(logged(TAI_LOG_LEVEL_ERROR, std::string("Accessing I2C Read/Write failed! Error is: ") + c.error));
        EXPECT_EQ(errors_logged(), 1u);
        // Only a short first block keeps the board out of it. With a short data block the board
        // has already made its read, and just the result is dropped.
        if (c.skip == 0) {
            EXPECT_EQ(transfers().size(), 1u) << "no command after the short block";
            EXPECT_EQ(board().count(board_sim::Op::write) + board().count(board_sim::Op::read), 0u);
        }
    }
    // The next transaction is whole again.
    uint32_t v = 0;
    // The short transfer happens once and leaves no state behind, so a complete read follows
    // without reopening the bridge.
    ASSERT_EQ(i2c_read(&bridge, 0x4000B016, &v), 0);
    EXPECT_EQ(v, 0x11223344u);
}

TEST_F(Bridge, RefusedWithoutAnyTransfer) {
    uint32_t v = 0;
    // The output pointer is checked before anything is sent, although the bridge itself is usable.
    EXPECT_EQ(i2c_read(&bridge, 0x10, nullptr), -1);
    bridge.interrupted = true;
    EXPECT_EQ(i2c_read(&bridge, 0x10, &v), -1);
    EXPECT_EQ(i2c_write(&bridge, 0x10, 1), -1);
    bridge.interrupted = false;
    // A default-constructed bridge owns no descriptor, which is enough for both directions to
    // refuse.
    i2c_bridge closed; // no descriptor
    EXPECT_EQ(i2c_read(&closed, 0x10, &v), -1);
    EXPECT_EQ(i2c_write(&closed, 0x10, 1), -1);
    EXPECT_EQ(i2c_read(nullptr, 0x10, &v), -1);
    EXPECT_TRUE(transfers().empty());
    // The refusals do not take the mutex.
    std::lock_guard held(bridge.mutex);
    // This thread already holds the mutex, so a refusal that tried to lock it would hang here
    // instead of returning.
    bridge.interrupted = true;
    EXPECT_EQ(i2c_read(&bridge, 0x10, &v), -1);
    EXPECT_EQ(i2c_read(&bridge, 0x10, nullptr), -1);
}

TEST_F(Bridge, TransferQueuedBehindAWaitSeesTheInterruptedFlag) {
    // The sleep in the hook has to take real time, or the second thread might not get to the mutex
    // before the flag is set.
    fake->set_fast_sleep(0);
    std::atomic<bool> first_inside{false}, second_started{false};
    // The first write's board access happens inside its transaction; while
    // it runs, a second read queues on the mutex and then a removal begins.
    board().on_write(0x30090300, [&](board_sim::Board&, uint32_t, uint32_t) {
        // Runs in the first thread while its transaction holds the bridge's mutex. Setting the
        // flag lets the main thread start the reader, so the write is certain to come first.
        first_inside = true;
        while (!second_started.load())
            std::this_thread::yield();
        // second_started says only that the reader is running, not that it has queued. The pause
        // gives it time to reach the mutex; should it come later, it is refused by the check
        // before the lock, with the same result.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bridge.interrupted = true;
    });
    // Starts at 1, which is neither success nor a refusal, so a call that did not run cannot pass
    // for one.
    int first = 1, second = 1;
    std::thread a([&] { first = i2c_write(&bridge, 0x30090300, 3); });
    while (!first_inside.load())
        std::this_thread::yield();
    std::thread b([&] {
        uint32_t v = 0;
        second_started = true;
        second = i2c_read(&bridge, 0x4000B016, &v);
    });
    a.join();
    b.join();
    EXPECT_EQ(first, 0) << "a transaction under way completes";
    EXPECT_EQ(second, -1);
    // The three transfers are those of the first write: block, command and ready poll. The flag is
    // looked at again once the mutex is held.
    EXPECT_EQ(transfers().size(), 3u) << "the queued read sent nothing";
}

// A transfer queued on the mutex while the bridge is closed under it finds
// no descriptor: it is refused without a transfer or an error line, never
// sent to a closed descriptor.
TEST_F(Bridge, TransferQueuedBehindACloseIsRefused) {
    fake->set_fast_sleep(0); // the wait below is real
    int read_result = 1, write_result = 1;
    {
        // A unique_lock, because the mutex must be released by hand before the joins; joining
        // while holding it would wait for ever.
        std::unique_lock held(bridge.mutex);
        std::thread r([&] {
            uint32_t v = 0;
            read_result = i2c_read(&bridge, 0x4000B016, &v);
        });
        std::thread w([&] { write_result = i2c_write(&bridge, 0x30090300, 3); });
        // Let both reach the mutex, then close the descriptor as i2c_close
        // does, under the mutex.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(bridge.fd.release());
        held.unlock();
        r.join();
        w.join();
    }
    EXPECT_EQ(read_result, -1);
    EXPECT_EQ(write_result, -1);
    EXPECT_TRUE(transfers().empty());
    // Finding no descriptor is a refusal and not a failed transfer, which would have left an ERROR
    // line.
    EXPECT_EQ(log_count(), 0u) << "nothing was attempted on the closed descriptor";
}

// Waiters queued on the lock get it in their arrival order, and all of them
// before the holder, which releases it and takes it again at once.
TEST(BridgeLock, WaitersGoFirstInArrivalOrder) {
    constexpr int kWaiters = 3;
    constexpr int kHolder = -1;
    // Repeated because a lock that is not fair can still give the right order by chance.
    for (int round = 0; round < 50; ++round) {
        tai::framework::ticket_lock lock;
        // Needs no protection of its own: it is appended to under the lock and read only after all
        // threads are joined.
        std::vector<int> order; // appended under the lock
        std::atomic<int> finished{0};
        std::vector<std::thread> waiters;
        // Held while the waiters start, so that all of them have to queue.
        lock.lock();
        for (int i = 0; i < kWaiters; ++i) {
            waiters.emplace_back([&, i] {
                {
                    std::lock_guard turn(lock);
                    order.push_back(i);
                }
                ++finished;
            });
            // The next thread starts only when this one is in the queue, which makes the arrival
            // order 0, 1, 2. waiting() does not count the holder: it is 1 after the first waiter.
            await([&] { return lock.waiting() == static_cast<uint64_t>(i + 1); }, "the waiter queued");
        }
        lock.unlock();
        {
            // Takes the lock again straight after releasing it. A std::mutex may let the same
            // thread win here; the ticket lock puts it behind the three waiters.
            std::lock_guard again(lock);
            order.push_back(kHolder);
        }
        // Waits with a limit before joining, since a waiter that was passed over would block the
        // join for ever.
        await([&] { return finished.load() == kWaiters; }, "every waiter had its turn");
        for (auto& t : waiters)
            t.join();
        ASSERT_EQ(order, (std::vector<int>{0, 1, 2, kHolder})) << "round " << round;
        EXPECT_EQ(lock.waiting(), 0u);
    }
}

// The state machine's back-to-back transactions cannot pass a host's read:
// queued behind one transaction, the read runs before the next one, which
// starts as soon as the first ends.
TEST_F(Bridge, AQueuedReadGoesBeforeTheHoldersNextTransaction) {
    board().poke(0x4000B016, 0x20);
    for (int round = 0; round < 20; ++round) {
        fake->log_clear(kBus);
        int result = 1;
        uint32_t v = 0;
        // The test's own thread plays the state machine and holds the mutex the way a transaction
        // would.
        bridge.mutex.lock(); // the machine's transaction under way
        std::thread host([&] { result = i2c_read(&bridge, 0x4000B016, &v); });
        await([&] { return bridge.mutex.waiting() == 1; }, "the host's read queued");
        bridge.mutex.unlock();
        // Asks for the mutex right after the release, while the read is already queued, so the
        // read has to come first.
        const int next = i2c_write(&bridge, 0x30090300, 3);
        host.join();
        EXPECT_EQ(next, 0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(v, 0x20u);
        auto x = transfers();
        // Four transfers of the read, then three of the write. The checks below show that the two
        // are not interleaved.
        ASSERT_EQ(x.size(), 7u);
        EXPECT_EQ(payload(x[0]), (std::vector<uint8_t>{0x40, 0x00, 0xB0, 0x16})) << "round " << round;
        EXPECT_EQ(x[3].command, I2C_DATA_ADDRESS) << "the read ends before the next transaction";
        EXPECT_EQ(x[4].command, I2C_ADDRESS_ADDRESS);
        EXPECT_EQ(x[4].len, 20u) << "then the write";
    }
}

// A failed open is followed by the system's reason, so that a missing
// device and a permission problem read differently.
TEST_F(Bridge, OpenAndSlaveFailuresNameTheReason) {
    struct Case {
        const char* name;
        const char* path;
        int open_error;  // the fake bus's open of bus 55 fails with it (0: succeeds)
        int slave_error; // I2C_SLAVE on bus 55 fails with it (0: succeeds)
        const char* line;
        const char* reason;
    } cases[] = {
        {"missing device", "/dev/i2c-55", ENOENT, 0, "failed to open /dev/i2c-55",
         "/dev/i2c-55: No such file or directory"},
        {"no permission", "/dev/i2c-55", EACCES, 0, "failed to open /dev/i2c-55", "/dev/i2c-55: Permission denied"},
        {"slave address in use", "/dev/i2c-55", 0, EBUSY, "failed to ioctl /dev/i2c-55",
         "/dev/i2c-55: Device or resource busy"},
        {"path that does not exist", "/nonexistent/i2c-55", 0, 0, "failed to open /nonexistent/i2c-55",
         "/nonexistent/i2c-55: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every case, with 0 as well, so that a fault from the case before does not carry
        // over.
        fake->fail_open(55, c.open_error);
        fake->fail_slave(55, c.slave_error);
        fake->log_clear(55);
        g_log.clear();
        EXPECT_LT(i2c_open(c.path, I2C_BRIDGE_SLAVE), 0);
        EXPECT_TRUE(logged(TAI_LOG_LEVEL_ERROR, c.line));
        EXPECT_TRUE(logged(TAI_LOG_LEVEL_ERROR, c.reason));
        EXPECT_EQ(log_count(), 2u) << "the failure and its reason";
        // Only in this case had the open succeeded, so there is a descriptor that i2c_open has to
        // close before it returns the failure.
        if (c.slave_error != 0) {
            auto log = fake->log(55);
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back().kind, FAKE_I2C_CLOSE) << "the descriptor is closed again";
        }
    }
    fake->fail_open(55, 0);
    fake->fail_slave(55, 0);
    int fd = i2c_open("/dev/i2c-55", I2C_BRIDGE_SLAVE);
    ASSERT_GE(fd, 0);
    auto log = fake->log(55);
    // On success the last event is the setting of the slave address: the descriptor is returned
    // open and already bound to 0x6A.
    EXPECT_EQ(log.back().kind, FAKE_I2C_SLAVE_SET);
    EXPECT_EQ(log.back().slave, 0x6A);
    i2c_bridge other;
    other.fd.reset(fd);
    EXPECT_EQ(i2c_close(&other), 0);
    EXPECT_EQ(fake->log(55).back().kind, FAKE_I2C_CLOSE);
    // The first close gave the descriptor up, so a second one fails instead of closing a number
    // that may belong to another file by then.
    EXPECT_EQ(i2c_close(&other), -1) << "nothing left to close";
}

TEST_F(Bridge, WaitSleepsTheGivenTime) {
    // A wait of 0 returns without sleeping at all, and the call below shows that a wait works
    // without a bridge.
    EXPECT_EQ(i2c_wait(&bridge, 0), 0);
    EXPECT_EQ(fake->sleep_count(), 0u);
    EXPECT_EQ(i2c_wait(nullptr, 1500), 0);
    EXPECT_EQ(fake->sleeps(), (std::vector<uint64_t>{1500000}));
}

TEST_F(Bridge, ThroughTheCallbackDevice) {
    board().apply("cfp2aco");
    kor_generic_io_callbacks cb = bridge_callbacks();
    // With no cond_wait callback the driver library polls by itself, through the read callback.
    EXPECT_EQ(cb.cond_wait, nullptr);
    kor_io_device* io = kor_generic_driver_init("1", bridge_handle(bridge), &cb);
    ASSERT_NE(io, nullptr);
    uint32_t v = 0;
    ASSERT_EQ(kor_io_write(io, 0x300900D0, 0x37, nullptr), 0);
    ASSERT_EQ(kor_io_read(io, 0x4000B016, &v, nullptr), 0);
    EXPECT_EQ(v, 0x1u);
    // A poll reads through i2c_read until the value matches.
    board().script(0x30090300, {1, 1});
    // Waits for bit 0 to be 0. The two scripted answers of 1 do not match; the third read finds
    // the register's own content and ends the poll.
    EXPECT_EQ(kor_io_cond_wait(io, 1, 1000, 0x30090300, 1, 0), 0);
    EXPECT_EQ(board().count(board_sim::Op::read, 0x30090300), 3u);
    // A bridge failure reaches driver callers as 2, not as -1.
    bridge.interrupted = true;
    // The bridge refuses with -1, and the driver library turns that into its own code 2 for reads,
    // writes and polls.
    EXPECT_EQ(kor_io_read(io, 0x4000B016, &v, nullptr), 2);
    EXPECT_EQ(kor_io_write(io, 0x4000B016, 0, nullptr), 2);
    EXPECT_EQ(kor_io_cond_wait(io, 1, 1000, 0x30090300, 1, 0), 2);
    bridge.interrupted = false;
    EXPECT_EQ(kor_io_wait(io, 100), 0);
    EXPECT_EQ(fake->sleeps(), (std::vector<uint64_t>{1000, 1000, 100000})) << "two poll intervals, then the wait";
    // The device's close callback closes the bridge as well, so the bridge cannot be used after
    // this without opening it again.
    EXPECT_EQ(kor_io_close(io), 0);
    EXPECT_FALSE(bridge.fd.valid()) << "closing the device closes the bridge";
}

// The bridge functions run under the driver library's C code; nothing thrown
// below them (here a host log callback that throws on the failure's ERROR
// line) may cross it: the access fails like any other and the device stays
// usable.
TEST_F(Bridge, AnExceptionBelowTheCallbacksIsAFailedAccess) {
    board().apply("cfp2aco");
    kor_generic_io_callbacks cb = bridge_callbacks();
    kor_io_device* io = kor_generic_driver_init("1", bridge_handle(bridge), &cb);
    ASSERT_NE(io, nullptr);
    // From here on each message throws, and the failed transfers below cause one from inside the
    // bridge functions, beneath the library's C code.
    tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, throwing_log);
    fake->fail_transfer(kBus, 0, EREMOTEIO);
    uint32_t v = 0;
    EXPECT_NO_THROW(EXPECT_EQ(kor_io_write(io, 0x30090300, 3, nullptr), 2));
    fake->fail_transfer(kBus, 0, EREMOTEIO);
    EXPECT_NO_THROW(EXPECT_EQ(kor_io_read(io, 0x4000B016, &v, nullptr), 2));
    // Puts the recording callback back, so that the accesses below and later logging do not throw.
    tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, capture);
    // This would block if the exception had left the bridge's mutex locked, so it also shows that
    // the lock was released on the way out.
    EXPECT_EQ(kor_io_write(io, 0x300900D0, 0x37, nullptr), 0);
    EXPECT_EQ(kor_io_read(io, 0x4000B016, &v, nullptr), 0);
    EXPECT_EQ(v, 0x1u);
    EXPECT_EQ(kor_io_close(io), 0);

    // The same for a host's handler whose callbacks throw.
    tai_module_io_handler_t handler{};
    handler.read = [](void*, uint32_t, uint32_t*) -> int { throw std::runtime_error("read"); };
    handler.write = [](void*, uint32_t, uint32_t) -> int { throw std::runtime_error("write"); };
    handler.close = [](void*) -> int { throw std::runtime_error("close"); };
    kor_generic_io_callbacks host_cb = host_handler_callbacks();
    kor_io_device* host_io = kor_generic_driver_init("2", host_handler_handle(handler), &host_cb);
    ASSERT_NE(host_io, nullptr);
    EXPECT_NO_THROW(EXPECT_EQ(kor_io_read(host_io, 0x10, &v, nullptr), 2));
    EXPECT_NO_THROW(EXPECT_EQ(kor_io_write(host_io, 0x10, 1, nullptr), 2));
    // Only the absence of an exception is checked here; the result of a close whose callback threw
    // is left open.
    EXPECT_NO_THROW(kor_io_close(host_io));
}

TEST(HostHandler, ThunksReachTheHandler) {
    board_sim::Board sim;
    sim.poke(0x4000B016, 0x8);
    tai_module_io_handler_t handler{};
    boardsim_io_handler(&sim, &handler);
    kor_generic_io_callbacks cb = host_handler_callbacks();
    // Neither callback is offered, so a host's handler needs only read, write and close; polls and
    // waits are the library's own work.
    EXPECT_EQ(cb.cond_wait, nullptr);
    EXPECT_EQ(cb.wait, nullptr);
    kor_io_device* io = kor_generic_driver_init("2", host_handler_handle(handler), &cb);
    uint32_t v = 0;
    EXPECT_EQ(kor_io_read(io, 0x4000B016, &v, nullptr), 0);
    EXPECT_EQ(v, 0x8u);
    EXPECT_EQ(kor_io_write(io, 0x10, 5, nullptr), 0);
    EXPECT_EQ(sim.peek(0x10), 5u);
    // Hits the next access to the address in either direction, here the read, and the handler's
    // failure reaches the caller as 2.
    sim.fail_once(0x10);
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 2);
    kor_io_close(io);
    EXPECT_EQ(sim.close_count(), 1u);

    // All callbacks are null. Each access has to fail with 2 instead of calling through a null
    // pointer, and closing the device has to work without a close callback.
    tai_module_io_handler_t empty{};
    io = kor_generic_driver_init("3", host_handler_handle(empty), &cb);
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 2) << "a handler without read fails";
    EXPECT_EQ(kor_io_write(io, 0x10, 1, nullptr), 2);
    kor_io_close(io);
}
