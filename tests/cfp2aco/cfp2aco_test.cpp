// The CFP2-ACO driver against the simulated module.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "module_stack.hpp"
#include "profile_cfp2aco.hpp"
#include "tests/support/kor_log_capture.hpp"

using board_sim::Op;
using module_test::Cfp2acoStack;
namespace aco = board_sim::cfp2aco;

namespace {

// Builds a fresh module stack for each test, so pokes and injected failures in one test can't
// reach the next. The lock tests don't use it, because they need the stack built with a lock on
// its base device.
class Cfp2aco : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(s.line, nullptr);
        // Emptied after the stack is built, so that access counts and traces in a test start at
        // zero and hold only what the test itself caused.
        s.sim.clear_log();
    }
    Cfp2acoStack s;
};

// Register writes and waits as trace lines, reads left out.
std::vector<std::string> writes_and_waits(const board_sim::Board &b)
{
    // Keeps the trace's order, so a comparison checks the writes, the waits and how they
    // interleave. A trace line starts with W for a write, T for a wait or R for a read.
    std::vector<std::string> out;
    for (const std::string &l : b.trace())
        if (l[0] == 'W' || l[0] == 'T')
            out.push_back(l);
    return out;
}

} // namespace

TEST_F(Cfp2aco, VendorTable)
{
    // The match is exact over the whole padded field: case, trailing text and the padding
    // character all count. A 13-character name needs two spaces to fill the 15 positions, so the
    // same name padded with zero bytes gives 0. An unknown name is a result, not an error: the
    // call still returns 0.
    struct Case {
        const char *field;
        char pad;
        u32 vendor;
    } cases[] = {
        {"KELVORI", ' ', 1},
        {"VARNESK CORP.", ' ', 2},
        {"QUELIX", ' ', 3},
        {"VARNESK CORP.", '\0', 0}, // without its two trailing spaces
        {"Kelvori", ' ', 0},
        {"QUELIX INC.", ' ', 0},
        {"", ' ', 0},
    };
    for (const Case &c : cases) {
        s.sim.poke_text(aco::vendor_name, c.field, 15, c.pad);
        // 99 is no vendor number in the table, so a call that returned 0 without storing a result
        // would show, also in the rows that expect 0.
        u32 vendor = 99;
        EXPECT_EQ(kor_line_vendor_chk(s.line, &vendor), 0) << c.field;
        EXPECT_EQ(vendor, c.vendor) << c.field;
    }
    // The log is not cleared between rows, so the seven checks must add up to 7 x 15 = 105 reads.
    // A check that stopped at the first mismatching character would make fewer.
    EXPECT_EQ(s.sim.count(Op::read), 15u * std::size(cases));
}

TEST_F(Cfp2aco, VendorReadFailure)
{
    kor_test::LogCapture log;
    // This failure stays in force, unlike fail_once: both the vendor check and the name read below
    // run into it.
    s.sim.fail(aco::vendor_name + 4);
    u32 vendor = 99;
    EXPECT_EQ(kor_line_vendor_chk(s.line, &vendor), 2);
    EXPECT_EQ(vendor, 99u) << "vendor untouched";
    EXPECT_EQ(log.count({"level=ERR", "vendor name get error (ERR_CODE:2)"}), 1u);

    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(kor_line_vendor_name_get(s.line, buf, sizeof buf), 2);
    // Positions 0 to 3 were read and position 4 failed, so the terminator goes to index 4. The
    // buffer was filled with 'Z' beforehand, so the zero expected at index 15 must also come from
    // the getter.
    EXPECT_STREQ(buf, "KELV") << "terminated at the failing position";
    EXPECT_EQ(buf[15], '\0');
    EXPECT_EQ(s.sim.count(Op::read, aco::vendor_name + 5), 0u) << "the failure stops the reads";
}

