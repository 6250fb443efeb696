// DSP-side settings and status readout: what reaches the DSP operations and
// registers, list sizes, guards and failures.
#include <cmath>

#include "dsp_overlay.hpp"
#include "hw_fixture.hpp"

using namespace hw_test;

namespace {

class Dsp : public HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        // Needs the stack that the base SetUp has just provided.
        dsp = std::make_unique<DspOverlay>(hw->dsp());
    }
    void TearDown() override {
        // Goes before the base fixture's TearDown, in reverse of SetUp, because it was laid over a
        // device of that stack.
        dsp.reset();
        HwTest::TearDown();
    }
    std::unique_ptr<DspOverlay> dsp;
};

using SetFn = int (HW::*)(const tai_attribute_value_t*, attr_validator_f);
using GetFn = int (HW::*)(tai_attribute_value_t*, attr_validator_f);

// Ties a setter and getter of HW to the operation names under which the overlay records calls and
// looks up fills and results, so one test body serves the whole table.
struct LaneMethod {
    const char* name;
    SetFn set;
    GetFn get;
    const char* set_op;
    const char* get_op;
};
const LaneMethod kLaneMethods[] = {
    {"rx coarse skew", &HW::set_rx_coarse_skew, &HW::get_rx_coarse_skew, "rx_coarse_skew_set", "rx_coarse_skew_get"},
    {"rx fine skew", &HW::set_rx_fine_skew, &HW::get_rx_fine_skew, "rx_fine_skew_set", "rx_fine_skew_get"},
    {"tx coarse skew", &HW::set_tx_coarse_skew, &HW::get_tx_coarse_skew, "tx_coarse_skew_set", "tx_coarse_skew_get"},
    {"tx fine skew", &HW::set_tx_fine_skew, &HW::get_tx_fine_skew, "tx_fine_skew_set", "tx_fine_skew_get"},
    {"tx eql amp", &HW::set_tx_eql_amp, &HW::get_tx_eql_amp, "tx_eql_amp_set", "tx_eql_amp_get"},
};

TEST_F(Dsp, FourLaneSettersAndGetters) {
    for (const auto& m : kLaneMethods) {
        SCOPED_TRACE(m.name);
        dsp->calls.clear();
        // Decides how negative lanes are expected to arrive. The fine skews keep their sign; the
        // other methods pass the 16-bit pattern as unsigned, so -2 becomes 65536 - 2 = 65534 and
        // -400 becomes 65136.
        const bool fine = std::string(m.name).find("fine") != std::string::npos;
        int16_t lanes[4] = {1, -2, 300, -400};
        tai_attribute_value_t v{};
        v.s16list = {4, lanes};
        // An empty guard, written {}, lets the call go ahead.
        ASSERT_EQ((hw.get()->*m.set)(&v, {}), 0);
        ASSERT_EQ(dsp->calls.size(), 1u);
        EXPECT_EQ(dsp->calls[0].op, m.set_op);
        if (fine)
            EXPECT_EQ(dsp->calls[0].args, (std::vector<double>{1, -2, 300, -400}));
        else
            EXPECT_EQ(dsp->calls[0].args, (std::vector<double>{1, 65534, 300, 65136}));

        // Wrong counts: -5 on write (value untouched), -8 with count 4 on read.
        GuardProbe g;
        // The guard would stop with 0, so an answer of -5 together with no guard calls shows that
        // the length is checked first.
        for (uint32_t n : {0u, 3u, 5u}) {
            v.s16list.count = n;
            EXPECT_EQ((hw.get()->*m.set)(&v, g.stop(0)), TAI_STATUS_INVALID_PARAMETER);
            EXPECT_EQ(v.s16list.count, n);
        }
        EXPECT_EQ(g.calls, 0);
        EXPECT_EQ((hw.get()->*m.set)(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
        v.s16list.count = 4;
        // The guard's own number comes back unchanged, even one that is no TAI status.
        EXPECT_EQ((hw.get()->*m.set)(&v, g.stop(7)), 7);
        EXPECT_EQ(dsp->calls.size(), 1u) << "a stopping guard leaves the DSP alone";

        dsp->fills[m.get_op] = {5, 6, 7, 8};
        int16_t out[6] = {};
        tai_attribute_value_t r{};
        // The count decides, not the array behind it: out has room for 6, but a count of 3 is too
        // small for four lanes.
        r.s16list = {3, out};
        EXPECT_EQ((hw.get()->*m.get)(&r, g.pass()), TAI_STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(r.s16list.count, 4u);
        // More room than needed is fine; the count is cut down from 6 to the 4 lanes written.
        r.s16list.count = 6;
        ASSERT_EQ((hw.get()->*m.get)(&r, {}), 0);
        EXPECT_EQ(r.s16list.count, 4u);
        EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{5, 6, 7, 8}));
        EXPECT_EQ((hw.get()->*m.get)(&r, g.stop(TAI_STATUS_UNINITIALIZED)), TAI_STATUS_UNINITIALIZED);

        // Any driver error is turned into -1; the number 6 itself survives only in the log
        // messages checked after the loop.
        dsp->result[m.set_op] = 6;
        dsp->result[m.get_op] = 6;
        EXPECT_EQ((hw.get()->*m.set)(&v, {}), -1);
        EXPECT_EQ((hw.get()->*m.get)(&r, {}), -1);
    }
    // The number in this message is the driver's result: 0 from the passes that worked, 6 from the
    // forced failure.
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "eql rx coarse skew set: 0")) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "eql rx fine skew set: 6"));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] tx eql amp failed. err: 6"));
}

