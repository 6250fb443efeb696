#pragma once
// Records the adapter logger's messages (API 0) for the life of the object.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "framework/logger.h"

namespace test {

struct LogLine {
    tai_log_level_t level;
    std::string format;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        {
            std::lock_guard lk(s_mutex);
            s_lines.clear();
        }
        // Not under s_mutex: the logger calls record() with its own mutex held.
        tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, &record);
    }
    ~LogCapture() {
        // Back to what an API that was never set shows.
        tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_ERROR, nullptr);
    }

    std::vector<LogLine> lines() const {
        std::lock_guard lk(s_mutex);
        return s_lines;
    }

    // Texts of the lines at level.
    std::vector<std::string> texts(tai_log_level_t level) const {
        std::vector<std::string> out;
        for (const auto& l : lines()) {
            if (l.level == level) {
                out.push_back(l.text);
            }
        }
        return out;
    }

    bool contains(tai_log_level_t level, const std::string& text) const {
        for (const auto& l : lines()) {
            if (l.level == level && l.text == text) {
                return true;
            }
        }
        return false;
    }

private:
    static void record(tai_log_level_t level, const char*, int, const char*, const char* format, ...) {
        char text[1024];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        std::lock_guard lk(s_mutex);
        s_lines.push_back({level, format, text});
    }

    static inline std::mutex s_mutex;
    static inline std::vector<LogLine> s_lines;
};

} // namespace test
