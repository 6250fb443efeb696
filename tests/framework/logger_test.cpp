/*
 * Drives the process-wide logger through its singleton: a test sets a level and an optional
 * callback for one API id, logs, then compares the captured stderr or what the callback saw.
 * Settings belong to the single instance and outlive the test that made them. Tests that call log
 * directly therefore each use a different API id, while those using the macros share
 * TAI_API_UNSPECIFIED and put back ERROR with no callback, except the death test, whose settings
 * end with its child process.
 */
#include "framework/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tai::Logger;

// Holds copies of the strings, so a test can read them after the log call has returned, however
// long the callback's pointers stay valid.
struct Record {
    tai_log_level_t level;
    std::string file;
    int line;
    std::string function;
    std::string format;
    std::string text;
};

// Filled without a lock, so only single-threaded tests may use record_cb. Clear it first, or
// records left by an earlier test shift the indexes.
std::vector<Record> g_records;

void record_cb(tai_log_level_t level, const char* file, int line, const char* function, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    // Cuts the text at 511 characters plus the terminator; a longer expected message would not
    // match.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_records.push_back({level, file, line, function, format, text});
}

std::string capture_stderr_of(const std::function<void()>& fn) {
    // Captures cannot be nested, and fn must not throw: the capture would then stay active and
    // break the next one.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

TEST(LoggerLevelName, NamesEveryTaiLevelAndNumbersTheRest) {
    const std::pair<int, const char*> cases[] = {
        {0, "DEBUG"}, {1, "INFO"}, {2, "INFO"}, {3, "WARN"}, {4, "ERROR"},
        {5, "CRITICAL"}, {6, "6"}, {7, "7"},
    };
    // Levels 1 and 2 share the name INFO; 6 and 7 lie past the named levels and come back as
    // decimal digits.
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(tai::to_string(static_cast<tai_log_level_t>(level)), name) << level;
    }
}

// TAI_API_META is never set by any test, so it shows the "never set" rule.
TEST(Logger, UnsetApiPrintsOnlyErrorAndCriticalInTheStderrFormat) {
    auto& log = Logger::get_instance();
    std::string out = capture_stderr_of([&] {
        log.log(TAI_API_META, TAI_LOG_LEVEL_DEBUG, "f.cpp", 70, "void f()", "debug %d", 1);
        log.log(TAI_API_META, TAI_LOG_LEVEL_INFO, "f.cpp", 70, "void f()", "info %d", 1);
        log.log(TAI_API_META, TAI_LOG_LEVEL_NOTICE, "f.cpp", 70, "void f()", "notice %d", 1);
        log.log(TAI_API_META, TAI_LOG_LEVEL_WARN, "f.cpp", 71, "void f()", "warn %d", 1);
        log.log(TAI_API_META, TAI_LOG_LEVEL_ERROR, "f.cpp", 72, "void tai::kor::Platform::start(int)",
                "failed to start FSM for module %s", "3");
        log.log(TAI_API_META, TAI_LOG_LEVEL_CRITICAL, "f.cpp", 73, "void f()", "%s and %.1f", std::string("text"),
                2.5f);
    });
    // The exact match also proves that the four lower levels printed nothing. The prefix carries
    // level, function and line, but not the file name.
    EXPECT_EQ(out,
              "ERROR [void tai::kor::Platform::start(int)@72]failed to start FSM for module 3\n"
              "CRITICAL [void f()@73]text and 2.5\n");
}

TEST(Logger, ApiSetToDebugWithoutCallbackPrintsDebugOnStderr) {
    auto& log = Logger::get_instance();
    log.set_log(TAI_API_HOSTIF, TAI_LOG_LEVEL_DEBUG, nullptr);
    std::string out = capture_stderr_of(
        [&] { log.log(TAI_API_HOSTIF, TAI_LOG_LEVEL_DEBUG, "f.cpp", 9, "int g()", "value %u", 42u); });
    EXPECT_EQ(out, "DEBUG [int g()@9]value 42\n");

    // Once set, the level alone decides, also above ERROR's default cut.
    log.set_log(TAI_API_HOSTIF, TAI_LOG_LEVEL_CRITICAL, nullptr);
    out = capture_stderr_of([&] { log.log(TAI_API_HOSTIF, TAI_LOG_LEVEL_ERROR, "f.cpp", 9, "int g()", "dropped"); });
    EXPECT_EQ(out, "");
}

TEST(Logger, CallbackGetsTheUnformattedCallAndLowerLevelsReachNobody) {
    auto& log = Logger::get_instance();
    g_records.clear();
    log.set_log(TAI_API_NETWORKIF, TAI_LOG_LEVEL_WARN, record_cb);
    std::string out = capture_stderr_of([&] {
        log.log(TAI_API_NETWORKIF, TAI_LOG_LEVEL_WARN, "netif.cpp", 120, "int h(int)", "power %f dBm, %s", -3.5f,
                std::string("low"));
        log.log(TAI_API_NETWORKIF, TAI_LOG_LEVEL_INFO, "netif.cpp", 121, "int h(int)", "not seen");
    });
    // Empty for two reasons: the WARN message went to the callback instead of stderr, and the INFO
    // message, below the set level, did not fall back to stderr.
    EXPECT_EQ(out, "");
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].level, TAI_LOG_LEVEL_WARN);
    EXPECT_EQ(g_records[0].file, "netif.cpp");
    EXPECT_EQ(g_records[0].line, 120);
    EXPECT_EQ(g_records[0].function, "int h(int)");
    EXPECT_EQ(g_records[0].format, "power %f dBm, %s");
    EXPECT_EQ(g_records[0].text, "power -3.500000 dBm, low");
}