TEST_F(Cfp2aco, StatusTable)
{
    // The lowest set bit among bits 0 to 8 decides, and the status is its position plus one.
    // 0x0024 has bits 2 and 5 set and gives 3; 0x0180 has bits 7 and 8 and gives 8. Bits 9 and up
    // are ignored, so 0xFE00 gives 0 just as an empty register does.
    struct Case {
        u32 reg;
        u32 status;
    } cases[] = {
        {0x0001, 1}, {0x0002, 2}, {0x0004, 3}, {0x0008, 4}, {0x0010, 5},
        {0x0020, 6}, {0x0040, 7}, {0x0080, 8}, {0x0100, 9}, {0x0024, 3},
        {0x0000, 0}, {0x0200, 0}, {0xFE00, 0}, {0x0180, 8}, {0xFFFF, 1},
    };
    for (const Case &c : cases) {
        s.sim.poke(aco::module_state, c.reg);
        u32 status = 99;
        EXPECT_EQ(kor_line_status_get(s.line, &status), 0);
        EXPECT_EQ(status, c.status) << std::hex << "0x" << c.reg;
    }
    // A failed status read stores 0, where a failed vendor check leaves the caller's value alone.
    // Since 0 is also the status for no known bit, a caller has to look at the return value to
    // tell the two apart.
    s.sim.fail_once(aco::module_state);
    u32 status = 99;
    EXPECT_EQ(kor_line_status_get(s.line, &status), 2);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(kor_line_status_get(s.line, nullptr), 3);
}

TEST_F(Cfp2aco, StatusFollowsTheBoardControlWord)
{
    // The board driver writes the control word; the module answers through
    // the window with its own state register.
    s.sim.set_param(aco::transition_reads_param, 0);
    // With the parameter at 0, the single status read after each write must already show the final
    // state. Statuses 1, 2, 4 and 6 stand for state register bits 0, 1, 3 and 5.
    for (auto [word, status] : {std::pair{0x37u, 1u}, {0x77u, 2u}, {0x57u, 4u}, {0x47u, 6u}}) {
        ASSERT_EQ(kor_io_write(s.base, aco::control_word, word, nullptr), 0);
        u32 st = 0;
        EXPECT_EQ(kor_line_status_get(s.line, &st), 0);
        EXPECT_EQ(st, status) << std::hex << word;
    }
}

TEST_F(Cfp2aco, IdentityBufferSizes)
{
    // Each minimum size is the register count plus one byte for the terminator: 15 + 1 and 16 + 1.
    kor_test::LogCapture log;
    using Getter = int (*)(kor_line_device *, char *, u32);
    struct Case {
        const char *what;
        Getter get;
        const char *null_name;
        u32 first, regs, min_size;
    } cases[] = {
        {"vendor", kor_line_vendor_name_get, "buf", aco::vendor_name, 15, 16},
        {"part number", kor_line_part_number_get, "partnum", aco::part_number, 16, 17},
        {"serial number", kor_line_serial_number_get, "serialnum", aco::serial_number, 16, 17},
    };
    // The part number fills all 16 positions, which leaves no padding to hide a lost last
    // character. The serial number is shorter and shows how padding comes back.
    aco::set_part_number(s.sim, "PN-0123456789ABC");
    aco::set_serial_number(s.sim, "SN-XYZ");
    for (const Case &c : cases) {
        char buf[32];
        // Cleared per row, so that the zero accesses of the refused calls and the read count of
        // the accepted one belong to this getter alone.
        s.sim.clear_log();
        log.clear();
        EXPECT_EQ(c.get(s.line, nullptr, 32), 3) << c.what;
        EXPECT_TRUE(log.has({"Invalid parameter '" + std::string(c.null_name) + "'"})) << c.what;
        EXPECT_EQ(c.get(s.line, buf, c.min_size - 1), 3) << c.what;
        EXPECT_TRUE(log.has({"Invalid parameter 'bufsize'"})) << c.what;
        EXPECT_EQ(s.sim.log().size(), 0u) << c.what << ": refused before any access";

        std::memset(buf, 'Z', sizeof buf);
        ASSERT_EQ(c.get(s.line, buf, sizeof buf), 0) << c.what;
        EXPECT_EQ(s.sim.count(Op::read), c.regs) << c.what;
        EXPECT_EQ(std::strlen(buf), c.regs) << c.what;
        // For the vendor name the characters take indexes 0 to 14 and the terminator 15, so index
        // 16 must still hold 'Z'. The getter may not clear the buffer up to the size it was given,
        // here 32.
        EXPECT_EQ(buf[c.regs + 1], 'Z') << c.what << ": nothing written past the terminator";
        ASSERT_EQ(c.get(s.line, buf, c.min_size), 0) << c.what << ": the minimum size is enough";
    }
    char pn[17];
    ASSERT_EQ(kor_line_part_number_get(s.line, pn, sizeof pn), 0);
    EXPECT_STREQ(pn, "PN-0123456789ABC");
    char sn[17];
    ASSERT_EQ(kor_line_serial_number_get(s.line, sn, sizeof sn), 0);
    // The text is not trimmed: six characters are followed by ten spaces. A caller that compares
    // or prints it has to deal with the padding.
    EXPECT_STREQ(sn, "SN-XYZ          ");
}

