// Test helpers: a temporary directory and a driver logger that writes to a
// file in it, read back as parsed lines.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "sys/kor_sys_log.h"

namespace kor_test {

class TempDir {
  public:
    // A fresh directory /tmp/<prefix>XXXXXX.
    explicit TempDir(const std::string &prefix = "kor_rt_")
    {
        std::string tmpl = "/tmp/" + prefix + "XXXXXX";
        const char *p = mkdtemp(tmpl.data());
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

// True when s has the shape of pattern: '#' matches one decimal digit, every
// other character itself. (std::regex trips a GCC 12 warning under ASan.)
inline bool shape_matches(const std::string &pattern, const std::string &s)
{
    if (pattern.size() != s.size())
        return false;
    for (size_t i = 0; i < s.size(); i++) {
        if (pattern[i] == '#' ? !(s[i] >= '0' && s[i] <= '9') : pattern[i] != s[i])
            return false;
    }
    return true;
}

// The exact line format:
//   date=####/##/##,time=##:##:##.###,name=N,level=L,func=F,text="T"
// N and F hold no comma, L is upper case; an unparsable line comes back with
// level "BAD" and the whole line as text.
inline LogLine parse_line(const std::string &line)
{
    static const std::string stamp = "date=####/##/##,time=##:##:##.###,";
    LogLine bad{"", "BAD", "", line};
    if (line.size() < stamp.size() || !shape_matches(stamp, line.substr(0, stamp.size())))
        return bad;
    size_t pos = stamp.size();
    auto field = [&](const char *key, std::string &out) {
        size_t klen = std::strlen(key);
        if (line.compare(pos, klen, key) != 0)
            return false;
        size_t end = line.find(',', pos + klen);
        if (end == std::string::npos)
            return false;
        out = line.substr(pos + klen, end - pos - klen);
        pos = end + 1;
        return true;
    };
    LogLine l;
    if (!field("name=", l.name) || !field("level=", l.level) || !field("func=", l.func))
        return bad;
    for (char c : l.level)
        if (c < 'A' || c > 'Z')
            return bad;
    if (line.compare(pos, 6, "text=\"") != 0 || line.size() < pos + 7 || line.back() != '"')
        return bad;
    l.text = line.substr(pos + 6, line.size() - pos - 7);
    return l;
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
