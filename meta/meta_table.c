/*
 * The attribute metadata tables: one row per attribute this adapter knows,
 * per object type, in identifier order. Rows name the header's identifier
 * constant, so a row cannot drift from the header's number or spelling.
 * Flags: MC mandatory on create (create only), RO read only, CS create and
 * set, ROC read only and clearable.
 */
#include "meta_internal.h"

/* Each table uses this pair of bits on exactly one row, its first: the module's location and the
   index of each interface type. The parentheses keep the two bits together next to a tighter
   operator. Without them, "A | B & C" would parse as "A | (B & C)" and a flag test could come out
   true for the wrong reason. */
#define MC (TAI_ATTR_FLAGS_MANDATORY_ON_CREATE | TAI_ATTR_FLAGS_CREATE_ONLY)
/* ROW and ROW_DEFAULT do not take read-only as a separate argument. They test this bit in the
   flags to fill isreadonly, so changing a row's flag word changes the derived field with it and
   the two cannot disagree. */
#define RO TAI_ATTR_FLAGS_READ_ONLY
/* Rows with this flag usually carry a NULL defaultvalue, even where the adapter has a default of
   its own. The module's admin-status row is the one that publishes a default here, through
   ROW_DEFAULT. A reader of the metadata must therefore not take NULL to mean that the attribute
   has no default. */
#define CS TAI_ATTR_FLAGS_CREATE_AND_SET
/* Both bits are needed, because the row macros test them one by one: the first makes isreadonly
   true and the second makes isclearable true. The eight Ethernet counters of the host interface
   are the only rows that use this combination. With plain RO they would still be read only, but
   isclearable would be false. */
#define ROC (TAI_ATTR_FLAGS_READ_ONLY | TAI_ATTR_FLAGS_CLEARABLE)

/* Enum value names. Each list row gives the header's constant as prefix and
 * suffix: the value, its full name, and its short name for human-readable
 * text come from the one row. */
#define ENUM_VALUE(P, S) P##S,
/* The two stringized parts are adjacent literals, which the compiler joins:
   TAI_MODULE_OPER_STATUS_ and READY give "TAI_MODULE_OPER_STATUS_READY". The operands of # and ##
   are not macro-expanded first, so a short suffix such as ERR or NONE keeps its spelling even if
   some header defines a macro of that name. */
#define ENUM_NAME(P, S) #P #S,
/* The prefix is accepted but dropped, so that all three row macros have the same two-argument
   shape and can be handed to the same list. A suffix may start with a digit: 12_5_GHZ is a valid
   preprocessing token, gives the short name "12_5_GHZ", and becomes part of a proper identifier
   once ENUM_VALUE pastes the prefix in front. */
#define ENUM_SHORT(P, S) #S,
/* LIST is the name of a list macro, expanded three times with a different row macro each time, so
   entry i of the values, names and short names always describes the same constant. The count comes
   from the values array alone and holds for all three: three int32_t values take 12 bytes, and 12
   / 4 = 3. A position is not a value: the number of a constant is whatever the header gives it, so
   a lookup must search the values array rather than index by the number. */