TEST(Logger, MacrosLogOnTheUnspecifiedApiWithFileLineAndSignature) {
    auto& log = Logger::get_instance();
    g_records.clear();
    log.set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_INFO, record_cb);
    // Packing puts value at offset 1, and bits is a bit-field. Neither can bind to a non-const
    // reference, so the test stops compiling if the logger takes its arguments that way.
    struct __attribute__((packed)) Record {
        uint8_t tag;
        uint32_t value;
        unsigned bits : 3;
    } packed{1, 7, 5};
    // Must stay directly above the TAI_INFO call, since the + 1 names the very next line.
    int line = __LINE__ + 1;
    TAI_INFO("module %s at %u/%u", std::string("1"), packed.value, packed.bits);
    TAI_DEBUG("below the level");
    TAI_WARN("no arguments");
    // Restored before the ASSERT below, which leaves the test on failure and would otherwise keep
    // record_cb installed for later tests.
    log.set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_ERROR, nullptr);

    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[0].level, TAI_LOG_LEVEL_INFO);
    EXPECT_EQ(g_records[0].file, "logger_test.cpp");
    EXPECT_EQ(g_records[0].line, line);
    // The signature's spelling depends on the compiler, so only TestBody, the method that TEST
    // generates, is looked for.
    EXPECT_NE(g_records[0].function.find("TestBody"), std::string::npos) << g_records[0].function;
    EXPECT_EQ(g_records[0].text, "module 1 at 7/5");
    EXPECT_EQ(g_records[1].level, TAI_LOG_LEVEL_WARN);
    EXPECT_EQ(g_records[1].text, "no arguments");
}

std::atomic<int> g_inside{0};
std::atomic<bool> g_overlap{false};
std::atomic<int> g_calls{0};

void serial_cb(tai_log_level_t, const char*, int, const char*, const char*, ...) {
    // fetch_add returns the count before this entry: 0 when alone, 1 if another thread is still
    // inside. The flag is never reset, so one overlap is enough to fail the test.
    if (g_inside.fetch_add(1) != 0) {
        g_overlap = true;
    }
    // Gives other threads a chance to run while this one is inside, making a missing lock more
    // likely to show.
    std::this_thread::yield();
    g_calls++;
    g_inside.fetch_sub(1);
}

TEST(Logger, CallbackIsNeverEnteredTwiceAtOnce) {
    auto& log = Logger::get_instance();
    log.set_log(TAI_API_MODULE, TAI_LOG_LEVEL_DEBUG, serial_cb);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                log.log(TAI_API_MODULE, TAI_LOG_LEVEL_INFO, "f", i, "f", "%d", i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(g_overlap);
    // 4 threads times 500 messages; a smaller count would mean lost calls.
    EXPECT_EQ(g_calls, 2000);
}

void throwing_cb(tai_log_level_t, const char*, int, const char*, const char*, ...) {
    throw std::runtime_error("host callback failed");
}

TEST(Logger, ExceptionFromCallbackReachesTheCallerAndReleasesTheLock) {
    auto& log = Logger::get_instance();
    log.set_log(TAI_API_MAX, TAI_LOG_LEVEL_DEBUG, throwing_cb);
    EXPECT_THROW(log.log(TAI_API_MAX, TAI_LOG_LEVEL_ERROR, "f", 1, "f", "x"), std::runtime_error);
    // A held mutex would hang here.
    log.set_log(TAI_API_MAX, TAI_LOG_LEVEL_DEBUG, nullptr);
    std::string out =
        capture_stderr_of([&] { log.log(TAI_API_MAX, TAI_LOG_LEVEL_DEBUG, "f", 2, "f", "after"); });
    EXPECT_EQ(out, "DEBUG [f@2]after\n");
}

int g_reentrant_calls = 0;

void reentrant_cb(tai_log_level_t, const char*, int, const char*, const char*, ...) {
    ++g_reentrant_calls;
    // Goes to the same API, whose level is DEBUG, so the level check would let it through; only
    // the handling of nested calls can drop it.
    TAI_ERROR("logged from inside the host callback");
}

TEST(Logger, MessagesLoggedFromInsideACallbackAreDroppedNotDeadlocked) {
    auto& log = Logger::get_instance();
    log.set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, reentrant_cb);
    std::string out = capture_stderr_of([] { TAI_INFO("outer"); });
    log.set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_ERROR, nullptr);
    EXPECT_EQ(g_reentrant_calls, 1);
    // The nested message must not be diverted to stderr either.
    EXPECT_EQ(out, "");
    // The thread logs normally again afterwards.
    out = capture_stderr_of([] { TAI_ERROR("after"); });
    EXPECT_NE(out.find("]after\n"), std::string::npos) << out;
}

// A static object built before the logger's first use is destroyed after a
// function-local static logger would be; its destructor must still log, with
// the entry the host set (a destroyed entry map is a use after free that the
// sanitizer build reports).
struct LogsAtExit {
    ~LogsAtExit() { TAI_DEBUG("teardown of %s", "platform"); }
};

TEST(LoggerDeathTest, LoggerOutlivesStaticDestructors) {
    // The threadsafe style runs this test in a freshly started process, so at_exit is built before
    // the logger's first use there, whatever the parent has already logged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs static destructors, which a plain abort would skip; the pattern wants the
    // teardown message after the one from the body.
    EXPECT_EXIT(
        {
            static LogsAtExit at_exit;
            (void)at_exit;
            Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, nullptr);
            TAI_DEBUG("first use");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "first use\n.*teardown of platform\n");
}

}  // namespace
