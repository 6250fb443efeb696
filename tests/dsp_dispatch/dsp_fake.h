// Fakes for the DSP class tests: a recorder for every slot of kor_dsp_ops
// (each records its slot and arguments and answers a configurable code), and
// a capture of the driver logger's lines.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dsp/dsp.h"

namespace dsp_test {

// One argument as the slot received it.
struct Arg {
    enum Kind { Int, Real, Ptr, AnyPtr } kind;
    long long i = 0;
    double d = 0;
    const void *p = nullptr;

    static Arg integer(long long v) { return {Int, v, 0, nullptr}; }
    static Arg real(double v) { return {Real, 0, v, nullptr}; }
    static Arg pointer(const void *v) { return {Ptr, 0, 0, v}; }
    // In an expectation: any non-NULL pointer (a record of the dispatcher's own).
    static Arg any_pointer() { return {AnyPtr, 0, 0, nullptr}; }
};
// Equal kind and value; an AnyPtr on either side matches any non-NULL pointer.
bool operator==(const Arg &want, const Arg &got);
std::ostream &operator<<(std::ostream &os, const Arg &a);

struct Call {
    int index = -1;
    const kor_dsp_device *dev = nullptr;
    std::vector<Arg> args;
};
bool operator==(const Call &want, const Call &got);
std::ostream &operator<<(std::ostream &os, const Call &c);

// Shorthands for expectations.
inline Arg I(long long v) { return Arg::integer(v); }
inline Arg D(double v) { return Arg::real(v); }
inline Arg P(const void *v) { return Arg::pointer(v); }
inline Arg ANY() { return Arg::any_pointer(); }

// The recorders' shared state: the calls in order and the code each slot
// answers (1000 + slot unless set).
struct Recorder {
    std::vector<Call> calls;
    std::map<int, int> result;
    int answer(int slot) const;
    void reset();
};
Recorder &recorder();

// A table with a recorder in every slot except the reserved ones.
const kor_dsp_ops &recorder_ops();
// A copy of `from` holding only its slot `slot` (all others NULL).
kor_dsp_ops only_slot(const kor_dsp_ops &from, int slot);
// Copies one slot between tables by number.
void copy_slot(kor_dsp_ops &to, const kor_dsp_ops &from, int slot);
bool slot_filled(const kor_dsp_ops &ops, int slot);

struct LogLine {
    std::string name, level, func, text;
};

// Sends the driver logger to a file of its own (level 6: dispatcher lines,
// no allocation lines) for the fixture's life.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    void clear();
    std::vector<LogLine> lines() const;
    std::vector<std::string> texts() const;

private:
    std::string path_;
};

// A buffer (zeroed at start) large enough for any record a test hands over.
void *buffer();

} // namespace dsp_test
