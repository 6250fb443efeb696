// Allocation, free, deep copy and deep compare over every value shape, and
// the overflow answers (-8 with the needed counts) the adapter relies on.
#include <gtest/gtest.h>

#include "value_cases.h"

using namespace metatest;

namespace {

// eq starts at false and is what comes back when the comparison is refused. The status is checked
// with EXPECT, so a bad status marks the calling test as failed while the test itself runs on.
bool equal(const tai_attr_metadata_t *meta, const tai_attribute_t &a, const tai_attribute_t &b) {
    bool eq = false;
    EXPECT_EQ(tai_metadata_deepequal_attr_value(meta, &a, &b, &eq), TAI_STATUS_SUCCESS);
    return eq;
}

// Each ValueCase brings a metadata record, a value of that shape and a name. The TEST_P bodies
// read one through GetParam, so a new shape needs a new case and no new test.
class ValueShapes : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueShapes, AllocFromReferenceThenDeepCopyGivesAnEqualValue) {
    const ValueCase &c = GetParam();
    // Owned keeps the pointer to the case's metadata and frees through it, so the metadata must
    // outlive the copy. Its destructor also runs when an ASSERT leaves the test early.
    Owned copy(&c.meta);
    // A size of 0 with a reference takes the counts from the reference, so the deep copy after it
    // finds exactly the room it needs and must not overflow.
    tai_alloc_info_t info{0, &c.value};
    ASSERT_EQ(tai_metadata_alloc_attr_value(&c.meta, copy.get(), &info), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(&c.meta, &c.value, copy.get()), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(equal(&c.meta, c.value, *copy));
    // Asked both ways round, because a comparison that walked just one side's elements could
    // answer differently when the arguments are swapped.
    EXPECT_TRUE(equal(&c.meta, *copy, c.value));
}

TEST_P(ValueShapes, CopyIntoLargerListsShrinksTheirCounts) {
    const ValueCase &c = GetParam();
    Owned copy(&c.meta);
    // A size with no reference makes lists of 64, so a case with a longer list would overflow
    // here. The copy has to lower the counts from 64 to the source's, since deep equal sees a
    // differing count as a difference.
    tai_alloc_info_t info{64, nullptr};
    ASSERT_EQ(tai_metadata_alloc_attr_value(&c.meta, copy.get(), &info), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(&c.meta, &c.value, copy.get()), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(equal(&c.meta, c.value, *copy));
}

// The adapter's getter loop: allocate from the attribute itself, fill, and on
// -8 allocate again at the sizes the fill asked for; at most three rounds.
TEST_P(ValueShapes, RegrowInPlaceAfterOverflowCompletesWithinThreeRounds) {
    const ValueCase &c = GetParam();
    Owned raw(&c.meta);
    tai_status_t r = TAI_STATUS_FAILURE;
    int rounds = 0;
    while (rounds < 3) {
        rounds++;
        // raw is both the reference and the target, so the allocation has to take its sizes from
        // the very value whose lists it replaces. A non-empty flat list needs two rounds, one to
        // learn the count and one to fill; a list of lists needs a third for the inner counts.
        tai_alloc_info_t info{0, raw.get()};
        ASSERT_EQ(tai_metadata_alloc_attr_value(&c.meta, raw.get(), &info), TAI_STATUS_SUCCESS);
        r = tai_metadata_deepcopy_attr_value(&c.meta, &c.value, raw.get());
        // Only an overflow is worth another round. Any other status ends the loop and reaches the
        // ASSERT with its own code, and an overflow in the third round fails there too.
        if (r != TAI_STATUS_BUFFER_OVERFLOW)
            break;
    }
    ASSERT_EQ(r, TAI_STATUS_SUCCESS) << "after " << rounds << " rounds";
    EXPECT_TRUE(equal(&c.meta, c.value, *raw));
}

TEST_P(ValueShapes, FreeLeavesNoListBehind) {
    const ValueCase &c = GetParam();
    // A bare attribute instead of an Owned, because the test frees it itself and then looks at
    // what the free left in it.
    tai_attribute_t a = zeroed(c.meta.attrid);
    tai_alloc_info_t info{0, &c.value};
    ASSERT_EQ(tai_metadata_alloc_attr_value(&c.meta, &a, &info), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(&c.meta, &c.value, &a), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_free_attr_value(&c.meta, &a, nullptr), TAI_STATUS_SUCCESS);
    // The list types are picked by their order in the enum: from OBJLIST on, all but the three
    // named here count as lists. A new type after OBJLIST that is not a list has to join the
    // exceptions, or the checks below would read its bytes as a count and a pointer.
    if (c.meta.attrvaluetype >= TAI_ATTR_VALUE_TYPE_OBJLIST &&
        c.meta.attrvaluetype != TAI_ATTR_VALUE_TYPE_U32RANGE && c.meta.attrvaluetype != TAI_ATTR_VALUE_TYPE_S32RANGE &&
        c.meta.attrvaluetype != TAI_ATTR_VALUE_TYPE_NOTIFICATION) {
        // u32list stands in for whichever list the case holds. That works because the list members
        // of the union begin with the same count and pointer.
        EXPECT_EQ(a.value.u32list.count, 0u);
        EXPECT_EQ(a.value.u32list.list, nullptr);
    }
    // freeing twice is harmless
    EXPECT_EQ(tai_metadata_free_attr_value(&c.meta, &a, nullptr), TAI_STATUS_SUCCESS);
}

// Runs each ValueShapes test once per case and names it after the case. GoogleTest wants these
// names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllShapes, ValueShapes, ::testing::ValuesIn(value_cases()),
                         [](const auto &info) { return info.param.name; });

// The record of a real attribute whose value is a list of float lists, so one value exercises the
// counts of both levels. The flat and object map tests build their records with shape() instead.
const tai_attr_metadata_t *tx_tap_meta() {
    return tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_NETWORK_INTERFACE,
                                          TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP);
}

