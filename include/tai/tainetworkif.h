/*
 * TAI network interface object (the line): attribute identifiers, value
 * enums and the network-interface method table.
 */
#ifndef TAI_NETWORKIF_H
#define TAI_NETWORKIF_H

#include "taitypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the C interface through which a host controls and observes the line side of a module:
   attribute ids, the codes their values use, and a table of call types. A host gets the table from
   tai_api_query with api 3, creates the interface under a module's object id, and then names
   attributes by id in the set and get calls. Ids fall into three blocks: standard ones from 0,
   this adapter's from 0x10010000, and those of the CFP2-ACO plug-in from 0x10018000. All these
   numbers are shared with separately built hosts, so existing ones have to keep their values. */
typedef enum _tai_network_interface_oper_status_t {
    TAI_NETWORK_INTERFACE_OPER_STATUS_UNKNOWN = 0,
    TAI_NETWORK_INTERFACE_OPER_STATUS_RESET = 1,
    TAI_NETWORK_INTERFACE_OPER_STATUS_INITIALIZE = 2,
    TAI_NETWORK_INTERFACE_OPER_STATUS_LOW_POWER = 3,
    TAI_NETWORK_INTERFACE_OPER_STATUS_HIGH_POWER_UP = 4,
    TAI_NETWORK_INTERFACE_OPER_STATUS_TX_OFF = 5,
    TAI_NETWORK_INTERFACE_OPER_STATUS_TX_TURN_ON = 6,
    /* The codes are not a ranking. Test for equality with READY, because a check such as status >=
       7 would also accept TX_TURN_OFF (8), HIGH_POWER_DOWN (9) and FAULT (10). */
    TAI_NETWORK_INTERFACE_OPER_STATUS_READY = 7,
    TAI_NETWORK_INTERFACE_OPER_STATUS_TX_TURN_OFF = 8,
    TAI_NETWORK_INTERFACE_OPER_STATUS_HIGH_POWER_DOWN = 9,
    TAI_NETWORK_INTERFACE_OPER_STATUS_FAULT = 10,
    TAI_NETWORK_INTERFACE_OPER_STATUS_MAX,
} tai_network_interface_oper_status_t;

/* These are codes, not widths, and they run against the width: 1 is 100 GHz and 6 is 6.25 GHz.
   Comparing two codes with < therefore gives the opposite of comparing the spacings. */
typedef enum _tai_network_interface_tx_grid_spacing_t {
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_UNKNOWN = 0,
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_100_GHZ = 1,
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_50_GHZ = 2,
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_33_GHZ = 3,
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_25_GHZ = 4,
    /* The underscore between the digits stands for the decimal point, so this is 12.5 GHz, and the
       next entry is 6.25 GHz. */
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_12_5_GHZ = 5,
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_6_25_GHZ = 6,
    /* Comes out as 7. Without UNKNOWN that leaves six spacings, so six elements are enough for a
       LASER_GRID_SUPPORT list that names each spacing once. */
    TAI_NETWORK_INTERFACE_TX_GRID_SPACING_MAX,
} tai_network_interface_tx_grid_spacing_t;

/* The formats come in pairs, with the plain one odd and its DP form the next even number: QPSK is
   3 and DP_QPSK is 4, 64_QAM is 11 and DP_64_QAM is 12. */
typedef enum _tai_network_interface_modulation_format_t {
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_UNKNOWN = 0,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_BPSK = 1,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_BPSK = 2,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_QPSK = 3,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK = 4,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_8_QAM = 5,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_8_QAM = 6,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_16_QAM = 7,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM = 8,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_32_QAM = 9,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_32_QAM = 10,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_64_QAM = 11,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_64_QAM = 12,
    TAI_NETWORK_INTERFACE_MODULATION_FORMAT_MAX,
} tai_network_interface_modulation_format_t;

