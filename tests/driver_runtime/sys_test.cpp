// Time, thread, placeholder and result-code services of the driver runtime.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <cstring>
#include <set>
#include <string>

#include "log_capture.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_i2c.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_spi.h"
#include "sys/kor_sys_thread.h"

namespace {

// Exercises the runtime's clock, wait, thread, bus, memory and error-report functions by calling
// them directly and checking what they return, write and log. The timing tests read now_ms before
// and after a wait and assert ranges, since exact durations depend on scheduling. The memory and
// error tests open a LogCapture before the calls they observe and then compare the captured lines
// in order. The sleep hook and the SIGALRM handler belong to the whole process, so the tests that
// change them put them back before they end.
u64 now_ms()
{
    u64 ms = 0;
    EXPECT_EQ(kor_sys_get_mtime(&ms), 0);
    return ms;
}

// An empty body is enough: delivery alone interrupts the sleep, while the default action of
// SIGALRM would end the process.
void on_alarm(int) {}

TEST(SysTime, WaitZeroReturnsAtOnce)
{
    u64 t0 = now_ms();
    EXPECT_EQ(kor_sys_wait(0), 0);
    EXPECT_LT(now_ms() - t0, 50u);
}

TEST(SysTime, SignalDoesNotShortenWait)
{
    struct sigaction sa {};
    sa.sa_handler = on_alarm; // no SA_RESTART: nanosleep returns EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    itimerval it{};
    // it_interval stays zero, so the alarm fires once, 50 ms into the 250 ms wait.
    it.it_value.tv_usec = 50 * 1000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &it, nullptr), 0);
    u64 t0 = now_ms();
    EXPECT_EQ(kor_sys_wait(250), 0);
    u64 elapsed = now_ms() - t0;
    // The old handler returns only after the wait, when the single alarm is past.
    sigaction(SIGALRM, &old, nullptr);
    // A wait that gave up at the signal would show about 50 ms. The lower bound leaves 1 ms of
    // slack below 250.
    EXPECT_GE(elapsed, 249u);
    EXPECT_LT(elapsed, 1000u);
}

TEST(SysTime, SleepHookRecordsInsteadOfSleeping)
{
    // Static storage lets the lambda use the vector without a capture. It also outlives the test
    // body, hence the clear when the test is repeated in one process.
    static std::vector<u32> waits;
    waits.clear();
    kor_sys_set_sleep_hook([](u32 ms) { waits.push_back(ms); });
    u64 t0 = now_ms();
    kor_sys_wait(5000);
    // With the hook left in place, later waits in this process would be recorded instead of slept.
    kor_sys_set_sleep_hook(nullptr);
    EXPECT_LT(now_ms() - t0, 100u);
    EXPECT_EQ(waits, std::vector<u32>{5000});
}

TEST(SysTime, DiffTimeIsUnsignedAndWraps)
{
    EXPECT_EQ(kor_sys_diff_time(4, 10), 6u);
    // The result is the second argument minus the first: 4 - 10 is -6, which modulo 2^64 is
    // UINT64_MAX - 5.
    EXPECT_EQ(kor_sys_diff_time(10, 4), UINT64_MAX - 5);
}

TEST(SysTime, ClocksAnswerAndRefuseNull)
{
    u64 a = now_ms();
    u64 b = now_ms();
    EXPECT_GE(b, a);
    EXPECT_EQ(kor_sys_get_mtime(nullptr), 3);

    // Zeros would fail the year, month and day checks, so those fields must really have been
    // written.
    u16 t[KOR_TIME_FIELDS] = {};
    ASSERT_EQ(kor_sys_get_realtime(t), 0);
    EXPECT_GE(t[KOR_TIME_YEAR], 2000);
    EXPECT_GE(t[KOR_TIME_MONTH], 1);
    EXPECT_LE(t[KOR_TIME_MONTH], 12);
    EXPECT_GE(t[KOR_TIME_DAY], 1);
    EXPECT_LE(t[KOR_TIME_HOUR], 23);
    EXPECT_LE(t[KOR_TIME_MSEC], 999);
    EXPECT_EQ(kor_sys_get_realtime(nullptr), 3);
}

TEST(SysThread, AliveAndClear)
{
    pthread_t t = pthread_self();
    EXPECT_EQ(kor_sys_pthread_is_alive(t), 1);
    // Clearing acts on the local handle, not on the thread: this is the running test thread, yet
    // its handle reads as not alive afterwards.
    EXPECT_EQ(kor_sys_pthread_clear(&t), 0);
    EXPECT_EQ(kor_sys_pthread_is_alive(t), 0);
}

