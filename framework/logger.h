// The adapter's one log sink and the macros every adapter source logs with.
//
// The host steers the logger per TAI API with tai_log_set (a minimum level
// and an optional callback of its own); every adapter message is logged on
// TAI_API_UNSPECIFIED. An API that was never set shows only ERROR and
// CRITICAL messages, on standard error.
#pragma once

#include <tai.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace tai {

// Level name as the standard-error lines print it; NOTICE prints as "INFO",
// values outside the TAI levels as their decimal number.
std::string to_string(tai_log_level_t level);

namespace detail {

// The printf form of one log argument: a std::string as its characters, a
// float as a double; everything else passes unchanged.
template <typename A>
auto log_arg(const A& a) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, std::string>) {
        return a.c_str();
    } else if constexpr (std::is_same_v<D, float>) {
        return static_cast<double>(a);
    } else {
        return a;
    }
}

// Never called: lets the compiler check a literal format against the
// arguments of a TAI_LOG call.
[[gnu::format(printf, 1, 2)]] inline void check_log_format(const char*, ...) {}

}  // namespace detail

class Logger {
public:
    // The process-wide logger. It is built at first use and never destroyed,
    // so code running in static destructors or at unload can still log.
    static Logger& get_instance();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // tai_log_set: insert or overwrite the entry of api. fn may be null
    // (messages at or above level then go to standard error). api and level
    // are plain numbers: a host may pass any, also outside the enumerations
    // (a level above CRITICAL then drops every message of that api).
    void set_log(int api, int level, tai_log_fn fn);

    // Logs one message. The arguments are printf arguments for format, taken
    // by value (so packed or bit-field members can be passed). The
    // logger mutex is held until the message is out, also while a host
    // callback runs, so a callback is never entered twice at once. What a
    // callback logs through this logger is dropped.
    template <typename... Args>
    void log(tai_api_t api, tai_log_level_t level, const char* file, int line, const char* function,
             const char* format, Args... args) {
        // A message logged from inside a host callback (on the same thread)
        // would wait for the mutex this thread holds: it is dropped instead.
        if (t_in_log) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        InLog in_log;
        auto it = m_entries.find(static_cast<int>(api));
        if (it != m_entries.end()) {
            if (static_cast<int>(level) < it->second.first) {
                return;
            }
            if (it->second.second != nullptr) {
                it->second.second(level, file, line, function, format, detail::log_arg(args)...);
                return;
            }
        } else if (level < TAI_LOG_LEVEL_ERROR) {
            return;
        }
        std::string line_format = stderr_format(format);
        write_stderr(line_format.c_str(), to_string(level).c_str(), function != nullptr ? function : "", line,
                     detail::log_arg(args)...);
    }

private:
    Logger() = default;
    ~Logger() = default;

    // "%s [%s@%d]" followed by the caller's format and a newline.
    static std::string stderr_format(const char* format);
    template <typename... Args>
    static void write_stderr(const char* format, Args... args);

    // Set while this thread is inside log(), callback included.
    static thread_local bool t_in_log;
    struct InLog {
        InLog() { t_in_log = true; }
        ~InLog() { t_in_log = false; }
        InLog(const InLog&) = delete;
        InLog& operator=(const InLog&) = delete;
    };

    std::mutex m_mutex;
    // api -> {level, callback}, as numbers (see set_log).
    std::map<int, std::pair<int, tai_log_fn>> m_entries;
};

template <typename... Args>
void Logger::write_stderr(const char* format, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::fprintf(stderr, format, args...);
#pragma GCC diagnostic pop
}

}  // namespace tai

#if defined(__FILE_NAME__)
#define TAI_LOG_FILE __FILE_NAME__
#else
#define TAI_LOG_FILE __FILE__
#endif

// Logs on the unspecified API with this source file, line and the full
// function signature. format must be a literal; its arguments are checked.
#define TAI_LOG(level, format, ...)                                                                 \
    do {                                                                                            \
        if (false) {                                                                                \
            [](auto... tai_log_args_) {                                                             \
                ::tai::detail::check_log_format(format, ::tai::detail::log_arg(tai_log_args_)...);  \
            }(__VA_ARGS__);                                                                         \
        }                                                                                           \
        ::tai::Logger::get_instance().log(TAI_API_UNSPECIFIED, (level), TAI_LOG_FILE, __LINE__,     \
                                          __PRETTY_FUNCTION__, format __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

#define TAI_DEBUG(format, ...) TAI_LOG(TAI_LOG_LEVEL_DEBUG, format __VA_OPT__(, ) __VA_ARGS__)
#define TAI_INFO(format, ...) TAI_LOG(TAI_LOG_LEVEL_INFO, format __VA_OPT__(, ) __VA_ARGS__)
#define TAI_NOTICE(format, ...) TAI_LOG(TAI_LOG_LEVEL_NOTICE, format __VA_OPT__(, ) __VA_ARGS__)
#define TAI_WARN(format, ...) TAI_LOG(TAI_LOG_LEVEL_WARN, format __VA_OPT__(, ) __VA_ARGS__)
#define TAI_ERROR(format, ...) TAI_LOG(TAI_LOG_LEVEL_ERROR, format __VA_OPT__(, ) __VA_ARGS__)
#define TAI_CRITICAL(format, ...) TAI_LOG(TAI_LOG_LEVEL_CRITICAL, format __VA_OPT__(, ) __VA_ARGS__)