// Four lanes of n taps, lane j tap k = 10 j + k.
struct Taps {
    // Builds a nested list whose pointers lead into the object itself: value points at lanes, and
    // the lanes point at the buffers in taps. A copy would still refer to the original, and
    // resizing a buffer could leave its lane dangling, so use it in place. Example: lane 2, tap 3
    // holds 23.
    explicit Taps(uint32_t n) : taps(4, std::vector<float>(n)) {
        for (uint32_t j = 0; j < 4; ++j) {
            for (uint32_t k = 0; k < n; ++k)
                taps[j][k] = float(10 * j + k);
            lanes[j].floatlist = {n, taps[j].data()};
        }
        value.attrlist = {4, lanes, 4};
    }
    std::vector<std::vector<float>> taps;
    tai_attribute_value_t lanes[4]{};
    tai_attribute_value_t value{};
};

TEST_F(Dsp, TapsGoToTheDspTapByTap) {
    Taps t(9);
    ASSERT_EQ(hw->set_tx_tap(&t.value, {}), 0);
    // The number of taps is asked from the DSP before anything is written, since the lane lengths
    // are checked against it.
    ASSERT_EQ(dsp->ops(), (std::vector<std::string>{"tx_eql_tap_num_get", "tx_eql_tap_set"}));
    std::vector<double> want;
    // The tap is the outer loop: the DSP takes the values of all four lanes for tap 0, then for
    // tap 1, which turns the caller's lane-by-lane layout around. The list starts 0, 10, 20, 30,
    // 1, 11, 21, 31.
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 4; ++j)
            want.push_back(10 * j + k);
    EXPECT_EQ(dsp->calls[1].args, want);

    // Lane 2 with 8 taps: -5 before the guard, nothing written.
    dsp->calls.clear();
    Taps short_lane(9);
    // One short lane is enough to refuse the whole value; the other three still have 9 taps.
    short_lane.lanes[2].floatlist.count = 8;
    GuardProbe g;
    EXPECT_EQ(hw->set_tx_tap(&short_lane.value, g.stop(0)), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(g.calls, 0);
    EXPECT_EQ(dsp->ops(), std::vector<std::string>{"tx_eql_tap_num_get"});
    Taps three(9);
    three.value.attrlist.count = 3;
    EXPECT_EQ(hw->set_tx_tap(&three.value, {}), TAI_STATUS_INVALID_PARAMETER);
    // A guard that stops with 0 makes the call return success although nothing is written.
    EXPECT_EQ(hw->set_tx_tap(&t.value, g.stop(0)), 0);
    EXPECT_EQ(g.calls, 1) << "the guard after the checks";

    dsp->result["tx_eql_tap_set"] = 1001;
    EXPECT_EQ(hw->set_tx_tap(&t.value, {}), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "eql tx tap set failed. err: 1001")) << log.dump();
    // The forced failure of tx_eql_tap_set is still in place, but the tap count comes first, so
    // its message is the one that shows.
    dsp->result["tx_eql_tap_num_get"] = 6;
    EXPECT_EQ(hw->set_tx_tap(&t.value, {}), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "failed to get tap num"));
}

TEST_F(Dsp, TapsComeBackLaneByLane) {
    dsp->tap_num = 3;
    // Twelve values for 3 taps of 4 lanes, tap by tap, so tap k of lane j stands at index 4 k + j
    // and holds 10 k + j. Lane 2, tap 1 is index 6, value 12.
    dsp->fills["tx_eql_tap_get"] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    // Room for 5 taps where the DSP has 3, so each lane's count has to shrink.
    Taps t(5);
    ASSERT_EQ(hw->get_tx_tap(&t.value, {}), 0);
    for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(t.lanes[j].floatlist.count, 3u);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(t.taps[j][k], float(10 * k + j)) << j << "/" << k;
    }
    // Room for 2 taps is too little. The needed count goes into all four lanes in one call, so a
    // caller can enlarge every buffer before it tries again.
    Taps small(2);
    EXPECT_EQ(hw->get_tx_tap(&small.value, {}), TAI_STATUS_BUFFER_OVERFLOW);
    for (uint32_t j = 0; j < 4; ++j)
        EXPECT_EQ(small.lanes[j].floatlist.count, 3u);
    // Here the inner lists are long enough and the outer one is short; it is told the number of
    // lanes.
    Taps outer(3);
    outer.value.attrlist.count = 2;
    EXPECT_EQ(hw->get_tx_tap(&outer.value, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(outer.value.attrlist.count, 4u);
    GuardProbe g;
    EXPECT_EQ(hw->get_tx_tap(&t.value, g.stop(TAI_STATUS_UNINITIALIZED)), TAI_STATUS_UNINITIALIZED);
    dsp->result["tx_eql_tap_get"] = 2;
    EXPECT_EQ(hw->get_tx_tap(&t.value, {}), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "eql tx tap get failed. err: 2"));
}

