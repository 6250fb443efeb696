// Register access and register scripts: the parser's line rules, each
// command's fields, errors and the accesses each script makes.
#include "hw_fixture.hpp"

using namespace hw_test;
using tai::kor::ltrim;
using tai::kor::rtrim;
using tai::kor::split;

namespace {

// A piece ends at a delimiter or at the end of the text, so "" holds none and "\n" holds one empty
// piece. Leading and doubled delimiters do yield empty pieces: "1  2" gives three. The field
// counts in LinesRunAsTheirCommands follow the same rule, where 'W1  2' is refused for having
// three fields.
TEST(Split, PiecesAreLinesOfTheDelimiter) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split("", '\n'), V{});
    EXPECT_EQ(split("a", '\n'), V{"a"});
    EXPECT_EQ(split("a\n", '\n'), V{"a"}) << "a trailing delimiter adds no empty piece";
    EXPECT_EQ(split("\n", '\n'), V{""});
    EXPECT_EQ(split("a\n\nb", '\n'), (V{"a", "", "b"}));
    EXPECT_EQ(split(" 1 2", ' '), (V{"", "1", "2"}));
    EXPECT_EQ(split("1  2", ' '), (V{"1", "", "2"}));
}

// Both functions edit the string in place and stop at the first graphic character from their end,
// so the space inside "x y" survives. A string with nothing graphic in it ends up empty.
TEST(Trim, RemovesNonGraphicCharactersAtTheEnds) {
    std::string s = "\t \r x y \r\n";
    ltrim(s);
    EXPECT_EQ(s, "x y \r\n");
    rtrim(s);
    EXPECT_EQ(s, "x y");
    std::string blank = " \t\r\n";
    ltrim(blank);
    EXPECT_EQ(blank, "");
    // The escape \xA0 ends at 'n', which is no hexadecimal digit, so the literal is one byte, then
    // "name", then one byte. Where char is signed both bytes are negative, which the <cctype>
    // functions do not accept, so they have to be classified as unsigned char.
    std::string high = "\xA0name\xFF";
    ltrim(high);
    rtrim(high);
    EXPECT_EQ(high, "name") << "bytes above 0x7F are not graphic";
}

struct ScriptCase {
    const char* name;
    std::string script;
    int result;
    // Compared as a whole, so an extra or reordered access fails a case just as a lost one does.
    // An entry is the letter, then address and value as eight upper-case digits each; for a read
    // the value is what the board returned.
    std::vector<std::string> trace; // the board accesses, in the board's trace form
    std::string error;              // an ERROR line the run must log ("" none)
};

class Script : public HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        // Gives the register that the read cases use a known content, which they expect back as
        // 00020011. The logs are cleared afterwards so that a test sees only what its own script
        // did.
        board.poke(0x30090000, 0x00020011);
        board.clear_log();
        sleeps.clear();
    }
    // The length is passed explicitly, so a NUL inside the script reaches the parser instead of
    // ending the text. RefusedTextIsShownWithItsUnprintableBytesEscaped depends on that.
    int run(const std::string& s) { return hw->exec_script(s.data(), static_cast<uint32_t>(s.size())); }
};

