/*
 * Exercises tai::Attribute, which owns a copy of one attribute value, and tai::Exception, which
 * carries the status when such an object cannot be built. Attributes are made in three ways:
 * copied from a raw struct, parsed from text, or filled by a getter callback. A getter that finds
 * a list too short raises the count and answers TAI_STATUS_BUFFER_OVERFLOW, and the constructor
 * allocates and calls it again, giving up after the third overflow. The metadata passed in says
 * which kind of value is held, so a null pointer there is refused. Expected texts and parse errors
 * are taken from the metadata library at run time instead of being written out here.
 */
#include "framework/attribute.h"
#include "framework/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tai::Attribute;
using tai::S_Attribute;

// These three lookups differ only in the object type. Tests that depend on the record assert that
// it is not null, since a null one would make the Attribute constructor throw instead of reaching
// the behaviour under test.
const tai_attr_metadata_t* module_meta(tai_attr_id_t id) {
    return tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_MODULE, id);
}
const tai_attr_metadata_t* netif_meta(tai_attr_id_t id) {
    return tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_NETWORK_INTERFACE, id);
}
const tai_attr_metadata_t* hostif_meta(tai_attr_id_t id) {
    return tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_HOST_INTERFACE, id);
}

// Asks the library for the text of a status in its human-readable form, so that what() is compared
// with the same source. The buffer is local; the returned string is a copy.
std::string status_name(tai_status_t status) {
    tai_serialize_option_t option{true, false, false};
    char buf[128] = {};
    tai_serialize_status(buf, sizeof buf, status, &option);
    return buf;
}

TEST(Exception, CarriesTheStatusAndTheLibrarysNameForIt) {
    tai::Exception e(TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(e.status(), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(std::string(e.what()), status_name(TAI_STATUS_ITEM_NOT_FOUND));
    // Without this, two empty strings would satisfy the comparison above.
    EXPECT_NE(std::string(e.what()), "");
    // A status without a name of its own still makes an exception.
    tai::Exception odd(-0x7654321);
    EXPECT_EQ(odd.status(), -0x7654321);
    EXPECT_EQ(std::string(odd.what()), status_name(-0x7654321));
}

TEST(AttributeCopy, DeepCopiesListsSoTheSourceCanGo) {
    const auto* meta = netif_meta(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);
    ASSERT_NE(meta, nullptr);
    std::vector<int32_t> lanes = {1, 2, 3};
    tai_attribute_t src{};
    src.id = TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS;
    src.value.s32list = {3, lanes.data()};
    auto attr = std::make_shared<Attribute>(meta, src);
    // Overwrites the source after the copy. An attribute that had kept the pointer would now read
    // 9, 9, 9 instead of 1, 2, 3.
    lanes.assign({9, 9, 9});
    ASSERT_EQ(attr->raw()->value.s32list.count, 3u);
    EXPECT_NE(attr->raw()->value.s32list.list, lanes.data());
    EXPECT_EQ(attr->raw()->value.s32list.list[0], 1);
    EXPECT_EQ(attr->raw()->value.s32list.list[2], 3);
    EXPECT_EQ(attr->id(), TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);
    EXPECT_EQ(attr->metadata(), meta);
}

TEST(AttributeCopy, MissingMetadataThrowsInvalidParameter) {
    tai_attribute_t src{};
    try {
        Attribute a(nullptr, src);
        // Reached only if the constructor returns; without it a missing exception would let the
        // test pass.
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), TAI_STATUS_INVALID_PARAMETER);
    }
}

TEST(AttributeText, ParsesScalarsAndGrowsListsOnce) {
    // The flags are human-readable, value only and JSON, in that order. Text must be parsed with
    // the options it was written with: names such as DOWN here, plain numbers for the list below.
    tai_serialize_option_t option{true, true, false};
    const auto* admin = module_meta(TAI_MODULE_ATTR_ADMIN_STATUS);
    ASSERT_NE(admin, nullptr);
    Attribute down(admin, "DOWN", &option);
    EXPECT_EQ(down.raw()->value.s32, TAI_MODULE_ADMIN_STATUS_DOWN);
    EXPECT_EQ(down.id(), TAI_MODULE_ATTR_ADMIN_STATUS);

    const auto* lanes = netif_meta(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);
    ASSERT_NE(lanes, nullptr);
    tai_attribute_t want{};
    want.id = TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS;
    // The text does not state a length to the caller, so the constructor itself has to find room
    // for all five elements.
    std::vector<int32_t> v = {0, 1, 0, 1, 1};
    want.value.s32list = {5, v.data()};
    auto expected = std::make_shared<Attribute>(lanes, want);
    tai_serialize_option_t numbers{false, true, false};
    std::string text = expected->to_string(&numbers);
    auto parsed = std::make_shared<Attribute>(lanes, text, &numbers);
    ASSERT_EQ(parsed->raw()->value.s32list.count, 5u);
    // cmp answers true for a difference, so false means the round trip through text kept the count
    // and the values.
    EXPECT_FALSE(tai::cmp(parsed, expected)) << text;
}