// The source has four lanes of nine taps; the target has two lanes, with room for five and nine.
// One answer raises the outer count from 2 to 4 and the first lane from 5 to 9. Lanes 2 and 3 have
// no memory yet, so their need can show only after the outer list has grown.
TEST(DeepCopyOverflow, ShortOuterListGetsTheOuterAndTheInnerCountsItHolds) {
    tai_attribute_t src = tx_tap_value();
    float a[5], b[9];
    tai_attribute_value_t lanes[2];
    lanes[0].floatlist = {5, a};
    lanes[1].floatlist = {9, b};
    tai_attribute_t dst = zeroed(src.id);
    // The last field, _alloced, says how many elements the memory holds. After the overflow count
    // is 4 while the memory still holds two, so count alone must not be used to walk the list.
    dst.value.attrlist = {2, lanes, 2};
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(tx_tap_meta(), &src, &dst), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(dst.value.attrlist.count, 4u);
    EXPECT_EQ(lanes[0].floatlist.count, 9u);
    EXPECT_EQ(lanes[1].floatlist.count, 9u);
}

TEST(DeepCopyOverflow, OneShortInnerListOverflowsAndNamesItsNeed) {
    tai_attribute_t src = tx_tap_value();
    float buf[4][9];
    tai_attribute_value_t lanes[4];
    for (int i = 0; i < 4; i++)
        lanes[i].floatlist = {9, buf[i]};
    // Only the count is lowered; the buffer behind it still holds nine floats. That is why the
    // second copy can run on the count the first one raised back to 9, with no new allocation.
    lanes[2].floatlist.count = 8;
    tai_attribute_t dst = zeroed(src.id);
    dst.value.attrlist = {4, lanes, 4};
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(tx_tap_meta(), &src, &dst), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(dst.value.attrlist.count, 4u);
    EXPECT_EQ(lanes[2].floatlist.count, 9u);
    // with the room it asked for, the copy succeeds and matches
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(tx_tap_meta(), &src, &dst), TAI_STATUS_SUCCESS);
    bool eq = false;
    tai_metadata_deepequal_attr_value(tx_tap_meta(), &src, &dst, &eq);
    EXPECT_TRUE(eq);
    // Reads the caller's own buffer, which shows that the copy filled the given memory and did not
    // swap the list pointers. The value is 5/64, exact in a float, so a plain comparison holds.
    EXPECT_EQ(buf[3][1], 0.078125f);
}