#define ENUM_TABLE(var, type_name, LIST)                                                        \
    static const int32_t var##_values[] = {LIST(ENUM_VALUE)};                                   \
    static const char *const var##_names[] = {LIST(ENUM_NAME)};                                 \
    static const char *const var##_short[] = {LIST(ENUM_SHORT)};                                \
    static const tai_enum_metadata_t var = {type_name, sizeof(var##_values) / sizeof(int32_t), \
                                            var##_values, var##_names, var##_short};

/* X stands for the macro to apply to each row, so the list itself produces nothing until
   ENUM_TABLE supplies one. To add a constant, add one X(prefix, suffix) entry; the count and both
   name arrays follow. Every line but the last needs its trailing backslash, or the list ends
   early. The suffix must complete a constant that the header declares, otherwise the pasted name
   does not compile. */
#define MODULE_OPER_STATUS(X) \
    X(TAI_MODULE_OPER_STATUS_, UNKNOWN) X(TAI_MODULE_OPER_STATUS_, INITIALIZE) \
    X(TAI_MODULE_OPER_STATUS_, READY)
/* This defines four static objects: the arrays enum_module_oper_status_values, _names and _short,
   with three entries each, and the descriptor enum_module_oper_status that points at them. The
   attribute rows store the descriptor's address, so each ENUM_TABLE line has to stand above the
   tables that use it. All four have static storage, so the pointers stay valid for the whole run.
   The string argument is typed by hand and is not checked against the header's type name. */
ENUM_TABLE(enum_module_oper_status, "tai_module_oper_status_t", MODULE_OPER_STATUS)

#define MODULE_ADMIN_STATUS(X) \
    X(TAI_MODULE_ADMIN_STATUS_, UNKNOWN) X(TAI_MODULE_ADMIN_STATUS_, DOWN) \
    X(TAI_MODULE_ADMIN_STATUS_, UP)
ENUM_TABLE(enum_module_admin_status, "tai_module_admin_status_t", MODULE_ADMIN_STATUS)

#define NETWORK_INTERFACE_OPER_STATUS(X) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, UNKNOWN) X(TAI_NETWORK_INTERFACE_OPER_STATUS_, RESET) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, INITIALIZE) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, LOW_POWER) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, HIGH_POWER_UP) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, TX_OFF) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, TX_TURN_ON) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, READY) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, TX_TURN_OFF) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, HIGH_POWER_DOWN) \
    X(TAI_NETWORK_INTERFACE_OPER_STATUS_, FAULT)
ENUM_TABLE(enum_network_interface_oper_status, "tai_network_interface_oper_status_t", NETWORK_INTERFACE_OPER_STATUS)

#define NETWORK_INTERFACE_TX_GRID_SPACING(X) \
    X(TAI_NETWORK_INTERFACE_TX_GRID_SPACING_, UNKNOWN) \
    X(TAI_NETWORK_INTERFACE_TX_GRID_SPACING_, 100_GHZ) \
    X(TAI_NETWORK_INTERFACE_TX_GRID_SPACING_, 50_GHZ) \
    X(TAI_NETWORK_INTERFACE_TX_GRID_SPACING_, 33_GHZ) \
    X(TAI_NETWORK_INTERFACE_TX_GRID_SPACING_, 25_GHZ) \
    X(TAI_NETWORK_INTERFACE_TX_GRID_SPACING_, 12_5_GHZ) \
    X(TAI_NETWORK_INTERFACE_TX_GRID_SPACING_, 6_25_GHZ)
ENUM_TABLE(enum_network_interface_tx_grid_spacing, "tai_network_interface_tx_grid_spacing_t", NETWORK_INTERFACE_TX_GRID_SPACING)

#define NETWORK_INTERFACE_MODULATION_FORMAT(X) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, UNKNOWN) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, BPSK) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, DP_BPSK) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, QPSK) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, DP_QPSK) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, 8_QAM) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, DP_8_QAM) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, 16_QAM) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, DP_16_QAM) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, 32_QAM) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, DP_32_QAM) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, 64_QAM) \
    X(TAI_NETWORK_INTERFACE_MODULATION_FORMAT_, DP_64_QAM)
ENUM_TABLE(enum_network_interface_modulation_format, "tai_network_interface_modulation_format_t", NETWORK_INTERFACE_MODULATION_FORMAT)

#define NETWORK_INTERFACE_LOOPBACK_TYPE(X) \
    X(TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_, NONE) \
    X(TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_, SHALLOW) \
    X(TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_, DEEP)
ENUM_TABLE(enum_network_interface_loopback_type, "tai_network_interface_loopback_type_t", NETWORK_INTERFACE_LOOPBACK_TYPE)

#define NETWORK_INTERFACE_PRBS_TYPE(X) \
    X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, NONE) X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, PRBS7) \
    X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, PRBS9) X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, PRBS11) \
    X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, PRBS15) X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, PRBS20) \
    X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, PRBS23) X(TAI_NETWORK_INTERFACE_PRBS_TYPE_, PRBS31)
ENUM_TABLE(enum_network_interface_prbs_type, "tai_network_interface_prbs_type_t", NETWORK_INTERFACE_PRBS_TYPE)

#define NETWORK_INTERFACE_RX_OTU_STATUS(X) \
    X(TAI_NETWORK_INTERFACE_RX_OTU_STATUS_, LOSS_OF_FRAME) \
    X(TAI_NETWORK_INTERFACE_RX_OTU_STATUS_, LOSS_OF_MULTIFRAME) \
    X(TAI_NETWORK_INTERFACE_RX_OTU_STATUS_, BACKWARD_DEFECT_INDICATION) \
    X(TAI_NETWORK_INTERFACE_RX_OTU_STATUS_, ALARM_INDICATION_SIGNAL) \
    X(TAI_NETWORK_INTERFACE_RX_OTU_STATUS_, ERR)
ENUM_TABLE(enum_network_interface_rx_otu_status, "tai_network_interface_rx_otu_status_t", NETWORK_INTERFACE_RX_OTU_STATUS)

#define NETWORK_INTERFACE_RX_ODU_STATUS(X) \
    X(TAI_NETWORK_INTERFACE_RX_ODU_STATUS_, BACKWARD_DEFECT_INDICATION) \
    X(TAI_NETWORK_INTERFACE_RX_ODU_STATUS_, ALARM_INDICATION_SIGNAL) \
    X(TAI_NETWORK_INTERFACE_RX_ODU_STATUS_, OPEN_CONNECTION_INDICATION) \
    X(TAI_NETWORK_INTERFACE_RX_ODU_STATUS_, LOCKED_DEFECT) \
    X(TAI_NETWORK_INTERFACE_RX_ODU_STATUS_, ERR)
