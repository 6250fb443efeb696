// The DSP class itself: error records, name, object model and close.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp_fake.h"
#include "sys/kor_sys_mem.h"

using namespace dsp_test;

namespace {

// Checks what the DSP class does by itself: its first and last error records, its name, allocation
// and close. Each error set overwrites the last record, but fills the first one only while that
// record's first value is 0. The read-out goes to slot 400 when that is filled; otherwise the
// class copies both records out and empties them. SetUp resets the shared recorder before each
// test, and log_ captures lines so that a whole start-to-end sequence can be compared. Closing
// needs slot 402, which frees the object here, so the object must not be used after a successful
// close.
class DspClass : public testing::Test {
protected:
    void SetUp() override { recorder().reset(); }
    LogCapture log_;
};

TEST_F(DspClass, ErrSetKeepsTheFirstAndReturnsItsOldValue)
{
    kor_dsp_device dev{};
    EXPECT_EQ(kor_dsp_err_set(&dev, 5, 50, 500), 0u);
    // The return value is the first record's leading value before the call: 0, then 5, then 5
    // again. The first record stays 5, 50, 500 while the last moves on to 8, 80, 800.
    EXPECT_EQ(kor_dsp_err_set(&dev, 7, 70, 700), 5u);
    EXPECT_EQ(kor_dsp_err_set(&dev, 8, 80, 800), 5u);
    EXPECT_EQ(dev.first_err.value[0], 5u);
    EXPECT_EQ(dev.first_err.value[2], 500u);
    EXPECT_EQ(dev.last_err.value[0], 8u);
    EXPECT_EQ(dev.last_err.value[1], 80u);
    EXPECT_TRUE(log_.texts().empty()) << "err_set logs nothing";
}

// A first value of 0 marks an empty record: the next call fills it.
TEST_F(DspClass, ErrSetWithFirstValueZeroLeavesTheFirstRecordEmpty)
{
    kor_dsp_device dev{};
    EXPECT_EQ(kor_dsp_err_set(&dev, 0, 1, 2), 0u);
    EXPECT_EQ(dev.last_err.value[1], 1u);
    // Still 0, because the call with 0, 1, 2 did not occupy the first record; this one does.
    EXPECT_EQ(kor_dsp_err_set(&dev, 9, 9, 9), 0u);
    EXPECT_EQ(dev.first_err.value[0], 9u);
}

TEST_F(DspClass, ErrInfoGetCopiesThenClears)
{
    static const kor_dsp_ops empty{};
    kor_dsp_device dev{};
    dev.ops = &empty;
    kor_dsp_err_set(&dev, 5, 6, 7);
    kor_dsp_err_set(&dev, 8, 9, 10);
    // Started at 1 so that the zeros expected from the second read-out must have been written.
    u32 first[3] = {1, 1, 1}, last[3] = {1, 1, 1};
    EXPECT_EQ(kor_dsp_err_info_get(&dev, first, last), 0);
    EXPECT_EQ(first[0], 5u);
    EXPECT_EQ(first[1], 6u);
    EXPECT_EQ(first[2], 7u);
    EXPECT_EQ(last[0], 8u);
    EXPECT_EQ(last[2], 10u);
    // The read-out emptied both records, so a second one succeeds and yields zeros.
    EXPECT_EQ(kor_dsp_err_info_get(&dev, first, last), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(first[i], 0u);
        EXPECT_EQ(last[i], 0u);
    }
    // without any table the class still answers from its records
    dev.ops = nullptr;
    kor_dsp_err_set(&dev, 3, 3, 3);
    EXPECT_EQ(kor_dsp_err_info_get(&dev, first, last), 0);
    EXPECT_EQ(first[0], 3u);
}

TEST_F(DspClass, ErrInfoGetRefusesNullOutputsSilentlyAndKeepsTheRecords)
{
    static const kor_dsp_ops empty{};
    kor_dsp_device dev{};
    dev.ops = &empty;
    kor_dsp_err_set(&dev, 5, 6, 7);
    u32 out[3];
    // Dropping earlier lines leaves the list to the two refusals alone.
    log_.clear();
    EXPECT_EQ(kor_dsp_err_info_get(&dev, nullptr, out), 3);
    EXPECT_EQ(kor_dsp_err_info_get(&dev, out, nullptr), 3);
    EXPECT_TRUE(log_.texts().empty());
    // A refused read-out must not clear, or the error would be lost without anyone having seen it.
    EXPECT_EQ(dev.first_err.value[0], 5u);
    EXPECT_EQ(dev.last_err.value[2], 7u);
}

TEST_F(DspClass, ErrInfoGetDispatchesToAFilledSlot400)
{
    kor_dsp_ops ops = only_slot(recorder_ops(), 400);
    kor_dsp_device dev{};
    dev.ops = &ops;
    kor_dsp_err_set(&dev, 5, 6, 7);
    u32 first[3], last[3];
    log_.clear();
    EXPECT_EQ(kor_dsp_err_info_get(&dev, first, last), 1400);
    ASSERT_EQ(recorder().calls.size(), 1u);
    EXPECT_EQ(recorder().calls[0].index, 400);
    EXPECT_EQ(recorder().calls[0].args, (std::vector<Arg>{P(first), P(last)}));
    EXPECT_EQ(dev.first_err.value[0], 5u) << "the chip driver's slot owns the read-out";
    std::vector<std::string> lines = {"kor_dsp_err_info_get start.", "kor_dsp_err_info_get end.(RET_value:1400)"};
    EXPECT_EQ(log_.texts(), lines);
    // a filled slot gets NULL outputs as they are
    recorder().reset();
    // The null check belongs to the class's own read-out. A filled slot is called regardless,
    // hence 1400 and not 3.
    EXPECT_EQ(kor_dsp_err_info_get(&dev, nullptr, nullptr), 1400);
    EXPECT_EQ(recorder().calls.size(), 1u);
}

TEST_F(DspClass, ErrInfoGetAndClearWithANullDevice)
{
    log_.clear();
    u32 first[3], last[3];
    // Unlike null outputs, a null device is logged, between the start and end lines.
    EXPECT_EQ(kor_dsp_err_info_get(nullptr, first, last), 3);
    std::vector<std::string> get = {"kor_dsp_err_info_get start.", "NULL pointer error (ERR_CODE:3)",
                                    "kor_dsp_err_info_get end.(RET_value:3)"};
    EXPECT_EQ(log_.texts(), get);
    log_.clear();
    EXPECT_EQ(kor_dsp_err_info_clear(nullptr), 3);
    std::vector<std::string> clear = {"kor_dsp_err_info_clear start.", "NULL pointer error (ERR_CODE:3)",
                                      "kor_dsp_err_info_clear end.(RET_value:3)"};
    EXPECT_EQ(log_.texts(), clear);
    // With no device there is no record, and the answer equals that of an empty one.
    EXPECT_EQ(kor_dsp_err_set(nullptr, 1, 2, 3), 0u);
}

TEST_F(DspClass, ErrInfoClearEmptiesBothRecords)
{
    kor_dsp_device dev{};
    dev.ops = &recorder_ops(); // slot 400 is not involved
    kor_dsp_err_set(&dev, 5, 6, 7);
    log_.clear();
    EXPECT_EQ(kor_dsp_err_info_clear(&dev), 0);
    EXPECT_TRUE(recorder().calls.empty());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(dev.first_err.value[i], 0u);
        EXPECT_EQ(dev.last_err.value[i], 0u);
    }
    std::vector<std::string> lines = {"kor_dsp_err_info_clear start.", "kor_dsp_err_info_clear end.(RET_value:0)"};
    EXPECT_EQ(log_.texts(), lines);
    EXPECT_EQ(kor_dsp_err_set(&dev, 4, 4, 4), 0u) << "the first record is empty again";
}