TEST_F(Cfp2aco, PartNumberFailureTerminatesAtFailingPosition)
{
    kor_test::LogCapture log;
    aco::set_part_number(s.sim, "ABCDEFGHIJKLMNOP");
    // Offset 6 is the seventh character: the six before it stay in the buffer and the terminator
    // takes index 6.
    s.sim.fail_once(aco::part_number + 6);
    char buf[17];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(kor_line_part_number_get(s.line, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ABCDEF");
    EXPECT_TRUE(log.has({"level=ERR", "io read error (ERR_CODE:2)"}));
}

TEST_F(Cfp2aco, IcrOrderByMapping)
{
    // Entry i of regs is the register that takes setting i. Only the top three bits of the mapping
    // choose the order: 0x2000 swaps the registers within both pairs, 0x4000 within the second
    // pair only, 0x6000 within the first only, and from 0x8000 on the two pairs also change
    // places.
    struct Case {
        u32 mapping;
        std::array<u32, 4> regs;
    } cases[] = {
        {0x0000, {0xBBCC, 0xBBCD, 0xBBCE, 0xBBCF}},
        {0x2000, {0xBBCD, 0xBBCC, 0xBBCF, 0xBBCE}},
        {0x4000, {0xBBCC, 0xBBCD, 0xBBCF, 0xBBCE}},
        {0x6000, {0xBBCD, 0xBBCC, 0xBBCE, 0xBBCF}},
        {0x8000, {0xBBCE, 0xBBCF, 0xBBCC, 0xBBCD}},
        {0xA000, {0xBBCF, 0xBBCE, 0xBBCD, 0xBBCC}},
        {0xC000, {0xBBCF, 0xBBCE, 0xBBCC, 0xBBCD}},
        {0xE000, {0xBBCE, 0xBBCF, 0xBBCD, 0xBBCC}},
        {0x1FFF, {0xBBCC, 0xBBCD, 0xBBCE, 0xBBCF}}, // other bits do not count
    };
    for (const Case &c : cases) {
        s.sim.poke(aco::rx_rf_mapping, c.mapping);
        std::array<u32, 4> regs{};
        ASSERT_EQ(kor_cfp2aco_get_rx_rf_ch_mapping(s.line, regs.data()), 0);
        EXPECT_EQ(regs, c.regs) << std::hex << c.mapping;

        // icr_set writes in that order, each write followed by 100 ms.
        s.sim.clear_log();
        const u16 icr[4] = {0x11, 0x22, 0x33, 0x44};
        ASSERT_EQ(kor_line_icr_set(s.line, icr), 0);
        std::vector<std::string> expected;
        char line[32];
        for (int i = 0; i < 4; ++i) {
            // The trace shows board addresses, so the module's register is offset by 0x40000000.
            // With mapping 0x2000 the first line is W4000BBCD 00000011.
            std::snprintf(line, sizeof line, "W%08X %08X", 0x40000000u + c.regs[i], unsigned(icr[i]));
            expected.push_back(line);
            // 0x64 is 100 ms. The wait also follows the fourth write, so a caller gets control
            // back only after the last setting has had its time.
            expected.push_back("T00000064");
        }
        EXPECT_EQ(writes_and_waits(s.sim), expected) << std::hex << c.mapping;
        // The log was cleared after the direct mapping call, so this read belongs to icr_set
        // itself. It has to look the mapping up on each call, since the register changes from row
        // to row.
        EXPECT_EQ(s.sim.trace().front(), "R4000BB8A " + [&] {
            char v[16];
            std::snprintf(v, sizeof v, "%08X", c.mapping);
            return std::string(v);
        }()) << "the mapping is read first";

        u16 back[4] = {};
        // The read must apply the same mapping as the write. Read in plain register order, the
        // 0x2000 row would come back as 0x22, 0x11, 0x44, 0x33.
        ASSERT_EQ(kor_line_icr_get(s.line, back), 0);
        EXPECT_EQ(std::vector<u16>(back, back + 4), std::vector<u16>(icr, icr + 4));
    }
}

TEST_F(Cfp2aco, MappingFunctionChecksItsArguments)
{
    u32 regs[4];
    EXPECT_EQ(kor_cfp2aco_get_rx_rf_ch_mapping(nullptr, regs), 3);
    EXPECT_EQ(kor_cfp2aco_get_rx_rf_ch_mapping(s.line, nullptr), 3);
    // A valid handle of another driver class, cast to the line type. It is not null, so only a
    // check of what the handle refers to can refuse it, and that must happen before any register
    // is touched.
    kor_client_device *q = kor_qsfp28_driver_init("q", s.base);
    EXPECT_EQ(kor_cfp2aco_get_rx_rf_ch_mapping(reinterpret_cast<kor_line_device *>(q), regs), 3);
    kor_client_close(q);
    EXPECT_EQ(s.sim.log().size(), 0u);
}

TEST_F(Cfp2aco, DriverSettingsFourWrites100msApart)
{
    const u16 drv[4] = {0x0101, 0x0202, 0x0303, 0x0404};
    ASSERT_EQ(kor_line_drv_set(s.line, drv), 0);
    // Settings go to four consecutive registers in array order. Unlike the ICR settings they need
    // no mapping, so the trace has no read in it.
    EXPECT_EQ(s.sim.trace(), (std::vector<std::string>{
                                 "W4000BB5B 00000101", "T00000064", "W4000BB5C 00000202", "T00000064",
                                 "W4000BB5D 00000303", "T00000064", "W4000BB5E 00000404", "T00000064"}));
    s.sim.poke(aco::drv_first + 2, 0xABCD1234); // only the low 16 bits are the setting
    u16 back[4] = {};
    ASSERT_EQ(kor_line_drv_get(s.line, back), 0);
    EXPECT_EQ(std::vector<u16>(back, back + 4), (std::vector<u16>{0x0101, 0x0202, 0x1234, 0x0404}));
    EXPECT_EQ(kor_line_drv_set(s.line, nullptr), 3);
    EXPECT_EQ(kor_line_drv_get(s.line, nullptr), 3);
}

TEST(Cfp2acoLocked, FailureStopsTheSequenceAndReleasesTheLock)
{
    kor_test::LogCapture log;
    Cfp2acoStack s(true);
    struct Case {
        const char *what;
        uint32_t failing;
        std::function<int()> op;
        // Number of writes that reach the module before the failing access. For the third ICR
        // write this depends on the stored mapping giving the third setting the register at
        // icr_first + 2; a mapping with another order would change the count.
        size_t writes_done;
    } cases[] = {
        {"drv_set, second write", aco::drv_first + 1,
         [&] {
             const u16 v[4] = {1, 2, 3, 4};
             return kor_line_drv_set(s.line, v);
         },
         1},
        {"icr_set, third write", aco::icr_first + 2,
         [&] {
             const u16 v[4] = {1, 2, 3, 4};
             return kor_line_icr_set(s.line, v);
         },
         2},
        {"icr_set, mapping read", aco::rx_rf_mapping,
         [&] {
             const u16 v[4] = {1, 2, 3, 4};
             return kor_line_icr_set(s.line, v);
         },
         0},
    };
    for (const Case &c : cases) {
        s.sim.clear_log();
        // Fails one access only, so each row starts with a working module again.
        s.sim.fail_once(c.failing);
        EXPECT_EQ(c.op(), 2) << c.what;
        size_t writes = 0;
        // The log also holds the refused write, with a result other than 0, so only successful
        // ones are counted.
        for (const auto &a : s.sim.log())
            writes += a.op == BOARDSIM_WRITE && a.result == 0;
        EXPECT_EQ(writes, c.writes_done) << c.what << ": earlier writes stay, later ones are not made";
        // trylock returns 0 only for a free mutex. It takes the lock when it succeeds, so the
        // unlock below is needed or the next row could not get it.
        EXPECT_EQ(pthread_mutex_trylock(&s.base->lock), 0) << c.what << ": lock released";
        pthread_mutex_unlock(&s.base->lock);
    }
    EXPECT_TRUE(log.has({"name=1", "io write error (ERR_CODE:2)"}));

    // drv_get keeps what it read before the failure.
    u16 back[4] = {7, 7, 7, 7};
    // The third read fails: the first two entries hold register values cut to 16 bits, and the
    // entry at the failing position keeps the caller's 7. The array can thus be a mix of new and
    // old values after an error.
    s.sim.fail_once(aco::drv_first + 2);
    EXPECT_EQ(kor_line_drv_get(s.line, back), 2);
    EXPECT_EQ(back[0], s.sim.peek(aco::drv_first) & 0xFFFF);
    EXPECT_EQ(back[2], 7);
}

TEST(Cfp2acoLocked, SequenceHoldsTheLockThroughItsWaits)
{
    Cfp2acoStack s(true);
    std::vector<int> held;
    // The hook runs inside each wait and probes the lock. A driver that locked each write by
    // itself would leave the mutex free here and record 0. A probe that succeeds must give the
    // lock back, or the test itself would block the sequence.
    s.sim.set_wait_hook([&](uint32_t) {
        int r = pthread_mutex_trylock(&s.base->lock);
        held.push_back(r != 0);
        if (r == 0)
            pthread_mutex_unlock(&s.base->lock);
    });
    const u16 v[4] = {1, 2, 3, 4};
    ASSERT_EQ(kor_line_drv_set(s.line, v), 0);
    // One entry for each of the four waits, so the lock is also held through the one after the
    // last write.
    EXPECT_EQ(held, (std::vector<int>{1, 1, 1, 1}));
}

TEST(Cfp2acoLocked, ExchangeDuringASequenceUnlocksTheDeviceItLocked)
{
    Cfp2acoStack s(true);
    board_sim::Board other;
    kor_io_device *other_base = module_test::locking_device(other, "other");
    kor_io_device *other_window = kor_offset_driver_init("cfp2b", other_base, KOR_OFFSET_CFP2ACO_BASE);
    // The swap happens while the status read holds the first device's lock.
    s.sim.on_read(aco::module_state, [&](board_sim::Board &, uint32_t, uint32_t stored) {
        // The exchange has to succeed while the status read is still under way with the first
        // device's lock held. Returning the stored value lets that read finish on the first
        // module.
        kor_io_device *old = nullptr;
        EXPECT_EQ(kor_cfp2aco_driver_io_chg(s.line, other_window, &old), 0);
        EXPECT_EQ(old, s.window);
        return stored;
    });
    u32 st = 0;
    EXPECT_EQ(kor_line_status_get(s.line, &st), 0);
    EXPECT_EQ(st, 2u);
    // The status call must keep the device it locked and unlock that one. If it went by the line's
    // current device at the end, it would release a lock it never took and leave the first one
    // held.
    EXPECT_EQ(pthread_mutex_trylock(&s.base->lock), 0) << "the first device's lock is released";
    pthread_mutex_unlock(&s.base->lock);

    // A state unlike the first module's, so the result tells which module answered: 0x20 is bit 5
    // and gives 6, where the first read gave 2.
    other.poke(aco::module_state, 0x20);
    EXPECT_EQ(kor_line_status_get(s.line, &st), 0) << "later operations use the new device";
    EXPECT_EQ(st, 6u);
    kor_io_device *old = nullptr;
    EXPECT_EQ(kor_cfp2aco_driver_io_chg(s.line, s.window, &old), 0);
    EXPECT_EQ(old, other_window);
    // Closed only once the line is back on its own window, so the line never refers to a closed
    // device. The window goes before the base device it sits on.
    kor_io_close(other_window);
    kor_io_close(other_base);
}

TEST_F(Cfp2aco, IoChangeArguments)
{
    kor_test::LogCapture log;
    kor_io_device *old = nullptr;
    EXPECT_EQ(kor_cfp2aco_driver_io_chg(nullptr, s.window, &old), 3);
    EXPECT_EQ(kor_cfp2aco_driver_io_chg(s.line, nullptr, &old), 3);
    EXPECT_EQ(kor_cfp2aco_driver_io_chg(s.line, s.window, nullptr), 0) << "the out argument is optional";
    EXPECT_TRUE(log.has({"name=1", "level=DEBUG", "MUTEX_LOCK(Get)"}));
    EXPECT_TRUE(log.has({"name=1", "level=DEBUG", "MUTEX_LOCK(Release)"}));
}

TEST_F(Cfp2aco, SkewFresTouchesNothing)
{
    int arg = 1234;
    // A return of 0 does not mean that a value was delivered: the caller still sees its own 1234,
    // and the module is not accessed.
    EXPECT_EQ(kor_line_skew_fres_get(s.line, &arg), 0);
    EXPECT_EQ(arg, 1234);
    EXPECT_EQ(kor_line_skew_fres_get(s.line, nullptr), 3);
    EXPECT_EQ(s.sim.log().size(), 0u);
}

TEST_F(Cfp2aco, RegisterPassThrough)
{
    kor_test::LogCapture log;
    ASSERT_EQ(kor_line_reg_write(s.line, 0xB010, 0x2000, "tx dis"), 0);
    u32 v = 0;
    ASSERT_EQ(kor_line_reg_read(s.line, 0xB010, &v, nullptr), 0);
    EXPECT_EQ(v, 0x2000u);
    // Callers pass the module's own register address and the window adds the offset: 0xB010
    // becomes 0x4000B010 on the board. The value passes unchanged in both directions.
    EXPECT_EQ(s.sim.trace(), (std::vector<std::string>{"W4000B010 00002000", "R4000B010 00002000"}));
    EXPECT_EQ(kor_line_reg_read(s.line, 0xB010, nullptr, nullptr), 3);
    EXPECT_TRUE(log.has({"name=1", "level=DEBUG", "IO_LOCK_BREAK"}));
    EXPECT_TRUE(log.has({"name=1", "level=DEBUG", "IO_UNLOCK_BREAK"}));
    EXPECT_TRUE(log.has({"name=non", "level=INFO", "kor_line_reg_read start."}));
    EXPECT_TRUE(log.has({"name=non", "level=INFO", "kor_line_reg_read end.(RET_value:0)"}));
}

TEST(Cfp2acoInit, NameChecksAndBoundedCopy)
{
    kor_test::LogCapture log;
    EXPECT_EQ(kor_cfp2aco_driver_init(nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.has({"level=ERR", "name pointer error (ERR_CODE:3)"}));
    std::string long_name(64, 'n');
    kor_line_device *line = kor_cfp2aco_driver_init(long_name.c_str(), nullptr);
    ASSERT_NE(line, nullptr);
    // The comma in the pattern ends the name, so exactly 31 of the 64 characters were kept. A
    // longer copy would not match.
    EXPECT_TRUE(log.has({"name=" + std::string(31, 'n') + ",", "level=DEBUG", "driver = 0x"}));
    EXPECT_TRUE(log.has({"name=non", "level=DEBUG", "kor_cfp2aco_driver_init end.(RET_value:0)"}));
    // Without a device below, register operations fail with the class's 3.
    u32 st = 9;
    // Init accepts a missing device below, so the mistake only shows at the first register
    // operation.
    EXPECT_EQ(kor_line_status_get(line, &st), 3);
    EXPECT_EQ(kor_line_close(line), 0);
}

// A lock that cannot be taken, or released after the text was read, is
// logged as the lock's failure only: the text reads report no read error of
// their own on top of it.
TEST(Cfp2acoLocked, LockFailuresOfTextReadsAreLoggedOnceAsLockErrors)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the second take and the release of a dropped lock that this "
                    "test provokes";
#endif
    Cfp2acoStack s(true);
    aco::set_vendor(s.sim, "KELVORI");
    char buf[32];
    u32 vendor = 0;
    // Hides board_sim::Op within this test. Each entry is one text read, run once with a lock that
    // can't be taken and once with one that can't be released.
    struct Op {
        const char *what;
        uint32_t first;
        std::function<int()> call;
    } ops[] = {
        {"vendor_chk", aco::vendor_name, [&] { return kor_line_vendor_chk(s.line, &vendor); }},
        {"vendor_name_get", aco::vendor_name, [&] { return kor_line_vendor_name_get(s.line, buf, sizeof buf); }},
        {"part_number_get", aco::part_number, [&] { return kor_line_part_number_get(s.line, buf, sizeof buf); }},
        {"serial_number_get", aco::serial_number,
         [&] { return kor_line_serial_number_get(s.line, buf, sizeof buf); }},
    };
    // The first read of a text drops the lock while armed, so the sequence's
    // release fails.
    bool armed = false, dropped = false;
    // Three hooks serve the four operations, because the vendor check and the vendor name read
    // start at the same register.
    for (uint32_t first : {aco::vendor_name, aco::part_number, aco::serial_number})
        s.sim.on_read(first, [&](board_sim::Board &, uint32_t, uint32_t stored) {
            if (armed) {
                // Disarmed at once, so that the lock is dropped one time per run. The unlock
                // succeeds because the hook runs in the thread that holds the lock; the driver's
                // own release then finds it no longer held.
                armed = false;
                dropped = pthread_mutex_unlock(&s.base->lock) == 0;
            }
            return stored;
        });
    for (const Op &op : ops) {
        for (const bool at_release : {false, true}) {
            const std::string what = std::string(op.what) + (at_release ? ", release" : ", take");
            // A new capture for each run, so that the exact counts of 1 below cover a single call.
            kor_test::LogCapture log;
            dropped = false;
            armed = at_release;
            if (!at_release) {
                ASSERT_EQ(pthread_mutex_lock(&s.base->lock), 0); // error-checking: a second take fails
            }
            EXPECT_EQ(op.call(), 103) << what;
            // Proves that the hook ran and really dropped the lock, so the 103 comes from the
            // failed release.
            if (at_release) {
                EXPECT_TRUE(dropped) << what;
            } else {
                // Here the test still holds the lock it took, and the next run needs it free. In
                // the release case the hook has already given it up.
                pthread_mutex_unlock(&s.base->lock);
            }
            EXPECT_EQ(log.count({"name=1", "level=ERR", "io get lock error (ERR_CODE:103)"}), 1u) << what;
            // Counts error lines of whatever text. Together with the check above, the lock error
            // must be the only one.
            EXPECT_EQ(log.count({"name=1", "level=ERR"}), 1u) << what << ": no read error besides the lock's";
        }
    }
}