ENUM_TABLE(enum_network_interface_rx_odu_status, "tai_network_interface_rx_odu_status_t", NETWORK_INTERFACE_RX_ODU_STATUS)

#define NETWORK_INTERFACE_RX_OPU_STATUS(X) \
    X(TAI_NETWORK_INTERFACE_RX_OPU_STATUS_, PAYLOAD_MISMATCH) \
    X(TAI_NETWORK_INTERFACE_RX_OPU_STATUS_, CLIENT_SIGNAL_FAIL) \
    X(TAI_NETWORK_INTERFACE_RX_OPU_STATUS_, ERR)
ENUM_TABLE(enum_network_interface_rx_opu_status, "tai_network_interface_rx_opu_status_t", NETWORK_INTERFACE_RX_OPU_STATUS)

#define NETWORK_INTERFACE_RX_TS_STATUS(X) \
    X(TAI_NETWORK_INTERFACE_RX_TS_STATUS_, LOSS_OF_LOCK) \
    X(TAI_NETWORK_INTERFACE_RX_TS_STATUS_, ERR)
ENUM_TABLE(enum_network_interface_rx_ts_status, "tai_network_interface_rx_ts_status_t", NETWORK_INTERFACE_RX_TS_STATUS)

#define HOST_INTERFACE_SIGNAL_RATE(X) \
    X(TAI_HOST_INTERFACE_SIGNAL_RATE_, UNKNOWN) X(TAI_HOST_INTERFACE_SIGNAL_RATE_, 100_GBE) \
    X(TAI_HOST_INTERFACE_SIGNAL_RATE_, 200_GBE) X(TAI_HOST_INTERFACE_SIGNAL_RATE_, 400_GBE) \
    X(TAI_HOST_INTERFACE_SIGNAL_RATE_, OTU4)
ENUM_TABLE(enum_host_interface_signal_rate, "tai_host_interface_signal_rate_t", HOST_INTERFACE_SIGNAL_RATE)

#define HOST_INTERFACE_FEC_TYPE(X) \
    X(TAI_HOST_INTERFACE_FEC_TYPE_, NONE) X(TAI_HOST_INTERFACE_FEC_TYPE_, RS) \
    X(TAI_HOST_INTERFACE_FEC_TYPE_, FC)
ENUM_TABLE(enum_host_interface_fec_type, "tai_host_interface_fec_type_t", HOST_INTERFACE_FEC_TYPE)

#define HOST_INTERFACE_LOOPBACK_TYPE(X) \
    X(TAI_HOST_INTERFACE_LOOPBACK_TYPE_, NONE) X(TAI_HOST_INTERFACE_LOOPBACK_TYPE_, SHALLOW) \
    X(TAI_HOST_INTERFACE_LOOPBACK_TYPE_, DEEP)
ENUM_TABLE(enum_host_interface_loopback_type, "tai_host_interface_loopback_type_t", HOST_INTERFACE_LOOPBACK_TYPE)

#define HOST_INTERFACE_PCS_ALARM(X) \
    X(TAI_HOST_INTERFACE_PCS_ALARM_, LOSS_OF_SIGNAL) \
    X(TAI_HOST_INTERFACE_PCS_ALARM_, LOSS_OF_FRAME) \
    X(TAI_HOST_INTERFACE_PCS_ALARM_, ILLEGAL_ALIGNMENT_MARKER) \
    X(TAI_HOST_INTERFACE_PCS_ALARM_, REMOTE_FAULT) \
    X(TAI_HOST_INTERFACE_PCS_ALARM_, LOCAL_FAULT) X(TAI_HOST_INTERFACE_PCS_ALARM_, HI_BER) \
    X(TAI_HOST_INTERFACE_PCS_ALARM_, BIP_ERROR) X(TAI_HOST_INTERFACE_PCS_ALARM_, DESKEW_ERROR)
ENUM_TABLE(enum_host_interface_pcs_alarm, "tai_host_interface_pcs_alarm_t", HOST_INTERFACE_PCS_ALARM)

/* One row. ID is the header's identifier constant; its spelling is the
 * attribute's name. */
#define ROW(OT, ID, SHORT, TYPE, LTYPE, FLAGS, ENUM, BRIEF)                              \
    {                                                                                    \
        .objecttype = TAI_OBJECT_TYPE_##OT, .attrid = (ID), .attridname = #ID,           \
        .attridshortname = SHORT, .brief = BRIEF,                                        \
        .attrvaluetype = TAI_ATTR_VALUE_TYPE_##TYPE,                                      \
        .attrlistvaluetype = TAI_ATTR_VALUE_TYPE_##LTYPE, .flags = (FLAGS),               \
        .defaultvalue = NULL, .isreadonly = ((FLAGS) & TAI_ATTR_FLAGS_READ_ONLY) != 0,    \
        .isclearable = ((FLAGS) & TAI_ATTR_FLAGS_CLEARABLE) != 0, .isenum = (ENUM) != NULL, \
        .enummetadata = (ENUM),                                                           \
    }