TEST(DeepCopyOverflow, TxTapFromNothingTakesTwoRegrowsOfFourListsOfNine) {
    const tai_attr_metadata_t *meta = tx_tap_meta();
    tai_attribute_t src = tx_tap_value();
    Owned raw(meta);
    // One info serves all three allocations, since it points at raw and each call sees the counts
    // the last overflow left. The path is no lanes, then count 4, then four empty lanes, then nine
    // asked for in each, then four lists of nine.
    tai_alloc_info_t self{0, raw.get()};
    ASSERT_EQ(tai_metadata_alloc_attr_value(meta, raw.get(), &self), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(meta, &src, raw.get()), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(raw->value.attrlist.count, 4u);
    ASSERT_EQ(tai_metadata_alloc_attr_value(meta, raw.get(), &self), TAI_STATUS_SUCCESS);
    EXPECT_EQ(raw->value.attrlist._alloced, 4u);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(meta, &src, raw.get()), TAI_STATUS_BUFFER_OVERFLOW);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(raw->value.attrlist.list[i].floatlist.count, 9u);
    ASSERT_EQ(tai_metadata_alloc_attr_value(meta, raw.get(), &self), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(meta, &src, raw.get()), TAI_STATUS_SUCCESS);
    for (int lane = 0; lane < 4; lane++)
        for (int tap = 0; tap < 9; tap++)
            EXPECT_EQ(raw->value.attrlist.list[lane].floatlist.list[tap], tx_taps[lane][tap]);
}

// An overflow answer can raise count past the memory an earlier allocation
// gave; regrowing in place must read only what that memory holds.
TEST(DeepCopyOverflow, RegrowAfterRaisedOuterCountReadsOnlyAllocatedElements) {
    const tai_attr_metadata_t *meta = tx_tap_meta();
    tai_attribute_t src = tx_tap_value();
    Owned raw(meta);
    // Gives two lanes of two taps. The copy then raises the outer count to 4 and both lanes to 9,
    // while _alloced stays at 2.
    tai_alloc_info_t two{2, nullptr};
    ASSERT_EQ(tai_metadata_alloc_attr_value(meta, raw.get(), &two), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(meta, &src, raw.get()), TAI_STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(raw->value.attrlist.count, 4u);
    ASSERT_EQ(raw->value.attrlist._alloced, 2u);
    // Of the four lanes raw now claims, only the first two exist in memory. The regrow must stop
    // at _alloced when it reads the old inner counts; going by count it would read past the end.
    tai_alloc_info_t self{0, raw.get()};
    ASSERT_EQ(tai_metadata_alloc_attr_value(meta, raw.get(), &self), TAI_STATUS_SUCCESS);
    EXPECT_EQ(raw->value.attrlist.count, 4u);
    EXPECT_EQ(raw->value.attrlist.list[0].floatlist.count, 9u);
    EXPECT_EQ(raw->value.attrlist.list[1].floatlist.count, 9u);
    // Lane 2 had no earlier element to take a size from, so it starts empty and its need of nine
    // would come out in another copy.
    EXPECT_EQ(raw->value.attrlist.list[2].floatlist.count, 0u);
}

TEST(DeepCopyOverflow, PlainListsAndObjectMaps) {
    // Filled with 7, a value the source does not contain, so that a partial copy of 1 and 2 would
    // show.
    uint16_t room[2] = {7, 7};
    uint16_t four[] = {1, 2, 3, 4};
    auto meta = shape(TAI_ATTR_VALUE_TYPE_U16LIST);
    tai_attribute_t src = zeroed(), dst = zeroed();
    src.value.u16list = {4, four};
    dst.value.u16list = {2, room};
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&meta, &src, &dst), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(dst.value.u16list.count, 4u);
    EXPECT_EQ(room[0], 7) << "nothing copied on overflow";
    // a count without memory is no room at all
    dst.value.u16list = {4, nullptr};
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&meta, &src, &dst), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(dst.value.u16list.count, 4u);

    auto mmeta = shape(TAI_ATTR_VALUE_TYPE_OBJMAPLIST);
    tai_object_id_t hosts[] = {0x20000, 0x20001};
    tai_object_map_t smap[] = {{0x30000, {2, hosts}}};
    tai_object_id_t one[1];
    // The outer list has room for its one entry, but the entry has room for one object where the
    // source has two. The overflow comes from the inner list alone and raises its count to 2.
    tai_object_map_t dmap[] = {{0, {1, one}}};
    src.value.objmaplist = {1, smap, 1};
    dst.value.objmaplist = {1, dmap, 1};
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&mmeta, &src, &dst), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(dmap[0].value.count, 2u);
    // The memory and _alloced still stand for one entry. The copy goes by the count the caller
    // states, so 0 means no room, and the answer asks for 1.
    dst.value.objmaplist.count = 0;
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&mmeta, &src, &dst), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(dst.value.objmaplist.count, 1u);
}

