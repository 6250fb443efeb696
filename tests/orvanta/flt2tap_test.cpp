// The pulse shaper's tap code and sample arithmetic on their own, compiled
// into this test with a recording register writer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugins/orvanta/pulse_shape.h"

namespace {
std::vector<std::pair<uint32_t, uint32_t>> recorded;
}

extern "C" void write_uint32(tai_aco_device_t *, uint32_t addr, uint32_t value)
{
    recorded.emplace_back(addr, value);
}

namespace {

TEST(OrvantaFlt2Tap, CodesAndClamps)
{
    struct Case {
        double d;
        int16_t want;
    };
    const Case cases[] = {
        {1.0, 0x0FF},   {5.0, 0x0FF},  {-1.0, 0x100},       {-1.5, 0x100},     {-0.5, 0x180},
        {0.5, 0x080},   {0.0, 0x000},  {255.0 / 256, 0x0FF}, {-1.0 / 256, 0x1FF},
        {0.5 / 256, 1}, {-0.5 / 256, 0x1FF}, // halves away from zero
        {0.49 / 256, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0x0FF}, {-std::numeric_limits<double>::infinity(), 0x100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(flt2tap(c.d), c.want) << c.d;
}

TEST(OrvantaPulseShape, UnitEnergyAndSymmetric)
{
    for (const char *shape : {"normal", "sqrt", "anything else"}) {
        for (uint32_t span : {4u, 19u}) {
            for (uint32_t sps : {2u, 4u}) {
                const uint32_t tail = span * sps / 2;
                std::vector<double> t(2 * tail + 1, -99.0);
                pulse_shape(0.3, span, sps, shape, t.data());
                double e = 0;
                for (double v : t)
                    e += v * v;
                EXPECT_NEAR(e, 1.0, 1e-12) << shape;
                for (uint32_t k = 0; k <= tail; ++k)
                    EXPECT_EQ(t[tail - k], t[tail + k]);
            }
        }
    }
}

TEST(OrvantaPulseShape, OtherShapesAreRootRaisedCosine)
{
    std::vector<double> a(39), b(39), c(39);
    pulse_shape(0.2, 19, 2, "sqrt", a.data());
    pulse_shape(0.2, 19, 2, "RRC", b.data());
    pulse_shape(0.2, 19, 2, "normal", c.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(OrvantaWriteTxPulseShaper, TwentyTapRegistersThenCommit)
{
    recorded.clear();
    write_tx_pulse_shaper(nullptr, 0.2f, "sqrt");
    ASSERT_EQ(recorded.size(), 21u);
    for (uint32_t k = 0; k < 20; ++k)
        EXPECT_EQ(recorded[k].first, 0x6914u + 4 * k);
    EXPECT_EQ(recorded[20], (std::pair<uint32_t, uint32_t>{0x6910, 1}));
}

} // namespace