/* Published metadata defaults. Only the module's admin status has one (up);
 * every other default lives in the adapter's attribute tables. */
static const tai_attribute_value_t default_admin_status_up = {.s32 = TAI_MODULE_ADMIN_STATUS_UP};

/* A row with a metadata default. */
#define ROW_DEFAULT(OT, ID, SHORT, TYPE, LTYPE, FLAGS, ENUM, BRIEF, DEFAULT)               \
    {                                                                                    \
        .objecttype = TAI_OBJECT_TYPE_##OT, .attrid = (ID), .attridname = #ID,           \
        .attridshortname = SHORT, .brief = BRIEF,                                        \
        .attrvaluetype = TAI_ATTR_VALUE_TYPE_##TYPE,                                      \
        .attrlistvaluetype = TAI_ATTR_VALUE_TYPE_##LTYPE, .flags = (FLAGS),               \
        .defaultvalue = (DEFAULT), .isreadonly = ((FLAGS) & TAI_ATTR_FLAGS_READ_ONLY) != 0, \
        .isclearable = ((FLAGS) & TAI_ATTR_FLAGS_CLEARABLE) != 0, .isenum = (ENUM) != NULL, \
        .enummetadata = (ENUM),                                                           \
    }

/* The order of the rows matters, because find() does a binary search on attrid: a row out of place
   can make itself or its neighbours unfindable. The first 15 rows are the standard identifiers 0
   to 14, followed by 12 custom ones, 27 in all. A new row goes where its identifier falls, and the
   count in the assertion below changes with it. The enum argument also decides isenum: a pointer
   makes it true, as for oper-status, and NULL makes it false. No row here is an ATTRLIST, so the
   list value type is UNSPECIFIED throughout. */
static const tai_attr_metadata_t module_attrs[] = {
    ROW(MODULE, TAI_MODULE_ATTR_LOCATION, "location", CHARLIST, UNSPECIFIED, MC, NULL, "module location text"),
    ROW(MODULE, TAI_MODULE_ATTR_VENDOR_NAME, "vendor-name", CHARLIST, UNSPECIFIED, RO, NULL, "vendor name"),
    ROW(MODULE, TAI_MODULE_ATTR_VENDOR_PART_NUMBER, "vendor-part-number", CHARLIST, UNSPECIFIED, RO, NULL, "vendor part number"),
    ROW(MODULE, TAI_MODULE_ATTR_VENDOR_SERIAL_NUMBER, "vendor-serial-number", CHARLIST, UNSPECIFIED, RO, NULL, "vendor serial number"),
    ROW(MODULE, TAI_MODULE_ATTR_FIRMWARE_VERSION, "firmware-version", CHARLIST, UNSPECIFIED, RO, NULL, "firmware versions"),
    ROW(MODULE, TAI_MODULE_ATTR_OPER_STATUS, "oper-status", S32, UNSPECIFIED, RO, &enum_module_oper_status, "operational status"),
    ROW(MODULE, TAI_MODULE_ATTR_TEMP, "temp", FLT, UNSPECIFIED, RO, NULL, "temperature"),
    ROW(MODULE, TAI_MODULE_ATTR_POWER, "power", FLT, UNSPECIFIED, RO, NULL, "power"),
    ROW(MODULE, TAI_MODULE_ATTR_NUM_HOST_INTERFACES, "num-host-interfaces", U32, UNSPECIFIED, RO, NULL, "number of host interfaces"),
    ROW(MODULE, TAI_MODULE_ATTR_NUM_NETWORK_INTERFACES, "num-network-interfaces", U32, UNSPECIFIED, RO, NULL, "number of network interfaces"),
    ROW_DEFAULT(MODULE, TAI_MODULE_ATTR_ADMIN_STATUS, "admin-status", S32, UNSPECIFIED, CS, &enum_module_admin_status, "admin status", &default_admin_status_up),
    ROW(MODULE, TAI_MODULE_ATTR_TRIBUTARY_MAPPING, "tributary-mapping", OBJMAPLIST, UNSPECIFIED, CS, NULL, "network interface to host interfaces mapping"),
    ROW(MODULE, TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, "module-shutdown-request-notify", PTR, UNSPECIFIED, CS, NULL, "shutdown request callback"),
    ROW(MODULE, TAI_MODULE_ATTR_MODULE_STATE_CHANGE_NOTIFY, "module-state-change-notify", PTR, UNSPECIFIED, CS, NULL, "state change callback"),
    ROW(MODULE, TAI_MODULE_ATTR_NOTIFY, "notify", NOTIFICATION, UNSPECIFIED, CS, NULL, "notification handler"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER, "register", U32RANGE, UNSPECIFIED, CS, NULL, "board register access: min = address, max = value"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SCRIPT, "script", CHARLIST, UNSPECIFIED, CS, NULL, "register script of R, W, T and P lines"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_02, "reserved-02", U32, UNSPECIFIED, CS, NULL, "reserved"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME, "cfp2aco-vendor-name", CHARLIST, UNSPECIFIED, RO, NULL, "CFP2-ACO vendor name"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_OUI, "cfp2aco-vendor-oui", U32, UNSPECIFIED, RO, NULL, "CFP2-ACO vendor OUI"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI, "supported-cfp2aco-vendor-oui", U32LIST, UNSPECIFIED, CS, NULL, "accepted CFP2-ACO vendor OUIs; empty accepts any"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_PART_NUMBER, "cfp2aco-part-number", CHARLIST, UNSPECIFIED, RO, NULL, "CFP2-ACO part number"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_SERIAL_NUMBER, "cfp2aco-serial-number", CHARLIST, UNSPECIFIED, RO, NULL, "CFP2-ACO serial number"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_FIRMWARE_VERSION, "cfp2aco-firmware-version", CHARLIST, UNSPECIFIED, RO, NULL, "CFP2-ACO firmware version"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBTAI_VERSION, "libtai-version", CHARLIST, UNSPECIFIED, RO, NULL, "adapter build version"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME, "libaco-name", CHARLIST, UNSPECIFIED, RO, NULL, "file name of the loaded CFP2-ACO plug-in"),
    ROW(MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B, "reserved-0b", U32, UNSPECIFIED, CS, NULL, "reserved"),
};

