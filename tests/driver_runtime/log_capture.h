// Test helpers: a temporary directory and a driver logger that writes to a
// file in it, read back as parsed lines.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "sys/kor_sys_log.h"

namespace kor_test {

class TempDir {
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/kor_rt_XXXXXX";
        const char *p = mkdtemp(tmpl);
        path_ = p ? p : "/tmp";
    }
    ~TempDir()
    {
        for (const auto &f : files())
            unlink((path_ + "/" + f).c_str());
        rmdir(path_.c_str());
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    out.push_back(n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::string path_;
};

inline std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

inline bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// One parsed log line.
struct LogLine {
    std::string name, level, func, text;
    bool operator==(const LogLine &o) const
    {
        return name == o.name && level == o.level && func == o.func && text == o.text;
    }
};

inline std::ostream &operator<<(std::ostream &os, const LogLine &l)
{
    return os << "{" << l.name << "," << l.level << "," << l.func << ",\"" << l.text << "\"}";
}

// The exact line format; an unparsable line comes back with level "BAD".
inline LogLine parse_line(const std::string &line)
{
    static const std::regex re(
        R"re(^date=\d{4}/\d{2}/\d{2},time=\d{2}:\d{2}:\d{2}\.\d{3},name=([^,]*),level=([A-Z]+),func=([^,]*),text="(.*)"$)re");
    std::smatch m;
    if (!std::regex_match(line, m, re))
        return {"", "BAD", "", line};
    return {m[1], m[2], m[3], m[4]};
}

// Enables the driver logger at `level` into a file of its own temporary
// directory; disables it again when destroyed.
class LogCapture {
  public:
    explicit LogCapture(unsigned level = KOR_LV_DEBUG) : path_(dir_.file("cap.log"))
    {
        kor_sys_log_ch_flag_set(0, 3);
        ok_ = kor_sys_log_enable(KOR_LOG_FILE, path_.c_str(), level, 1u << 30, 0) == 1;
    }
    ~LogCapture() { kor_sys_log_disable(); }
    bool ok() const { return ok_; }

    std::vector<LogLine> lines() const
    {
        std::vector<LogLine> out;
        for (const auto &l : read_lines(path_))
            out.push_back(parse_line(l));
        return out;
    }
    void clear() const { unlink(path_.c_str()); }

  private:
    TempDir dir_;
    std::string path_;
    bool ok_ = false;
};

} // namespace kor_test
