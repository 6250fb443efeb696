/*
 * Types of our TAI metadata library: attribute value types, attribute flags,
 * the per-attribute metadata record, serialisation options and allocation
 * information.
 */
#ifndef TAI_METADATA_TYPES_H
#define TAI_METADATA_TYPES_H

#include "tai.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _tai_attr_value_type_t {
    TAI_ATTR_VALUE_TYPE_UNSPECIFIED = 0,
    TAI_ATTR_VALUE_TYPE_BOOLDATA = 1,
    TAI_ATTR_VALUE_TYPE_CHARDATA = 2,
    TAI_ATTR_VALUE_TYPE_U8 = 3,
    TAI_ATTR_VALUE_TYPE_S8 = 4,
    TAI_ATTR_VALUE_TYPE_U16 = 5,
    TAI_ATTR_VALUE_TYPE_S16 = 6,
    TAI_ATTR_VALUE_TYPE_U32 = 7,
    TAI_ATTR_VALUE_TYPE_S32 = 8,
    TAI_ATTR_VALUE_TYPE_U64 = 9,
    TAI_ATTR_VALUE_TYPE_S64 = 10,
    TAI_ATTR_VALUE_TYPE_FLT = 11,
    TAI_ATTR_VALUE_TYPE_PTR = 12,
    TAI_ATTR_VALUE_TYPE_OID = 13,
    TAI_ATTR_VALUE_TYPE_OBJLIST = 14,
    TAI_ATTR_VALUE_TYPE_CHARLIST = 15,
    TAI_ATTR_VALUE_TYPE_U8LIST = 16,
    TAI_ATTR_VALUE_TYPE_S8LIST = 17,
    TAI_ATTR_VALUE_TYPE_U16LIST = 18,
    TAI_ATTR_VALUE_TYPE_S16LIST = 19,
    TAI_ATTR_VALUE_TYPE_U32LIST = 20,
    TAI_ATTR_VALUE_TYPE_S32LIST = 21,
    TAI_ATTR_VALUE_TYPE_U64LIST = 22,
    TAI_ATTR_VALUE_TYPE_S64LIST = 23,
    TAI_ATTR_VALUE_TYPE_FLOATLIST = 24,
    TAI_ATTR_VALUE_TYPE_U32RANGE = 25,
    TAI_ATTR_VALUE_TYPE_S32RANGE = 26,
    TAI_ATTR_VALUE_TYPE_OBJMAPLIST = 27,
    TAI_ATTR_VALUE_TYPE_ATTRLIST = 28,
    TAI_ATTR_VALUE_TYPE_NOTIFICATION = 29,
    TAI_ATTR_VALUE_TYPE_MAX,
} tai_attr_value_type_t;

/* Attribute flags, a bit set. */
typedef uint32_t tai_attr_flags_t;
enum _tai_attr_flags_t {
    TAI_ATTR_FLAGS_MANDATORY_ON_CREATE = 1u << 0,
    TAI_ATTR_FLAGS_CREATE_ONLY = 1u << 1,
    TAI_ATTR_FLAGS_CREATE_AND_SET = 1u << 2,
    TAI_ATTR_FLAGS_READ_ONLY = 1u << 3,
    TAI_ATTR_FLAGS_KEY = 1u << 4,
    TAI_ATTR_FLAGS_DYNAMIC = 1u << 5,
    TAI_ATTR_FLAGS_SPECIAL = 1u << 6,
    TAI_ATTR_FLAGS_CLEARABLE = 1u << 7,
};

/* The named values of an enum-valued attribute (s32 or s32 list). */
typedef struct _tai_enum_metadata_t {
    const char *name;                 /* the C enum's type name */
    size_t valuescount;
    const int32_t *values;
    const char *const *valuesnames;      /* full names, TAI_..._DP_16_QAM */
    const char *const *valuesshortnames; /* short names, DP_16_QAM */
} tai_enum_metadata_t;

/*
 * Metadata of one attribute. The leading members, up to flags, keep the
 * order TAI hosts rely on; the rest is ours.
 */
typedef struct _tai_attr_metadata_t {
    tai_object_type_t objecttype;
    tai_attr_id_t attrid;
    const char *attridname;      /* TAI_NETWORK_INTERFACE_ATTR_TX_DIS */
    const char *attridshortname; /* tx-dis */
    const char *brief;
    tai_attr_value_type_t attrvaluetype;
    tai_attr_value_type_t attrlistvaluetype; /* element type of an ATTRLIST value */
    tai_attr_flags_t flags;
    const tai_attribute_value_t *defaultvalue; /* null: no default */
    bool isreadonly;
    bool isclearable;
    bool isenum;
    const tai_enum_metadata_t *enummetadata; /* null unless isenum */
} tai_attr_metadata_t;

/*
 * Serialisation options.
 *  human:     enum values by their short names (numbers otherwise), attribute
 *             names by their short names;
 *  valueonly: the value alone, without the attribute's name;
 *  json:      a JSON text (strings quoted, lists as arrays, ranges and
 *             notification handlers as objects).
 */
typedef struct _tai_serialize_option_t {
    bool human;
    bool valueonly;
    bool json;
} tai_serialize_option_t;

/*
 * Allocation information for tai_metadata_alloc_attr_value: list_size > 0
 * gives every list (inner lists of a list of lists too) that many elements;
 * list_size 0 gives each list the count the reference attribute's value holds.
 */
typedef struct _tai_alloc_info_t {
    uint32_t list_size;
    const tai_attribute_t *reference;
} tai_alloc_info_t;

#ifdef __cplusplus
}
#endif

#endif /* TAI_METADATA_TYPES_H */