TEST_F(DspClass, NameIsSlot0OrEmpty)
{
    kor_dsp_device dev{};
    EXPECT_STREQ(kor_dsp_name(nullptr), "");
    EXPECT_STREQ(kor_dsp_name(&dev), "");
    static const kor_dsp_ops empty{};
    dev.ops = &empty;
    EXPECT_STREQ(kor_dsp_name(&dev), "");
    dev.ops = &recorder_ops();
    EXPECT_STREQ(kor_dsp_name(&dev), "recorder");
    EXPECT_TRUE(log_.texts().empty()) << "kor_dsp_name logs nothing";
}

TEST_F(DspClass, AllocGivesAZeroedObjectWithItsPrivatePart)
{
    kor_dsp_device *dsp = kor_alloc_dsp_driver(40);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->ops, nullptr);
    EXPECT_EQ(dsp->first_err.value[0], 0u);
    EXPECT_EQ(dsp->last_err.value[2], 0u);
    auto *priv = static_cast<unsigned char *>(kor_dsp_driver_priv(dsp));
    EXPECT_EQ(priv, reinterpret_cast<unsigned char *>(dsp) + sizeof(kor_dsp_device));
    // A driver can place types with 16-byte alignment at the start of its private part. As that
    // part follows the struct directly, the struct's size has to keep this alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(priv) % 16, 0u);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(priv[i], 0) << i;
    priv[39] = 1; // the whole private part is the object's (sanitizer build)
    kor_sys_free(dsp, "test");

    kor_dsp_device *none = kor_alloc_dsp_driver(0);
    ASSERT_NE(none, nullptr);
    kor_sys_free(none, "test");
    // A negative size still yields an object, just as 0 does.
    kor_dsp_device *negative = kor_alloc_dsp_driver(-5);
    ASSERT_NE(negative, nullptr);
    kor_sys_free(negative, "test");
}

// Does the work of a chip driver's close: the slot, not the class, frees the object. The call is
// noted first, and the recorder keeps the pointer just as a value.
int free_on_close(kor_dsp_device *dsp)
{
    recorder().calls.push_back(Call{402, dsp, {}});
    kor_sys_free(dsp, "test close");
    return 0;
}

TEST_F(DspClass, CloseRunsSlot402AndKeepsTheObjectWithoutIt)
{
    static const kor_dsp_ops empty{};
    kor_dsp_device *dsp = kor_alloc_dsp_driver(8);
    ASSERT_NE(dsp, nullptr);
    dsp->ops = &empty;
    // Refused with 6, so the caller still owns the object and can use it below.
    EXPECT_EQ(kor_dsp_close(dsp), 6);
    EXPECT_EQ(dsp->ops, &empty) << "with slot 402 empty the object stays";

    static kor_dsp_ops closing{};
    closing.close = free_on_close;
    dsp->ops = &closing;
    // From here dsp points at freed memory; the checks that follow look at the recorder alone.
    EXPECT_EQ(kor_dsp_close(dsp), 0);
    ASSERT_EQ(recorder().calls.size(), 1u);
    EXPECT_EQ(recorder().calls[0].index, 402);
}

} // namespace