TEST(SysThread, MutexWrappersPassPosixResults)
{
    pthread_mutex_t m;
    ASSERT_EQ(kor_sys_pthread_mutex_init(&m, nullptr), 0);
    EXPECT_EQ(kor_sys_pthread_mutex_lock(&m), 0);
    // The plain POSIX call shows that the wrapper locked this very mutex; trylock answers EBUSY
    // instead of blocking, even in the owning thread.
    EXPECT_EQ(pthread_mutex_trylock(&m), EBUSY);
    EXPECT_EQ(kor_sys_pthread_mutex_unlock(&m), 0);
    EXPECT_EQ(kor_sys_pthread_mutex_destroy(&m), 0);

    pthread_t th;
    // The thread hands its argument back, so the join below checks both the argument's way in and
    // the result's way out. The mutex is already destroyed and serves only as an address.
    ASSERT_EQ(kor_sys_pthread_create(&th, nullptr, [](void *arg) -> void * { return arg; }, &m), 0);
    void *ret = nullptr;
    EXPECT_EQ(kor_sys_pthread_join(th, &ret), 0);
    EXPECT_EQ(ret, &m);
}

TEST(SysPlaceholders, I2cAndSpiDoNothingAndAnswerOne)
{
    kor_sys_i2c_handle *i2c = kor_sys_i2c_create("/dev/i2c-41", 7, 9);
    ASSERT_NE(i2c, nullptr);
    EXPECT_EQ(i2c->handle, 0u);
    EXPECT_STREQ(i2c->path, "/dev/i2c-41");
    EXPECT_EQ(i2c->first, 7u);
    EXPECT_EQ(i2c->second, 9u);
    // A marker value: the read must answer 1 and leave the output alone.
    u32 v = 0x55;
    EXPECT_EQ(kor_sys_i2c_read(i2c, 0x10, &v), 1);
    EXPECT_EQ(v, 0x55u);
    EXPECT_EQ(kor_sys_i2c_write(i2c, 0x10, 1), 1);
    kor_sys_i2c_destroy(i2c);
    EXPECT_EQ(kor_sys_i2c_create(nullptr, 0, 0), nullptr);

    kor_sys_spi_handle *spi = kor_sys_spi_create("/dev/spidev0.0");
    ASSERT_NE(spi, nullptr);
    EXPECT_STREQ(spi->path, "/dev/spidev0.0");
    EXPECT_EQ(kor_sys_spi_write(spi, 0, 0), 1);
    EXPECT_EQ(kor_sys_spi_read(spi, 0, &v), 1);
    kor_sys_spi_destroy(spi);
    EXPECT_EQ(kor_sys_spi_create(nullptr), nullptr);
}

TEST(SysPlaceholders, OverlongPathIsCutAndTerminated)
{
    // The text must be longer than the limit for a cut to happen; a limit raised past 400 needs a
    // longer string here.
    std::string longpath(400, 'p');
    kor_sys_i2c_handle *i2c = kor_sys_i2c_create(longpath.c_str(), 1, 2);
    ASSERT_NE(i2c, nullptr);
    EXPECT_EQ(std::strlen(i2c->path), KOR_SYS_PATH_MAX - 1u);
    EXPECT_EQ(i2c->first, 1u); // the fields after the path are intact
    EXPECT_EQ(i2c->second, 2u);
    kor_sys_i2c_destroy(i2c);

    kor_sys_spi_handle *spi = kor_sys_spi_create(longpath.c_str());
    ASSERT_NE(spi, nullptr);
    EXPECT_EQ(std::strlen(spi->path), KOR_SYS_PATH_MAX - 1u);
    kor_sys_spi_destroy(spi);
}

TEST(SysMemory, AllocationAndFreeAreLogged)
{
    kor_test::LogCapture cap;
    ASSERT_TRUE(cap.ok());
    void *p = kor_sys_zalloc(24, "my_alloc");
    ASSERT_NE(p, nullptr);
    kor_sys_free(p, "my_free");
    char addr[32];
    // The expected text uses %p, so the log has to print the address in that same form.
    std::snprintf(addr, sizeof(addr), "%p", p);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (kor_test::LogLine{"non", "DEBUG", "my_alloc",
                                            std::string("Memory allocate (address=") + addr + ", size=24[byte])"}));
    EXPECT_EQ(lines[1], (kor_test::LogLine{"non", "DEBUG", "my_free", std::string("Memory free (address=") + addr + ")"}));
}

