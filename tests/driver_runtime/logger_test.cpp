// The driver logger writing into a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "sys/kor_sys_log.h"

namespace {

using kor_test::file_exists;
using kor_test::read_lines;
using kor_test::TempDir;

// Drives the process-wide driver logger against real files and checks its return values, the lines
// written and the file names left behind. The logger keeps its state between calls, so the fixture
// clears the two flag bits before a test and disables the logger after it. A test usually sets
// flags, then calls enable() with a level, a line limit and a generation count, writes through
// put() and reads the files back with texts(). LoggerNaming runs one rotation and one file change
// over a table of file names. Two further tests log from threads while the logger is being
// reconfigured.
class Logger : public ::testing::Test {
  protected:
    // The first argument holds the new bits and the second the mask of bits to change, so (0, 3)
    // clears both flags whatever an earlier test left set.
    void SetUp() override { kor_sys_log_ch_flag_set(0, 3); }
    void TearDown() override
    {
        // Logging stops here, before the fixture's members are destroyed, so no later line can
        // land in the directory while TempDir empties and removes it.
        kor_sys_log_disable();
        kor_sys_log_ch_flag_set(0, 3);
    }
    // Stores the full path in `path` even when the logger refuses the call, so a test can read the
    // file without building the name again. Only a return value of exactly 1 counts as success.
    bool enable(const std::string &name, u32 level, u32 lines, u32 generations)
    {
        path = dir.file(name);
        return kor_sys_log_enable(KOR_LOG_FILE, path.c_str(), level, lines, generations) == 1;
    }
    // Writes message `text` at level 3.
    int put(const std::string &text) { return kor_sys_log_output("dev", KOR_LV_ERR, "f", "%s", text.c_str()); }
    // Takes a name relative to `dir`. A missing file gives an empty list, and a line that does not
    // parse comes back whole, so a damaged line fails a comparison instead of vanishing.
    std::vector<std::string> texts(const std::string &file) const
    {
        std::vector<std::string> out;
        for (const auto &l : read_lines(dir.file(file)))
            out.push_back(kor_test::parse_line(l).text);
        return out;
    }
    TempDir dir;
    std::string path;
};

using V = std::vector<std::string>;

TEST_F(Logger, LineHasTheExactFormat)
{
    // The limit of 100 lines keeps rotation out of tests that look only at line content or level.
    ASSERT_TRUE(enable("drv.log", KOR_LV_DEBUG, 100, 0));
    // The message holds a comma, a space and double quotes on purpose: they must reach the file
    // unescaped, and 0x10 under %08X must read R00000010. The text is therefore delimited by the
    // last quote of the line, not by the next one.
    EXPECT_EQ(kor_sys_log_output("io0", KOR_LV_INFO, "kor_pcie_read", "R%08X; // %s", 0x10u, "a,b \"q\""), 1);
    // The file is read while the logger is still enabled, so a line has to be in the file by the
    // time the output call returns.
    auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(kor_test::shape_matches("date=####/##/##,time=##:##:##.###,name=io0,level=INFO,func=kor_pcie_read,"
                                        "text=\"R00000010; // a,b \"q\"\"",
                                        lines[0]))
        << lines[0];
}

TEST_F(Logger, AllEightLevelNames)
{
    ASSERT_TRUE(enable("drv.log", KOR_LV_DEBUG, 100, 0));
    // The level number is the index into the expected names, from 0 for EMERG to 7 for DEBUG. With
    // the threshold at KOR_LV_DEBUG none of the eight is filtered out.
    for (u32 lv = 0; lv < 8; lv++)
        kor_sys_log_output("non", lv, "f", "x");
    V names;
    for (const auto &l : read_lines(path))
        names.push_back(kor_test::parse_line(l).level);
    EXPECT_EQ(names, (V{"EMERG", "ALERT", "CRIT", "ERR", "WARNING", "NOTICE", "INFO", "DEBUG"}));
}

TEST_F(Logger, OffUntilEnabledAndGatedByLevel)
{
    EXPECT_EQ(put("before"), 0);
    // Even the most severe level reports off while the logger is disabled, so the on/off state
    // counts before the level does.
    EXPECT_FALSE(kor_log_on(KOR_LV_EMERG));
    // Level 8 is refused and leaves the logger disabled.
    EXPECT_EQ(kor_sys_log_enable(KOR_LOG_FILE, dir.file("x.log").c_str(), 8, 10, 0), 0);
    EXPECT_EQ(put("refused"), 0);

    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 100, 0));
    // Lower numbers are more severe: with the threshold at ERR a DEBUG line is dropped and returns
    // 0, while put(), which logs at ERR itself, passes and returns 1.
    EXPECT_EQ(kor_sys_log_output("non", KOR_LV_DEBUG, "f", "dropped"), 0);
    EXPECT_FALSE(kor_log_on(KOR_LV_INFO));
    EXPECT_EQ(put("kept"), 1);
    // The level changes on the running logger without a new enable, and both kept lines end up in
    // the same file.
    EXPECT_TRUE(kor_sys_log_change_level(KOR_LV_DEBUG));
    EXPECT_TRUE(kor_log_on(KOR_LV_DEBUG));
    EXPECT_EQ(kor_sys_log_output("non", KOR_LV_DEBUG, "f", "now kept"), 1);
    EXPECT_FALSE(kor_sys_log_change_level(8));
    // A message level outside 0 to 7 is refused even though the threshold now admits DEBUG.
    EXPECT_EQ(kor_sys_log_output("non", 9, "f", "bad level"), 0);

    kor_sys_log_disable();
    EXPECT_EQ(put("after"), 0);
    EXPECT_EQ(texts("drv.log"), (V{"kept", "now kept"}));
}

