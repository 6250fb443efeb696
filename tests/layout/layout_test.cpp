// Sizes and offsets a TAI host built against the published headers relies
// on. Everything is checked at compile time; the test cases compare the C and
// C++ views of the same headers.
#include <gtest/gtest.h>

#include <cstddef>
#include <tai.h>
#include <taimetadata.h>

extern "C" {
// Checks TAI record layouts as C++ sees them, mostly through static assertions that stop the
// build. These four functions are compiled as C and need C linkage so that their names match at
// link time; the first test compares their results with the C++ values. The remaining tests pin
// the numbers of status codes and attribute ids, and check that the status family macros tell
// neighbouring families apart.
size_t layout_c_sizeof_value(void);
size_t layout_c_sizeof_attribute(void);
size_t layout_c_offsetof_attrlist_alloced(void);
size_t layout_c_offsetof_metadata_flags(void);
}

namespace {

// The value union and the attribute record.
static_assert(sizeof(tai_attribute_value_t) == 32);
// This alignment puts the value at offset 8 of an attribute: 4 bytes of id, 4 of padding, then 32
// of value make 40.
static_assert(alignof(tai_attribute_value_t) == 8);
static_assert(sizeof(tai_attribute_t) == 40);
static_assert(offsetof(tai_attribute_t, id) == 0);
static_assert(offsetof(tai_attribute_t, value) == 8);
static_assert(offsetof(tai_attribute_value_t, chardata) == 0);
// The character array spans the whole union, so a larger member would show up as a changed union
// size.
static_assert(sizeof(tai_attribute_value_t::chardata) == 32);

// Every list record: count at 0, pointer at 8, 16 bytes.
template <typename L>
constexpr bool is_list_record() {
    // A record with other offsets yields false and fails the assertion that names its type; one
    // lacking count or list does not compile at all.
    return sizeof(L) == 16 && offsetof(L, count) == 0 && offsetof(L, list) == 8;
}
static_assert(is_list_record<tai_object_list_t>());
static_assert(is_list_record<tai_char_list_t>());
static_assert(is_list_record<tai_u8_list_t>());
static_assert(is_list_record<tai_s8_list_t>());
static_assert(is_list_record<tai_u16_list_t>());
static_assert(is_list_record<tai_s16_list_t>());
static_assert(is_list_record<tai_u32_list_t>());
static_assert(is_list_record<tai_s32_list_t>());
static_assert(is_list_record<tai_u64_list_t>());
static_assert(is_list_record<tai_s64_list_t>());
static_assert(is_list_record<tai_float_list_t>());

// Ranges, object maps, lists with an _alloced member.
static_assert(sizeof(tai_u32_range_t) == 8 && offsetof(tai_u32_range_t, max) == 4);
static_assert(sizeof(tai_s32_range_t) == 8 && offsetof(tai_s32_range_t, max) == 4);
static_assert(sizeof(tai_object_map_t) == 24 && offsetof(tai_object_map_t, value) == 8);
// The extra member comes after the pointer, so count and list stay where plain lists have them,
// but an array of these steps by 24 bytes instead of 16.
static_assert(sizeof(tai_object_map_list_t) == 24 && offsetof(tai_object_map_list_t, list) == 8 &&
              offsetof(tai_object_map_list_t, _alloced) == 16);
static_assert(sizeof(tai_attr_value_list_t) == 24 && offsetof(tai_attr_value_list_t, list) == 8 &&
              offsetof(tai_attr_value_list_t, _alloced) == 16);
static_assert(sizeof(tai_notification_handler_t) == 16 &&
              offsetof(tai_notification_handler_t, notify) == 8);

// Host-facing records.
static_assert(sizeof(tai_module_io_handler_t) == 32);
static_assert(offsetof(tai_module_io_handler_t, context) == 0);
// Size alone would not notice read and write trading places, since both are pointers; the separate
// offsets do.
static_assert(offsetof(tai_module_io_handler_t, read) == 8);
static_assert(offsetof(tai_module_io_handler_t, write) == 16);
static_assert(offsetof(tai_module_io_handler_t, close) == 24);
static_assert(sizeof(tai_service_method_table_t) == 16);
static_assert(offsetof(tai_service_method_table_t, module_presence) == 0);
static_assert(offsetof(tai_service_method_table_t, get_module_io_handler) == 8);

// Method tables: eight slots, clear slots last.
static_assert(sizeof(tai_module_api_t) == 64);
// With 8-byte slots, offset 40 is index 5 and 48 is index 6. Callers reach a method by its
// position, so inserting a slot earlier would make an already built host call the wrong one.
static_assert(offsetof(tai_module_api_t, get_module_attributes) == 40);
static_assert(offsetof(tai_module_api_t, clear_module_attribute) == 48);
static_assert(sizeof(tai_network_interface_api_t) == 64);
static_assert(offsetof(tai_network_interface_api_t, get_network_interface_attributes) == 40);
static_assert(sizeof(tai_host_interface_api_t) == 64);
static_assert(offsetof(tai_host_interface_api_t, clear_host_interface_attribute) == 48);
// The last slot: 56 + 8 gives the table size of 64.
static_assert(offsetof(tai_host_interface_api_t, clear_host_interface_attributes) == 56);

// Scalars and enums.
static_assert(sizeof(tai_status_t) == 4 && sizeof(tai_attr_id_t) == 4 && sizeof(tai_object_id_t) == 8);
static_assert(sizeof(tai_object_type_t) == sizeof(int) && sizeof(tai_api_t) == sizeof(int) &&
              sizeof(tai_log_level_t) == sizeof(int));

// Metadata record: the leading members in their fixed order.
static_assert(offsetof(tai_attr_metadata_t, objecttype) == 0);
// Two 4-byte members fill the first 8 bytes, so the name pointer follows without padding.
static_assert(offsetof(tai_attr_metadata_t, attrid) == 4);
static_assert(offsetof(tai_attr_metadata_t, attridname) == 8);
static_assert(offsetof(tai_attr_metadata_t, attridshortname) == 16);
static_assert(offsetof(tai_attr_metadata_t, brief) == 24);
static_assert(offsetof(tai_attr_metadata_t, attrvaluetype) == 32);
// The two value types share bytes 32 to 39, which puts flags at 40.
static_assert(offsetof(tai_attr_metadata_t, attrlistvaluetype) == 36);
static_assert(offsetof(tai_attr_metadata_t, flags) == 40);

}  // namespace

