// Test support: captures the driver logger's lines in a scratch file for the
// life of the object (header only; any test may include it).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys/kor_sys_log.h"

namespace kor_test {

class LogCapture {
public:
    explicit LogCapture(unsigned level = KOR_LV_DEBUG)
    {
        char tmpl[] = "/tmp/kor_log_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0)
            ::close(fd);
        path_ = tmpl;
        kor_sys_log_enable(KOR_LOG_FILE, path_.c_str(), level, 100000000u, 0);
    }
    ~LogCapture()
    {
        kor_sys_log_disable();
        std::remove(path_.c_str());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::ifstream in(path_);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // The text="..." parts of the lines, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const std::string &l : lines()) {
            auto p = l.find("text=\"");
            if (p != std::string::npos && l.size() >= p + 7)
                out.push_back(l.substr(p + 6, l.size() - p - 7));
        }
        return out;
    }
    // Lines holding every one of the fragments (for example "level=ERR" and a text).
    size_t count(std::initializer_list<std::string> fragments) const
    {
        size_t n = 0;
        for (const std::string &l : lines()) {
            bool all = true;
            for (const std::string &f : fragments)
                all = all && l.find(f) != std::string::npos;
            n += all;
        }
        return n;
    }
    bool has(std::initializer_list<std::string> fragments) const { return count(fragments) > 0; }
    void clear() const { std::ofstream(path_, std::ios::trunc); }

private:
    std::string path_;
};

} // namespace kor_test