/* The numbers match those of the host interface's loopback type, but the two are separate types
   for separate attributes. C converts between them silently, so a mix-up shows only if the values
   ever diverge. */
typedef enum _tai_network_interface_loopback_type_t {
    TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_NONE = 0,
    TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW = 1,
    TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_DEEP = 2,
    TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_MAX,
} tai_network_interface_loopback_type_t;

/* The code is not the number in the pattern's name. PRBS31 is code 7, while PRBS7 is code 1, so
   writing 7 to get PRBS7 selects a different but valid pattern, and 31 lies outside the enum. */
typedef enum _tai_network_interface_prbs_type_t {
    TAI_NETWORK_INTERFACE_PRBS_TYPE_NONE = 0,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS7 = 1,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS9 = 2,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS11 = 3,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS15 = 4,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS20 = 5,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS23 = 6,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS31 = 7,
    TAI_NETWORK_INTERFACE_PRBS_TYPE_MAX,
} tai_network_interface_prbs_type_t;

/* Elements of the RX_OTU_STATUS list. Zero is a real condition, loss of frame, so no condition is
   expressed by an empty list and not by an element 0. */
typedef enum _tai_network_interface_rx_otu_status_t {
    TAI_NETWORK_INTERFACE_RX_OTU_STATUS_LOSS_OF_FRAME = 0,
    TAI_NETWORK_INTERFACE_RX_OTU_STATUS_LOSS_OF_MULTIFRAME = 1,
    TAI_NETWORK_INTERFACE_RX_OTU_STATUS_BACKWARD_DEFECT_INDICATION = 2,
    TAI_NETWORK_INTERFACE_RX_OTU_STATUS_ALARM_INDICATION_SIGNAL = 3,
    TAI_NETWORK_INTERFACE_RX_OTU_STATUS_ERR = 4,
    TAI_NETWORK_INTERFACE_RX_OTU_STATUS_MAX,
} tai_network_interface_rx_otu_status_t;

/* Names shared with the OTU enum have other numbers here: BACKWARD_DEFECT_INDICATION is 0 instead
   of 2, and ALARM_INDICATION_SIGNAL is 1 instead of 3. Decode each list with the enum of its own
   attribute. */
typedef enum _tai_network_interface_rx_odu_status_t {
    TAI_NETWORK_INTERFACE_RX_ODU_STATUS_BACKWARD_DEFECT_INDICATION = 0,
    TAI_NETWORK_INTERFACE_RX_ODU_STATUS_ALARM_INDICATION_SIGNAL = 1,
    TAI_NETWORK_INTERFACE_RX_ODU_STATUS_OPEN_CONNECTION_INDICATION = 2,
    TAI_NETWORK_INTERFACE_RX_ODU_STATUS_LOCKED_DEFECT = 3,
    TAI_NETWORK_INTERFACE_RX_ODU_STATUS_ERR = 4,
    TAI_NETWORK_INTERFACE_RX_ODU_STATUS_MAX,
} tai_network_interface_rx_odu_status_t;

typedef enum _tai_network_interface_rx_opu_status_t {
    TAI_NETWORK_INTERFACE_RX_OPU_STATUS_PAYLOAD_MISMATCH = 0,
    TAI_NETWORK_INTERFACE_RX_OPU_STATUS_CLIENT_SIGNAL_FAIL = 1,
    /* ERR is 2 here, 4 in the OTU and ODU enums and 1 in the TS enum, so no single number can be
       tested across the four status lists. */
    TAI_NETWORK_INTERFACE_RX_OPU_STATUS_ERR = 2,
    TAI_NETWORK_INTERFACE_RX_OPU_STATUS_MAX,
} tai_network_interface_rx_opu_status_t;

typedef enum _tai_network_interface_rx_ts_status_t {
    TAI_NETWORK_INTERFACE_RX_TS_STATUS_LOSS_OF_LOCK = 0,
    TAI_NETWORK_INTERFACE_RX_TS_STATUS_ERR = 1,
    /* Comes out as 2, which is also the list room needed to report each condition of this enum
       once. */
    TAI_NETWORK_INTERFACE_RX_TS_STATUS_MAX,
} tai_network_interface_rx_ts_status_t;