TEST(AttributeText, UnparsableTextThrowsTheLibrarysStatus) {
    tai_serialize_option_t option{true, true, false};
    const auto* meta = netif_meta(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ);
    ASSERT_NE(meta, nullptr);
    tai_attribute_value_t scratch{};
    // Runs the same parse directly to learn which status the library gives, so the test does not
    // tie itself to one code.
    int expected = tai_deserialize_attribute_value("not a number", meta, &scratch, &option);
    ASSERT_LT(expected, 0);
    try {
        Attribute a(meta, "not a number", &option);
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), expected);
    }
}

// A getter over a fixed s32 list that answers -8 (with the count it needs)
// while the caller's list is too short.
struct ListGetter {
    std::vector<int32_t> values;
    // Counts each call, refused ones included.
    int calls = 0;
    tai_status_t operator()(tai_attribute_t* attr) {
        ++calls;
        auto& l = attr->value.s32list;
        // A count equal to the size is enough. With four values, a count below 4 is raised to 4
        // and refused with nothing copied; the next call, with room for 4, copies them.
        if (l.count < values.size()) {
            l.count = static_cast<uint32_t>(values.size());
            return TAI_STATUS_BUFFER_OVERFLOW;
        }
        std::copy(values.begin(), values.end(), l.list);
        l.count = static_cast<uint32_t>(values.size());
        return TAI_STATUS_SUCCESS;
    }
};

TEST(AttributeGetter, RetriesWithTheCountsTheGetterAskedFor) {
    const auto* meta = netif_meta(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);
    ListGetter g{{4, 5, 6, 7}};
    // The lambda captures g by reference, because a copied ListGetter would keep the call count to
    // itself.
    Attribute a(meta, [&](tai_attribute_t* attr) { return g(attr); });
    EXPECT_EQ(g.calls, 2);
    ASSERT_EQ(a.raw()->value.s32list.count, 4u);
    EXPECT_EQ(a.raw()->value.s32list.list[3], 7);
}

TEST(AttributeGetter, ShrinkingTheCountAfterFillingFreesCleanly) {
    const auto* meta = netif_meta(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);
    int calls = 0;
    Attribute a(meta, [&](tai_attribute_t* attr) -> tai_status_t {
        ++calls;
        if (attr->value.s32list.count < 8) {
            attr->value.s32list.count = 8;
            return TAI_STATUS_BUFFER_OVERFLOW;
        }
        attr->value.s32list.list[0] = 42;
        // Eight elements were allocated but the count now says one, so the release must not depend
        // on the final count matching the allocation.
        attr->value.s32list.count = 1;
        return TAI_STATUS_SUCCESS;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(a.raw()->value.s32list.count, 1u);
    EXPECT_EQ(a.raw()->value.s32list.list[0], 42);
}

// Each call asks for more than the last: three calls, then the exception,
// with every allocation freed (the sanitizer build checks for leaks and for
// frees that follow the raised counts past the memory).
TEST(AttributeGetter, ThreeOverflowsInARowThrowBufferOverflow) {
    const auto* meta = netif_meta(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);
    int calls = 0;
    auto getter = [&](tai_attribute_t* attr) -> tai_status_t {
        ++calls;
        // Asks for more than it was just given, so no allocation satisfies it. Starting from 0 the
        // requests would be 16, 48 and 112.
        attr->value.s32list.count = attr->value.s32list.count * 2 + 16;
        return TAI_STATUS_BUFFER_OVERFLOW;
    };
    try {
        Attribute a(meta, getter);
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), TAI_STATUS_BUFFER_OVERFLOW);
    }
    // The limit is three calls in all, the first one included.
    EXPECT_EQ(calls, 3);
}

TEST(AttributeGetter, OtherFailuresThrowAtOnce) {
    const auto* meta = module_meta(TAI_MODULE_ATTR_TEMP);
    int calls = 0;
    try {
        Attribute a(meta, [&](tai_attribute_t*) -> tai_status_t {
            ++calls;
            return TAI_STATUS_UNINITIALIZED;
        });
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), TAI_STATUS_UNINITIALIZED);
    }
    // Only an overflow earns another call; any other failure status ends the construction after
    // the first.
    EXPECT_EQ(calls, 1);
}