// The cases share one board and one HW, and only the logs are cleared between them. 'W 0x30090250
// 0x39' counts three fields because the space right after the letter makes an empty first one. An
// unknown command is shown with its decimal character code, 88 for X. The last case asks for time
// 0x63, which is 99 and so below one read's worth of 100: the poll fails without touching the
// board.
TEST_F(Script, LinesRunAsTheirCommands) {
    const ScriptCase cases[] = {
        {"empty", "", 0, {}, ""},
        {"blank, slash and semicolon lines", "\n   \n// W1 1\n; W1 1\n\t\n", 0, {}, ""},
        {"write with prefixes", "W0x30090250 0x39", 0, {"W30090250 00000039"}, ""},
        {"write without prefixes", "W30090250 39", 0, {"W30090250 00000039"}, ""},
        {"trace line with comment", "W30090300 00000001;CFP2 reset", 0, {"W30090300 00000001"}, ""},
        {"crlf lines", "W1 2\r\nW3 4\r\n", 0, {"W00000001 00000002", "W00000003 00000004"}, ""},
        {"read with comment", "R30090000 ; version", 0, {"R30090000 00020011"}, ""},
        {"eight digits with and without 0x", "WFFFFFFFF 0x0000000A\nW0XaBcDeF01 0", 0,
         {"WFFFFFFFF 0000000A", "WABCDEF01 00000000"}, ""},
        {"space after the letter", "W 0x30090250 0x39", -1, {},
         "fields size is not 2: 3 -'W 0x30090250 0x39'"},
        {"double space", "W1  2", -1, {}, "fields size is not 2: 3 -'W1  2'"},
        {"read without address", "R", -1, {}, "read command field size is not 1: 0"},
        {"read with two fields", "R1 2", -1, {}, "read command field size is not 1: 2"},
        {"sleep with two fields", "T1 2", -1, {}, "sleep command field size is not 1: 2"},
        {"poll with three fields", "P1 2 3", -1, {}, "polling command field size is not 4: 3"},
        {"unknown command stops the script", "W1 1\nX1\nW2 2", -1, {"W00000001 00000001"},
         "unknown command: X, 88"},
        {"lower-case letter is unknown", "w1 1", -1, {}, "unknown command: w, 119"},
        {"poll time below 100 reads nothing", "P30090300 0 1 63", -1, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_log();
        log.clear();
        EXPECT_EQ(run(c.script), c.result);
        EXPECT_EQ(board.trace(), c.trace);
        // Without an expected text there must be no ERROR line at all. This matters for the short
        // poll, which returns -1 and still logs no error.
        if (!c.error.empty())
            EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, c.error)) << log.dump();
        else
            EXPECT_EQ(log.count(TAI_LOG_LEVEL_ERROR, ""), 0u) << log.dump();
    }
}

// A field is one to eight hexadecimal digits after an optional 0x: any
// other field refuses its line, which touches nothing, and the lines after
// it do not run; the lines before it have run.
TEST_F(Script, MalformedFieldsRefuseTheirLine) {
    struct Case {
        // The complete line as it stands in the script; the message has to quote it unchanged.
        const char* line;
        // The one field that the message has to name, with its 0x prefix if it was written with
        // one.
        const char* field;
    } cases[] = {
        {"W130084100 7", "130084100"},       // nine digits: not register 0x30084100
        {"W0x130084100 7", "0x130084100"},
        {"W30084100 123456789", "123456789"},
        {"WGARBAGE 1", "GARBAGE"},           // no digits: not register 0
        {"W0x 1", "0x"},                     // the prefix alone
        {"W1 0X", "0X"},
        {"W12g 1", "12g"},                   // trailing junk
        {"W0x1z 1", "0x1z"},
        {"W-1 1", "-1"},
        {"W+1 1", "+1"},
        {"W0x0x1 1", "0x0x1"},
        {"R130084100", "130084100"},
        {"Rxyz", "xyz"},
        {"T123456789", "123456789"},         // would sleep for years
        {"T5s", "5s"},
        {"P30090300 0 1 123456789", "123456789"}, // would poll for hours
        {"P30090300 0 1 0x", "0x"},
        {"Pzz 0 1 64", "zz"},
        {"P30090300 0 mask 64", "mask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        board.clear_log();
        log.clear();
        sleeps.clear();
        // The bad line sits between a good write and two more good lines, a write and a read. If
        // the parser skipped the bad line and went on, the trace would hold W00000020 or R30090000
        // as well.
        const std::string script = std::string("W10 1\n") + c.line + "\nW20 2\nR30090000";
        EXPECT_EQ(run(script), -1);
        EXPECT_EQ(board.trace(), std::vector<std::string>{"W00000010 00000001"}) << "only the line before it ran";
        // The T and P cases would otherwise reach a sleep, so an empty list shows that their
        // fields are checked before the command starts.
        EXPECT_TRUE(sleeps.sleeps().empty());
        const std::string error = std::string("[module(3)] invalid field '") + c.field + "' in line '" + c.line + "'";
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, error)) << log.dump();
    }
}

