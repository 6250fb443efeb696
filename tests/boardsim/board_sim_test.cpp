// The board simulator's own behaviour: every later test leans on it.
#include "board_sim.hpp"
#include "bus_read.hpp"
#include "profile_cfp2aco.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace board_sim;
using board_sim::test::rd;

// Registers start at 0 and keep what is written. The trace shows the order of operations with
// values in hex, so the 100 ms wait appears as T00000064.
TEST(BoardSim, BehavesAsRamAndLogsInOrder)
{
    Board b;
    EXPECT_EQ(rd(b, 0x10), 0u);
    EXPECT_EQ(b.write(0x10, 0x12345678), 0);
    EXPECT_EQ(rd(b, 0x10), 0x12345678u);
    EXPECT_EQ(b.wait(100), 0);
    EXPECT_EQ(b.trace(), (std::vector<std::string>{"R00000010 00000000", "W00000010 12345678",
                                                   "R00000010 12345678", "T00000064"}));
    auto log = b.log();
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_EQ(log[i].seq, log[i - 1].seq + 1);
    b.poke(0x20, 7);
    EXPECT_EQ(b.peek(0x20), 7u);
    // Two reads, one write and one wait; the poke and the peek add nothing.
    EXPECT_EQ(b.log().size(), 4u) << "back door is not logged";
}

// Scripted values are used up one per read and hide the stored value until they run out; the
// fourth read then finds the 0 stored at the start.
TEST(BoardSim, ScriptedReadsThenRam)
{
    Board b;
    b.poke(0x30090300, 0);
    b.script(0x30090300, {1, 1, 3});
    EXPECT_EQ(rd(b, 0x30090300), 1u);
    EXPECT_EQ(rd(b, 0x30090300), 1u);
    EXPECT_EQ(rd(b, 0x30090300), 3u);
    EXPECT_EQ(rd(b, 0x30090300), 0u);
    EXPECT_EQ(b.script_left(0x30090300), 0u);
}

TEST(BoardSim, SelfClearingBits)
{
    Board b;
    // 0x31 is read back twice in full, and the third read has bit 0 cleared, giving 0x30.
    b.self_clear(0x100, 0x1, 2); // busy bit visible for two reads
    // Without a count the bits are gone at the first read: 0x1FF without its low byte leaves
    // 0x100.
    b.self_clear(0x200, 0xFF);   // never reads back
    ASSERT_EQ(b.write(0x100, 0x31), 0);
    ASSERT_EQ(b.write(0x200, 0x1FF), 0);
    EXPECT_EQ(rd(b, 0x100), 0x31u);
    EXPECT_EQ(rd(b, 0x100), 0x31u);
    EXPECT_EQ(rd(b, 0x100), 0x30u);
    EXPECT_EQ(rd(b, 0x200), 0x100u);
}

// Hooks let one register affect another. Writing 4 to 0x1 stores 8 in 0x2, and reading 0x3
// combines its own 0x100 with that 8 to give 0x108.
TEST(BoardSim, CouplingsBetweenRegisters)
{
    Board b;
    b.on_write(0x1, [](Board &bb, uint32_t, uint32_t v) { bb.poke(0x2, v * 2); });
    b.on_read(0x3, [](Board &bb, uint32_t, uint32_t stored) { return stored | bb.peek(0x2); });
    b.write(0x1, 4);
    b.poke(0x3, 0x100);
    EXPECT_EQ(rd(b, 0x2), 8u);
    EXPECT_EQ(rd(b, 0x3), 0x108u);
}