/* Each standard id has an explicit number, so the order of the lines does not decide a value. Only
   END is derived, from the entry directly before it. */
typedef enum _tai_network_interface_attr_t {
    TAI_NETWORK_INTERFACE_ATTR_START = 0,
    TAI_NETWORK_INTERFACE_ATTR_INDEX = TAI_NETWORK_INTERFACE_ATTR_START, /* u32, mandatory on create */
    TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS = 1,          /* s32 list, read only */
    TAI_NETWORK_INTERFACE_ATTR_RX_ALIGN_STATUS = 2,          /* s32 list, read only */
    TAI_NETWORK_INTERFACE_ATTR_TX_DIS = 3,                   /* bool */
    TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING = 4,          /* tai_network_interface_tx_grid_spacing_t */
    /* The wanted power, with the read-only counterpart in the next id. Zero cannot serve as a mark
       for unset, because 0 dBm is a real level, 1 mW, and negative values are ordinary. */
    TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER = 5,             /* float, dBm */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER = 6,     /* float, dBm, read only */
    /* An optical frequency needs 64 bits: 193.1 THz is 193100000000000 Hz. Do not pass it through
       a float, whose neighbouring values at this size lie 16777216 Hz apart, about 16.8 MHz. */
    TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ = 7,            /* u64, Hz */
    /* Signed, unlike the other frequencies, so a value can lie below zero: -1500000000 is -1.5
       GHz. The 64-bit width matters as well, since an s32 ends near 2.147 GHz. */
    TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ = 8,  /* s64, Hz */
    TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT = 9,        /* tai_network_interface_modulation_format_t */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER = 10,     /* float, read only */
    /* In microseconds, so one second reads as 1000000, and the largest u32 is about 4295 s. The
       adapter's own BER_PERIOD attribute uses the same unit. */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD = 11,      /* u32, microseconds, read only */
    TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING = 12,   /* bool */
    TAI_NETWORK_INTERFACE_ATTR_OPER_STATUS = 13,             /* tai_network_interface_oper_status_t, read only */
    TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ = 14,          /* u64, Hz, read only */
    TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ = 15,          /* u64, Hz, read only */
    /* Each element is a grid spacing code and not a width: a list of 1 and 2 stands for 100 GHz
       and 50 GHz. */
    TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT = 16,      /* s32 list of grid spacings, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER = 17,     /* float, dBm, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER = 18, /* float, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER = 19, /* float, read only */
    TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX = 20,        /* bool */
    TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX = 21,        /* bool */
    TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA = 22,   /* float */
    TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA = 23,   /* float */
    TAI_NETWORK_INTERFACE_ATTR_VOA_RX = 24,                  /* float, dB */
    TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE = 25,           /* tai_network_interface_loopback_type_t */
    TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE = 26,               /* tai_network_interface_prbs_type_t */
    /* Read-only counterpart of TX_LASER_FREQ, in the same type and unit, so the two can be
       compared directly without conversion. */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ = 27,   /* u64, Hz, read only */
    /* Zero is a special value that selects the module's own channel 1 frequency. Code that
       computes with this attribute has to handle 0 first instead of taking it as 0 Hz. */
    TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ = 28,                /* u64, Hz; 0: the module's own */
    TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS = 29,           /* s32 list, read only */
    TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS = 30,           /* s32 list, read only */
    TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS = 31,           /* s32 list, read only */
    TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS = 32,            /* s32 list, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION = 33, /* u64, ps/nm, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY = 34, /* u32, ps, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_SNR = 35,             /* float, dB, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER = 36,    /* float, read only */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRBS_BER = 37,        /* float, read only */
    TAI_NETWORK_INTERFACE_ATTR_NOTIFY = 38,                  /* notification handler */
    /* A handler separate from NOTIFY, with its own id. Here it is a standard attribute, while the
       host interface has its alarm handler in the adapter's custom block at 0x10010001. */
    TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION = 39,      /* notification handler */
    /* Stands apart from the related power readings 17 to 19. Putting it next to them would mean
       renumbering the ids after 19, which built hosts already use. */
    TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_PROVISIONED_CHANNEL_POWER = 40, /* float, read only */
    /* One past the last standard id, so 41. A new standard attribute has to go directly before it,
       or END would no longer bound them all. */
    TAI_NETWORK_INTERFACE_ATTR_END,
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_RANGE_START = 0x10000000,
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_RANGE_END = 0x1FFFFFFF,
} tai_network_interface_attr_t;

