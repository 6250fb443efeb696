/*
 * TAI host interface object (a client port): attribute identifiers, value
 * enums and the host-interface method table.
 */
#ifndef TAI_HOSTIF_H
#define TAI_HOSTIF_H

#include "taitypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the C interface through which a host works on client ports: numeric attribute ids, the
   enum values some of them carry, and a table of call types. A host asks tai_api_query for api 2
   to get the table, creates a port under a module's object id with at least the INDEX attribute,
   and passes the id it receives to the set, get, clear and remove calls. The enumerators travel as
   plain numbers in attribute values, so a host and an adapter built apart agree only while these
   numbers stay as they are. */
typedef enum _tai_host_interface_signal_rate_t {
    TAI_HOST_INTERFACE_SIGNAL_RATE_UNKNOWN = 0,
    TAI_HOST_INTERFACE_SIGNAL_RATE_100_GBE = 1,
    TAI_HOST_INTERFACE_SIGNAL_RATE_200_GBE = 2,
    TAI_HOST_INTERFACE_SIGNAL_RATE_400_GBE = 3,
    TAI_HOST_INTERFACE_SIGNAL_RATE_OTU4 = 4,
    /* One past the last rate, here 5, and not a rate itself. A new rate goes directly before it,
       so that value < MAX still works as the range check. */
    TAI_HOST_INTERFACE_SIGNAL_RATE_MAX,
} tai_host_interface_signal_rate_t;

typedef enum _tai_host_interface_fec_type_t {
    TAI_HOST_INTERFACE_FEC_TYPE_NONE = 0,
    TAI_HOST_INTERFACE_FEC_TYPE_RS = 1,
    TAI_HOST_INTERFACE_FEC_TYPE_FC = 2,
    TAI_HOST_INTERFACE_FEC_TYPE_MAX,
} tai_host_interface_fec_type_t;

typedef enum _tai_host_interface_loopback_type_t {
    TAI_HOST_INTERFACE_LOOPBACK_TYPE_NONE = 0,
    TAI_HOST_INTERFACE_LOOPBACK_TYPE_SHALLOW = 1,
    TAI_HOST_INTERFACE_LOOPBACK_TYPE_DEEP = 2,
    TAI_HOST_INTERFACE_LOOPBACK_TYPE_MAX,
} tai_host_interface_loopback_type_t;

/* These are the elements of the TX and RX alarm lists, not bit masks. Zero is a real alarm here,
   so an empty list and a list holding one 0 differ: the second reports loss of signal. */
typedef enum _tai_host_interface_pcs_alarm_t {
    TAI_HOST_INTERFACE_PCS_ALARM_LOSS_OF_SIGNAL = 0,
    TAI_HOST_INTERFACE_PCS_ALARM_LOSS_OF_FRAME = 1,
    TAI_HOST_INTERFACE_PCS_ALARM_ILLEGAL_ALIGNMENT_MARKER = 2,
    TAI_HOST_INTERFACE_PCS_ALARM_REMOTE_FAULT = 3,
    TAI_HOST_INTERFACE_PCS_ALARM_LOCAL_FAULT = 4,
    TAI_HOST_INTERFACE_PCS_ALARM_HI_BER = 5,
    TAI_HOST_INTERFACE_PCS_ALARM_BIP_ERROR = 6,
    TAI_HOST_INTERFACE_PCS_ALARM_DESKEW_ERROR = 7,
    /* Comes out as 8, the number of alarms above, so a list with room for 8 elements can hold each
       alarm once. */
    TAI_HOST_INTERFACE_PCS_ALARM_MAX,
} tai_host_interface_pcs_alarm_t;