TEST(SysMemory, DriverBlockIsZeroFilledWithPrivatePart)
{
    struct cls {
        const void *ops;
        u32 field;
    };
    auto *obj = static_cast<cls *>(kor_alloc_driver_block(sizeof(cls), 40, "alloc"));
    ASSERT_NE(obj, nullptr);
    auto *priv = static_cast<unsigned char *>(KOR_DRIVER_PRIV(obj));
    // The private part begins right after the struct, padding included: with 8-byte pointers
    // sizeof(cls) is 16, so priv is obj + 16.
    EXPECT_EQ(priv, reinterpret_cast<unsigned char *>(obj) + sizeof(cls));
    EXPECT_EQ(obj->ops, nullptr);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(priv[i], 0) << i;
    kor_sys_free(obj, "free");

    kor_test::LogCapture cap;
    // A plain sum would wrap: SIZE_MAX - 4 + 16 gives 11, a size the heap could serve. The null
    // result shows that the overflow is caught.
    EXPECT_EQ(kor_alloc_driver_block(SIZE_MAX - 4, 16, "huge"), nullptr);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Memory allocation failure.");
}

TEST(ErrTable, MessagesCarryCodesOfTheTable)
{
    std::set<int> codes;
    for (size_t i = 0; i < kor_err_code_count; i++)
        EXPECT_TRUE(codes.insert(kor_err_code_table[i].code).second) << "duplicate code " << kor_err_code_table[i].code;
    std::set<std::string> texts;
    for (int id = 0; id < KOR_MSG_COUNT; id++) {
        const kor_err_msg_row &row = kor_err_msg_table[id];
        ASSERT_NE(row.text, nullptr) << id;
        EXPECT_TRUE(texts.insert(row.text).second) << "duplicate message " << row.text;
        // A row with KOR_ERR_PASS has no code of its own, so there is nothing to look up; other
        // rows must use a code from the code table.
        if (row.code != KOR_ERR_PASS) {
            EXPECT_TRUE(codes.count(row.code)) << row.text;
        }
    }
    EXPECT_EQ(kor_err_msg_table[KOR_MSG_NULL_POINTER].code, 3);
    EXPECT_STREQ(kor_err_msg_text(KOR_MSG_NOT_SUPPORTED), "Not supported API");
    EXPECT_EQ(kor_err_msg_table[KOR_MSG_DEFAULT_COND_WAIT_TIMEOUT].code, KOR_ERR_TIMEOUT);
    EXPECT_STREQ(kor_err_meaning(1005), "a register poll timed out");
    EXPECT_STREQ(kor_err_meaning(77), "unknown error code");
}

TEST(ErrTable, ReportLogsAndReturnsTheCode)
{
    kor_test::LogCapture cap;
    EXPECT_EQ(KOR_ERR_REPORT("dev", KOR_MSG_MUTEX_LOCK), 103);
    // Here the caller supplies the code, and 1009 is both returned and printed.
    EXPECT_EQ(KOR_ERR_PASS_ON("dev", KOR_MSG_IO_READ, 1009), 1009);
    EXPECT_EQ(kor_err_report("dev", "f", KOR_MSG_NULL_POINTER, 55), 3); // own code wins
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 3u);
    // The macro logs the enclosing function's name, which inside a gtest body is TestBody.
    EXPECT_EQ(lines[0], (kor_test::LogLine{"dev", "ERR", "TestBody", "mutex lock error (ERR_CODE:103)"}));
    EXPECT_EQ(lines[1].text, "io read error (ERR_CODE:1009)");
    EXPECT_EQ(lines[2], (kor_test::LogLine{"dev", "ERR", "f", "NULL pointer error (ERR_CODE:3)"}));
}

} // namespace

// A constructor's end line says 0 only when no object was made: an address
// whose low 32 bits are zero (heaps at 4 GiB boundaries) must not read as a
// failure.
TEST(LogEndLine, ObjectResultIsZeroOnlyForNoObject)
{
    struct Case {
        uintptr_t address;
        int expected;
    };
    // The low 32 bits are the result: 0x7b0000000040 gives 0x40. If they are all zero but the
    // address is not, as in 0x7b0000000000, the result becomes 1.
    const Case cases[] = {
        {0, 0},
        {0x1234u, 0x1234},
        {(uintptr_t)0x7b0000000000ull, 1},
        {(uintptr_t)0x7b0000000040ull, 0x40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(kor_log_obj_result(reinterpret_cast<const void *>(c.address)), c.expected);
    }
}