/* This adapter's custom network-interface attributes (0x10010000 - 0x1001FFFF).
 * Four-entry lane lists are in the order XI, XQ, YI, YQ. */
typedef enum _tai_network_interface_attr_custom_kdx0915_mzb300_t {
    /* A bound without an attribute of its own; the first attribute is 0x10010001. The module and
       host interface enums use the same numbers for other attributes, so look an id up together
       with its object type. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_START = 0x10010000,
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI = 0x10010001,            /* bool */
    /* Keeps the number 0x10010002 taken, so that a new attribute does not get it by mistake. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_02 = 0x10010002,
    /* With the lane order given above, element 0 is XI and element 2 is YI. The same indexing
       applies to the skew and TX_EQL_AMP lists. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS = 0x10010003,     /* u32 list, 4 lanes */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD = 0x10010004,      /* u32, microseconds; 0 off */
    /* One element per channel, with no fixed length stated, so take the number of elements from
       the list's count and not from the four lanes. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER = 0x10010005, /* float list, per channel */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER = 0x10010006, /* float list, per channel */
    /* A numbering of its own, from 1 to 9. Do not read it with the OPER_STATUS enum, which runs
       from 0 to 10 and gives the same numbers other meanings. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS = 0x10010007,      /* s32, status code 1 to 9 */
    /* The inner lists have 4 elements, but the outer list can be much longer. Allocating with
       list_size 100 would give 100 lists of 100 elements, so a reference attribute with the right
       counts fits this shape better. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION = 0x10010008,   /* attrlist of s8 lists of 4 */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION = 0x10010009, /* bool */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW = 0x1001000A,  /* u16 list, 4 lanes */
    /* Signed, while the coarse skew is unsigned, so the two lists need different members of the
       value and different element types. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW = 0x1001000B,    /* s16 list, 4 lanes */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW = 0x1001000C,  /* u16 list, 4 lanes */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW = 0x1001000D,    /* s16 list, 4 lanes */
    /* Four inner lists, one per lane, with 9 taps each, which makes 36 floats. A single list_size
       cannot give this shape: 9 yields 9 lists of 9, and 4 leaves the inner lists too short. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP = 0x1001000E,          /* attrlist: 4 lanes of 9 float taps */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP = 0x1001000F,      /* u16 list, 4 lanes */
    /* A true range with a lower and an upper bound. The module's REGISTER attribute uses the same
       value type differently, as an address and a value. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE = 0x10010010, /* u32 range */
    /* Also four elements, but these are receiver settings and not lanes, so the order XI, XQ, YI,
       YQ does not apply. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR = 0x10010011,             /* u16 list, 4 receiver settings */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE = 0x10010012,     /* s32 */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE = 0x10010013,     /* s32 */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD = 0x10010014,             /* s32 */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS = 0x10010015,     /* bool */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS = 0x10010016,          /* bool */
    /* Comes out as 0x10010017. Ids added here have to stay below 0x10018000, where the plug-in's
       ids begin. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_END,
} tai_network_interface_attr_custom_kdx0915_mzb300_t;

/* The CFP2-ACO plug-in's own attributes, 0x8000 above this adapter's custom
 * start; the adapter routes them to the loaded plug-in. */
typedef enum _tai_network_interface_attr_custom_kdx0915_mzb300_aco_t {
    /* Equals 0x10018000, which splits the adapter's custom block into halves of 32768 ids: up to
       0x10017FFF for the adapter itself, and from here to 0x1001FFFF for the plug-in. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_START =
        TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_START + 0x8000,
    /* pointer to a tai_aco_command_t */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_START,
    /* This id and the next two are literal numbers, while ACO_CMD follows START. Changing the
       offset of START alone would therefore pull the group apart. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_WARNING_THRESHOLD = 0x10018001, /* float, dBm */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_ALARM_THRESHOLD = 0x10018002,   /* float, dBm */
    /* Not the same attribute as RX_LOS at 0x10010016. This id lies in the plug-in's block and is
       routed there. */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS = 0x10018003,                         /* bool */
    TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_END,
} tai_network_interface_attr_custom_kdx0915_mzb300_aco_t;

/* The first argument receives the new object's id, and module_id names the module it belongs to.
   attr_list holds attr_count entries, and INDEX has to be among them. */
typedef tai_status_t (*tai_create_network_interface_fn)(tai_object_id_t *network_interface_id,
                                                        tai_object_id_t module_id, uint32_t attr_count,
                                                        const tai_attribute_t *attr_list);
typedef tai_status_t (*tai_remove_network_interface_fn)(tai_object_id_t network_interface_id);
typedef tai_status_t (*tai_set_network_interface_attribute_fn)(tai_object_id_t network_interface_id,
                                                               const tai_attribute_t *attr);
typedef tai_status_t (*tai_set_network_interface_attributes_fn)(tai_object_id_t network_interface_id,
                                                                uint32_t attr_count,
                                                                const tai_attribute_t *attr_list);
/* Writes the value into the caller's own attr, hence no const. For list attributes the caller's
   memory and count set how much can be returned. */
typedef tai_status_t (*tai_get_network_interface_attribute_fn)(tai_object_id_t network_interface_id,
                                                               tai_attribute_t *attr);
typedef tai_status_t (*tai_get_network_interface_attributes_fn)(tai_object_id_t network_interface_id,
                                                                uint32_t attr_count,
                                                                tai_attribute_t *attr_list);
typedef tai_status_t (*tai_clear_network_interface_attribute_fn)(tai_object_id_t network_interface_id,
                                                                 tai_attr_id_t attr_id);
typedef tai_status_t (*tai_clear_network_interface_attributes_fn)(tai_object_id_t network_interface_id,
                                                                  uint32_t attr_count,
                                                                  tai_attr_id_t *attr_ids);

/* Eight slots; the adapter leaves the two clear slots null. */
typedef struct _tai_network_interface_api_t {
    /* Slot order fixes the offsets a built host relies on. The slots have the same sequence as in
       the module and host interface tables, but their function types differ, so the tables are not
       interchangeable. */
    tai_create_network_interface_fn create_network_interface;
    tai_remove_network_interface_fn remove_network_interface;
    tai_set_network_interface_attribute_fn set_network_interface_attribute;
    tai_set_network_interface_attributes_fn set_network_interface_attributes;
    tai_get_network_interface_attribute_fn get_network_interface_attribute;
    tai_get_network_interface_attributes_fn get_network_interface_attributes;
    /* Test this slot and the next for null before calling, because the adapter leaves them unset
       and a call through a null pointer is undefined behaviour. */
    tai_clear_network_interface_attribute_fn clear_network_interface_attribute;
    tai_clear_network_interface_attributes_fn clear_network_interface_attributes;
} tai_network_interface_api_t;

#ifdef __cplusplus
}
#endif

#endif /* TAI_NETWORKIF_H */
