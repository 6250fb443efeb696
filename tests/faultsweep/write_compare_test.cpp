// The fault sweep's comparison of a faulted run's writes with the clean
// bring-up's: a write the run did not make is reported with its address,
// value and place, even when the same write occurs elsewhere in the
// sequence; a retry that makes a failed write up hides nothing.
#include "write_compare.hpp"

#include <gtest/gtest.h>

namespace {

using faultsweep::Missing;
using faultsweep::Write;

constexpr Write A{0x1000, 1}, B{0x2000, 2}, C{0x3000, 3}, X{0x6814, 7}, X2{0x6814, 8};

struct Case {
    const char *name;
    std::vector<Write> clean, run;
    std::vector<Missing> missing;
};

const Case cases[] = {
    {"identical", {A, B, X, C}, {A, B, X, C}, {}},
    {"retry after the failed write", {A, X, B}, {A, X, X, B}, {}},
    {"failed write made up later", {A, X, B, C}, {A, B, C, X}, {}},
    {"extra writes of the run", {A, B}, {A, C, B, C}, {}},
    {"write skipped", {A, B, C}, {A, C}, {{0x2000, 2, 1}}},
    // The missing write has a twin later in the clean sequence: a set of
    // pairs holds it still, the sequence does not.
    {"missing write with a later twin", {A, X, B, X}, {A, B, X}, {{0x6814, 7, 3}}},
    // ... and with a twin before the fault.
    {"missing write with an earlier twin", {X, A, X, B}, {X, A, B}, {{0x6814, 7, 2}}},
    {"both twins skipped", {A, X, B, X}, {A, B}, {{0x6814, 7, 1}, {0x6814, 7, 3}}},
    {"same address, other value", {A, X, X2}, {A, X2, X2}, {{0x6814, 7, 1}}},
    {"nothing written", {A, B}, {}, {{0x1000, 1, 0}, {0x2000, 2, 1}}},
    {"tail skipped", {A, B, C, X}, {A, B}, {{0x3000, 3, 2}, {0x6814, 7, 3}}},
};

TEST(MissingWrites, TableOfSequences) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faultsweep::missing_writes(c.clean, c.run), c.missing);
    }
}

TEST(MissingWrites, DescribeGivesAddressValueAndPlace) {
    const std::vector<Missing> two{{0x6814, 7, 3}, {0xB420, 0x10, 12}};
    EXPECT_EQ(faultsweep::describe(two), "0x00006814=0x00000007 (#3), 0x0000b420=0x00000010 (#12)");
    EXPECT_EQ(faultsweep::describe(two, 1), "0x00006814=0x00000007 (#3), ...");
    EXPECT_EQ(faultsweep::describe({}), "");
}

} // namespace
