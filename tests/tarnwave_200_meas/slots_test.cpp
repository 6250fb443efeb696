// The chip driver's operation table: exactly the 60 slots the chip fills,
// reached through the constructor's device.
#include "meas_fixture.hpp"

#include <set>

namespace meas_test {
namespace {

using Slot = void (*)(void);

std::set<int> filled_slots(const kor_dsp_device *dsp)
{
    std::set<int> out;
    const Slot *slots = reinterpret_cast<const Slot *>(dsp->ops);
    for (int i = 0; i < KOR_DSP_OPS_SLOTS; ++i)
        if (slots[i] != nullptr)
            out.insert(i);
    return out;
}

TEST_F(MeasTest, ChipTableFillsExactlyTheSixtyChipSlots)
{
    const std::set<int> expected = {
        // object, register access, fixed answers
        0, 1, 2, 3, 18, 51, 123, 126, 402,
        // boot, bring-up, calibration, acquisition
        7, 8, 9, 10, 11, 17, 76,
        // BER, FEC counters, line monitors
        170, 171, 172, 369, 370, 373, 374, 377, 378, 383, 384, 385, 393, 394,
        // skews and transmit equaliser
        35, 36, 37, 38, 43, 44, 45, 46, 49, 50, 52, 53,
        // loopbacks
        121, 122, 124, 125,
        // monitor RAMs, OTU overhead, OPU, PRBS
        130, 131, 140, 143, 150, 151, 291, 292, 294, 295, 330, 331, 332, 349};
    ASSERT_EQ(expected.size(), 60u);
    EXPECT_EQ(filled_slots(dsp_), expected);
}

TEST_F(MeasTest, UnfilledNeighbourSlotsAnswerNotSupported)
{
    // The masked overhead write has no slot of its own here, nor the
    // transmit monitor read; their dispatchers answer 6.
    u32 v = 0;
    EXPECT_EQ(kor_dsp_txmon1_data_read(dsp_, 1, &v), KOR_ERR_NOT_SUPPORTED);
    EXPECT_EQ(kor_dsp_txmon1_size_get(dsp_, &v, &v), KOR_ERR_NOT_SUPPORTED);
    EXPECT_EQ(kor_dsp_rxmon3_data_read2(dsp_, 1, &v), KOR_ERR_NOT_SUPPORTED);
    EXPECT_EQ(board().log().size(), 0u);
}

} // namespace
} // namespace meas_test