TEST_F(Dsp, PulseShapingRegisters) {
    tai_attribute_value_t v{};
    // With all bits set beforehand, the result shows what is kept: 0xFF becomes 0x0E, so bits 1 to
    // 3 stay. Bit 0 works inverted, as a set bit means shaping is off.
    board.poke(0x6814, 0xFF);
    v.booldata = true;
    ASSERT_EQ(hw->set_pulse_shaping_tx(&v, {}), 0);
    EXPECT_EQ(board.peek(0x6814), 0x0Eu) << "on clears bit 0 and every bit above bit 3";
    v.booldata = false;
    ASSERT_EQ(hw->set_pulse_shaping_tx(&v, {}), 0);
    EXPECT_EQ(board.peek(0x6814), 0x0Fu);
    tai_attribute_value_t r{};
    ASSERT_EQ(hw->get_pulse_shaping_tx(&r, {}), 0);
    EXPECT_FALSE(r.booldata);
    // Bit 0 is clear, which reads as on; the stray bit 4 has no say.
    board.poke(0x6814, 0x10);
    ASSERT_EQ(hw->get_pulse_shaping_tx(&r, {}), 0);
    EXPECT_TRUE(r.booldata);

    v.booldata = true;
    // The receive side has the opposite sense: 1 is on and 0 is off.
    ASSERT_EQ(hw->set_pulse_shaping_rx(&v, {}), 0);
    EXPECT_EQ(board.peek(0x3A80), 1u);
    v.booldata = false;
    ASSERT_EQ(hw->set_pulse_shaping_rx(&v, {}), 0);
    EXPECT_EQ(board.peek(0x3A80), 0u);
    // Reads as on although bit 0 is clear, so the receive getter does not go by bit 0 alone.
    board.poke(0x3A80, 2);
    ASSERT_EQ(hw->get_pulse_shaping_rx(&r, {}), 0);
    EXPECT_TRUE(r.booldata);

    // From here the log must stay empty: a stopped call may neither read nor write a register.
    board.clear_log();
    GuardProbe g;
    EXPECT_EQ(hw->set_pulse_shaping_tx(&v, g.stop(0)), 0);
    EXPECT_EQ(hw->get_pulse_shaping_rx(&r, g.stop(-12)), -12);
    EXPECT_EQ(board.log().size(), 0u);
    EXPECT_EQ(hw->set_pulse_shaping_tx(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hw->get_pulse_shaping_rx(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
    board.fail(0x6814, board_sim::Dir::write);
    EXPECT_EQ(hw->set_pulse_shaping_tx(&v, {}), -1);
    board.fail(0x3A80, board_sim::Dir::read);
    EXPECT_EQ(hw->get_pulse_shaping_rx(&r, {}), -1);
}

TEST_F(Dsp, LineLoopbackTypes) {
    // args are what ln_loop_on should receive; an empty list marks a type that must be refused
    // before the DSP is touched. Off has no operation of its own but is ln_loop_on with a first
    // argument of 0, while shallow and deep pass 3 and 4.
    struct Case {
        int32_t type;
        int result;
        std::vector<double> args;
        const char* message;
    } cases[] = {
        {TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_NONE, 0, {0, 3}, "[module(3)] set line loopback off"},
        {TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW, 0, {3, 3}, "[module(3)] set line loopback shallow"},
        {TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_DEEP, 0, {4, 3}, "[module(3)] set line loopback deep"},
        {3, -1, {}, "[module(3)] invalid looptype: 3"},
        {-1, -1, {}, "[module(3)] invalid looptype: -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        dsp->calls.clear();
        tai_attribute_value_t v{};
        v.s32 = c.type;
        EXPECT_EQ(hw->set_line_loopback(&v, {}), c.result);
        if (c.args.empty()) {
            EXPECT_TRUE(dsp->calls.empty());
        } else {
            ASSERT_EQ(dsp->ops(), std::vector<std::string>{"ln_loop_on"});
            EXPECT_EQ(dsp->calls[0].args, c.args);
        }
        // Accepted types log at debug level and refused ones at error level, so the sum over both
        // serves every row.
        EXPECT_TRUE(log.count(TAI_LOG_LEVEL_DEBUG, c.message) + log.count(TAI_LOG_LEVEL_ERROR, c.message) > 0)
            << log.dump();
    }
    dsp->result["ln_loop_on"] = 4;
    // A zeroed value asks for loopback off, which fails as well because it goes through ln_loop_on
    // too.
    tai_attribute_value_t v{};
    EXPECT_EQ(hw->set_line_loopback(&v, {}), -1);
    EXPECT_EQ(hw->set_line_loopback(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(Dsp, ClientLoopbackAndBjFecPerHostInterface) {
    tai_attribute_value_t v{};
    // The host interface index counts from 0 and the DSP's client channel from 1, so index 1
    // appears as channel 2 in the recorded arguments.
    v.s32 = 1;
    ASSERT_EQ(hw->set_client_loopback(&v, 1, {}), 0);
    v.s32 = 0;
    ASSERT_EQ(hw->set_client_loopback(&v, 0, {}), 0);
    v.s32 = 2; // deep: not a client loopback of the DSP
    // Succeeds but switches the loopback off: a type that is not the client's own is treated like
    // none and not refused.
    ASSERT_EQ(hw->set_client_loopback(&v, 1, {}), 0);
    ASSERT_EQ(dsp->calls.size(), 3u);
    EXPECT_EQ(dsp->calls[0].op, "cl_loop_on");
    EXPECT_EQ(dsp->calls[0].args, (std::vector<double>{3, 2}));
    EXPECT_EQ(dsp->calls[1].op, "cl_loop_off");
    EXPECT_EQ(dsp->calls[1].args, std::vector<double>{1});
    EXPECT_EQ(dsp->calls[2].op, "cl_loop_off");
    EXPECT_EQ(dsp->calls[2].args, std::vector<double>{2});

    dsp->calls.clear();
    tai_attribute_value_t fec{};
    // RS and FC both end in the same enable operation; NONE is the one that disables.
    fec.s32 = TAI_HOST_INTERFACE_FEC_TYPE_RS;
    ASSERT_EQ(hw->set_bjfec(&fec, 0, {}), 0);
    fec.s32 = TAI_HOST_INTERFACE_FEC_TYPE_FC;
    ASSERT_EQ(hw->set_bjfec(&fec, 1, {}), 0);
    fec.s32 = TAI_HOST_INTERFACE_FEC_TYPE_NONE;
    ASSERT_EQ(hw->set_bjfec(&fec, 1, {}), 0);
    // Sets just the boolean of the zeroed value instead of a FEC type, and this also has to
    // enable.
    tai_attribute_value_t on{};
    on.booldata = true;
    ASSERT_EQ(hw->set_bjfec(&on, 0, {}), 0);
    EXPECT_EQ(dsp->ops(),
              (std::vector<std::string>{"cl_bjfec_enable", "cl_bjfec_enable", "cl_bjfec_disable", "cl_bjfec_enable"}));
    EXPECT_EQ(dsp->calls[1].args, std::vector<double>{2});
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "hostif 1 : BJFEC off")) << log.dump();

    dsp->calls.clear();
    GuardProbe g;
    EXPECT_EQ(hw->set_bjfec(&on, 0, g.stop(0)), 0);
    EXPECT_EQ(hw->set_client_loopback(&v, 0, g.stop(0)), 0);
    // Indexes 2 and -1 lie on either side of the valid 0 and 1. The empty call list further down
    // covers these two as well as the stopped guards.
    EXPECT_EQ(hw->set_bjfec(&on, 2, {}), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hw->set_client_loopback(&v, -1, {}), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(dsp->calls.empty());
    dsp->result["cl_bjfec_enable"] = 3;
    dsp->result["cl_loop_off"] = 3;
    EXPECT_EQ(hw->set_bjfec(&on, 0, {}), -1);
    EXPECT_EQ(hw->set_client_loopback(&v, 0, {}), -1);
}

TEST_F(Dsp, PrbsSetsThePayloadTypeOfBothLineChannels) {
    constexpr double LINE_HO = 1; // OTN target of the line high-order framer
    for (int32_t type : {TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS31, TAI_NETWORK_INTERFACE_PRBS_TYPE_NONE}) {
        SCOPED_TRACE(type);
        dsp->calls.clear();
        tai_attribute_value_t v{};
        v.s32 = type;
        ASSERT_EQ(hw->set_prbs(&v, {}), 0);
        // What counts is whether the type is zero: a pattern selects payload type 0xFE, none
        // selects 0x07.
        const double on = type != 0, pt = on ? 0xFE : 0x07;
        // One PRBS switch, then the same three operations for channel 1 and again for channel 2,
        // so calls 1 to 3 and 4 to 6 correspond.
        ASSERT_EQ(dsp->ops(), (std::vector<std::string>{"prbs_set", "otu_oh_set", "otu_oh_ctrl_set",
                                                         "otn_opu4plm_detect_set", "otu_oh_set", "otu_oh_ctrl_set",
                                                         "otn_opu4plm_detect_set"}));
        EXPECT_EQ(dsp->calls[0].args, (std::vector<double>{3, on, 3}));
        // The second argument is the channel and the last one the payload type, which has to match
        // the value given to the detector in call 3.
        EXPECT_EQ(dsp->calls[1].args, (std::vector<double>{LINE_HO, 1, 4, 15, pt}));
        EXPECT_EQ(dsp->calls[3].args, (std::vector<double>{LINE_HO, 1, 1, pt}));
        EXPECT_EQ(dsp->calls[4].args, (std::vector<double>{LINE_HO, 2, 4, 15, pt}));
        EXPECT_EQ(dsp->calls[6].args, (std::vector<double>{LINE_HO, 2, 1, pt}));
    }
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "set prbs on")) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "set payload-type: 0xfe"));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "set payload-type: 0x7"));

    // A failure on channel 1 leaves channel 2 alone.
    dsp->calls.clear();
    dsp->result["otn_opu4plm_detect_set"] = 9;
    tai_attribute_value_t v{};
    EXPECT_EQ(hw->set_prbs(&v, {}), -1);
    // The switch plus the three operations of channel 1, the failing one included, since the
    // overlay records a call even when it answers with an error.
    EXPECT_EQ(dsp->calls.size(), 4u);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "failed to set plm detect for channel A"));
    // Removes the detector's error, so the next failure comes from the overhead write alone.
    dsp->result.clear();
    dsp->result["otu_oh_set"] = 9;
    EXPECT_EQ(hw->set_prbs(&v, {}), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "failed to set pt for channel A"));
    dsp->result.clear();
    dsp->result["prbs_set"] = 9;
    dsp->calls.clear();
    EXPECT_EQ(hw->set_prbs(&v, {}), -1);
    // When the switch itself fails, no payload type is touched on either channel.
    EXPECT_EQ(dsp->calls.size(), 1u);
}