TEST_F(Logger, EnableRefusesBadOutputsAndNames)
{
    // File output needs a name, and 3 is not an accepted output kind. The put() that follows shows
    // that a refused enable leaves nothing switched on.
    EXPECT_EQ(kor_sys_log_enable(KOR_LOG_FILE, nullptr, 3, 0, 0), 0);
    EXPECT_EQ(kor_sys_log_enable(3, dir.file("a.log").c_str(), 3, 0, 0), 0);
    EXPECT_EQ(put("x"), 0);
    // A name that does not fit the 4096-byte field is refused, not cut.
    std::string longname = dir.path() + "/" + std::string(4100, 'n');
    EXPECT_EQ(kor_sys_log_enable(KOR_LOG_FILE, longname.c_str(), 3, 0, 0), 0);
    EXPECT_EQ(put("x"), 0);
    // Standard error needs no file name, so the null pointer that was refused for file output is
    // accepted here.
    EXPECT_EQ(kor_sys_log_enable(KOR_LOG_STDERR, nullptr, 3, 0, 0), 1);
}

TEST_F(Logger, UnopenableFileWritesNothing)
{
    // Enable succeeds although the directory does not exist, so its result does not show that the
    // file can be opened. The failure appears only with the first line, as a return value of 0,
    // and the missing directory is not created.
    ASSERT_TRUE(enable("missing-dir/drv.log", KOR_LV_ERR, 100, 0));
    EXPECT_EQ(put("lost"), 0);
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(Logger, RotationWithTwoLinesAndTwoGenerations)
{
    // Limit 2 and two generations: L1 and L2 fill the first file, and L3 finds it full and
    // rotates.
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 2, 2));
    for (int i = 1; i <= 2; i++)
        put("L" + std::to_string(i));
    EXPECT_EQ(texts("drv.log"), (V{"L1", "L2"}));
    EXPECT_FALSE(file_exists(dir.file("drv.log.1")));
    // The line that rotates is the first of the new file; later files get
    // one line more than the first.
    put("L3");
    EXPECT_EQ(texts("drv.log"), (V{"L3"}));
    EXPECT_EQ(texts("drv.log.1"), (V{"L1", "L2"}));
    // L4 and L5 still join L3, since the line that caused the rotation does not use up the limit.
    // L6 rotates next: .1 moves to .2 before drv.log takes the name .1, otherwise L1 and L2 would
    // be overwritten.
    for (int i = 4; i <= 6; i++)
        put("L" + std::to_string(i));
    EXPECT_EQ(texts("drv.log"), (V{"L6"}));
    EXPECT_EQ(texts("drv.log.1"), (V{"L3", "L4", "L5"}));
    EXPECT_EQ(texts("drv.log.2"), (V{"L1", "L2"}));
    // Third rotation: the oldest generation is deleted.
    for (int i = 7; i <= 9; i++)
        put("L" + std::to_string(i));
    EXPECT_EQ(texts("drv.log"), (V{"L9"}));
    EXPECT_EQ(texts("drv.log.1"), (V{"L6", "L7", "L8"}));
    EXPECT_EQ(texts("drv.log.2"), (V{"L3", "L4", "L5"}));
    // The full directory listing also proves that no drv.log.3 was left by the third rotation.
    EXPECT_EQ(dir.files(), (V{"drv.log", "drv.log.1", "drv.log.2"}));
}

