// The acceptance window of the lane RMS levels and the DSP parameter record
// built from the network interface's attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../fsm/log_capture.h"
#include "../support/attr_builders.hpp"
#include "adapter/kor_fsm.h"
#include "dsp/tarnwave_200.h"
#include "dsp/tarnwave_200_mon.h"
#include "framework/exception.h"

namespace {

using tai::kor::rms_limit;

struct WindowCase {
    lane_data_u32 lanes;
    bool within;
};

TEST(RmsLimit, LanesMustLieInTheWindowAndCloseTogether) {
    const rms_limit window{48, 96, 20};
    const WindowCase cases[] = {
        {{60, 65, 70, 75}, true},
        {{48, 48, 68, 68}, true},  // both edges count as inside
        {{76, 96, 96, 96}, true},
        {{50, 60, 70, 80}, false}, // spread 30
        {{40, 50, 50, 50}, false}, // below 48
        {{90, 95, 97, 90}, false}, // above 96
        {{0, 0, 0, 0}, false},     // a failed read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lanes.xi << "," << c.lanes.xq << "," << c.lanes.yi << "," << c.lanes.yq);
        EXPECT_EQ(window.within(c.lanes), c.within);
    }
}

// Which driver answers are a measurement: 0, and without SD-FEC the
// missing LP-SDFEC baseline once every other block is filled. Anything
// else, and that same answer on a line with SD-FEC (no pre-SD-FEC BER), is
// none.
TEST(BerMeasured, OnlyWholeRecordsCount) {
    kor_block_ber_data filled{};
    filled.lp_sdfec[0].filled = 1;
    kor_block_ber_data with_interval = filled;
    with_interval.lp_sdfec_interval_ms = 1000;
    const kor_block_ber_data empty{};
    struct Case {
        int ret;
        const kor_block_ber_data* record;
        bool sd_fec;
        bool measured;
    } cases[] = {
        {0, &filled, true, true},
        {0, &empty, false, true},
        {13, &filled, false, true},         // no LP-SDFEC baseline without SD-FEC
        {13, &filled, true, false},         // SD-FEC on: its BER is missing
        {13, &empty, false, false},         // a FEC or PRBS interval of 0: blocks not all filled
        {13, &with_interval, false, false}, // a 13 that is not the missing baseline
        {15, &filled, false, false},        // OTL4 client
        {3, &empty, false, false},          // a failed register access
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ret << " sd_fec " << c.sd_fec);
        EXPECT_EQ(tai::kor::ber_measured(c.ret, *c.record, c.sd_fec), c.measured);
    }
}

using kor_test::s32_attr;
using NetIfConfig = tai::framework::Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE>;

std::vector<uint8_t> param_bytes(std::vector<tai_attribute_t> attrs) {
    NetIfConfig config(static_cast<uint32_t>(attrs.size()), attrs.data());
    kor_tarnwave_200_param param;
    std::memset(&param, 0, sizeof param);
    EXPECT_EQ(tai::kor::create_dsp_param(param, config), 0);
    const auto* p = reinterpret_cast<const uint8_t*>(&param);
    return std::vector<uint8_t>(p, p + sizeof param);
}

TEST(DspParam, TableDefaultsGiveTheTwoChannelRecord) {
    const std::vector<uint8_t> b = param_bytes({});
    std::vector<uint8_t> want(46, 0);
    want[1] = 1; // 16-QAM
    want[2] = 1; // SD-FEC
    want[6] = 1;
    want[7] = 4;
    const uint8_t client[15] = {1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(&want[10], client, 15);
    std::memcpy(&want[25], client, 15);
    want[41] = 1;
    EXPECT_EQ(b, want);
}

TEST(DspParam, QpskWithOtl4LanesAndNoSdFecIsTheInteropMode) {
    struct Case {
        int32_t sd_fec;
        uint8_t modulation;
        bool interop_logged;
    };
    for (const Case c : {Case{0, 3, true}, Case{1, 0, false}}) {
        SCOPED_TRACE(c.sd_fec);
        test::LogCapture log;
        const std::vector<uint8_t> b = param_bytes({
            s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK),
            s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, 2),
            s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, c.sd_fec),
        });
        EXPECT_EQ(b[1], c.modulation);
        EXPECT_EQ(b[2], c.sd_fec);
        EXPECT_EQ(b[4], 1);
        EXPECT_EQ(log.contains(TAI_LOG_LEVEL_DEBUG, "interoperablity mode setting enabled"), c.interop_logged);
    }
}

TEST(DspParam, HdFecTypeSelectsTheClientFecAndEncodingIsCopied) {
    tai_attribute_t diff{};
    diff.id = TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING;
    diff.value.booldata = true;
    const std::vector<uint8_t> b =
        param_bytes({s32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, 1), diff});
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[10 + 6], 0);
    EXPECT_EQ(b[25 + 6], 0);
}

// Without a host handler the machine opens the location's I2C bus; there
// is none here, so the construction fails with -1 (before any thread).
TEST(Construction, WithoutHandlerAndWithoutTheBusFails) {
    try {
        tai::kor::FSM fsm("3", nullptr);
        FAIL() << "constructed without /dev/i2c-45";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), TAI_STATUS_FAILURE);
    }
}

} // namespace
