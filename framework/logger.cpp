#include "framework/logger.h"

namespace tai {

thread_local bool Logger::t_in_log = false;

std::string to_string(tai_log_level_t level) {
    switch (level) {
    case TAI_LOG_LEVEL_DEBUG:
        return "DEBUG";
    case TAI_LOG_LEVEL_INFO:
    case TAI_LOG_LEVEL_NOTICE:
        return "INFO";
    case TAI_LOG_LEVEL_WARN:
        return "WARN";
    case TAI_LOG_LEVEL_ERROR:
        return "ERROR";
    case TAI_LOG_LEVEL_CRITICAL:
        return "CRITICAL";
    default:
        return std::to_string(static_cast<int>(level));
    }
}

Logger& Logger::get_instance() {
    // Deliberately leaked: the platform is torn down at unload or exit, after
    // static destructors may already have run, and its teardown logs.
    static Logger* const instance = new Logger();
    return *instance;
}

void Logger::set_log(int api, int level, tai_log_fn fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[api] = {level, fn};
}

std::string Logger::stderr_format(const char* format) {
    std::string out = "%s [%s@%d]";
    if (format != nullptr) {
        out += format;
    }
    out += '\n';
    return out;
}

}  // namespace tai