TEST_F(Logger, RotationKeepsTheExtensionWithFlagBitZero)
{
    // The flag is set before enable and puts the generation number in front of the extension,
    // giving drv_1.log instead of drv.log.1.
    ASSERT_TRUE(kor_sys_log_ch_flag_set(KOR_LOG_FLAG_KEEP_EXT, KOR_LOG_FLAG_KEEP_EXT));
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 1, 2));
    // With limit 1 the files fill as L1, then L2 and L3, then L4 and L5. The rotations happen at
    // L2 and L4, so L1 has moved twice and ends in drv_2.log.
    for (int i = 1; i <= 5; i++)
        put("L" + std::to_string(i));
    EXPECT_EQ(dir.files(), (V{"drv.log", "drv_1.log", "drv_2.log"}));
    EXPECT_EQ(texts("drv.log"), (V{"L4", "L5"}));
    EXPECT_EQ(texts("drv_1.log"), (V{"L2", "L3"}));
    EXPECT_EQ(texts("drv_2.log"), (V{"L1"}));
}

TEST_F(Logger, NameWithoutExtensionUsesNumberSuffixEvenWithFlag)
{
    ASSERT_TRUE(kor_sys_log_ch_flag_set(KOR_LOG_FLAG_KEEP_EXT, KOR_LOG_FLAG_KEEP_EXT));
    ASSERT_TRUE(enable("drvlog", KOR_LV_ERR, 1, 1));
    // L2 rotates L1 into drvlog.1, and L3 joins L2. With no extension to keep, the number goes at
    // the end as it does without the flag.
    for (int i = 1; i <= 3; i++)
        put("L" + std::to_string(i));
    EXPECT_EQ(dir.files(), (V{"drvlog", "drvlog.1"}));
}

TEST_F(Logger, ZeroLinesRotatesBeforeEveryLineAndZeroGenerationsDeletes)
{
    // A limit of 0 means no line may share a file with an earlier one, not that the size is
    // unlimited. With 0 generations the full file is deleted instead of renamed, so b removes a
    // and c removes b.
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 0, 0));
    put("a");
    put("b");
    put("c");
    EXPECT_EQ(dir.files(), (V{"drv.log"}));
    EXPECT_EQ(texts("drv.log"), (V{"c"}));
}

TEST_F(Logger, EmptyGenerationIsNeitherMovedNorDeleted)
{
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 1, 2));
    std::ofstream(dir.file("drv.log.2")).close(); // empty oldest generation
    // L1 fills the file, so the rotation at L2 moves it to .1, while the empty .2 stays where it
    // is.
    put("L1");
    put("L2"); // rotates: .2 is empty, so it is not deleted as the oldest
    EXPECT_TRUE(file_exists(dir.file("drv.log.2")));
    EXPECT_EQ(kor_sys_log_get_filesize(dir.file("drv.log.2").c_str()), 0);
    EXPECT_EQ(texts("drv.log.1"), (V{"L1"}));
    EXPECT_EQ(texts("drv.log"), (V{"L2"}));
    // A missing file reports size 0 just like an empty one, so the size alone cannot tell the two
    // apart.
    EXPECT_EQ(kor_sys_log_get_filesize(dir.file("nothing").c_str()), 0);
}

TEST_F(Logger, FlagSetRefusesUnknownBits)
{
    // Bit 0 is set first so that the two refused calls have something to spoil. Bit 2 is unknown
    // both as a value and as a mask, and the flags still read 1 afterwards.
    ASSERT_TRUE(kor_sys_log_ch_flag_set(1, 1));
    EXPECT_FALSE(kor_sys_log_ch_flag_set(4, 0));
    EXPECT_FALSE(kor_sys_log_ch_flag_set(0, 4));
    EXPECT_EQ(kor_sys_log_ch_flag_get(), 1u);
    // Value 2 under mask 3 sets bit 1 and clears bit 0 in one call, so the result is 2 and not 3.
    EXPECT_TRUE(kor_sys_log_ch_flag_set(2, 3));
    EXPECT_EQ(kor_sys_log_ch_flag_get(), 2u);
}

