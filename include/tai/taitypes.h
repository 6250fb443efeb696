/*
 * Basic TAI types: scalars, lists, ranges, the attribute value union and the
 * attribute record. Binary layout (x86-64, LP64) matches what TAI hosts are
 * built against; tests/layout pins every size and offset a host relies on.
 */
#ifndef TAI_TYPES_H
#define TAI_TYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tai_status_t;
typedef uint32_t tai_attr_id_t;
typedef uint64_t tai_object_id_t;

typedef uint8_t tai_uint8_t;
typedef int8_t tai_int8_t;
typedef uint16_t tai_uint16_t;
typedef int16_t tai_int16_t;
typedef uint32_t tai_uint32_t;
typedef int32_t tai_int32_t;
typedef uint64_t tai_uint64_t;
typedef int64_t tai_int64_t;
typedef size_t tai_size_t;
typedef float tai_float_t;
typedef void *tai_pointer_t;

/* The object identifier that names no object. */
#define TAI_NULL_OBJECT_ID 0ULL

/*
 * Every list is {count, pointer}. On a read the caller sets count to the
 * number of elements its buffer holds; a callee whose value does not fit
 * writes the count it needs and answers TAI_STATUS_BUFFER_OVERFLOW.
 */
typedef struct _tai_object_list_t {
    uint32_t count;
    tai_object_id_t *list;
} tai_object_list_t;

typedef struct _tai_char_list_t {
    uint32_t count;
    char *list;
} tai_char_list_t;

typedef struct _tai_u8_list_t {
    uint32_t count;
    uint8_t *list;
} tai_u8_list_t;

typedef struct _tai_s8_list_t {
    uint32_t count;
    int8_t *list;
} tai_s8_list_t;

typedef struct _tai_u16_list_t {
    uint32_t count;
    uint16_t *list;
} tai_u16_list_t;

typedef struct _tai_s16_list_t {
    uint32_t count;
    int16_t *list;
} tai_s16_list_t;

typedef struct _tai_u32_list_t {
    uint32_t count;
    uint32_t *list;
} tai_u32_list_t;

typedef struct _tai_s32_list_t {
    uint32_t count;
    int32_t *list;
} tai_s32_list_t;

typedef struct _tai_u64_list_t {
    uint32_t count;
    uint64_t *list;
} tai_u64_list_t;

typedef struct _tai_s64_list_t {
    uint32_t count;
    int64_t *list;
} tai_s64_list_t;

typedef struct _tai_float_list_t {
    uint32_t count;
    float *list;
} tai_float_list_t;

typedef struct _tai_u32_range_t {
    uint32_t min;
    uint32_t max;
} tai_u32_range_t;

typedef struct _tai_s32_range_t {
    int32_t min;
    int32_t max;
} tai_s32_range_t;

/* One key object and the objects mapped to it (tributary mapping: a network
 * interface and its host interfaces). */
typedef struct _tai_object_map_t {
    tai_object_id_t key;
    tai_object_list_t value;
} tai_object_map_t;

/* _alloced: number of elements the list memory holds (set by whoever
 * allocated it); count may be lower, or higher after an overflow answer. */
typedef struct _tai_object_map_list_t {
    uint32_t count;
    tai_object_map_t *list;
    uint32_t _alloced;
} tai_object_map_list_t;

typedef union _tai_attribute_value_t tai_attribute_value_t;
typedef struct _tai_attribute_t tai_attribute_t;

/* A list of values, each itself typically a list (lists of lists). */
typedef struct _tai_attr_value_list_t {
    uint32_t count;
    tai_attribute_value_t *list;
    uint32_t _alloced;
} tai_attr_value_list_t;

/* Called with the handler's context, the object, and attr_count attributes
 * (attr_count may be 0). The values belong to the caller and are freed when
 * the call returns. */
typedef void (*tai_notification_fn)(void *context, tai_object_id_t oid, uint32_t attr_count,
                                    const tai_attribute_t *attr_list);

typedef struct _tai_notification_handler_t {
    void *context;
    tai_notification_fn notify;
} tai_notification_handler_t;

union _tai_attribute_value_t {
    bool booldata;
    char chardata[32];
    uint8_t u8;
    int8_t s8;
    uint16_t u16;
    int16_t s16;
    uint32_t u32;
    int32_t s32; /* also every enum value */
    uint64_t u64;
    int64_t s64;
    float flt;
    void *ptr;
    tai_object_id_t oid;
    tai_object_list_t objlist;
    tai_char_list_t charlist;
    tai_u8_list_t u8list;
    tai_s8_list_t s8list;
    tai_u16_list_t u16list;
    tai_s16_list_t s16list;
    tai_u32_list_t u32list;
    tai_s32_list_t s32list;
    tai_u64_list_t u64list;
    tai_s64_list_t s64list;
    tai_float_list_t floatlist;
    tai_u32_range_t u32range;
    tai_s32_range_t s32range;
    tai_object_map_list_t objmaplist;
    tai_attr_value_list_t attrlist;
    tai_notification_handler_t notification;
};

struct _tai_attribute_t {
    tai_attr_id_t id;
    tai_attribute_value_t value;
};

typedef enum _tai_object_type_t {
    TAI_OBJECT_TYPE_NULL = 0,
    TAI_OBJECT_TYPE_MODULE = 1,
    TAI_OBJECT_TYPE_HOST_INTERFACE = 2,
    TAI_OBJECT_TYPE_NETWORK_INTERFACE = 3,
    TAI_OBJECT_TYPE_MAX = 4,
    /* spellings of older headers */
    TAI_OBJECT_TYPE_HOSTIF = TAI_OBJECT_TYPE_HOST_INTERFACE,
    TAI_OBJECT_TYPE_NETWORKIF = TAI_OBJECT_TYPE_NETWORK_INTERFACE,
} tai_object_type_t;

#ifdef __cplusplus
}
#endif

#endif /* TAI_TYPES_H */