// A refused field or line that holds a NUL or another unprintable byte is
// shown whole, the byte escaped, so the message does not stop at a NUL and
// the reader sees what was refused.
TEST_F(Script, RefusedTextIsShownWithItsUnprintableBytesEscaped) {
    using namespace std::string_literals;
    struct Case {
        std::string line;
        std::string error;
    };
    // The s suffix keeps the bytes after an embedded NUL, which a plain C string would lose. In
    // "W1 \0002" the octal escape takes three digits, so the text is a NUL followed by '2'. The R
    // case is split into two literals because \x would swallow the digits that follow. A backslash
    // is doubled in the message, so a real one cannot be taken for an escape. The last case shows
    // that the field count is checked before the fields themselves.
    const Case cases[] = {
        {"W1\0 2"s, "[module(3)] invalid field '1\\x00' in line 'W1\\x00 2'"},
        {"W1 \0002"s, "[module(3)] invalid field '\\x002' in line 'W1 \\x002'"},
        {"R\x01"s "30090000", "[module(3)] invalid field '\\x0130090000' in line 'R\\x0130090000'"},
        {"W1\x7f 2"s, "[module(3)] invalid field '1\\x7f' in line 'W1\\x7f 2'"},
        {"W1\\ 2"s, "[module(3)] invalid field '1\\\\' in line 'W1\\\\ 2'"},
        {"W1\xe9 2"s, "[module(3)] invalid field '1\\xe9' in line 'W1\\xe9 2'"},
        {"W1\0 2 3"s, "fields size is not 2: 3 -'W1\\x00 2 3'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        board.clear_log();
        log.clear();
        // Built as a std::string, so a NUL in the middle is kept and the line after it is still
        // part of the script.
        const std::string script = "W10 1\n" + c.line + "\nW20 2";
        EXPECT_EQ(run(script), -1);
        EXPECT_EQ(board.trace(), std::vector<std::string>{"W00000010 00000001"});
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, c.error)) << log.dump();
    }
}

// The log prints numbers in hexadecimal without leading zeros, 0x20011, while the board's trace
// pads the same value to 00020011.
TEST_F(Script, ReadAndWriteAreLogged) {
    EXPECT_EQ(run("R30090000\nW30090250 39"), 0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "read: addr: 0x30090000, value: 0x20011")) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "write: addr: 0x30090250, value: 0x39"));
}

TEST_F(Script, OnlyTheGivenLengthRuns) {
    const std::string s = "W1 2\nW3 4";
    // Four characters are exactly "W1 2". The text goes on behind them, so the parser must stop at
    // the length and not look for a terminator.
    EXPECT_EQ(hw->exec_script(s.data(), 4), 0);
    EXPECT_EQ(board.trace(), std::vector<std::string>{"W00000001 00000002"});
    // A null pointer is accepted as an empty script only together with length 0. With any other
    // length it is refused with a TAI status instead of the -1 that a failing line gives.
    EXPECT_EQ(hw->exec_script(nullptr, 0), 0);
    EXPECT_EQ(hw->exec_script(nullptr, 3), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(Script, FailedAccessEndsTheScriptAfterEarlierLines) {
    board.fail(3, board_sim::Dir::write);
    EXPECT_EQ(run("W1 1\nW2 2\nW3 3\nW4 4"), -1);
    EXPECT_EQ(writes(1), std::vector<uint32_t>{1});
    EXPECT_EQ(writes(2), std::vector<uint32_t>{2});
    EXPECT_TRUE(writes(4).empty());

    // A failing read ends a script in the same way as a failing write, although a script makes no
    // use of the value it reads.
    board.fail(0x30090000, board_sim::Dir::read);
    EXPECT_EQ(run("R30090000\nW5 5"), -1);
    EXPECT_TRUE(writes(5).empty());
}

TEST_F(Script, SleepIsHexadecimalMilliseconds) {
    // 0x64 and 64 both mean 100, and the log prints it in decimal. T0 still makes a sleep call,
    // with 0, so it appears in the list.
    EXPECT_EQ(run("T0x64\nT64\nT0"), 0);
    EXPECT_EQ(sleeps.sleeps(), (std::vector<u32>{100, 100, 0}));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "sleep: 100"));
}