// Archives made by a time-stamped file change in dir, in name order; '#' in
// the pattern is a digit.
V archives(const TempDir &dir, const std::string &pattern)
{
    V out;
    // files() returns sorted names, so the result can be indexed by name order. A name of another
    // length than the pattern never matches, which keeps the live file out.
    for (const auto &f : dir.files())
        if (kor_test::shape_matches(pattern, f))
            out.push_back(f);
    return out;
}

TEST_F(Logger, FileChangeMovesTheFileToItsStartTime)
{
    ASSERT_TRUE(kor_sys_log_ch_flag_set(KOR_LOG_FLAG_KEEP_EXT, 3));
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 100, 0));
    put("first");
    EXPECT_EQ(kor_sys_log_change_file(), 0);
    // The change only moves the file away; drv.log does not exist again until the next line is
    // written.
    EXPECT_FALSE(file_exists(path));
    V a = archives(dir, "drv-####_##_##_######-0.log");
    ASSERT_EQ(a.size(), 1u) << ::testing::PrintToString(dir.files());
    EXPECT_EQ(texts(a[0]), (V{"first"}));
    put("second");
    EXPECT_EQ(texts("drv.log"), (V{"second"}));
}

TEST_F(Logger, FileChangeWithoutFlagDoesNothing)
{
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 100, 0));
    put("first");
    // Both flags are clear here, so the call returns 0 and moves nothing: a result of 0 does not
    // prove that an archive was made.
    EXPECT_EQ(kor_sys_log_change_file(), 0);
    EXPECT_EQ(dir.files(), (V{"drv.log"}));
}

TEST_F(Logger, FileChangeOfNameWithoutExtension)
{
    ASSERT_TRUE(kor_sys_log_ch_flag_set(KOR_LOG_FLAG_KEEP_EXT, 3));
    ASSERT_TRUE(enable("drvlog", KOR_LV_ERR, 100, 0));
    put("x");
    kor_sys_log_change_file();
    // Without an extension the generation digit follows a dot at the end of the name instead of a
    // dash before the extension.
    EXPECT_EQ(archives(dir, "drvlog-####_##_##_######.0").size(), 1u)
        << ::testing::PrintToString(dir.files());
}

TEST_F(Logger, FileChangeAlsoMovesOldGenerationsWithFlagBitOne)
{
    ASSERT_TRUE(kor_sys_log_ch_flag_set(KOR_LOG_FLAG_KEEP_EXT | KOR_LOG_FLAG_CHANGE_OLD, 3));
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 1, 2));
    for (int i = 1; i <= 5; i++)
        put("L" + std::to_string(i)); // drv.log, drv_1.log, drv_2.log
    kor_sys_log_change_file();
    // The last '#' accepts any generation digit. Under one time stamp, name order is generation
    // order: -0 is the live file with L4 and L5, -1 holds L2 and L3, and -2 holds L1.
    V a = archives(dir, "drv-####_##_##_######-#.log");
    ASSERT_EQ(a.size(), 3u) << ::testing::PrintToString(dir.files());
    EXPECT_EQ(texts(a[0]), (V{"L4", "L5"}));
    EXPECT_EQ(texts(a[1]), (V{"L2", "L3"}));
    EXPECT_EQ(texts(a[2]), (V{"L1"}));
    EXPECT_EQ(dir.files().size(), 3u);
}

TEST_F(Logger, FileChangesInOneSecondNeverOverwriteAnArchive)
{
    ASSERT_TRUE(kor_sys_log_ch_flag_set(KOR_LOG_FLAG_KEEP_EXT, 3));
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 100, 0));
    // Changes within the same second name their archives after the same
    // start time; each must still keep its own lines.
    for (int i = 0; i < 3; i++) {
        put("batch" + std::to_string(i));
        ASSERT_EQ(kor_sys_log_change_file(), 0);
    }
    V all;
    // Reads whatever files exist instead of matching a pattern, because the point is that the
    // lines survive, not which names the archives get. Sorting removes any dependence on name
    // order.
    for (const auto &f : dir.files())
        for (const auto &t : texts(f))
            all.push_back(t);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (V{"batch0", "batch1", "batch2"})) << ::testing::PrintToString(dir.files());
    EXPECT_EQ(dir.files().size(), 3u);
}