/* 17 standard rows, 0 to 16, come before one custom row, in ascending identifier order as find()
   needs. lane-fault is an ATTRLIST, a list whose elements are themselves attribute values, so it
   must also name the element type, here S32LIST; the other rows pass UNSPECIFIED. The two PCS
   alarm rows share one enum descriptor, since both directions report the same alarm set. For a
   list type such as S32LIST, the enum describes the elements. tx-align-status has the same value
   type but passes NULL, so isenum is false and no names are offered for its numbers. */
static const tai_attr_metadata_t host_interface_attrs[] = {
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_INDEX, "index", U32, UNSPECIFIED, MC, NULL, "interface index"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_LANE_FAULT, "lane-fault", ATTRLIST, S32LIST, RO, NULL, "lane faults"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_TX_ALIGN_STATUS, "tx-align-status", S32LIST, UNSPECIFIED, RO, NULL, "transmit alignment status"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_SIGNAL_RATE, "signal-rate", S32, UNSPECIFIED, CS, &enum_host_interface_signal_rate, "signal rate"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_FEC_TYPE, "fec-type", S32, UNSPECIFIED, CS, &enum_host_interface_fec_type, "FEC type"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE, "loopback-type", S32, UNSPECIFIED, CS, &enum_host_interface_loopback_type, "loopback"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS, "ethernet-in-octets", U32, UNSPECIFIED, ROC, NULL, "received octets"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS, "ethernet-in-packets", U32, UNSPECIFIED, ROC, NULL, "received packets"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_FCS_ERRORS, "ethernet-in-fcs-errors", U32, UNSPECIFIED, ROC, NULL, "received FCS errors"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_MAC_ERRORS, "ethernet-in-mac-errors", U32, UNSPECIFIED, ROC, NULL, "received MAC errors"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_OCTETS, "ethernet-out-octets", U32, UNSPECIFIED, ROC, NULL, "sent octets"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_PACKETS, "ethernet-out-packets", U32, UNSPECIFIED, ROC, NULL, "sent packets"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_FCS_ERRORS, "ethernet-out-fcs-errors", U32, UNSPECIFIED, ROC, NULL, "sent FCS errors"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_MAC_ERRORS, "ethernet-out-mac-errors", U32, UNSPECIFIED, ROC, NULL, "sent MAC errors"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM, "tx-pcs-alarm", S32LIST, UNSPECIFIED, RO, &enum_host_interface_pcs_alarm, "transmit PCS alarms"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM, "rx-pcs-alarm", S32LIST, UNSPECIFIED, RO, &enum_host_interface_pcs_alarm, "receive PCS alarms"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_NOTIFY, "notify", NOTIFICATION, UNSPECIFIED, CS, NULL, "notification handler"),
    ROW(HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION, "alarm-notification", NOTIFICATION, UNSPECIFIED, CS, NULL, "PCS alarm notification handler"),
};

