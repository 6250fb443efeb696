// The transmit pulse shaper as the roll-off attribute writes it: 39 taps of
// a unit-energy raised-cosine or root-raised-cosine pulse, scaled to a DC
// gain of 220/256, two 9-bit codes per DSP register, then the commit.
// Expected coefficients come from the textbook pulse formulas, computed
// here independently of the plug-in.
#include "plugin_fixture.hpp"

#include <cmath>
#include <numbers>

using namespace orvanta_test;

namespace {

constexpr int taps = 39;
constexpr double pi = std::numbers::pi;

// Raised cosine sinc(t) cos(pi b t) / (1 - (2 b t)^2), or the root raised
// cosine, sampled at t = k / 2 for k = -19..19 and normalised to unit energy.
// At the singular points the analytic limits are used.
std::vector<double> reference_pulse(double b, bool root)
{
    std::vector<double> h(taps);
    for (int j = 0; j < taps; ++j) {
        const double t = (j - 19) / 2.0;
        double v;
        if (t == 0) {
            v = root ? 1.0 - b + 4.0 * b / pi : 1.0;
        } else if (!root) {
            if (b != 0 && std::fabs(std::fabs(t) - 1.0 / (2.0 * b)) < 1e-12)
                v = pi / 4.0 * std::sin(pi / (2.0 * b)) / (pi / (2.0 * b));
            else
                v = std::sin(pi * t) / (pi * t) * std::cos(pi * b * t) / (1.0 - 4.0 * b * b * t * t);
        } else {
            if (b != 0 && std::fabs(std::fabs(t) - 1.0 / (4.0 * b)) < 1e-12)
                v = b / std::sqrt(2.0) *
                    ((1.0 + 2.0 / pi) * std::sin(pi / (4.0 * b)) + (1.0 - 2.0 / pi) * std::cos(pi / (4.0 * b)));
            else
                v = (std::sin(pi * t * (1.0 - b)) + 4.0 * b * t * std::cos(pi * t * (1.0 + b))) /
                    (pi * t * (1.0 - 16.0 * b * b * t * t));
        }
        h[j] = v;
    }
    double e = 0;
    for (double v : h)
        e += v * v;
    for (double &v : h)
        v /= std::sqrt(e);
    return h;
}

// The coefficients the DSP should get: the pulse scaled to a DC gain of
// 0.859375.
std::vector<double> reference_coefficients(float beta, bool root)
{
    std::vector<double> h = reference_pulse(static_cast<double>(beta), root);
    double sum = 0;
    for (double v : h)
        sum += v;
    for (double &v : h)
        v = v * 0.859375 / sum;
    return h;
}

// A 9-bit two's-complement code as a value.
double decode(uint32_t code)
{
    code &= 0x1FF;
    return (code >= 0x100 ? static_cast<int>(code) - 0x200 : static_cast<int>(code)) / 256.0;
}

class OrvantaPulseShaper : public PluginTest {
protected:
    // Writes the transmit roll-off with the receive pulse shaping switch
    // selecting the shape; the 39 codes, after checking the register
    // sequence.
    std::vector<uint32_t> write_roll_off(float beta, bool root)
    {
        poke_dsp(0x3A80, root ? 1 : 0);
        board.clear_log();
        EXPECT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, beta), TAI_STATUS_SUCCESS);
        std::vector<RegWrite> w = writes();
        std::vector<uint32_t> codes;
        if (w.size() != 21) {
            ADD_FAILURE() << "expected 20 tap registers and the commit, got " << w.size() << " writes";
            return codes;
        }
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(w[k].line, false);
            EXPECT_EQ(w[k].addr, 0x6914u + 4u * k);
            EXPECT_EQ(w[k].value & ~0x01FF01FFu, 0u) << "only bits 0-8 and 16-24 carry codes";
            codes.push_back(w[k].value & 0x1FF);
            if (k < 19)
                codes.push_back((w[k].value >> 16) & 0x1FF);
            else
                EXPECT_EQ(w[k].value >> 16, 0u) << "0x6960 holds the last tap alone";
        }
        EXPECT_EQ(w[20], (RegWrite{false, 0x6910, 1})) << "the commit comes last";
        return codes;
    }
};