TEST_F(Logger, ConcurrentLinesNeverInterleaveAndReconfigurationIsSafe)
{
    // The huge line limit prevents rotation, so the 4 x 200 = 800 lines must all be found in this
    // one file.
    ASSERT_TRUE(enable("drv.log", KOR_LV_DEBUG, 1u << 30, 0));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; i++)
                kor_sys_log_output("dev", KOR_LV_INFO, "w", "thread %d line %d %s", t, i, "payload-payload-payload");
        });
    // Level changes while others log take the same one mutex.
    std::thread changer([&] {
        // Sets the level that is already active, so the call contends with the writers without
        // filtering out any of their lines.
        while (!stop.load())
            kor_sys_log_change_level(KOR_LV_DEBUG);
    });
    for (auto &w : writers)
        w.join();
    // Set only after the writers have been joined, so level changes continue for as long as lines
    // are being written. The changer would otherwise never leave its loop.
    stop = true;
    changer.join();
    auto lines = read_lines(path);
    EXPECT_EQ(lines.size(), 800u);
    for (const auto &l : lines)
        ASSERT_NE(kor_test::parse_line(l).level, "BAD") << l;
}

TEST_F(Logger, EnableAndDisableWhileLoggingDoNotBreakTheMutex)
{
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load())
            kor_sys_log_output("dev", KOR_LV_ERR, "w", "x");
    });
    // How many lines fall into an enabled phase depends on timing, so the test checks the form of
    // the lines and not their number.
    for (int i = 0; i < 200; i++) {
        kor_sys_log_enable(KOR_LOG_FILE, dir.file("drv.log").c_str(), KOR_LV_ERR, 1u << 30, 0);
        kor_sys_log_disable();
    }
    stop = true;
    writer.join();
    for (const auto &l : read_lines(dir.file("drv.log")))
        ASSERT_NE(kor_test::parse_line(l).level, "BAD") << l;
}

// Rotation and time-stamped file change where only the file name's last
// component may hold the extension: a dotted directory, names with and
// without an extension, and hidden names whose leading dot is none.
struct NamingCase {
    // Becomes the last part of the test name, where googletest accepts only letters, digits and
    // underscores.
    const char *label;
    const char *file;
    u32 flags;
    const char *generation;  // name of generation 1 after one rotation
    const char *archive;     // '#'-pattern of the file change, or nullptr when off
    const char *old_archive; // the same for generation 1 (flag bit 1)
};

// googletest finds this overload through the namespace of the type; without it a failing case
// would be printed as raw bytes.
void PrintTo(const NamingCase &c, std::ostream *os)
{
    *os << c.label;
}

class LoggerNaming : public ::testing::TestWithParam<NamingCase> {
  protected:
    void TearDown() override
    {
        kor_sys_log_disable();
        kor_sys_log_ch_flag_set(0, 3);
    }
    // The directory's own name carries dots, like /opt/app-1.2/log.
    TempDir dir{"app-1.2_"};
};

TEST_P(LoggerNaming, RotatesAndArchivesBesideTheFile)
{
    const NamingCase &c = GetParam();
    const std::string path = dir.file(c.file);
    // Mask 3 fixes both flags for the case, so this fixture needs no SetUp to clear them first.
    ASSERT_TRUE(kor_sys_log_ch_flag_set(c.flags, 3));
    ASSERT_EQ(kor_sys_log_enable(KOR_LOG_FILE, path.c_str(), KOR_LV_ERR, 1, 2), 1);
    // Limit 1 gives exactly one rotation: L1 fills the file, L2 moves it to generation 1, and L3
    // joins L2.
    for (const char *t : {"L1", "L2", "L3"})
        kor_sys_log_output("dev", KOR_LV_ERR, "f", "%s", t);
    // The live name sorts first in the table's cases: it is either a prefix of the generation
    // name, or differs where '.' sorts before '_', as in drv.log and drv_1.log.
    EXPECT_EQ(dir.files(), (V{c.file, c.generation})) << "every rotation stays in the directory";
    std::vector<std::string> gen1;
    for (const auto &l : read_lines(dir.file(c.generation)))
        gen1.push_back(kor_test::parse_line(l).text);
    EXPECT_EQ(gen1, (V{"L1"}));
    std::vector<std::string> current;
    for (const auto &l : read_lines(path))
        current.push_back(kor_test::parse_line(l).text);
    EXPECT_EQ(current, (V{"L2", "L3"})) << "no rename failed, so no note either";

    ASSERT_EQ(kor_sys_log_change_file(), 0);
    // Must return before the matching below, which would build a std::string from the null
    // patterns.
    if (!c.archive) {
        EXPECT_EQ(dir.files(), (V{c.file, c.generation}));
        return;
    }
    V archived, rest;
    // Files matching neither pattern are collected too, so a live file left behind or an archive
    // under a wrong name is shown in the failure message.
    for (const auto &f : dir.files()) {
        if (kor_test::shape_matches(c.archive, f) || kor_test::shape_matches(c.old_archive, f))
            archived.push_back(f);
        else
            rest.push_back(f);
    }
    EXPECT_EQ(archived.size(), 2u) << ::testing::PrintToString(dir.files());
    EXPECT_TRUE(rest.empty()) << ::testing::PrintToString(rest);
}