/* 41 standard rows, 0 to 40, are followed by 22 custom rows and then the 4 plug-in rows that start
   at aco-cmd. The whole run must ascend by identifier, so the plug-in block has to stay last. Two
   rows are ATTRLIST and give an element type: constellation with S8LIST and tx-tap with FLOATLIST.
   tx-grid-spacing and laser-grid-support share one enum descriptor, the first for a single value
   and the second for the elements of a list. dsp-status, hd-fec-type, sd-fec-type and mld are S32
   without a descriptor, so isenum is false and their values have no published names. */
static const tai_attr_metadata_t network_interface_attrs[] = {
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_INDEX, "index", U32, UNSPECIFIED, MC, NULL, "interface index"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS, "tx-align-status", S32LIST, UNSPECIFIED, RO, NULL, "transmit alignment status"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_RX_ALIGN_STATUS, "rx-align-status", S32LIST, UNSPECIFIED, RO, NULL, "receive alignment status"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_TX_DIS, "tx-dis", BOOLDATA, UNSPECIFIED, CS, NULL, "transmitter disable"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING, "tx-grid-spacing", S32, UNSPECIFIED, RO, &enum_network_interface_tx_grid_spacing, "transmit grid spacing"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, "output-power", FLT, UNSPECIFIED, CS, NULL, "output power, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER, "current-output-power", FLT, UNSPECIFIED, RO, NULL, "current output power, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, "tx-laser-freq", U64, UNSPECIFIED, CS, NULL, "transmit laser frequency, Hz"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, "tx-fine-tune-laser-freq", S64, UNSPECIFIED, CS, NULL, "transmit laser fine tuning, Hz"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, "modulation-format", S32, UNSPECIFIED, CS, &enum_network_interface_modulation_format, "modulation format"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER, "current-pre-fec-ber", FLT, UNSPECIFIED, RO, NULL, "pre-FEC bit error rate"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD, "current-ber-period", U32, UNSPECIFIED, RO, NULL, "BER measurement period, microseconds"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING, "differential-encoding", BOOLDATA, UNSPECIFIED, CS, NULL, "differential encoding"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_OPER_STATUS, "oper-status", S32, UNSPECIFIED, RO, &enum_network_interface_oper_status, "operational status"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ, "min-laser-freq", U64, UNSPECIFIED, RO, NULL, "lowest laser frequency, Hz"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ, "max-laser-freq", U64, UNSPECIFIED, RO, NULL, "highest laser frequency, Hz"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT, "laser-grid-support", S32LIST, UNSPECIFIED, RO, &enum_network_interface_tx_grid_spacing, "supported grid spacings"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER, "current-input-power", FLT, UNSPECIFIED, RO, NULL, "input power, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER, "current-post-voa-total-power", FLT, UNSPECIFIED, RO, NULL, "total power after the receive attenuator, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER, "current-provisioned-channel-power", FLT, UNSPECIFIED, RO, NULL, "provisioned channel power, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, "pulse-shaping-tx", BOOLDATA, UNSPECIFIED, CS, NULL, "transmit pulse shaping"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, "pulse-shaping-rx", BOOLDATA, UNSPECIFIED, CS, NULL, "receive pulse shaping"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, "pulse-shaping-tx-beta", FLT, UNSPECIFIED, CS, NULL, "transmit pulse shaping roll-off"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, "pulse-shaping-rx-beta", FLT, UNSPECIFIED, CS, NULL, "receive pulse shaping roll-off"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_VOA_RX, "voa-rx", FLT, UNSPECIFIED, CS, NULL, "receive attenuation, dB"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, "loopback-type", S32, UNSPECIFIED, CS, &enum_network_interface_loopback_type, "loopback"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE, "prbs-type", S32, UNSPECIFIED, CS, &enum_network_interface_prbs_type, "PRBS pattern"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ, "current-tx-laser-freq", U64, UNSPECIFIED, RO, NULL, "current transmit laser frequency, Hz"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ, "ch1-freq", U64, UNSPECIFIED, CS, NULL, "first channel frequency, Hz; 0: the module's own"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS, "rx-otu-status", S32LIST, UNSPECIFIED, RO, &enum_network_interface_rx_otu_status, "OTU status"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS, "rx-odu-status", S32LIST, UNSPECIFIED, RO, &enum_network_interface_rx_odu_status, "ODU status"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS, "rx-opu-status", S32LIST, UNSPECIFIED, RO, &enum_network_interface_rx_opu_status, "OPU status"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS, "rx-ts-status", S32LIST, UNSPECIFIED, RO, &enum_network_interface_rx_ts_status, "tributary slot status"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION, "current-chromatic-dispersion", U64, UNSPECIFIED, RO, NULL, "chromatic dispersion, ps/nm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY, "current-differential-group-delay", U32, UNSPECIFIED, RO, NULL, "differential group delay, ps"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_SNR, "current-snr", FLT, UNSPECIFIED, RO, NULL, "signal to noise ratio, dB"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER, "current-post-fec-ber", FLT, UNSPECIFIED, RO, NULL, "post-FEC bit error rate"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRBS_BER, "current-prbs-ber", FLT, UNSPECIFIED, RO, NULL, "PRBS bit error rate"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_NOTIFY, "notify", NOTIFICATION, UNSPECIFIED, CS, NULL, "notification handler"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION, "alarm-notification", NOTIFICATION, UNSPECIFIED, CS, NULL, "alarm notification handler"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_PROVISIONED_CHANNEL_POWER, "current-post-voa-provisioned-channel-power", FLT, UNSPECIFIED, RO, NULL, "provisioned channel power after the receive attenuator, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, "losi", BOOLDATA, UNSPECIFIED, CS, NULL, "loss-of-signal indication control"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_02, "reserved-02", U32, UNSPECIFIED, RO, NULL, "reserved"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS, "current-rms", U32LIST, UNSPECIFIED, RO, NULL, "lane RMS levels XI, XQ, YI, YQ"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, "ber-period", U32, UNSPECIFIED, CS, NULL, "BER measurement period, microseconds; 0 disables it"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER, "current-pre-sd-fec-ber", FLOATLIST, UNSPECIFIED, RO, NULL, "pre-SD-FEC BER per channel"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER, "current-pre-hd-fec-ber", FLOATLIST, UNSPECIFIED, RO, NULL, "pre-HD-FEC BER per channel"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS, "dsp-status", S32, UNSPECIFIED, CS, NULL, "DSP status code 1 to 9"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION, "constellation", ATTRLIST, S8LIST, RO, NULL, "constellation samples, four bytes each"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION, "disable-constellation", BOOLDATA, UNSPECIFIED, CS, NULL, "constellation reads disabled"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW, "rx-coarse-skew", U16LIST, UNSPECIFIED, CS, NULL, "receive coarse skew, lanes XI, XQ, YI, YQ"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW, "rx-fine-skew", S16LIST, UNSPECIFIED, CS, NULL, "receive fine skew, lanes XI, XQ, YI, YQ"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW, "tx-coarse-skew", U16LIST, UNSPECIFIED, CS, NULL, "transmit coarse skew, lanes XI, XQ, YI, YQ"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW, "tx-fine-skew", S16LIST, UNSPECIFIED, CS, NULL, "transmit fine skew, lanes XI, XQ, YI, YQ"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP, "tx-tap", ATTRLIST, FLOATLIST, CS, NULL, "transmit equaliser taps: lanes XI, XQ, YI, YQ of nine taps"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP, "tx-eql-amp", U16LIST, UNSPECIFIED, CS, NULL, "transmit equaliser amplitude, lanes XI, XQ, YI, YQ"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE, "acceptable-rms-range", U32RANGE, UNSPECIFIED, CS, NULL, "accepted window of the lane RMS levels"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR, "icr", U16LIST, UNSPECIFIED, CS, NULL, "four receiver (ICR) settings"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, "hd-fec-type", S32, UNSPECIFIED, CS, NULL, "HD-FEC type"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, "sd-fec-type", S32, UNSPECIFIED, CS, NULL, "SD-FEC type"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, "mld", S32, UNSPECIFIED, CS, NULL, "MLD mode"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS, "prbs-status", BOOLDATA, UNSPECIFIED, RO, NULL, "PRBS on and synchronised on every channel"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS, "rx-los", BOOLDATA, UNSPECIFIED, RO, NULL, "receive loss of signal"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD, "aco-cmd", PTR, UNSPECIFIED, CS, NULL, "vendor command, a pointer to a tai_aco_command_t"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_WARNING_THRESHOLD, "aco-rx-power-low-warning-threshold", FLT, UNSPECIFIED, RO, NULL, "receive power low warning threshold, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_ALARM_THRESHOLD, "aco-rx-power-low-alarm-threshold", FLT, UNSPECIFIED, RO, NULL, "receive power low alarm threshold, dBm"),
    ROW(NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS, "aco-rx-los", BOOLDATA, UNSPECIFIED, RO, NULL, "receive loss of signal reported by the module"),
};

