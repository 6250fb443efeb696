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

TEST(OrvantaFlt2Tap, ValuesThatRoundToOneTakeTheTopCode)
{
    // From 255.5/256 up to 1.0, d x 256 rounds to 256, which as 9 bits
    // would be -1.0.
    const double from = 255.5 / 256;
    for (double d = from; d < 1.0; d += 0.5 / 256 / 64)
        EXPECT_EQ(flt2tap(d), 0x0FF) << d;
    EXPECT_EQ(flt2tap(std::nextafter(1.0, 0.0)), 0x0FF);
    EXPECT_EQ(flt2tap(std::nextafter(from, 0.0)), 0x0FF) << "rounds to 255 itself";
    EXPECT_EQ(flt2tap(-1.0 + 0.25 / 256), 0x100) << "rounds to -256: -1.0 is a code";
}

// Tap codes as the DSP reads them: 9-bit two's complement in 1/256 steps.
double tap_value(uint32_t code)
{
    return (code & 0x100 ? static_cast<int>(code) - 0x200 : static_cast<int>(code)) / 256.0;
}

// The 39 codes written, in tap order.
std::vector<uint32_t> written_codes()
{
    std::vector<uint32_t> codes;
    for (size_t k = 0; k < 19; ++k) {
        codes.push_back(recorded.at(k).second & 0x1FF);
        codes.push_back((recorded.at(k).second >> 16) & 0x1FF);
    }
    codes.push_back(recorded.at(19).second & 0x1FF);
    return codes;
}

TEST(OrvantaWriteTxPulseShaper, CentreTapNeverTurnsToMinusOne)
{
    // Root-raised-cosine roll-offs where the scaled centre tap lies just
    // below 1.0: about 2.7532 to 2.7604 and 3.1659 to 3.1719.
    for (float beta : {2.7532f, 2.755f, 2.758f, 2.7603f, 3.166f, 3.169f, 3.1719f}) {
        recorded.clear();
        write_tx_pulse_shaper(nullptr, beta, "sqrt");
        ASSERT_EQ(recorded.size(), 21u);
        EXPECT_EQ(recorded[9].first, 0x6938u);
        EXPECT_EQ((recorded[9].second >> 16) & 0x1FF, 0x0FFu) << beta;
    }
}

TEST(OrvantaWriteTxPulseShaper, EveryCodeIsTheNearestTheFieldHolds)
{
    // Whatever the roll-off, each code is within half a step of its scaled
    // tap, or the end of the code range the tap lies beyond.
    for (const char *shape : {"normal", "sqrt"}) {
        for (int i = 0; i <= 400; ++i) {
            const float beta = 0.01f * static_cast<float>(i);
            recorded.clear();
            write_tx_pulse_shaper(nullptr, beta, shape);
            double taps[39];
            pulse_shape(static_cast<double>(beta), 19, 2, shape, taps);
            double sum = 0;
            for (double t : taps)
                sum += t;
            const std::vector<uint32_t> codes = written_codes();
            for (size_t j = 0; j < 39; ++j) {
                const double want = std::fmin(std::fmax(taps[j] * 0.859375 / sum, -1.0), 255.0 / 256);
                EXPECT_LE(std::fabs(tap_value(codes[j]) - want), 0.5 / 256 + 1e-12)
                    << shape << " beta " << beta << " tap " << j;
            }
        }
    }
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