TEST(DeepCopy, MalformedSourceOrArgumentsAreRefused) {
    auto meta = shape(TAI_ATTR_VALUE_TYPE_S32LIST);
    tai_attribute_t src = zeroed(), dst = zeroed();
    // Three elements announced without memory. The source is refused before anything is read
    // through the null pointer.
    src.value.s32list = {3, nullptr};
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&meta, &src, &dst), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(nullptr, &src, &dst), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&meta, nullptr, &dst), TAI_STATUS_INVALID_PARAMETER);
    // Lists nest one level deep only. The value is an empty list, so it is the shape itself that
    // is refused and not its contents.
    auto nested = shape(TAI_ATTR_VALUE_TYPE_ATTRLIST, TAI_ATTR_VALUE_TYPE_ATTRLIST);
    src.value.attrlist = {0, nullptr, 0};
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&nested, &src, &dst), TAI_STATUS_INVALID_PARAMETER);
    auto unspecified = shape(TAI_ATTR_VALUE_TYPE_UNSPECIFIED);
    EXPECT_EQ(tai_metadata_deepcopy_attr_value(&unspecified, &src, &dst), TAI_STATUS_INVALID_PARAMETER);
}

TEST(Alloc, ListSizeGivesEveryListAndInnerListThatMany) {
    const tai_attr_metadata_t *meta = tx_tap_meta();
    Owned a(meta);
    // The one size applies to both levels, which gives five lanes of five taps. Index 4 below is
    // thus the last tap of each lane.
    tai_alloc_info_t info{5, nullptr};
    ASSERT_EQ(tai_metadata_alloc_attr_value(meta, a.get(), &info), TAI_STATUS_SUCCESS);
    ASSERT_EQ(a->value.attrlist.count, 5u);
    EXPECT_EQ(a->value.attrlist._alloced, 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(a->value.attrlist.list[i].floatlist.count, 5u);
        EXPECT_EQ(a->value.attrlist.list[i].floatlist.list[4], 0.0f) << "zero-filled";
    }
}

TEST(Alloc, ReferenceSizesObjectMapInnerLists) {
    auto meta = shape(TAI_ATTR_VALUE_TYPE_OBJMAPLIST);
    tai_object_id_t hosts[] = {1, 2, 3};
    // The second entry is an empty inner list with a null pointer, which is valid because its
    // count is 0. The allocation must size each entry on its own: 3 for the first, 0 for the
    // second.
    tai_object_map_t maps[] = {{7, {3, hosts}}, {8, {0, nullptr}}};
    tai_attribute_t ref = zeroed();
    ref.value.objmaplist = {2, maps, 0};  // a host-built list need not set _alloced
    Owned a(&meta);
    tai_alloc_info_t info{0, &ref};
    ASSERT_EQ(tai_metadata_alloc_attr_value(&meta, a.get(), &info), TAI_STATUS_SUCCESS);
    ASSERT_EQ(a->value.objmaplist.count, 2u);
    EXPECT_EQ(a->value.objmaplist.list[0].value.count, 3u);
    EXPECT_EQ(a->value.objmaplist.list[1].value.count, 0u);
}