/* Every standard identifier, every custom one of the adapter's tables and the
 * plug-in's block. */
_Static_assert(sizeof(module_attrs) / sizeof(module_attrs[0]) == TAI_MODULE_ATTR_END + 12,
               "module: standard 0-14 and the custom block");
/* The compiler checks 17 standard rows plus 1 custom row, 18 in all, so a row added or dropped
   without changing this sum stops the build. If the header gains a standard attribute,
   TAI_HOST_INTERFACE_ATTR_END moves and the assertion fails until the matching row is added. Only
   the number of rows is compared. Their order, on which find() depends, has to be kept by whoever
   edits the table. */
_Static_assert(sizeof(host_interface_attrs) / sizeof(host_interface_attrs[0]) == TAI_HOST_INTERFACE_ATTR_END + 1,
               "host interface: standard 0-16 and the custom block");
/* The sum is 41 + 22 + 4 = 67 rows. The two blocks are added separately so that a change to the
   plug-in's attributes touches only the 4 and a change to the adapter's own touches only the 22. */
_Static_assert(sizeof(network_interface_attrs) / sizeof(network_interface_attrs[0]) ==
                   TAI_NETWORK_INTERFACE_ATTR_END + 22 + 4,
               "network interface: standard 0-40, the custom block and the plug-in block");

