// Helpers of the white-box platform tests: configuration records, object
// names from the constructors' "driver = %p" lines, and an allocation
// balance from the driver library's allocation lines.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/halvik_tb3390_16ka.h"
#include "tests/support/kor_log_capture.hpp"

namespace halvik_test {

struct BoardPaths {
    std::string i2c;
    std::string pcie;
};

// A configuration record for the boards given; count overrides byte 0.
inline std::vector<u8> config(const std::vector<BoardPaths> &boards, int count = -1)
{
    size_t n = boards.size();
    std::vector<u8> c(HALVIK_TB3390_16KA_CONFIG_SIZE(n < 8 ? 8 : n), 0xEE);
    c[0] = (u8)(count < 0 ? (int)n : count);
    for (size_t i = 0; i < n; i++) {
        u8 *rec = &c[HALVIK_TB3390_16KA_CONFIG_BOARDS + HALVIK_TB3390_16KA_CONFIG_BOARD_SIZE * i];
        std::memset(rec + HALVIK_TB3390_16KA_CONFIG_I2C_PATH, 0, 2 * HALVIK_TB3390_16KA_CONFIG_PATH_SIZE);
        std::memcpy(rec + HALVIK_TB3390_16KA_CONFIG_I2C_PATH, boards[i].i2c.data(), boards[i].i2c.size());
        std::memcpy(rec + HALVIK_TB3390_16KA_CONFIG_PCIE_PATH, boards[i].pcie.data(), boards[i].pcie.size());
    }
    return c;
}

// The value of "key=" up to the next ',' or ')'.
inline std::string field(const std::string &text, const std::string &key)
{
    size_t p = text.find(key);
    if (p == std::string::npos)
        return "";
    p += key.size();
    size_t e = text.find_first_of(",)", p);
    return text.substr(p, e - p);
}

// Log name of the object each "driver = %p" line announced.
inline std::map<std::string, std::string> names_by_pointer(const kor_test::LogCapture &log)
{
    std::map<std::string, std::string> out;
    for (const std::string &l : log.lines()) {
        auto t = l.find("text=\"driver = ");
        if (t == std::string::npos)
            continue;
        std::string ptr = l.substr(t + 15, l.size() - t - 16);
        out.emplace(ptr, field(l, "name="));
    }
    return out;
}

inline std::string ptr_text(const void *p)
{
    char b[32];
    std::snprintf(b, sizeof(b), "%p", p);
    return b;
}

// Addresses allocated and not freed, over the lines logged so far.
inline std::set<std::string> unfreed(const kor_test::LogCapture &log)
{
    std::set<std::string> live;
    for (const std::string &t : log.texts()) {
        if (t.rfind("Memory allocate (", 0) == 0)
            live.insert(field(t, "address="));
        else if (t.rfind("Memory free (", 0) == 0)
            live.erase(field(t, "address="));
    }
    return live;
}

} // namespace halvik_test
