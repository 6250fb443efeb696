/*
 * Builds a table of operations that do no hardware work. Each generated function appends its slot
 * number, device and arguments to one process-wide Recorder and returns that slot's answer, so a
 * test resets the recorder, calls a dispatcher and then inspects the calls. Partial tables are cut
 * from the full one by copying single slots. Separately, a log capture points the driver logger at
 * a file per process and parses the lines back into fields.
 */
#include "dsp_fake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>

#include "sys/kor_sys_log.h"

namespace dsp_test {

bool operator==(const Arg &want, const Arg &got)
{
    // Comes before the kind comparison, which would reject a wildcard against a Ptr. Two wildcards
    // match; otherwise the other side must be a non-null Ptr, so an integer never matches.
    if (want.kind == Arg::AnyPtr || got.kind == Arg::AnyPtr) {
        const Arg &other = want.kind == Arg::AnyPtr ? got : want;
        return other.kind == Arg::AnyPtr || (other.kind == Arg::Ptr && other.p != nullptr);
    }
    if (want.kind != got.kind)
        return false;
    switch (want.kind) {
    case Arg::Int: return want.i == got.i;
    // Comparing bytes keeps 0.0 and -0.0 apart and lets a NaN equal an identical NaN, which ==
    // would not.
    case Arg::Real: return std::memcmp(&want.d, &got.d, sizeof want.d) == 0; // bit for bit
    default: return want.p == got.p;
    }
}

std::ostream &operator<<(std::ostream &os, const Arg &a)
{
    switch (a.kind) {
    case Arg::Int: return os << "0x" << std::hex << a.i << std::dec;
    case Arg::Real: return os << a.d;
    case Arg::Ptr: return os << "ptr " << a.p;
    default: return os << "any ptr";
    }
}

bool operator==(const Call &want, const Call &got)
{
    // The device takes no part in equality; a test that cares about it checks dev itself.
    return want.index == got.index && want.args == got.args;
}

std::ostream &operator<<(std::ostream &os, const Call &c)
{
    os << "slot " << c.index << " (";
    for (size_t i = 0; i < c.args.size(); i++)
        os << (i ? ", " : "") << c.args[i];
    return os << ")";
}

int Recorder::answer(int slot) const
{
    auto it = result.find(slot);
    return it == result.end() ? 1000 + slot : it->second;
}

void Recorder::reset()
{
    calls.clear();
    // Configured answers go too, so a test must set them after the reset, not before.
    result.clear();
}

Recorder &recorder()
{
    static Recorder r;
    return r;
}

namespace {

template <class R> R rec_return(int slot);
template <> int rec_return<int>(int slot) { return recorder().answer(slot); }
// Slots that return a string ignore any configured answer.
template <> const char *rec_return<const char *>(int) { return "recorder"; }

template <class T> Arg rec_int(T v) { return Arg::integer(static_cast<long long>(v)); }

#define REC_DEV rec_call_.dev = dsp;
#define REC_U8(n) rec_call_.args.push_back(rec_int(n));
#define REC_U16(n) rec_call_.args.push_back(rec_int(n));
#define REC_S16(n) rec_call_.args.push_back(rec_int(n));
#define REC_U32(n) rec_call_.args.push_back(rec_int(n));
#define REC_F64(n) rec_call_.args.push_back(Arg::real(n));
#define REC_PTR(t, n) rec_call_.args.push_back(Arg::pointer(n));

// Turns each entry of the slot list into a function: KOR_PP_MAP forms the parameter list, and the
// REC_ macros above push each argument into the local rec_call_ in order.
#define KOR_DSP_SLOT(slot, member, ret, ...)                                   \
    ret rec_##member(KOR_PP_MAP(KOR_DSP_S_, __VA_ARGS__))                      \
    {                                                                          \
        Call rec_call_;                                                        \
        rec_call_.index = slot;                                                \
        KOR_PP_EACH(REC_, __VA_ARGS__)                                         \
        recorder().calls.push_back(rec_call_);                                 \
        return rec_return<ret>(slot);                                          \
    }
#define KOR_DSP_OP(slot, member, unit, ret, ...) KOR_DSP_SLOT(slot, member, ret, __VA_ARGS__)
#include "dsp/kor_dsp_ops.def"

kor_dsp_ops make_recorder_ops()
{
    // Value-initialised, so a slot the list gives no member keeps a null pointer.
    kor_dsp_ops ops{};
#define KOR_DSP_SLOT(slot, member, ret, ...) ops.member = rec_##member;
#define KOR_DSP_OP(slot, member, unit, ret, ...) ops.member = rec_##member;
#include "dsp/kor_dsp_ops.def"
    return ops;
}

// Slot n is addressed as byte offset n * kSlot, which holds only while the table is nothing but
// function pointers in slot order.
constexpr size_t kSlot = sizeof(void (*)(void));

} // namespace

const kor_dsp_ops &recorder_ops()
{
    static const kor_dsp_ops ops = make_recorder_ops();
    return ops;
}

void copy_slot(kor_dsp_ops &to, const kor_dsp_ops &from, int slot)
{
    std::memcpy(reinterpret_cast<char *>(&to) + slot * kSlot, reinterpret_cast<const char *>(&from) + slot * kSlot,
                kSlot);
}

kor_dsp_ops only_slot(const kor_dsp_ops &from, int slot)
{
    kor_dsp_ops ops{};
    copy_slot(ops, from, slot);
    return ops;
}

bool slot_filled(const kor_dsp_ops &ops, int slot)
{
    void (*fn)(void) = nullptr;
    std::memcpy(&fn, reinterpret_cast<const char *>(&ops) + slot * kSlot, kSlot);
    return fn != nullptr;
}

// The process id keeps test processes running side by side out of each other's file.
LogCapture::LogCapture()
    : path_(testing::TempDir() + "/dsp_log_" + std::to_string(::getpid()) + ".log")
{
    clear();
    kor_sys_log_enable(KOR_LOG_FILE, path_.c_str(), KOR_LV_INFO, 1u << 30, 0);
}

LogCapture::~LogCapture()
{
    kor_sys_log_disable();
    ::unlink(path_.c_str());
}

void LogCapture::clear()
{
    std::ofstream(path_, std::ios::trunc);
}

std::vector<LogLine> LogCapture::lines() const
{
    // date=...,time=...,name=<n>,level=<L>,func=<f>,text="<t>"
    std::vector<LogLine> out;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        LogLine l;
        // A missing key gives an empty string. Without the end character the length wraps to a
        // huge count, and substr stops at the end of the line.
        auto field = [&](const char *key, char end) {
            auto at = line.find(key);
            if (at == std::string::npos)
                return std::string();
            at += std::strlen(key);
            return line.substr(at, line.find(end, at) - at);
        };
        l.name = field(",name=", ',');
        l.level = field(",level=", ',');
        l.func = field(",func=", ',');
        // The marker is 7 characters and the last character of the line is the closing quote, so
        // quotes and commas inside the text survive. For a remainder of ,text="ab" (10 characters)
        // the length is 10 - 7 - 1 = 2. The size test keeps that subtraction from wrapping.
        auto t = line.find(",text=\"");
        if (t != std::string::npos && line.size() >= t + 8)
            l.text = line.substr(t + 7, line.size() - (t + 7) - 1);
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> LogCapture::texts() const
{
    std::vector<std::string> out;
    for (const auto &l : lines())
        out.push_back(l.text);
    return out;
}

void *buffer()
{
    // One static block shared by every caller, so anything written through it stays for later
    // calls.
    alignas(16) static unsigned char buf[64 * 1024];
    return buf;
}

} // namespace dsp_test