TEST_F(Dsp, ConstellationSamples) {
    // 256 entries with 128 samples a word: two words.
    std::vector<std::vector<int8_t>> bytes(256, std::vector<int8_t>(4));
    std::vector<tai_attribute_value_t> samples(256);
    // Each sample points at its own 4-byte buffer in bytes, which therefore must not be resized
    // while the list is in use.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].s8list = {4, bytes[i].data()};
    tai_attribute_value_t v{};
    v.attrlist = {256, samples.data(), 256};
    ASSERT_EQ(hw->get_constellation(&v, {}), 0);
    EXPECT_EQ(dsp->calls.back().op, "rxmon3_data_read");
    // The argument is the number of words: 256 entries / 128 samples a word = 2.
    EXPECT_EQ(dsp->calls.back().args, std::vector<double>{2});
    EXPECT_EQ(bytes[0], (std::vector<int8_t>{0, 1, 2, 3}));
    // Byte values from 128 up turn negative: 200 - 256 = -56, and the next three follow as -55,
    // -54 and -53.
    EXPECT_EQ(bytes[200], (std::vector<int8_t>{-56, -55, -54, -53})) << "byte 0 first, as signed bytes";
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "word size: 128, max word: 64, count: 256")) << log.dump();

    // 100 entries: -8 with the word size as the count.
    v.attrlist.count = 100;
    dsp->calls.clear();
    EXPECT_EQ(hw->get_constellation(&v, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(v.attrlist.count, 128u);
    EXPECT_EQ(dsp->ops(), std::vector<std::string>{"rxmon3_size_get"});

    // A short inner list: count 4 and -8 at once.
    v.attrlist.count = 256;
    samples[5].s8list.count = 2;
    EXPECT_EQ(hw->get_constellation(&v, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(samples[5].s8list.count, 4u);

    // The number of words is the count divided by this size, so zero has to end in an error before
    // the division.
    dsp->word_size = 0;
    EXPECT_EQ(hw->get_constellation(&v, {}), -1) << "a word without samples";
    dsp->word_size = 128;
    dsp->result["rxmon3_data_read"] = 5;
    EXPECT_EQ(hw->get_constellation(&v, {}), -1);
    GuardProbe g;
    EXPECT_EQ(hw->get_constellation(&v, g.stop(-12)), -12);
    EXPECT_EQ(hw->get_constellation(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(Dsp, ChromaticDispersionAtTheTunedWavelength) {
    // Channel 1 of the 100 GHz grid at 193.1 THz.
    board.poke(cfp(0x818A), 0);
    board.poke(cfp(0x818B), 193);
    board.poke(cfp(0x818C), 0x07);
    // 0x07 and 0xD0 together are 0x07D0 = 2000. The fraction they stand for is 0.1 THz, or 0.05
    // GHz a step, which makes 193 + 0.1 = 193.1 THz with the register above.
    board.poke(cfp(0x818D), 0xD0);
    board.poke(cfp(0xB400), 0x0001);
    // Negative and fractional on purpose: the result is an unsigned integer, so the sign is
    // dropped and the rest cut off, not rounded, giving 1234.
    dsp->cd = -1234.7;
    tai_attribute_value_t v{};
    ASSERT_EQ(hw->get_cd(&v, {}), 0);
    EXPECT_EQ(v.u64, 1234u);
    ASSERT_EQ(dsp->calls.back().op, "cd_get");
    // The DSP wants the wavelength in nanometres: the speed of light divided by 193.1 THz is about
    // 1552.524 nm.
    EXPECT_NEAR(dsp->calls.back().args[0], 299792458.0 / 193.1e12 * 1e9, 1e-9);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "[module(3)] chromatic dispersion: 1234 [ps/nm]")) << log.dump();

    // NaN has no integer value, so it must be reported as a failure even though the operation
    // itself succeeded.
    dsp->cd = std::nan("");
    EXPECT_EQ(hw->get_cd(&v, {}), -1);
    dsp->cd = 1.0;
    dsp->result["cd_get"] = 6;
    EXPECT_EQ(hw->get_cd(&v, {}), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] failed to get cd value"));
    board.fail(cfp(0xB400), board_sim::Dir::read);
    EXPECT_EQ(hw->get_cd(&v, {}), -1);
    GuardProbe g;
    EXPECT_EQ(hw->get_cd(&v, g.stop(-12)), -12);
    EXPECT_EQ(hw->get_cd(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(Dsp, DifferentialGroupDelay) {
    dsp->dgd = 17;
    tai_attribute_value_t v{};
    ASSERT_EQ(hw->get_dgd(&v, {}), 0);
    // The delay arrives in u32, whereas the dispersion is returned in u64.
    EXPECT_EQ(v.u32, 17u);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "[module(3)] DGD: 17 ps"));
    dsp->result["dgd_get"] = 6;
    EXPECT_EQ(hw->get_dgd(&v, {}), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] failed to get dgd value"));
}

TEST_F(Dsp, RmsLevelsOfTheFourLanes) {
    // The record is four u32 levels; the layer only hands it on.
    alignas(16) uint32_t raw[4] = {};
    lane_data_u32& lanes = *reinterpret_cast<lane_data_u32*>(raw);
    ASSERT_EQ(hw->get_rms(lanes), 0);
    // The array started as zeros, so 80 to 83 can only have come through the call, in lane order.
    EXPECT_EQ(std::vector<uint32_t>(raw, raw + 4), (std::vector<uint32_t>{80, 81, 82, 83}));
    EXPECT_EQ(dsp->calls.back().args, std::vector<double>{0});
    dsp->result["rms_get"] = 6;
    EXPECT_EQ(hw->get_rms(lanes), -1);
}

TEST_F(Dsp, OtnStatusListsAreSortedAndWithoutDuplicates) {
    // ch1 and ch2 are the words put into 0xC804 and 0xF804, and want is the merged list for the
    // given number of channels. In the first case bit 1 is set in both words but adds a single
    // entry, so three set bits give {0, 2}.
    struct Case {
        const char* name;
        int (HW::*fn)(tai_attribute_value_t*, int, attr_validator_f);
        uint32_t ch1, ch2;
        int channels;
        std::vector<int32_t> want;
    } cases[] = {
        {"otu both channels", &HW::get_otu_status, (1u << 1) | (1u << 9), 1u << 1, 2, {0, 2}},
        {"otu channel 1 only", &HW::get_otu_status, 0, (1u << 3), 1, {}},
        {"otu all", &HW::get_otu_status, (1u << 3) | (1u << 9), 1u << 1, 2, {0, 1, 2}},
        {"odu", &HW::get_odu_status, (1u << 14) | (1u << 19), 1u << 12, 2, {0, 1, 3}},
        {"odu 13", &HW::get_odu_status, 1u << 13, 0, 1, {2}},
        {"opu", &HW::get_opu_status, 1u << 25, 1u << 24, 2, {0, 1}},
        {"opu unrelated bits", &HW::get_opu_status, 0x00FFFFFF, 0, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.poke(0xC804, c.ch1);
        board.poke(0xF804, c.ch2);
        board.clear_log();
        // Filled with -9, which is no status in the table, so a count that is too high shows up as
        // a wrong entry.
        int32_t buf[8] = {-9, -9, -9, -9, -9, -9, -9, -9};
        tai_attribute_value_t v{};
        v.s32list = {8, buf};
        ASSERT_EQ((hw.get()->*c.fn)(&v, c.channels, {}), 0);
        EXPECT_EQ(std::vector<int32_t>(buf, buf + v.s32list.count), c.want);
        // With one channel the second register must not even be read; "otu channel 1 only" has a
        // bit set there that has to stay out of the list.
        EXPECT_EQ(reads(0xF804), c.channels == 2 ? 1u : 0u);
    }
    board.poke(0xC804, (1u << 1) | (1u << 3));
    int32_t one[1];
    tai_attribute_value_t v{};
    v.s32list = {1, one};
    EXPECT_EQ(hw->get_otu_status(&v, 1, {}), TAI_STATUS_BUFFER_OVERFLOW);
    // The count is that of the finished list: bits 1 and 3 give two different entries.
    EXPECT_EQ(v.s32list.count, 2u);
    board.fail(0xF804, board_sim::Dir::read);
    // The overflow raised the count to 2, so it is set back to the real size of the buffer.
    v.s32list = {1, one};
    EXPECT_EQ(hw->get_otu_status(&v, 2, {}), -1);
    GuardProbe g;
    EXPECT_EQ(hw->get_opu_status(&v, 2, g.stop(-12)), -12);
    EXPECT_EQ(hw->get_odu_status(nullptr, 2, {}), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(Dsp, TributarySlotStatus) {
    // The two low hex digits are each compared with 1 as whole numbers, not tested bit by bit:
    // 0x03 and 0x30 give nothing although their lowest bit is set, while 0x41 counts because of
    // its low digit. Two matches, as in 0x11, still give one entry.
    struct Case {
        uint32_t word;
        std::vector<int32_t> want;
    } cases[] = {{0x01, {1}}, {0x10, {1}}, {0x11, {1}}, {0x20, {}}, {0x30, {}}, {0x03, {}}, {0x00, {}}, {0x41, {1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        board.poke(0x984, c.word);
        int32_t buf[2] = {};
        tai_attribute_value_t v{};
        v.s32list = {2, buf};
        ASSERT_EQ(hw->get_ts_status(&v, {}), 0);
        EXPECT_EQ(std::vector<int32_t>(buf, buf + v.s32list.count), c.want);
    }
    board.poke(0x984, 1);
    tai_attribute_value_t v{};
    // A count of 0 with no buffer works as a size query: the call overflows and reports that one
    // entry is needed, without writing to the null list.
    v.s32list = {0, nullptr};
    EXPECT_EQ(hw->get_ts_status(&v, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(v.s32list.count, 1u);
    board.fail(0x984, board_sim::Dir::read);
    v.s32list = {0, nullptr};
    EXPECT_EQ(hw->get_ts_status(&v, {}), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "DSP read failed"));
}

TEST_F(Dsp, ClientCountersAccumulateAndSaturate) {
    // Row is the attribute id minus 6, column the host interface. Id 8 on host interface 1
    // therefore reads 0xE404.
    const uint32_t regs[8][2] = {{0xB40C, 0xE40C}, {0xB400, 0xE400}, {0xB404, 0xE404}, {0xB410, 0xE410},
                                 {0xC40C, 0xF40C}, {0xC400, 0xF400}, {0xC404, 0xF404}, {0xC410, 0xF410}};
    for (tai_attr_id_t id = 6; id <= 13; ++id) {
        for (int index = 0; index < 2; ++index) {
            SCOPED_TRACE(testing::Message() << "attribute " << id << " hostif " << index);
            board.poke(regs[id - 6][index], 0x20);
            tai_attribute_t a{};
            a.id = id;
            // The caller passes in the total so far, and the register's content is added to it:
            // 100 + 0x20 = 132.
            a.value.u32 = 100;
            ASSERT_EQ(hw->get_client_counter(&a, index, {}), 0);
            EXPECT_EQ(a.value.u32, 132u);
            // Zeroed again, so a later round that reads the wrong register cannot find a matching
            // 0x20 there.
            board.poke(regs[id - 6][index], 0);
        }
    }
    tai_attribute_t a{};
    a.id = TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS;
    board.poke(0xB40C, 0x20);
    // Adding 0x20 would wrap around to 0x10; the sum is held at the largest value instead, with a
    // warning that the counter needs clearing.
    a.value.u32 = 0xFFFFFFF0u;
    ASSERT_EQ(hw->get_client_counter(&a, 0, {}), 0);
    EXPECT_EQ(a.value.u32, 0xFFFFFFFFu);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "counter 0x6 reached max. needs to be cleared")) << log.dump();
    // 0xFFFFFFF0 + 0x0E = 0xFFFFFFFE is the near miss, one below the limit.
    board.poke(0xB40C, 0x0E);
    a.value.u32 = 0xFFFFFFF0u;
    ASSERT_EQ(hw->get_client_counter(&a, 0, {}), 0);
    EXPECT_EQ(a.value.u32, 0xFFFFFFFEu) << "below the maximum: the plain sum";

    a.id = TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM;
    EXPECT_EQ(hw->get_client_counter(&a, 0, {}), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    a.id = 6;
    GuardProbe g;
    EXPECT_EQ(hw->get_client_counter(&a, 0, g.stop(-12)), -12);
    // The guard is handed the value inside the caller's attribute, not a copy of it.
    EXPECT_EQ(g.last, &a.value);
    EXPECT_EQ(hw->get_client_counter(&a, 2, {}), TAI_STATUS_INVALID_PARAMETER);
    board.fail(0xB40C, board_sim::Dir::read);
    // A failed read must leave the running total as it was, or the count so far would be lost.
    a.value.u32 = 5;
    EXPECT_EQ(hw->get_client_counter(&a, 0, {}), -1);
    EXPECT_EQ(a.value.u32, 5u);
}

TEST_F(Dsp, ClientAlarmsInBitOrder) {
    // Entries follow the bit positions, not their own values: bits 0, 4 and 8 give 0, 7 and 3.
    // This differs from the OTN lists, which are sorted.
    board.poke(0xC024, (1u << 0) | (1u << 4) | (1u << 8));
    // 0x1FB sets bits 0, 1 and 3 to 8, which makes eight entries and fills the buffer exactly.
    board.poke(0xE024, 0x1FB); // every mapped bit but bit 2
    int32_t buf[8] = {};
    tai_attribute_t a{};
    a.id = TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM;
    a.value.s32list = {8, buf};
    ASSERT_EQ(hw->get_client_alarm(&a, 0, {}), 0);
    EXPECT_EQ(std::vector<int32_t>(buf, buf + a.value.s32list.count), (std::vector<int32_t>{0, 7, 3}));
    a.id = TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM;
    a.value.s32list = {8, buf};
    ASSERT_EQ(hw->get_client_alarm(&a, 1, {}), 0);
    EXPECT_EQ(std::vector<int32_t>(buf, buf + a.value.s32list.count), (std::vector<int32_t>{0, 1, 2, 7, 6, 5, 4, 3}));
    // Two places for eight alarms: the count is raised to the full number, so the caller knows the
    // size to retry with.
    a.value.s32list = {2, buf};
    EXPECT_EQ(hw->get_client_alarm(&a, 1, {}), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.s32list.count, 8u);
    a.id = TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS;
    EXPECT_EQ(hw->get_client_alarm(&a, 0, {}), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    a.id = TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM;
    // The transmit alarms of host interface 1 are in 0xF024, whereas 0xE024 above held its receive
    // alarms.
    board.fail(0xF024, board_sim::Dir::read);
    EXPECT_EQ(hw->get_client_alarm(&a, 1, {}), -1);
}

TEST_F(Dsp, LineStatusMapsModuleStatesToOperationalStatus) {
    // Pairs a module state bit with the number expected from get_line_status; the last row has no
    // bit set and gives 0.
    const std::pair<uint32_t, int> states[] = {
        {board_sim::cfp2aco::st_initialise, 2},  {board_sim::cfp2aco::st_low_power, 3},
        {board_sim::cfp2aco::st_high_power_up, 4}, {board_sim::cfp2aco::st_tx_off, 5},
        {board_sim::cfp2aco::st_tx_turn_on, 6},  {board_sim::cfp2aco::st_ready, 7},
        {board_sim::cfp2aco::st_fault, 10},      {board_sim::cfp2aco::st_tx_turn_off, 8},
        {board_sim::cfp2aco::st_high_power_down, 9}, {0, 0},
    };
    for (auto [bits, want] : states) {
        board.poke(board_sim::cfp2aco::module_state, bits);
        EXPECT_EQ(hw->get_line_status(), want) << bits;
    }
    board.fail(board_sim::cfp2aco::module_state, board_sim::Dir::read);
    // A failed read also answers 0, the same as a module that reports no state; the error message
    // is what tells them apart.
    EXPECT_EQ(hw->get_line_status(), 0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] failed to get line status"));
}

TEST_F(Dsp, LosiSwitchesTheBoardControl) {
    tai_attribute_value_t v{};
    v.booldata = true;
    ASSERT_EQ(hw->set_losi(&v, {}), 0) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "set losi on"));
    v.booldata = false;
    ASSERT_EQ(hw->set_losi(&v, {}), 0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "set losi off"));
    // Removes the accesses of the two switches above, so that an empty log proves the stopped call
    // left the board alone.
    board.clear_log();
    GuardProbe g;
    EXPECT_EQ(hw->set_losi(&v, g.stop(0)), 0);
    EXPECT_EQ(board.log().size(), 0u);
    EXPECT_EQ(hw->set_losi(nullptr, {}), TAI_STATUS_INVALID_PARAMETER);
}

} // namespace