typedef enum _tai_host_interface_attr_t {
    TAI_HOST_INTERFACE_ATTR_START = 0,
    /* Shares the value 0 with START, which is a bound for loops and no attribute of its own. A
       switch with a case for both names would not compile. */
    TAI_HOST_INTERFACE_ATTR_INDEX = TAI_HOST_INTERFACE_ATTR_START, /* u32, mandatory on create */
    /* A list of lists needs memory at both levels before it is read. tai_metadata_alloc_attr_value
       with list_size 8 gives 8 inner lists of 8 elements each. */
    TAI_HOST_INTERFACE_ATTR_LANE_FAULT = 1,      /* attrlist of s32 lists, read only */
    TAI_HOST_INTERFACE_ATTR_TX_ALIGN_STATUS = 2, /* s32 list, read only */
    TAI_HOST_INTERFACE_ATTR_SIGNAL_RATE = 3,     /* tai_host_interface_signal_rate_t */
    TAI_HOST_INTERFACE_ATTR_FEC_TYPE = 4,        /* tai_host_interface_fec_type_t */
    TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE = 5,   /* tai_host_interface_loopback_type_t */
    /* client counters: u32, read only, clearable */
    TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS = 6,
    TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS = 7,
    TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_FCS_ERRORS = 8,
    TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_MAC_ERRORS = 9,
    /* A u32 ends at 4294967295. Octets at 100 Gbit/s, 12.5e9 a second, add up to that in about
       0.34 s, which matters when choosing how often to read. */
    TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_OCTETS = 10,
    TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_PACKETS = 11,
    TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_FCS_ERRORS = 12,
    TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_MAC_ERRORS = 13,
    TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM = 14,   /* s32 list of tai_host_interface_pcs_alarm_t, read only */
    TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM = 15,   /* s32 list of tai_host_interface_pcs_alarm_t, read only */
    TAI_HOST_INTERFACE_ATTR_NOTIFY = 16,         /* notification handler */
    /* One past the last standard id, so 17. It does not bound the custom ids, which begin far
       above it. */
    TAI_HOST_INTERFACE_ATTR_END,
    TAI_HOST_INTERFACE_ATTR_CUSTOM_RANGE_START = 0x10000000,
    TAI_HOST_INTERFACE_ATTR_CUSTOM_RANGE_END = 0x1FFFFFFF,
} tai_host_interface_attr_t;

/* This adapter's custom host-interface attributes (0x10010000 - 0x1001FFFF). */
typedef enum _tai_host_interface_attr_custom_kdx0915_mzb300_t {
    /* Only a bound: no attribute has this id here, whereas in the module enum the same number is
       the register attribute. An id has a meaning only together with its object type. */
    TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_START = 0x10010000,
    /* notification handler for the PCS alarms, alarm mode */
    TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION = 0x10010001,
    TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_END,
} tai_host_interface_attr_custom_kdx0915_mzb300_t;

typedef tai_status_t (*tai_create_host_interface_fn)(tai_object_id_t *host_interface_id,
                                                     tai_object_id_t module_id, uint32_t attr_count,
                                                     const tai_attribute_t *attr_list);
typedef tai_status_t (*tai_remove_host_interface_fn)(tai_object_id_t host_interface_id);
typedef tai_status_t (*tai_set_host_interface_attribute_fn)(tai_object_id_t host_interface_id,
                                                            const tai_attribute_t *attr);
typedef tai_status_t (*tai_set_host_interface_attributes_fn)(tai_object_id_t host_interface_id,
                                                             uint32_t attr_count,
                                                             const tai_attribute_t *attr_list);
/* attr is not const because it works both ways: the caller names the attribute and supplies memory
   for a list value, and the answer comes back in the same structure. */
typedef tai_status_t (*tai_get_host_interface_attribute_fn)(tai_object_id_t host_interface_id,
                                                            tai_attribute_t *attr);
typedef tai_status_t (*tai_get_host_interface_attributes_fn)(tai_object_id_t host_interface_id,
                                                             uint32_t attr_count,
                                                             tai_attribute_t *attr_list);
/* Takes a bare id, since clearing needs no value. The attributes marked clearable above are the
   client counters, ids 6 to 13. */
typedef tai_status_t (*tai_clear_host_interface_attribute_fn)(tai_object_id_t host_interface_id,
                                                              tai_attr_id_t attr_id);
typedef tai_status_t (*tai_clear_host_interface_attributes_fn)(tai_object_id_t host_interface_id,
                                                               uint32_t attr_count,
                                                               tai_attr_id_t *attr_ids);

/* The order of the slots is part of the binary interface, because a host finds each function by
   its offset. Moving a slot makes an already built host call the wrong function. */
typedef struct _tai_host_interface_api_t {
    tai_create_host_interface_fn create_host_interface;
    tai_remove_host_interface_fn remove_host_interface;
    tai_set_host_interface_attribute_fn set_host_interface_attribute;
    tai_set_host_interface_attributes_fn set_host_interface_attributes;
    tai_get_host_interface_attribute_fn get_host_interface_attribute;
    tai_get_host_interface_attributes_fn get_host_interface_attributes;
    /* The clear slots follow the six others. With 8-byte pointers this one is at offset 48, and
       the offsets before it do not depend on it. */
    tai_clear_host_interface_attribute_fn clear_host_interface_attribute;
    tai_clear_host_interface_attributes_fn clear_host_interface_attributes;
} tai_host_interface_api_t;

#ifdef __cplusplus
}
#endif

#endif /* TAI_HOSTIF_H */