// A mismatch here means the two compilers disagree on the same header. Given the assertions above,
// the C functions must return 32, 40, 16 and 40.
TEST(TaiLayout, CAndCppSeeTheSameLayout) {
    EXPECT_EQ(layout_c_sizeof_value(), sizeof(tai_attribute_value_t));
    EXPECT_EQ(layout_c_sizeof_attribute(), sizeof(tai_attribute_t));
    EXPECT_EQ(layout_c_offsetof_attrlist_alloced(), offsetof(tai_attr_value_list_t, _alloced));
    EXPECT_EQ(layout_c_offsetof_metadata_flags(), offsetof(tai_attr_metadata_t, flags));
}

TEST(TaiStatus, CodesAndFamilies) {
    EXPECT_EQ(TAI_STATUS_BUFFER_OVERFLOW, -8);
    EXPECT_EQ(TAI_STATUS_UNINITIALIZED, -12);
    EXPECT_EQ(TAI_STATUS_NOT_EXECUTED, -23);
    // An indexed code is the family base plus the attribute's index. The base is -0x50000, so
    // index 3 gives -0x4FFFD, nearer to zero.
    EXPECT_EQ(TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 3, -0x4FFFD);
    EXPECT_TRUE(TAI_STATUS_IS_ATTR_NOT_SUPPORTED(TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 3));
    EXPECT_TRUE(TAI_STATUS_IS_INVALID_ATTR_VALUE(TAI_STATUS_INVALID_ATTR_VALUE_0));
    // 0xFFFF is the largest 16-bit index; the family test must still recognise the code at that
    // end.
    EXPECT_TRUE(TAI_STATUS_IS_ATTR_NOT_IMPLEMENTED(TAI_STATUS_ATTR_NOT_IMPLEMENTED_0 + 0xFFFF));
    // Each family test answers for its own family only.
    EXPECT_TRUE(TAI_STATUS_IS_UNKNOWN_ATTRIBUTE(TAI_STATUS_UNKNOWN_ATTRIBUTE_0 + 1));
    EXPECT_FALSE(TAI_STATUS_IS_UNKNOWN_ATTRIBUTE(TAI_STATUS_INVALID_ATTRIBUTE_0));
    EXPECT_FALSE(TAI_STATUS_IS_INVALID_ATTRIBUTE(TAI_STATUS_UNKNOWN_ATTRIBUTE_0));
    EXPECT_FALSE(TAI_STATUS_IS_ATTR_NOT_SUPPORTED(TAI_STATUS_INVALID_ATTR_VALUE_0 + 3));
    // A plain status code must not pass for an indexed one.
    EXPECT_FALSE(TAI_STATUS_IS_ATTR_NOT_SUPPORTED(TAI_STATUS_FAILURE));
}

// Ids are part of the binary interface, so a renumbered one would make a built host address
// another attribute. Within the custom range the ACO ids start 0x8000 above the range start:
// 0x10010000 + 0x8000 + 3 is ACO_RX_LOS.
TEST(TaiIds, CustomRangesSitWhereHostsExpectThem) {
    EXPECT_EQ(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_START, 0x10010000);
    EXPECT_EQ(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD, 0x10018000);
    EXPECT_EQ(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS, 0x10018003);
    EXPECT_EQ(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS, 0x10010016);
    EXPECT_EQ(TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B, 0x1001000B);
    EXPECT_EQ(TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION, 0x10010001);
    EXPECT_EQ(TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_PROVISIONED_CHANNEL_POWER, 40);
    // Notify has a different number for each object type, 14 here and 16 on the host interface, so
    // an id means something only together with its object type.
    EXPECT_EQ(TAI_MODULE_ATTR_NOTIFY, 14);
    EXPECT_EQ(TAI_HOST_INTERFACE_ATTR_NOTIFY, 16);
}