TEST_F(OrvantaPulseShaper, CoefficientsMatchTheTextbookPulses)
{
    const float betas[] = {0.05f, 0.1f, 0.2f, 0.25f, 0.35f, 0.5f, 0.75f, 1.0f};
    for (bool root : {true, false}) {
        for (float beta : betas) {
            SCOPED_TRACE(testing::Message() << (root ? "root raised cosine " : "raised cosine ") << beta);
            const std::vector<uint32_t> codes = write_roll_off(beta, root);
            ASSERT_EQ(codes.size(), static_cast<size_t>(taps));
            const std::vector<double> want = reference_coefficients(beta, root);
            for (int j = 0; j < taps; ++j) {
                // Codes are the coefficient rounded to 1/256.
                EXPECT_NEAR(decode(codes[j]), want[j], 0.5 / 256 + 1e-9) << "tap " << j;
                EXPECT_EQ(codes[j], codes[taps - 1 - j]) << "symmetric, tap " << j;
            }
        }
    }
}

TEST_F(OrvantaPulseShaper, RootRaisedCosine02Codes)
{
    const std::vector<uint32_t> want = {0,   0,   511, 0,   1,   0,   511, 1,   0,   510, 1,   3,   508,
                                        508, 9,   5,   492, 506, 69,  116, 69,  506, 492, 5,   9,   508,
                                        508, 3,   1,   510, 0,   1,   511, 0,   1,   0,   511, 0,   0};
    EXPECT_EQ(write_roll_off(0.2f, true), want);
    EXPECT_EQ(peek_dsp(0x6938), 0x740045u);
    EXPECT_EQ(peek_dsp(0x6960), 0u);
}

TEST_F(OrvantaPulseShaper, RaisedCosineCrossesZeroAtWholeSymbols)
{
    const std::vector<uint32_t> codes = write_roll_off(0.2f, false);
    ASSERT_EQ(codes.size(), static_cast<size_t>(taps));
    for (int j = 1; j < taps; j += 2) {
        if (j != 19) {
            EXPECT_EQ(codes[j], 0u) << "tap " << j;
        }
    }
    EXPECT_EQ(peek_dsp(0x6938), 0x6E0045u);
}

TEST_F(OrvantaPulseShaper, SingularPointsUseTheLimit)
{
    // Roll-off 0.25 meets 1 - (2 b t)^2 = 0 at t = 2 (raised cosine) and
    // 1 - (4 b t)^2 = 0 at t = 1 (root raised cosine) exactly.
    for (bool root : {false, true}) {
        SCOPED_TRACE(root);
        const std::vector<uint32_t> codes = write_roll_off(0.25f, root);
        ASSERT_EQ(codes.size(), static_cast<size_t>(taps));
        const std::vector<double> want = reference_coefficients(0.25f, root);
        const int singular = root ? 19 + 2 : 19 + 4;
        EXPECT_NEAR(decode(codes[singular]), want[singular], 0.5 / 256 + 1e-9);
        EXPECT_NEAR(decode(codes[taps - 1 - singular]), want[singular], 0.5 / 256 + 1e-9);
    }
}

TEST_F(OrvantaPulseShaper, ZeroRollOffIsFinite)
{
    // A roll-off of 0 meets no singular point: plain sinc pulses.
    for (bool root : {false, true}) {
        const std::vector<uint32_t> codes = write_roll_off(0.0f, root);
        ASSERT_EQ(codes.size(), static_cast<size_t>(taps));
        const std::vector<double> want = reference_coefficients(0.0f, root);
        for (int j = 0; j < taps; ++j)
            EXPECT_NEAR(decode(codes[j]), want[j], 0.5 / 256 + 1e-9) << "tap " << j;
    }
}

} // namespace