/* Binary search over rows sorted by ascending attrid, with no duplicates expected. The candidates
   are the half-open range from lo up to but not including hi: everything before lo has a smaller
   identifier and everything from hi on a larger one. In the 27 module rows, identifier 5 is found
   by probing rows 13, 6, 3 and 5: the range shrinks from 0-27 to 0-13, 0-6 and 4-6, and row 5
   matches. The result points into the table itself and is not a copy. */
static const tai_attr_metadata_t *find(const tai_attr_metadata_t *rows, size_t count, tai_attr_id_t id)
{
    /* rows are in identifier order */
    size_t lo = 0, hi = count;
    /* An empty range ends the search, so a count of 0 would return NULL without reading a row.
       Each pass that does not return makes the range strictly smaller, by raising lo past mid or
       lowering hi to mid, so the loop must end. For the largest table, 67 rows, it takes at most 7
       passes. */
    while (lo < hi) {
        /* Adding half the distance to lo avoids the overflow that lo + hi could meet with very
           large indexes. The division rounds down, so mid is at least lo and always below hi,
           which keeps the read inside the table: lo 4 and hi 6 give 5, while lo 17 and hi 18 give
           17. */
        size_t mid = lo + (hi - lo) / 2;
        /* Equality is tested first, which allows both branches below to exclude mid from the
           remaining range. */
        if (rows[mid].attrid == id)
            return &rows[mid];
        /* A smaller identifier at mid rules out mid and all rows before it, so lo moves to mid +
           1. Moving it only to mid would loop forever on a range of one row, where mid equals lo.
           In the other branch hi becomes mid and not mid - 1, because hi is already exclusive;
           subtracting one would skip a row that was never tested. */
        if (rows[mid].attrid < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    /* The range is empty, so no row has this identifier. This is the normal answer for gaps
       between blocks: an identifier between the host interface's last standard row and its custom
       row probes rows 9, 14, 16 and 17, then stops with lo and hi both 17. One above every row
       ends with lo and hi both 18, and row 18 is never read. */
    return NULL;
}

/* The row count is taken from the array's type, so a table can grow without touching the lookup.
   The argument must be the array itself: given a pointer, sizeof would measure the pointer and the
   count would be wrong. For the same reason find() takes the count as a parameter, since an array
   decays to a pointer when it is passed. */
#define FIND(rows, id) find(rows, sizeof(rows) / sizeof(rows[0]), id)

/* Finds an attribute's row in two steps: the object type picks a table, then find() searches it
   for the identifier. Both are needed, because identifiers are only unique within one object type:
   0 is the location for a module but the index for either kind of interface. The returned row is
   constant static data, so the caller must neither free nor change it, and it stays valid for the
   whole run. NULL means either an object type without a table or an unknown identifier, and the
   caller cannot tell which. The function changes no state. */
TAI_METADATA_API const tai_attr_metadata_t *tai_metadata_get_attr_metadata(tai_object_type_t objecttype,
                                                                           tai_attr_id_t attrid)
{
    /* Each case calls FIND with the array by name rather than first storing a table pointer in a
       variable, because FIND needs the array type to work out the count. A new object type needs
       its own table, its own size assertion and a case here. */
    switch (objecttype) {
    case TAI_OBJECT_TYPE_MODULE:
        /* Standard and custom module attributes share this one search, so a caller needs no
           separate path for the custom block. */
        return FIND(module_attrs, attrid);
    case TAI_OBJECT_TYPE_HOST_INTERFACE:
        return FIND(host_interface_attrs, attrid);
    case TAI_OBJECT_TYPE_NETWORK_INTERFACE:
        /* The plug-in's four rows are found here as well, whether or not a plug-in is loaded,
           since the table is fixed at compile time. A row returned here describes an attribute; it
           does not show that the attribute can be read at the moment. */
        return FIND(network_interface_attrs, attrid);
    /* Any other value of objecttype ends here, including numbers outside the enumeration, so the
       caller gets NULL instead of a search in the wrong table. */
    default:
        return NULL;
    }
}