// A fault lets a number of matching accesses pass and then fails a number of them. Accesses in the
// other direction or at another address do not meet it.
TEST(BoardSim, FaultsAlwaysOnceAfterN)
{
    struct Case {
        const char *what;
        Dir dir;
        uint32_t skip, times;
        std::vector<int> reads; // expected results of five reads
        int write;              // expected result of one write afterwards
    } cases[] = {
        {"always", Dir::both, 0, forever, {-1, -1, -1, -1, -1}, -1},
        {"once", Dir::read, 0, 1, {-1, 0, 0, 0, 0}, 0},
        {"after 2", Dir::read, 2, forever, {0, 0, -1, -1, -1}, 0},
        {"writes only", Dir::write, 0, forever, {0, 0, 0, 0, 0}, -1},
        {"two after one", Dir::both, 1, 2, {0, -1, -1, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        Board b;
        b.fail(0x50, c.dir, c.skip, c.times);
        std::vector<int> got;
        for (int i = 0; i < 5; ++i) {
            uint32_t v;
            got.push_back(b.read(0x50, &v));
        }
        EXPECT_EQ(got, c.reads) << c.what;
        EXPECT_EQ(b.write(0x50, 1), c.write) << c.what;
        uint32_t v;
        EXPECT_EQ(b.read(0x51, &v), 0) << c.what << ": other addresses unaffected";
    }
}

// Faults by access number count reads and writes at any address, from the
// moment they are armed.
TEST(BoardSim, FaultsByAccessNumber)
{
    struct Case {
        const char *what;
        uint64_t k;
        uint32_t times;
        std::vector<int> results; // read, write, read, write, read, write
    } cases[] = {
        {"third once", 3, 1, {0, 0, -1, 0, 0, 0}},
        {"second on", 2, forever, {0, -1, -1, -1, -1, -1}},
        {"first twice", 1, 2, {-1, -1, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Board b;
        uint32_t v;
        // An access before arming, so that counting from the simulator's creation would be
        // noticed: "third once" has to fail the fourth access overall.
        ASSERT_EQ(b.read(0x10, &v), 0);
        ASSERT_EQ(b.accesses(), 1u);
        b.fail_access(c.k, c.times);
        std::vector<int> got;
        for (uint32_t i = 0; i < 3; ++i) {
            got.push_back(b.read(0x20 + i, &v));
            got.push_back(b.write(0x40 + i, i));
        }
        EXPECT_EQ(got, c.results) << c.what;
        // The early read plus six more; accesses that fail are counted as well.
        EXPECT_EQ(b.accesses(), 7u) << c.what;
    }
    Board b;
    b.fail_access(1, forever);
    b.clear_faults();
    EXPECT_EQ(b.write(0x10, 1), 0);
}

// A missing module takes away its own registers while the board's status register still answers. A
// missing board makes its registers fail too.
TEST(BoardSim, BoardAndModuleAbsence)
{
    Board b;
    ASSERT_TRUE(b.apply("cfp2aco"));
    uint32_t v;
    b.set_module_present(false);
    EXPECT_EQ(b.read(cfp2aco::module_state, &v), -1);
    EXPECT_EQ(b.write(cfp2aco::drv_first, 1), -1);
    EXPECT_EQ(rd(b, cfp2aco::board_status) & 1, 1u) << "module-absent bit";
    b.set_module_present(true);
    EXPECT_EQ(rd(b, cfp2aco::board_status) & 1, 0u);
    b.set_board_present(false);
    EXPECT_EQ(b.read(0x30091004, &v), -1);
    EXPECT_EQ(b.write(0x300900D0, 0x47), -1);
    // Failed accesses stay in the trace, marked by the exclamation mark at the end.
    EXPECT_EQ(b.trace().back(), "W300900D0 00000047 !");
}

TEST(BoardSim, WaitsAreRecordedNotSlept)
{
    Board b;
    std::vector<uint32_t> hooked;
    b.set_wait_hook([&](uint32_t ms) { hooked.push_back(ms); });
    auto t0 = std::chrono::steady_clock::now();
    b.wait(10000);
    b.wait(100);
    // 10.1 seconds of waiting have to pass in under a second of real time; they move the virtual
    // clock alone.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(hooked, (std::vector<uint32_t>{10000, 100}));
    EXPECT_EQ(b.waits(), hooked);
    EXPECT_EQ(b.now_ms(), 10100u);
}

TEST(BoardSim, PollOnVirtualClock)
{
    Board b;
    b.script(0x318, {5, 5, 5});
    // Three scripted 5s do not match; the fourth read finds the stored 0. That makes four reads
    // with three waits of 10 ms between them.
    EXPECT_EQ(b.cond_wait(10, 10000, 0x318, 0xFFFFFFFF, 0), 0);
    EXPECT_EQ(b.count(Op::read, 0x318), 4u);
    EXPECT_EQ(b.waits(), (std::vector<uint32_t>{10, 10, 10}));

    b.poke(0x318, 1);
    b.clear_log();
    EXPECT_EQ(b.cond_wait(100, 500, 0x318, 1, 0), -1);
    // The trace gives address, wanted value, mask and time limit, here 500 ms as 0x1F4. The log
    // was cleared before the poll, so this entry is the first.
    EXPECT_EQ(b.trace().front(), "P00000318 00000000 00000001 000001F4");
    // One read at once and one after each of the five 100 ms waits.
    EXPECT_EQ(b.count(Op::read, 0x318), 6u);
    EXPECT_EQ(b.cond_wait(0, 5, 0x318, 1, 0), -1) << "a zero interval still times out";
}

// Lower bounds only: a loaded machine makes every sleep longer, never shorter.
TEST(BoardSim, BusTimeHoldsTheBusOneAccessAtATime)
{
    using std::chrono::milliseconds;
    Board b;
    // Reads take 20 ms and writes 30 ms. One after the other they need at least 50 ms; if they
    // could overlap, 30 ms might do.
    b.set_bus_time(milliseconds(20), milliseconds(30));
    b.poke(0x10, 7);
    auto t0 = std::chrono::steady_clock::now();
    std::thread other([&] {
        uint32_t v = 0;
        EXPECT_EQ(b.read(0x10, &v), 0);
        EXPECT_EQ(v, 7u);
    });
    EXPECT_EQ(b.write(0x14, 1), 0);
    other.join();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(50)) << "accesses overlapped on the bus";
    b.fail_once(0x18);
    uint32_t v = 0;
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(b.read(0x18, &v), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(20)) << "a failed access costs bus time too";
    t0 = std::chrono::steady_clock::now();
    b.poke(0x10, 8);
    EXPECT_EQ(b.peek(0x10), 8u);
    EXPECT_EQ(b.wait(0), 0);
    b.set_bus_time(milliseconds(0), milliseconds(0));
    // At the earlier 20 ms per read these 50 reads would take 1000 ms and break the limit below,
    // so the loop shows that the bus time is really off.
    for (int i = 0; i < 50; ++i)
        b.read(0x10, &v);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(1000)) << "back door or zero bus time slept";
}

// Four threads make 2000 writes and 2000 reads each, so a single lost log entry shows up against
// the total of 16000.
TEST(BoardSim, ConcurrentAccessesAreAllLogged)
{
    Board b;
    constexpr int threads = 4, per = 2000;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < per; ++i) {
                uint32_t v;
                // Each thread has its own address, so the last stored value is 1999 however the
                // threads interleave.
                b.write(0x1000 + t, static_cast<uint32_t>(i));
                b.read(0x1000 + t, &v);
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(b.log().size(), size_t{threads * per * 2});
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(b.peek(0x1000 + t), uint32_t{per - 1});
}

// The rows run on one simulator and build on each other: what is seen depends on the state the row
// before left, so their order matters. A transitional state shows for one read and a settled one
// repeats. From 0x77, word 0x47 passes through 0x004, 0x008 and 0x010 before it settles at 0x020.
TEST(BoardSimCfp2aco, ControlWordDrivesModuleState)
{
    Board b;
    ASSERT_TRUE(b.apply("cfp2aco"));
    EXPECT_EQ(rd(b, cfp2aco::module_state), cfp2aco::st_low_power);
    struct Step {
        uint32_t word;
        std::vector<uint32_t> seen; // state reads after the write
    } steps[] = {
        {0x37, {0x001, 0x001}},
        {0x77, {0x002, 0x002}},
        {0x57, {0x004, 0x008, 0x008}},
        {0x47, {0x010, 0x020, 0x020}},
        {0x57, {0x080, 0x008}},
        {0x77, {0x100, 0x002}},
        {0x47, {0x004, 0x008, 0x010, 0x020}},
        {0x37, {0x001}},
        {0x99, {0x001}}, // not a control word: no change
    };
    for (const Step &s : steps) {
        ASSERT_EQ(b.write(cfp2aco::control_word, s.word), 0);
        std::vector<uint32_t> seen;
        for (size_t i = 0; i < s.seen.size(); ++i)
            seen.push_back(rd(b, cfp2aco::module_state));
        EXPECT_EQ(seen, s.seen) << std::hex << "word 0x" << s.word;
    }
}

TEST(BoardSimCfp2aco, TransitionReadsAndReplug)
{
    Board b;
    ASSERT_TRUE(b.apply("cfp2aco"));
    // With no transitional reads, the ready state shows at the first read after the control word.
    b.set_param(cfp2aco::transition_reads_param, 0);
    b.write(cfp2aco::control_word, 0x47);
    EXPECT_EQ(rd(b, cfp2aco::module_state), cfp2aco::st_ready);
    b.set_param(cfp2aco::transition_reads_param, 1);
    // Plugging the module in again restarts its states from the beginning; the ready state reached
    // before is lost.
    b.set_module_present(false);
    b.set_module_present(true);
    EXPECT_EQ(rd(b, cfp2aco::module_state), cfp2aco::st_initialise);
    EXPECT_EQ(rd(b, cfp2aco::module_state), cfp2aco::st_low_power);
}

TEST(BoardSimCfp2aco, IdentityRegisters)
{
    Board b;
    ASSERT_TRUE(b.apply("cfp2aco"));
    cfp2aco::set_vendor(b, "QUELIX");
    std::string name;
    // One character per register. A shorter name is padded with blanks to 15, so code reading it
    // has to trim the end.
    for (uint32_t i = 0; i < 15; ++i)
        name += static_cast<char>(rd(b, cfp2aco::vendor_name + i));
    EXPECT_EQ(name, "QUELIX         ");
}

TEST(BoardSimC, CreateWithProfilesAndThunks)
{
    // One unknown profile makes the whole creation fail, even though the other name in the list is
    // valid.
    EXPECT_EQ(boardsim_create("cfp2aco,nosuch"), nullptr);
    boardsim *b = boardsim_create("cfp2aco");
    ASSERT_NE(b, nullptr);
    // The handle functions take the object's address as an integer and the ctx functions take the
    // pointer. Both reach the same simulator: a write made through one shows its effect in a read
    // through the other.
    uint64_t h = reinterpret_cast<uintptr_t>(b);
    uint32_t v = 0;
    EXPECT_EQ(boardsim_handle_write(h, 0x300900D0, 0x37), 0);
    EXPECT_EQ(boardsim_ctx_read(b, 0x4000B016, &v), 0);
    EXPECT_EQ(v, 1u);
    boardsim_fail(b, 0x8, BOARDSIM_DIR_READ, 0, 1);
    EXPECT_EQ(boardsim_handle_read(h, 0x8, &v), -1);
    boardsim_handle_close(h);
    EXPECT_EQ(boardsim_ctx_close(b), 0);
    // Closing is counted but does not free the object, which is still used below; boardsim_destroy
    // ends it.
    EXPECT_EQ(boardsim_close_count(b), 2u);
    boardsim_access a;
    // The newest entry is still the failed read, so the two closes left no entry in the log.
    ASSERT_EQ(boardsim_log_at(b, boardsim_log_size(b) - 1, &a), 0);
    EXPECT_EQ(a.op, BOARDSIM_READ);
    EXPECT_EQ(a.result, -1);
    // The index equal to the size is already out of range.
    EXPECT_EQ(boardsim_log_at(b, boardsim_log_size(b), &a), -1);
    boardsim_destroy(b);
}
