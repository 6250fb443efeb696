// Hardware layer: board register access and register scripts.
//
// A script is lines of one command letter and fields separated by single
// spaces, the first field right after the letter, each one to eight
// hexadecimal digits (an optional 0x prefix):
//   R<addr>                      read and log
//   W<addr> <value>              write
//   T<ms>                        sleep
//   P<addr> <expected> <mask> <time>
//                                read until (value & mask) == expected, at
//                                most time / 100 reads 1 ms apart
// A semicolon starts a comment, "//" a comment line; blank lines are
// skipped. The letters are those of the driver library's register trace, so
// a trace runs as a script.
#include "adapter/hw.h"

#include <cctype>
#include <iterator>

#include "adapter/hw_detail.h"
#include "sys/kor_sys_lib.h"

namespace tai::kor {

namespace {

bool graphic(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A field is one to eight hexadecimal digits, with or without a 0x prefix.
// Anything else (no digit, a ninth digit, any other character) is refused:
// a script comes from the host, and a field read loosely would reach
// another register or wait for hours.
bool hex_field(const std::string& field, uint32_t& out) {
    size_t i = 0;
    if (field.size() >= 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
        i = 2;
    }
    const size_t digits = field.size() - i;
    if (digits < 1 || digits > 8) {
        return false;
    }
    uint32_t v = 0;
    for (; i < field.size(); ++i) {
        const int d = hex_digit(field[i]);
        if (d < 0) {
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

// Text of a refused field or line as the reader needs to see it: a NUL or
// another unprintable byte would cut the message or vanish in it, so those
// bytes (and the backslash itself) are written as escapes.
std::string shown(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (std::isprint(u) != 0) {
            out += c;
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 0xF];
        }
    }
    return out;
}

} // namespace

std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void ltrim(std::string& text) {
    size_t i = 0;
    while (i < text.size() && !graphic(text[i])) {
        ++i;
    }
    text.erase(0, i);
}

void rtrim(std::string& text) {
    size_t n = text.size();
    while (n > 0 && !graphic(text[n - 1])) {
        --n;
    }
    text.resize(n);
}

int HW::read_register(uint32_t address, uint32_t& value, attr_validator_f) {
    u32 v = 0;
    if (kor_board_reg_read(m_board, address, &v) != 0) {
        return -1;
    }
    value = v;
    return 0;
}

int HW::write_register(uint32_t address, uint32_t value, attr_validator_f) {
    return kor_board_reg_write(m_board, address, value) == 0 ? 0 : -1;
}

tai_status_t HW::exec_script(const char* text, uint32_t length, attr_validator_f guard) {
    if (length == 0) {
        return TAI_STATUS_SUCCESS;
    }
    if (text == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    for (std::string line : split(std::string(text, length), '\n')) {
        size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) {
            line.resize(semicolon);
        }
        ltrim(line);
        rtrim(line);
        if (line.empty() || line.compare(0, 2, "//") == 0) {
            continue;
        }
        const char command = line[0];
        const std::vector<std::string> fields = split(line.substr(1), ' ');
        const size_t n = fields.size();
        // Every field of a command with the right count must be a number
        // before the line touches the board.
        uint32_t f[4] = {};
        auto numbers = [&]() {
            for (size_t i = 0; i < n && i < std::size(f); ++i) {
                if (!hex_field(fields[i], f[i])) {
                    TAI_ERROR("%s invalid field '%s' in line '%s'", m_prefix, shown(fields[i]), shown(line));
                    return false;
                }
            }
            return true;
        };
        switch (command) {
        case 'R': {
            if (n != 1) {
                TAI_ERROR("read command field size is not 1: %d", static_cast<int>(n));
                return TAI_STATUS_FAILURE;
            }
            if (!numbers()) {
                return TAI_STATUS_FAILURE;
            }
            const uint32_t addr = f[0];
            uint32_t value = 0;
            int ret = read_register(addr, value, guard);
            if (ret != 0) {
                return ret;
            }
            TAI_DEBUG("read: addr: 0x%x, value: 0x%x", addr, value);
            break;
        }
        case 'W': {
            if (n != 2) {
                TAI_ERROR("fields size is not 2: %d -'%s'", static_cast<int>(n), shown(line));
                return TAI_STATUS_FAILURE;
            }
            if (!numbers()) {
                return TAI_STATUS_FAILURE;
            }
            const uint32_t addr = f[0];
            const uint32_t value = f[1];
            TAI_DEBUG("write: addr: 0x%x, value: 0x%x", addr, value);
            if (write_register(addr, value, guard) != 0) {
                return TAI_STATUS_FAILURE;
            }
            break;
        }
        case 'T': {
            if (n != 1) {
                TAI_ERROR("sleep command field size is not 1: %u", static_cast<unsigned>(n));
                return TAI_STATUS_FAILURE;
            }
            if (!numbers()) {
                return TAI_STATUS_FAILURE;
            }
            const uint32_t ms = f[0];
            TAI_DEBUG("sleep: %u", ms);
            kor_sys_wait(ms);
            break;
        }
        case 'P': {
            if (n != 4) {
                TAI_ERROR("polling command field size is not 4: %u", static_cast<unsigned>(n));
                return TAI_STATUS_FAILURE;
            }
            if (!numbers()) {
                return TAI_STATUS_FAILURE;
            }
            const uint32_t addr = f[0];
            const uint32_t expected = f[1];
            const uint32_t mask = f[2];
            const uint32_t time = f[3];
            TAI_DEBUG("polling: addr: 0x%x exvalue: 0x%x, mask: 0x%x, time: %d", addr, expected, mask,
                     static_cast<int>(time));
            // One read per 100 units of time, 1 ms apart.
            bool matched = false;
            for (uint32_t attempt = 0; attempt < time / 100; ++attempt) {
                uint32_t value = 0;
                if (read_register(addr, value, guard) == 0) {
                    TAI_DEBUG("value: 0x%x, exvalue: 0x%x", value, expected);
                    if ((value & mask) == expected) {
                        matched = true;
                        break;
                    }
                }
                kor_sys_wait(1);
            }
            if (!matched) {
                return TAI_STATUS_FAILURE;
            }
            break;
        }
        default:
            TAI_ERROR("unknown command: %s, %d", std::string(1, command),
                     static_cast<int>(static_cast<unsigned char>(command)));
            return TAI_STATUS_FAILURE;
        }
    }
    return TAI_STATUS_SUCCESS;
}

} // namespace tai::kor
