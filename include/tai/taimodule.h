/*
 * TAI module object: attribute identifiers, value enums and the module
 * method table.
 */
#ifndef TAI_MODULE_H
#define TAI_MODULE_H

#include "taitypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _tai_module_oper_status_t {
    TAI_MODULE_OPER_STATUS_UNKNOWN = 0,
    TAI_MODULE_OPER_STATUS_INITIALIZE = 1,
    TAI_MODULE_OPER_STATUS_READY = 2,
    TAI_MODULE_OPER_STATUS_MAX,
} tai_module_oper_status_t;

typedef enum _tai_module_admin_status_t {
    TAI_MODULE_ADMIN_STATUS_UNKNOWN = 0,
    TAI_MODULE_ADMIN_STATUS_DOWN = 1,
    TAI_MODULE_ADMIN_STATUS_UP = 2,
    TAI_MODULE_ADMIN_STATUS_MAX,
} tai_module_admin_status_t;

typedef enum _tai_module_attr_t {
    TAI_MODULE_ATTR_START = 0,
    TAI_MODULE_ATTR_LOCATION = TAI_MODULE_ATTR_START, /* charlist, mandatory on create */
    TAI_MODULE_ATTR_VENDOR_NAME = 1,                   /* charlist, read only */
    TAI_MODULE_ATTR_VENDOR_PART_NUMBER = 2,            /* charlist, read only */
    TAI_MODULE_ATTR_VENDOR_SERIAL_NUMBER = 3,          /* charlist, read only */
    TAI_MODULE_ATTR_FIRMWARE_VERSION = 4,              /* charlist, read only */
    TAI_MODULE_ATTR_OPER_STATUS = 5,                   /* tai_module_oper_status_t, read only */
    TAI_MODULE_ATTR_TEMP = 6,                          /* float, read only */
    TAI_MODULE_ATTR_POWER = 7,                         /* float, read only */
    TAI_MODULE_ATTR_NUM_HOST_INTERFACES = 8,           /* u32, read only */
    TAI_MODULE_ATTR_NUM_NETWORK_INTERFACES = 9,        /* u32, read only */
    TAI_MODULE_ATTR_ADMIN_STATUS = 10,                 /* tai_module_admin_status_t */
    TAI_MODULE_ATTR_TRIBUTARY_MAPPING = 11,            /* objmaplist: network if -> host ifs */
    TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY = 12, /* pointer */
    TAI_MODULE_ATTR_MODULE_STATE_CHANGE_NOTIFY = 13,   /* pointer */
    TAI_MODULE_ATTR_NOTIFY = 14,                       /* notification handler */
    TAI_MODULE_ATTR_END,
    TAI_MODULE_ATTR_CUSTOM_RANGE_START = 0x10000000,
    TAI_MODULE_ATTR_CUSTOM_RANGE_END = 0x1FFFFFFF,
} tai_module_attr_t;

/* This adapter's custom module attributes (0x10010000 - 0x1001FFFF). */
typedef enum _tai_module_attr_custom_kdx0915_mzb300_t {
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_START = 0x10010000,
    /* u32 range used as a pair: min = board register address, max = value */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_START,
    /* charlist: a register script of R, W, T and P lines */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SCRIPT = 0x10010001,
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_02 = 0x10010002,
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME = 0x10010003,     /* charlist */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_OUI = 0x10010004,      /* u32 */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI = 0x10010005, /* u32 list */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_PART_NUMBER = 0x10010006,     /* charlist */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_SERIAL_NUMBER = 0x10010007,   /* charlist */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_FIRMWARE_VERSION = 0x10010008, /* charlist */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBTAI_VERSION = 0x10010009,          /* charlist */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME = 0x1001000A,             /* charlist */
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B = 0x1001000B,
    TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_END,
} tai_module_attr_custom_kdx0915_mzb300_t;

typedef tai_status_t (*tai_create_module_fn)(tai_object_id_t *module_id, uint32_t attr_count,
                                             const tai_attribute_t *attr_list);
typedef tai_status_t (*tai_remove_module_fn)(tai_object_id_t module_id);
typedef tai_status_t (*tai_set_module_attribute_fn)(tai_object_id_t module_id,
                                                    const tai_attribute_t *attr);
typedef tai_status_t (*tai_set_module_attributes_fn)(tai_object_id_t module_id, uint32_t attr_count,
                                                     const tai_attribute_t *attr_list);
typedef tai_status_t (*tai_get_module_attribute_fn)(tai_object_id_t module_id, tai_attribute_t *attr);
typedef tai_status_t (*tai_get_module_attributes_fn)(tai_object_id_t module_id, uint32_t attr_count,
                                                     tai_attribute_t *attr_list);
typedef tai_status_t (*tai_clear_module_attribute_fn)(tai_object_id_t module_id, tai_attr_id_t attr_id);
typedef tai_status_t (*tai_clear_module_attributes_fn)(tai_object_id_t module_id, uint32_t attr_count,
                                                       tai_attr_id_t *attr_ids);

/* Eight slots; the adapter leaves the two clear slots null, which a host
 * built for the six-slot table never reads. */
typedef struct _tai_module_api_t {
    tai_create_module_fn create_module;
    tai_remove_module_fn remove_module;
    tai_set_module_attribute_fn set_module_attribute;
    tai_set_module_attributes_fn set_module_attributes;
    tai_get_module_attribute_fn get_module_attribute;
    tai_get_module_attributes_fn get_module_attributes;
    tai_clear_module_attribute_fn clear_module_attribute;
    tai_clear_module_attributes_fn clear_module_attributes;
} tai_module_api_t;

#ifdef __cplusplus
}
#endif

#endif /* TAI_MODULE_H */