TEST(Alloc, BadArgumentsAreRefused) {
    const tai_attr_metadata_t *meta = tx_tap_meta();
    tai_attribute_t a = zeroed();
    tai_alloc_info_t info{0, nullptr};
    EXPECT_EQ(tai_metadata_alloc_attr_value(meta, &a, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tai_metadata_alloc_attr_value(nullptr, &a, &info), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tai_metadata_alloc_attr_value(meta, nullptr, &info), TAI_STATUS_INVALID_PARAMETER);
    tai_attribute_t bad = zeroed();
    // A reference that claims two elements without memory. Its inner sizes cannot be read, so the
    // allocation is refused.
    bad.value.attrlist = {2, nullptr, 0};
    info.reference = &bad;
    EXPECT_EQ(tai_metadata_alloc_attr_value(meta, &a, &info), TAI_STATUS_INVALID_PARAMETER);
    // no reference and no size: nothing to allocate
    info.reference = nullptr;
    EXPECT_EQ(tai_metadata_alloc_attr_value(meta, &a, &info), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.attrlist.count, 0u);
}

// Pairs of values that differ in one place; deep equal must see each.
TEST(DeepEqual, SeesEveryDifferenceElementByElement) {
    const tai_attr_metadata_t *tap = tx_tap_meta();
    tai_attribute_t a = tx_tap_value();
    Owned b(tap);
    tai_alloc_info_t info{0, &a};
    ASSERT_EQ(tai_metadata_alloc_attr_value(tap, b.get(), &info), TAI_STATUS_SUCCESS);
    ASSERT_EQ(tai_metadata_deepcopy_attr_value(tap, &a, b.get()), TAI_STATUS_SUCCESS);
    bool eq = false;
    ASSERT_EQ(tai_metadata_deepequal_attr_value(tap, &a, b.get(), &eq), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(eq);
    // The difference sits at the very end of both levels, so a comparison that stops early at
    // either level would miss it.
    b->value.attrlist.list[3].floatlist.list[8] = 0.5f;  // last tap of the last lane
    tai_metadata_deepequal_attr_value(tap, &a, b.get(), &eq);
    EXPECT_FALSE(eq);
    b->value.attrlist.list[3].floatlist.list[8] = tx_taps[3][8];
    // Only the count changes, and it is put back before the next check. So each comparison meets a
    // single difference, and the destructor gets the attribute as it was allocated.
    b->value.attrlist.list[1].floatlist.count = 8;  // one inner list shorter
    tai_metadata_deepequal_attr_value(tap, &a, b.get(), &eq);
    EXPECT_FALSE(eq);
    b->value.attrlist.list[1].floatlist.count = 9;
    b->value.attrlist.count = 3;  // one lane fewer
    tai_metadata_deepequal_attr_value(tap, &a, b.get(), &eq);
    EXPECT_FALSE(eq);
    b->value.attrlist.count = 4;

    auto m = shape(TAI_ATTR_VALUE_TYPE_OBJMAPLIST);
    tai_object_id_t h1[] = {1, 2}, h2[] = {1, 3};
    // m2 keeps key 9 and differs in the second mapped object, 3 instead of 2. m3 keeps the objects
    // and differs in the key alone.
    tai_object_map_t m1[] = {{9, {2, h1}}}, m2[] = {{9, {2, h2}}}, m3[] = {{8, {2, h1}}};
    tai_attribute_t x = zeroed(), y = zeroed();
    x.value.objmaplist = {1, m1, 1};
    y.value.objmaplist = {1, m2, 1};
    tai_metadata_deepequal_attr_value(&m, &x, &y, &eq);
    EXPECT_FALSE(eq) << "mapped object differs";
    y.value.objmaplist = {1, m3, 1};
    tai_metadata_deepequal_attr_value(&m, &x, &y, &eq);
    EXPECT_FALSE(eq) << "key differs";

    auto n = shape(TAI_ATTR_VALUE_TYPE_NOTIFICATION);
    // Only the addresses of these two matter; they serve as distinct contexts for the same
    // callback.
    int c1, c2;
    x.value.notification = {&c1, dummy_notify};
    y.value.notification = {&c2, dummy_notify};
    tai_metadata_deepequal_attr_value(&n, &x, &y, &eq);
    EXPECT_FALSE(eq) << "context differs";

    auto f = shape(TAI_ATTR_VALUE_TYPE_FLT);
    // NaN never equals itself under the == operator, so a comparison built on that alone would
    // report a stored NaN as changed every time.
    x.value.flt = NAN;
    y.value.flt = NAN;
    tai_metadata_deepequal_attr_value(&f, &x, &y, &eq);
    EXPECT_TRUE(eq) << "a stored NaN equals a written NaN";

    auto cd = shape(TAI_ATTR_VALUE_TYPE_CHARDATA);
    // The union still holds the bytes of the earlier checks. Clearing both sides leaves byte 10 as
    // their only difference, well past the terminator at byte 3.
    std::memset(&x.value, 0, sizeof(x.value));
    std::memset(&y.value, 0, sizeof(y.value));
    std::strcpy(x.value.chardata, "abc");
    std::strcpy(y.value.chardata, "abc");
    y.value.chardata[10] = 'z';  // past the terminator
    tai_metadata_deepequal_attr_value(&cd, &x, &y, &eq);
    EXPECT_TRUE(eq);
}

TEST(DeepEqual, BadArgumentsGiveFalseAndAStatus) {
    auto meta = shape(TAI_ATTR_VALUE_TYPE_U32LIST);
    tai_attribute_t a = zeroed(), b = zeroed();
    a.value.u32list = {2, nullptr};
    // Set to true before each refused call, so that a false afterwards proves the call wrote it.
    bool eq = true;
    EXPECT_EQ(tai_metadata_deepequal_attr_value(&meta, &a, &b, &eq), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(eq);
    eq = true;
    EXPECT_EQ(tai_metadata_deepequal_attr_value(nullptr, &a, &b, &eq), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(eq);
    EXPECT_EQ(tai_metadata_deepequal_attr_value(&meta, &a, &b, nullptr), TAI_STATUS_INVALID_PARAMETER);
}

}  // namespace

namespace {

// A host's bool byte of 7 (written through another member of the union).
tai_attribute_t bool_byte(unsigned char byte) {
    tai_attribute_t a = zeroed();
    // Copying the raw byte avoids an assignment to the bool, which would turn 7 into 1 and lose
    // the case under test.
    std::memcpy(&a.value.booldata, &byte, 1);
    return a;
}

} // namespace

// Compared and written as the byte it is: non-zero is true, never loaded as a
// bool (the sanitizer build would stop there).
TEST(HostBool, AnyNonZeroByteIsTrue) {
    const tai_attr_metadata_t m = shape(TAI_ATTR_VALUE_TYPE_BOOLDATA);
    // 7 and 1 differ as bytes yet must compare equal, which rules out a plain byte comparison.
    // 0x80 has its lowest bit clear, so a test of that bit alone would take it for false.
    const tai_attribute_t seven = bool_byte(7), one = bool_byte(1), zero = bool_byte(0), high = bool_byte(0x80);
    EXPECT_TRUE(equal(&m, seven, one));
    EXPECT_TRUE(equal(&m, high, seven));
    EXPECT_FALSE(equal(&m, seven, zero));
    tai_serialize_option_t opt{true, true, false};
    for (const tai_attribute_t *v : {&seven, &high}) {
        char text[16] = {};
        // The result is the length of the text, or a negative status on failure, so it must be
        // above 0 before the text is compared.
        ASSERT_GT(tai_serialize_attribute(text, sizeof text, &m, v, &opt), 0);
        EXPECT_STREQ(text, "true");
    }
    char text[16] = {};
    ASSERT_GT(tai_serialize_attribute(text, sizeof text, &m, &zero, &opt), 0);
    EXPECT_STREQ(text, "false");
}
