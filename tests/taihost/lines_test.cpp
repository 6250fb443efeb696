// The test host's output lines: the plug-in's lines, which it prints to
// standard output itself, get their module's location like every other
// line about a module.
#include "host.h"
#include "tests/support/read_all.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using taihost::PluginLineTags;

const std::string blanks(20, ' ');

// Lines in order, each with what it shows; the plug-in location a line
// leaves carries to the next.
TEST(PluginLineTags, PluginLinesAndTheirContinuationsGetTheLocation) {
    struct Case {
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"taihost: loaded x", "taihost: loaded x"},
        {blanks + "RX XI = +0.00", blanks + "RX XI = +0.00"}, // no plug-in line before it
        {"[aco1] Board Skews: TX XI = -0.79", "[1] [aco1] Board Skews: TX XI = -0.79"},
        {blanks + "RX XI = -1.18", "[1] " + blanks + "RX XI = -1.18"},
        {"[2] netif notify: dsp-status=8", "[2] netif notify: dsp-status=8"},
        {blanks + "RX XI = -0.00", "[1] " + blanks + "RX XI = -0.00"}, // still the plug-in's
        {std::string(19, ' ') + "x", std::string(19, ' ') + "x"},
        {"[aco12] Done.", "[12] [aco12] Done."},
        {blanks + "y", "[12] " + blanks + "y"},
        {"[aco] Done.", "[aco] Done."},
        {"[acoX] Done.", "[acoX] Done."},
        {"[aco3]Done.", "[aco3]Done."},
        {"[aco3", "[aco3"},
        {" [aco3] Done.", " [aco3] Done."},
        {"", ""},
        {"[aco7] ", "[7] [aco7] "},
    };
    std::string last;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(PluginLineTags::tagged(c.line, last), c.shown);
    }
}

// The relay itself: what this process writes to its standard output while
// one lives comes out tagged, in order, all of it by the time it ends, and
// standard output is the old one again afterwards.
TEST(PluginLineTags, RelaysStandardOutputWholeAndPutsItBack) {
    std::fflush(stdout);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fds[1], STDOUT_FILENO), 0);
    {
        PluginLineTags tags;
        std::printf("[aco4] Board Skews: TX\n%sRX\n", blanks.c_str());
        std::fflush(stdout);
        std::printf("taihost: plain\n[aco4] no newline at the end");
    }
    std::printf("\nafter\n");
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fds[1]);
    std::string out;
    EXPECT_TRUE(kor_test::read_all(fds[0], std::chrono::seconds(10), out)) << "output not closed: " << out;
    close(fds[0]);
    EXPECT_EQ(out, "[4] [aco4] Board Skews: TX\n[4] " + blanks +
                       "RX\ntaihost: plain\n[4] [aco4] no newline at the end\nafter\n");
}

} // namespace