// Lane faults are a list of per-lane s32 lists: the first call learns the
// lane count, the second the inner counts, the third fills. An allocator or
// free that trusted the raised outer count against the old lists would walk
// past them.
TEST(AttributeGetter, ListOfListsGrowsOuterThenInnerCounts) {
    const auto* meta = hostif_meta(TAI_HOST_INTERFACE_ATTR_LANE_FAULT);
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(meta->attrvaluetype, TAI_ATTR_VALUE_TYPE_ATTRLIST);
    // Lane 2 is empty on purpose: its inner count of 0 is already enough, and it must pass through
    // the growing and copying without elements.
    const std::vector<std::vector<int32_t>> lanes = {{1}, {0, 2}, {}, {3, 1, 4}};
    int calls = 0;
    auto getter = [&](tai_attribute_t* attr) -> tai_status_t {
        ++calls;
        auto& outer = attr->value.attrlist;
        if (outer.count < lanes.size()) {
            // Taken before outer.count is raised. Only the first `have` entries exist in memory,
            // so the loop must not use the new count.
            uint32_t have = outer.count;
            for (uint32_t i = 0; i < have; ++i) {
                outer.list[i].s32list.count = static_cast<uint32_t>(lanes[i].size());
            }
            outer.count = static_cast<uint32_t>(lanes.size());
            return TAI_STATUS_BUFFER_OVERFLOW;
        }
        // The shortage is noted instead of returned at once, so that one pass raises the inner
        // counts of all lanes: 1, 2, 0 and 3. Returning at the first short lane would cost a call
        // per lane and run past the three-call limit.
        bool short_inner = false;
        for (size_t i = 0; i < lanes.size(); ++i) {
            auto& inner = outer.list[i].s32list;
            if (inner.count < lanes[i].size()) {
                short_inner = true;
            }
            inner.count = static_cast<uint32_t>(lanes[i].size());
        }
        if (short_inner) {
            return TAI_STATUS_BUFFER_OVERFLOW;
        }
        // Copying waits until each inner list is known to be long enough.
        for (size_t i = 0; i < lanes.size(); ++i) {
            std::copy(lanes[i].begin(), lanes[i].end(), outer.list[i].s32list.list);
        }
        outer.count = static_cast<uint32_t>(lanes.size());
        return TAI_STATUS_SUCCESS;
    };
    Attribute a(meta, getter);
    // Two overflows followed by a success: the full number of calls allowed.
    EXPECT_EQ(calls, 3);
    const auto& outer = a.raw()->value.attrlist;
    ASSERT_EQ(outer.count, 4u);
    EXPECT_EQ(outer.list[1].s32list.count, 2u);
    EXPECT_EQ(outer.list[1].s32list.list[1], 2);
    EXPECT_EQ(outer.list[3].s32list.list[2], 4);
}

TEST(AttributeGetter, MissingMetadataThrowsInvalidParameter) {
    try {
        // The getter would succeed, so the exception can come only from the missing metadata.
        Attribute a(nullptr, [](tai_attribute_t*) { return TAI_STATUS_SUCCESS; });
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), TAI_STATUS_INVALID_PARAMETER);
    }
}

// Builds an owned list attribute for the comparisons. The local copy gives the mutable pointer
// that the C struct wants, and it may go out of scope because Attribute copies the list.
S_Attribute s32_list(const std::vector<int32_t>& v) {
    tai_attribute_t src{};
    src.id = TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS;
    std::vector<int32_t> copy = v;
    src.value.s32list = {static_cast<uint32_t>(copy.size()), copy.data()};
    return std::make_shared<Attribute>(netif_meta(src.id), src);
}

TEST(AttributeCmp, TrueWhenDifferentOrSecondEmpty) {
    auto a = s32_list({1, 2, 3});
    EXPECT_FALSE(tai::cmp(a, s32_list({1, 2, 3})));
    EXPECT_TRUE(tai::cmp(a, s32_list({1, 2, 4})));
    // A common prefix is not equality: the shorter list differs by its count.
    EXPECT_TRUE(tai::cmp(a, s32_list({1, 2})));
    EXPECT_TRUE(tai::cmp(a, nullptr));
}

TEST(AttributeText, StreamWritesTheHumanReadableValueOnly) {
    const auto* admin = module_meta(TAI_MODULE_ATTR_ADMIN_STATUS);
    tai_attribute_t src{};
    src.id = TAI_MODULE_ATTR_ADMIN_STATUS;
    src.value.s32 = TAI_MODULE_ADMIN_STATUS_UP;
    auto attr = std::make_shared<Attribute>(admin, src);
    std::ostringstream os;
    os << attr;
    tai_serialize_option_t option{true, true, false};
    EXPECT_EQ(os.str(), attr->to_string(&option));
    // The attribute's name must not appear in the streamed text.
    EXPECT_EQ(os.str().find("admin"), std::string::npos) << os.str();
    // The full form names the attribute as well.
    tai_serialize_option_t full{true, false, false};
    EXPECT_NE(attr->to_string(&full), os.str());
}

}  // namespace
