// Client and line loopbacks of the tarnwave-200: register words by type,
// mask and prior value, and the far-end sequences.
#include "meas_fixture.hpp"

namespace meas_test {
namespace {

// Reads, writes and waits as trace lines without the read values.
std::vector<std::string> steps(const Board &b)
{
    // Addresses and written values come out in upper-case hex without a prefix, waits in decimal:
    // writing 1 to 0x300 gives "W300=1" and a 200 ms wait gives "T200". Tests compare the whole
    // list, so an extra, missing or moved access fails them.
    std::vector<std::string> out;
    char line[40];
    for (const auto &a : b.log()) {
        switch (a.op) {
        case BOARDSIM_READ:
            snprintf(line, sizeof(line), "R%X", a.addr);
            break;
        case BOARDSIM_WRITE:
            snprintf(line, sizeof(line), "W%X=%X", a.addr, a.value);
            break;
        case BOARDSIM_WAIT:
            snprintf(line, sizeof(line), "T%u", a.value);
            break;
        default:
            snprintf(line, sizeof(line), "P%X", a.addr);
            break;
        }
        out.emplace_back(line);
    }
    return out;
}

TEST_F(MeasTest, ClientLoopTypesWithoutALoop)
{
    for (u8 type : {1, 2}) {
        EXPECT_EQ(kor_dsp_cl_loop_on(dsp_, type, 3), KOR_ERR_NOT_SUPPORTED) << int(type);
    }
    // Counted before the loop below, so the two gets belong to types 1 and 2 alone.
    EXPECT_EQ(lock().gets, 2) << "taken and released around the refusal";
    for (u32 type : {6u, 7u, 255u})
        EXPECT_EQ(kor_dsp_cl_loop_on(dsp_, type, 3), KOR_ERR_PARAM) << type;
    EXPECT_TRUE(board().log().empty());
}

struct ClientCase {
    const char *what;
    u8 type;
    u8 mask;
    u32 before;
    u32 loop_word;
    std::vector<u32> fifo; // writes of 0xD08
};

TEST_F(MeasTest, ClientNearEndAndOffWords)
{
    // In 0xD00 a near-end loop sets bit 2 for mask bit 0 and bit 3 for mask bit 1, and clears bits
    // 0 and 1; the bits from 4 up stay. First row: 0x13 loses bits 0 and 1, leaving 0x10, and
    // gains bit 3, giving 0x18. Off clears bits 0 and 1 and the masked near-end bits: 0x1F with
    // mask 1 becomes 0x18.
    const ClientCase cases[] = {
        {"near-end ch2 over a far-end loop", 3, 2, 0x13, 0x18, {2}},
        {"near-end ch1", 3, 1, 0x00, 0x04, {1}},
        {"near-end both", 3, 3, 0x03, 0x0C, {3}},
        {"near-end keeps line and upper bits", 3, 1, 0x170, 0x174, {1}},
        {"off ch1", 0, 1, 0x1F, 0x18, {}},
        {"off both", 0, 3, 0x1F, 0x10, {}},
        {"off ch2 keeps ch1", 0, 2, 0x0C, 0x04, {}},
    };
    for (const ClientCase &c : cases) {
        SCOPED_TRACE(c.what);
        board().poke(0xD00, c.before);
        board().clear_log();
        ASSERT_EQ(kor_dsp_cl_loop_on(dsp_, c.type, c.mask), 0);
        EXPECT_EQ(board().writes_to(0xD00), std::vector<u32>{c.loop_word});
        EXPECT_EQ(board().writes_to(0xD08), c.fifo);
        // A request that writes 0xD08 comes with two reads of 0xD58; the off rows do neither.
        EXPECT_EQ(board().count(Op::read, 0xD58), c.fifo.empty() ? 0u : 2u);
        EXPECT_TRUE(board().writes_to(0x54C4).empty()) << "no external PLL";
    }
    // cl_loop_off is type 0.
    board().poke(0xD00, 0x0F);
    ASSERT_EQ(kor_dsp_cl_loop_off(dsp_, 1), 0);
    EXPECT_EQ(board().peek(0xD00), 0x08u);
}

TEST_F(MeasTest, ClientOffRestoresTheExternalPllClocks)
{
    kor_tarnwave_200_param p = adapter_param();
    p.ext_pll = 1;
    set_param(p);
    board().poke(0xD00, 0x04);
    ASSERT_EQ(kor_dsp_cl_loop_off(dsp_, 1), 0);
    // Both clock writes come before the loop word is read and changed. Their values differ from
    // the 0x198 and 0x20 that the type 4 loop writes to the same registers.
    const std::vector<std::string> expected = {"W54C4=66", "WD28=8", "RD00", "WD00=0"};
    EXPECT_EQ(steps(board()), expected);
}

TEST_F(MeasTest, ClientFarEndSequence)
{
    kor_tarnwave_200_param p = adapter_param();
    p.ext_pll = 1;
    set_param(p);
    ASSERT_EQ(kor_dsp_cl_loop_on(dsp_, 4, 0), 0);
    // 0x974 takes the line table's value for line mode 1.
    const std::vector<std::string> expected = {
        "RD00",   "W300=1", "W54C4=198", "WD28=20", "WD00=0", "W48C=0", "W488=0", "W974=1", "WD00=1",
        "W48C=1", "T200",   "R5B34",     "R5B34",   "R5DF0",  "WD08=80", "RD58", "RD58",
    };
    EXPECT_EQ(steps(board()), expected);
}

TEST_F(MeasTest, ClientLongFarEndSequence)
{
    ASSERT_EQ(kor_dsp_cl_loop_on(dsp_, 5, 0), 0);
    const Writes w = writes();
    EXPECT_EQ(w.size(), 103u);
    EXPECT_EQ(board().waits(), (std::vector<u32>{200, 200, 200}));
    EXPECT_EQ(board().writes_to(0x5008), (std::vector<u32>{0xFF, 0x3F, 0x1F, 0x0F, 0}));
    EXPECT_EQ(board().writes_to(0x6814), std::vector<u32>{6});
    EXPECT_EQ(board().writes_to(0x6938), std::vector<u32>{0x700045});
    EXPECT_EQ(board().writes_to(0x6910), std::vector<u32>{1});
    // The lane bases lie 0x24 apart, nine registers of 4 bytes. The inner loop stops at the eighth
    // because the last lane's ninth, 0x6B98 + 0x20 = 0x6BB8, is written twice and would not match
    // a list of one zero.
    for (u32 lane_base : {0x6B2Cu, 0x6B50u, 0x6B74u, 0x6B98u}) {
        EXPECT_EQ(board().writes_to(lane_base), std::vector<u32>{0x7F});
        for (u32 k = 1; k < 8; ++k)
            EXPECT_EQ(board().writes_to(lane_base + 4 * k), std::vector<u32>{0});
    }
    EXPECT_EQ(board().writes_to(0x6BB8), (std::vector<u32>{0, 0})) << "Yq tap 8 is written twice";
    EXPECT_EQ(board().writes_to(0x6BC8), std::vector<u32>{0x10});
    EXPECT_EQ(board().writes_to(0xD00), (std::vector<u32>{0, 2}));
    EXPECT_EQ(board().writes_to(0xD08), std::vector<u32>{0x100});
    EXPECT_EQ(board().writes_to(0x488), (std::vector<u32>{0, 1, 0}));
    EXPECT_EQ(board().writes_to(0x3B00), std::vector<u32>{0}) << "dispersion neutral";
    EXPECT_EQ(w.back(), std::make_pair(u32{0xD08}, u32{0x100}));
}

TEST_F(MeasTest, ClientLoopFailureEndsTheSequenceAndUnlocks)
{
    // 0x48C is written midway through type 4, before 0xD08, so the missing 0xD08 write shows that
    // the sequence stopped.
    board().fail_once(0x48C, Dir::write);
    EXPECT_EQ(kor_dsp_cl_loop_on(dsp_, 4, 0), KOR_ERR_DEVICE);
    EXPECT_TRUE(board().writes_to(0xD08).empty());
    lock().fail_get_lock = KOR_ERR_MUTEX;
    board().clear_log();
    EXPECT_EQ(kor_dsp_cl_loop_on(dsp_, 3, 1), KOR_ERR_MUTEX);
    EXPECT_TRUE(board().log().empty());
    lock().fail_get_lock = 0;
}

struct LineCase {
    const char *what;
    u8 type;
    u8 mask;
    u32 loop_before, clock_before;
    u8 client_type; // both channels; 0 gives client_clock 0
    u32 loop, clock, fifo;
};

TEST_F(MeasTest, LineLoopWordsByTypeMaskAndPriorValue)
{
    // Type 3 turns bits 4 and 5 of 0xD00 off and bit 6 on: 0x31 becomes 0x41. Type 4 clears bit 6
    // and puts the mask at bit 4 of the loop word and at bit 2 of the 0xD08 word: mask 1 gives
    // 0x10 and 4. In 0xD0C both replace bits 8 to 11 by 0xA, so 0xFFFFF5FF becomes 0xFFFFFAFF. Off
    // for both sides gives 9 there for client type 1 and 0 for type 0; with one side still looped
    // the clock stays.
    const LineCase cases[] = {
        {"shallow", 3, 3, 0x31, 0x500, 1, 0x41, 0xA00, 0x70},
        {"shallow keeps the other bits", 3, 3, 0x10031, 0xFFFFF5FF, 1, 0x10041, 0xFFFFFAFF, 0x70},
        {"deep, both", 4, 3, 0x00, 0x000, 1, 0x30, 0xA00, 12},
        {"deep, bit 0 over shallow", 4, 1, 0x40, 0x000, 1, 0x10, 0xA00, 4},
        {"deep, bit 1", 4, 2, 0x00, 0x000, 1, 0x20, 0xA00, 8},
        {"off, client clock", 0, 3, 0x70, 0xA00, 1, 0x00, 0x900, 0},
        {"off, no client clock", 0, 3, 0x70, 0xA00, 0, 0x00, 0x000, 0},
        {"off one side keeps the clock", 0, 1, 0x30, 0xA00, 1, 0x20, 0xA00, 0},
        {"other type rewrites unchanged", 7, 3, 0x55, 0x1234, 1, 0x55, 0x1234, 0},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        kor_tarnwave_200_param p = adapter_param();
        p.client[0].client_type = p.client[1].client_type = c.client_type;
        // Loaded per row because the off request derives the clock word from the client type.
        set_param(p);
        board().poke(0xD00, c.loop_before);
        board().poke(0xD0C, c.clock_before);
        board().clear_log();
        ASSERT_EQ(kor_dsp_ln_loop_on(dsp_, c.type, c.mask), 0);
        char w1[32], w2[32], w3[32];
        snprintf(w1, sizeof(w1), "WD00=%X", c.loop);
        snprintf(w2, sizeof(w2), "WD0C=%X", c.clock);
        snprintf(w3, sizeof(w3), "WD08=%X", c.fifo);
        // Both registers are read before the first write, and the 0xD08 write follows the two
        // words.
        const std::vector<std::string> expected = {"RD00", "RD0C", w1, w2, w3, "RD58", "RD58"};
        EXPECT_EQ(steps(board()), expected);
    }
}

TEST_F(MeasTest, LineLoopDeepThenOff)
{
    board().poke(0xD00, 0);
    board().poke(0xD0C, 0);
    ASSERT_EQ(kor_dsp_ln_loop_on(dsp_, 4, 3), 0);
    EXPECT_EQ(board().peek(0xD00), 0x30u);
    EXPECT_EQ(board().peek(0xD08), 12u);
    ASSERT_EQ(kor_dsp_ln_loop_off(dsp_, 3), 0);
    EXPECT_EQ(board().peek(0xD00) & 0x70u, 0u);
    // The deep loop left 0xA00 here; off changes it to the 0x900 that the table above has for
    // client type 1.
    EXPECT_EQ(board().peek(0xD0C), 0x900u);
}

TEST_F(MeasTest, LineLoopFailingClockWriteIsReturnedAndUnlocks)
{
    board().fail_once(0xD0C, Dir::write);
    EXPECT_EQ(kor_dsp_ln_loop_on(dsp_, 3, 3), KOR_ERR_DEVICE);
    // The clock word is the second of three writes, so its failure must keep the third, to 0xD08,
    // from going out.
    EXPECT_EQ(board().count(Op::write, 0xD08), 0u);
    EXPECT_EQ(lock().depth, 0);
}

} // namespace
} // namespace meas_test