TEST_F(Script, PollReadsOncePerHundredTimeUnits) {
    // Bit 0 stays set: time 0x64 gives one read and one 1 ms sleep.
    board.poke(0x30090300, 1);
    // The fields are address, expected value, mask and time. Time 0x64 is 100, which allows 100 /
    // 100 = 1 read. The sleep follows even the last read that does not match, hence one sleep
    // before the -1.
    EXPECT_EQ(run("P30090300 0 1 64"), -1);
    EXPECT_EQ(reads(0x30090300), 1u);
    EXPECT_EQ(sleeps.sleeps(), std::vector<u32>{1});
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "polling: addr: 0x30090300 exvalue: 0x0, mask: 0x1, time: 100"))
        << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "value: 0x1, exvalue: 0x0"));

    // 0x100 allows two reads; the bit clears on the second.
    board.clear_log();
    sleeps.clear();
    // The first read gives 1 and does not match, one sleep follows, and the second read gives 0
    // and ends the poll without another sleep. The write after it shows that a successful poll
    // lets the script go on.
    board.script(0x30090300, {1, 0});
    EXPECT_EQ(run("P30090300 0 1 0x100\nW1 1"), 0);
    EXPECT_EQ(reads(0x30090300), 2u);
    EXPECT_EQ(sleeps.sleeps(), std::vector<u32>{1});
    EXPECT_EQ(writes(1), std::vector<uint32_t>{1});

    // A failing read counts as no match; the mask selects the compared bits.
    board.clear_log();
    board.poke(0x30090300, 0xF0);
    board.fail_once(0x30090300, board_sim::Dir::read);
    // Time 0x1FF is 511, enough for five reads. The first fails and is used up like a mismatch;
    // the second gives 0xF0 & 0x30 = 0x30, which matches, so the remaining three are not made.
    EXPECT_EQ(run("P30090300 0x30 0x30 0x1FF"), 0);
    EXPECT_EQ(reads(0x30090300), 2u);
}

TEST_F(Script, ClockSettingModeFollowsTheFecBytes) {
    struct Case {
        u8 sd_fec, diff;
        // Mode 0 when sd_fec is 0, whatever diff holds. Otherwise it is 3 when diff is exactly 1
        // and 4 for other values: {1, 2} gives 4, so diff is not a plain zero or non-zero flag.
        uint32_t mode;
    } cases[] = {{1, 1, 3}, {1, 0, 4}, {2, 1, 3}, {1, 2, 4}, {0, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.sd_fec) << "/" << int(c.diff));
        board.clear_log();
        // Zeroed first, so that the two bytes set below are the only input that differs between
        // the cases.
        kor_tarnwave_200_param p{};
        p.sd_fec_type = c.sd_fec;
        p.diff_encoding = c.diff;
        ASSERT_EQ(hw->clock_setting(p), 0) << log.dump();
        // The mode is written twice with the same value, and 0x30090300 gets 1 and then 3. The log
        // is cleared for each case, so these are the writes of a single run.
        EXPECT_EQ(writes(0x30090304), (std::vector<uint32_t>{c.mode, c.mode}));
        EXPECT_EQ(writes(0x30090300), (std::vector<uint32_t>{1, 3}));
        EXPECT_EQ(writes(0x30090250), std::vector<uint32_t>{0x39});
        EXPECT_EQ(writes(0x30090254), std::vector<uint32_t>{0x70});
        EXPECT_EQ(writes(0x30090280), std::vector<uint32_t>{0xB0});
        EXPECT_EQ(writes(0x30090224), std::vector<uint32_t>{0x39});
    }
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "write: addr: 0x30090304, value: 0x0"));
}

TEST_F(Script, ClockSettingFailsWhenTheClockStaysBusy) {
    // Every read of the register now answers 1, so the poll's bit cannot clear, whatever the
    // script has written before.
    board.on_read(0x30090300, [](board_sim::Board&, uint32_t, uint32_t) { return 1u; });
    kor_tarnwave_200_param p{};
    EXPECT_EQ(hw->clock_setting(p), -1);
    EXPECT_EQ(reads(0x30090300), 2u) << "two reads 1 ms apart";
    EXPECT_TRUE(writes(0x30090250).empty()) << "the lines after the poll do not run";
}

TEST_F(HwTest, RegisterAccessGoesThroughTheBoard) {
    // The guard handed out would stop an access with -12. Results of 0 and a call count of 0 show
    // that register access does not consult it.
    GuardProbe g;
    EXPECT_EQ(hw->write_register(0x30084100, 0x55, g.stop(-12)), 0) << "the guard is not used";
    EXPECT_EQ(board.peek(0x30084100), 0x55u);
    uint32_t v = 0;
    EXPECT_EQ(hw->read_register(0x30084100, v, g.stop(-12)), 0);
    EXPECT_EQ(v, 0x55u);
    EXPECT_EQ(g.calls, 0);
    // Without a direction the fault covers both the read and the write below.
    board.fail(0x30084100);
    v = 7;
    EXPECT_EQ(hw->read_register(0x30084100, v), -1);
    EXPECT_EQ(v, 7u) << "a failed read leaves the value";
    EXPECT_EQ(hw->write_register(0x30084100, 1), -1);
}

} // namespace