// Old files keep the extension, and the file change also moves them.
constexpr u32 kStamped = KOR_LOG_FLAG_KEEP_EXT | KOR_LOG_FLAG_CHANGE_OLD;

INSTANTIATE_TEST_SUITE_P(
    DottedDirectory, LoggerNaming,
    ::testing::Values(
        NamingCase{"plain_name", "drv", 0, "drv.1", nullptr, nullptr},
        NamingCase{"plain_name_stamped", "drv", kStamped, "drv.1", "drv-####_##_##_######.0",
                   "drv-####_##_##_######.1"},
        NamingCase{"extension", "drv.log", 0, "drv.log.1", nullptr, nullptr},
        NamingCase{"extension_kept_and_stamped", "drv.log", kStamped, "drv_1.log", "drv-####_##_##_######-0.log",
                   "drv-####_##_##_######-1.log"},
        NamingCase{"hidden_name", ".drv", 0, ".drv.1", nullptr, nullptr},
        NamingCase{"hidden_name_stamped", ".drv", kStamped, ".drv.1", ".drv-####_##_##_######.0",
                   ".drv-####_##_##_######.1"},
        NamingCase{"hidden_name_with_extension_stamped", ".drv.log", kStamped, ".drv_1.log",
                   ".drv-####_##_##_######-0.log", ".drv-####_##_##_######-1.log"}),
    [](const ::testing::TestParamInfo<NamingCase> &info) { return std::string(info.param.label); });

// A rename that fails (here the target of generation 1 is a directory that
// cannot be replaced) is written into the log once, not once per rotation,
// and again after a rename has worked in between.
TEST_F(Logger, FailedRenameIsLoggedOnce)
{
    ASSERT_TRUE(enable("drv.log", KOR_LV_ERR, 1, 1));
    const std::string blocker = dir.file("drv.log.1");
    ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
    // The file inside keeps the directory from being removed as an empty one, so the name stays
    // blocked.
    const std::string inner = blocker + "/keep";
    std::ofstream(inner) << "x";
    for (int i = 1; i <= 6; i++)
        put("L" + std::to_string(i));
    auto lines = kor_test::read_lines(path);
    std::vector<kor_test::LogLine> notes;
    V texts_seen;
    for (const auto &l : lines) {
        // The logger's own note carries the function name kor_sys_log_rotate, which separates it
        // from the test's lines with function f.
        auto p = kor_test::parse_line(l);
        if (p.func == "kor_sys_log_rotate")
            notes.push_back(p);
        else
            texts_seen.push_back(p.text);
    }
    ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(notes[0].name, "non");
    EXPECT_EQ(notes[0].level, "ERR");
    EXPECT_NE(notes[0].text.find("drv.log.1"), std::string::npos) << notes[0].text;
    EXPECT_EQ(texts_seen, (V{"L1", "L2", "L3", "L4", "L5", "L6"})) << "no line is lost";

    // Once the way is clear the file rotates again; a later failure is a
    // new one and is noted again.
    unlink(inner.c_str());
    rmdir(blocker.c_str());
    // With limit 1 a rotation is due at the latest on every second line, so two lines are enough
    // to force one. It carries the old note away into drv.log.1.
    put("L7");
    put("L8");
    EXPECT_TRUE(file_exists(blocker));
    // Deletes the rotated file together with the first note, so a note found in the live file
    // below can only come from the second failure.
    unlink(blocker.c_str());
    ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
    std::ofstream(inner) << "x";
    put("L9");
    put("L10");
    int fresh = 0;
    for (const auto &l : kor_test::read_lines(path))
        fresh += kor_test::parse_line(l).func == "kor_sys_log_rotate";
    EXPECT_EQ(fresh, 1);
    // TempDir unlinks plain files and does not descend into directories, so the blocking directory
    // has to be removed here.
    unlink(inner.c_str());
    rmdir(blocker.c_str());
}

} // namespace
