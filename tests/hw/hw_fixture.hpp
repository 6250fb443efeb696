// The hardware layer over a simulated board served through the host's I/O
// handler, with the adapter's log and the driver library's sleeps recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapter/hw.h"
#include "board_sim.hpp"
#include "boardsim_serve.h"
#include "framework/logger.h"
#include "profile_cfp2aco.hpp"
#include "../support/sleep_record.hpp"

namespace hw_test {

using tai::kor::attr_validator_f;
using tai::kor::HW;

struct LogLine {
    tai_log_level_t level;
    std::string text;
};

// The adapter logger's messages for the life of the object.
class LogCapture {
public:
    // The store is emptied before the callback is installed, so a test does not see an earlier
    // test's lines. The inner scope frees the mutex before set_log: record takes the same
    // non-recursive mutex, and a message logged from inside set_log would otherwise deadlock.
    LogCapture() {
        {
            std::lock_guard lk(mutex());
            lines_().clear();
        }
        tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, &record);
    }
    ~LogCapture() { tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_ERROR, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy taken under the lock, so has, count and dump can walk the lines while other
    // threads go on logging.
    std::vector<LogLine> lines() const {
        std::lock_guard lk(mutex());
        return lines_();
    }
    void clear() {
        std::lock_guard lk(mutex());
        lines_().clear();
    }
    bool has(tai_log_level_t level, const std::string& text) const {
        for (const auto& l : lines())
            if (l.level == level && l.text == text)
                return true;
        return false;
    }
    // Lines at level whose text contains part.
    size_t count(tai_log_level_t level, const std::string& part) const {
        // Substring match, unlike the whole-text match in has: an empty part is found in every
        // text, so count(level, "") counts the lines of that level.
        size_t n = 0;
        for (const auto& l : lines())
            n += l.level == level && l.text.find(part) != std::string::npos;
        return n;
    }
    std::string dump() const {
        std::string s;
        for (const auto& l : lines())
            s += std::to_string(l.level) + " " + l.text + "\n";
        return s;
    }

private:
    // The logger is given a plain function pointer, which carries no object, so the mutex and the
    // lines are static and shared by all LogCapture objects. A second capture made while one is
    // alive would empty the first one's lines.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<LogLine>& lines_() {
        static std::vector<LogLine> v;
        return v;
    }
    static void record(tai_log_level_t level, const char*, int, const char*, const char* format, ...) {
        // vsnprintf cuts the text after 1023 characters, so has() cannot match a longer message.
        char text[1024];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        std::lock_guard lk(mutex());
        lines_().push_back({level, text});
    }
};

// Board address of a CFP2-ACO module register.
constexpr uint32_t cfp(uint32_t reg) { return board_sim::cfp2aco::window + reg; }

// A guard that records its calls and answers a fixed result and status.
struct GuardProbe {
    int calls = 0;
    const tai_attribute_value_t* last = nullptr;
    // The returned guard holds a pointer to this probe, which must outlive it. Returning 1 tells
    // the layer to stop and hand back status, even when that status is 0; pass returns 0 to let
    // the call go on.
    attr_validator_f stop(int status) {
        return [this, status](const tai_attribute_value_t* v, int* st) {
            ++calls;
            last = v;
            *st = status;
            return 1;
        };
    }
    attr_validator_f pass() {
        return [this](const tai_attribute_value_t* v, int* st) {
            ++calls;
            last = v;
            *st = 0;
            return 0;
        };
    }
};

class HwTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.apply("cfp2aco"));
        ASSERT_TRUE(board.apply("dsp"));
        ASSERT_TRUE(board.apply("board"));
        boardsim_io_handler(&board, &handler);
        hw = std::make_unique<HW>("3", &handler);
        ASSERT_NE(hw->board(), nullptr);
        // Bringing the layer up may access the board and log, so both records are emptied to let a
        // test count just its own accesses and messages.
        board.clear_log();
        log.clear();
    }
    void TearDown() override { hw.reset(); }

    std::vector<uint32_t> writes(uint32_t addr) const { return board.writes_to(addr); }
    size_t reads(uint32_t addr) const { return board.count(board_sim::Op::read, addr); }
    size_t bus_writes() const { return board.count(board_sim::Op::write); }

    kor_test::SleepRecord sleeps; // before the board and the layer: outlives both
    board_sim::Board board;
    tai_module_io_handler_t handler{};
    LogCapture log;
    std::unique_ptr<HW> hw;
};

} // namespace hw_test
