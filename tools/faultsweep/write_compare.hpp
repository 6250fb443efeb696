// The fault sweep's comparison of a run's register writes with the clean
// bring-up's: which writes of the clean bring-up the run did not make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace faultsweep {

struct Write {
    uint32_t address;
    uint32_t value;
    bool operator==(const Write &) const = default;
};

// One write of the clean bring-up that the run did not make.
struct Missing {
    uint32_t address;
    uint32_t value;
    size_t position; // its place in the clean sequence, from 0
    bool operator==(const Missing &) const = default;
};

// The writes of `clean` (in order, successful ones only) that `run` does not
// make. Both sequences agree up to the access that failed; from where they
// first differ, each write of the run makes up the earliest write of the
// clean sequence with the same address and value that is still open, so a
// write that failed counts as made only when an identical write follows it
// in the run (a retry), never because the same address and value occur
// somewhere else in the clean bring-up too. The open writes that remain are
// missing; they come back in clean order.
std::vector<Missing> missing_writes(const std::vector<Write> &clean, const std::vector<Write> &run);

// "0x00006814=0x00000001 (#123)" for each of the first `limit` missing
// writes, separated by ", ", followed by ", ..." when there are more.
std::string describe(const std::vector<Missing> &missing, size_t limit = 8);

} // namespace faultsweep
