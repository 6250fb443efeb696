// Every attribute the adapter's tables name resolves with its value type and
// access; identifiers outside the tables resolve to null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta_fixture.h"

namespace {

// Looks attributes up by object type and identifier through tai_metadata_get_attr_metadata and
// compares the returned records with expectations written by hand. The macros below turn short
// entries into Row values, and the first test walks that table, checking each record's type,
// access flags and default. The other tests need no table: one walks the standard identifier
// ranges, one feeds in pairs that must give null, and one checks the names attached to enum
// values. The tests share only constant data and can run in any order.
constexpr auto M = TAI_OBJECT_TYPE_MODULE;
constexpr auto H = TAI_OBJECT_TYPE_HOST_INTERFACE;
constexpr auto N = TAI_OBJECT_TYPE_NETWORK_INTERFACE;

// Expected access, told apart by the flags the first test checks: MC needs the mandatory-on-create
// flag, RO needs read-only, ROC needs both read-only and clearable, and CS needs none of the
// three.
enum Access { MC, RO, CS, ROC };

// One expected record. The macros fill it by position, so the field order must match the
// initializer in R. The elem field is compared with attrlistvaluetype and differs from NONE only
// in the ATTRLIST rows.
struct Row {
    tai_object_type_t ot;
    tai_attr_id_t id;
    const char *name;
    tai_attr_value_type_t type;
    tai_attr_value_type_t elem;
    Access access;
};

// Pastes the suffix onto the enumerator prefix, so T(U32) becomes TAI_ATTR_VALUE_TYPE_U32 and a
// misspelt type fails to compile.
#define T(x) TAI_ATTR_VALUE_TYPE_##x
#define NONE TAI_ATTR_VALUE_TYPE_UNSPECIFIED
// Builds the identifier and its expected name from the same two tokens, so they cannot drift
// apart: TAI_MODULE_ATTR_ and LOCATION give the enumerator TAI_MODULE_ATTR_LOCATION and, by
// joining adjacent literals, the string "TAI_MODULE_ATTR_LOCATION".
#define R(ot, prefix, name, type, elem, acc) {ot, prefix##name, #prefix #name, type, elem, acc}
#define MOD(name, type, acc) R(M, TAI_MODULE_ATTR_, name, T(type), NONE, acc)
#define MODC(name, type, acc) R(M, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_, name, T(type), NONE, acc)
#define NET(name, type, acc) R(N, TAI_NETWORK_INTERFACE_ATTR_, name, T(type), NONE, acc)
// Takes the element type as an argument, unlike NET, because CONSTELLATION and TX_TAP are
// attribute lists whose elements have a type of their own; the other rows pass NONE.
#define NETC(name, type, elem, acc) R(N, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_, name, T(type), elem, acc)
#define HOST(name, type, elem, acc) R(H, TAI_HOST_INTERFACE_ATTR_, name, T(type), elem, acc)

// The adapter's three tables, the network-interface identifiers without a
// table entry, and the plug-in's block.
const std::vector<Row> rows = {
    // module table
    MOD(LOCATION, CHARLIST, MC), MOD(VENDOR_NAME, CHARLIST, RO), MOD(VENDOR_SERIAL_NUMBER, CHARLIST, RO),
    MOD(FIRMWARE_VERSION, CHARLIST, RO), MOD(OPER_STATUS, S32, RO), MOD(NUM_NETWORK_INTERFACES, U32, RO),
    MOD(NUM_HOST_INTERFACES, U32, RO), MOD(ADMIN_STATUS, S32, CS), MOD(NOTIFY, NOTIFICATION, CS),
    MOD(TRIBUTARY_MAPPING, OBJMAPLIST, CS),
    MODC(REGISTER, U32RANGE, CS), MODC(SCRIPT, CHARLIST, CS), MODC(RESERVED_02, U32, CS),
    MODC(CFP2ACO_VENDOR_NAME, CHARLIST, RO), MODC(CFP2ACO_VENDOR_OUI, U32, RO),
    MODC(SUPPORTED_CFP2ACO_VENDOR_OUI, U32LIST, CS), MODC(CFP2ACO_PART_NUMBER, CHARLIST, RO),
    MODC(CFP2ACO_SERIAL_NUMBER, CHARLIST, RO), MODC(CFP2ACO_FIRMWARE_VERSION, CHARLIST, RO),
    MODC(LIBTAI_VERSION, CHARLIST, RO), MODC(LIBACO_NAME, CHARLIST, RO), MODC(RESERVED_0B, U32, CS),
    // network-interface table
    NET(INDEX, U32, MC), NET(TX_DIS, BOOLDATA, CS), NET(TX_GRID_SPACING, S32, RO), NET(OUTPUT_POWER, FLT, CS),
    NET(CURRENT_OUTPUT_POWER, FLT, RO), NET(MODULATION_FORMAT, S32, CS), NET(CURRENT_PRE_FEC_BER, FLT, RO),
    NET(CURRENT_POST_FEC_BER, FLT, RO), NET(CURRENT_PRBS_BER, FLT, RO), NET(CURRENT_BER_PERIOD, U32, RO),
    NET(OPER_STATUS, S32, RO), NET(MIN_LASER_FREQ, U64, RO), NET(MAX_LASER_FREQ, U64, RO),
    NET(LASER_GRID_SUPPORT, S32LIST, RO), NET(TX_LASER_FREQ, U64, CS), NET(CURRENT_TX_LASER_FREQ, U64, RO),
    NET(CURRENT_INPUT_POWER, FLT, RO), NET(CURRENT_POST_VOA_TOTAL_POWER, FLT, RO),
    NET(CURRENT_PROVISIONED_CHANNEL_POWER, FLT, RO), NET(VOA_RX, FLT, CS), NET(PULSE_SHAPING_TX, BOOLDATA, CS),
    NET(PULSE_SHAPING_RX, BOOLDATA, CS), NET(LOOPBACK_TYPE, S32, CS), NET(PRBS_TYPE, S32, CS),
    NET(CH1_FREQ, U64, CS), NET(DIFFERENTIAL_ENCODING, BOOLDATA, CS), NET(NOTIFY, NOTIFICATION, CS),
    NET(ALARM_NOTIFICATION, NOTIFICATION, CS), NET(RX_TS_STATUS, S32LIST, RO), NET(RX_OTU_STATUS, S32LIST, RO),
    NET(RX_ODU_STATUS, S32LIST, RO), NET(RX_OPU_STATUS, S32LIST, RO),
    NET(CURRENT_CHROMATIC_DISPERSION, U64, RO), NET(CURRENT_DIFFERENTIAL_GROUP_DELAY, U32, RO),
    NETC(LOSI, BOOLDATA, NONE, CS), NETC(RESERVED_02, U32, NONE, RO), NETC(CURRENT_RMS, U32LIST, NONE, RO),
    NETC(BER_PERIOD, U32, NONE, CS), NETC(CURRENT_PRE_SD_FEC_BER, FLOATLIST, NONE, RO),
    NETC(CURRENT_PRE_HD_FEC_BER, FLOATLIST, NONE, RO), NETC(DSP_STATUS, S32, NONE, CS),
    NETC(CONSTELLATION, ATTRLIST, T(S8LIST), RO), NETC(DISABLE_CONSTELLATION, BOOLDATA, NONE, CS),
    NETC(RX_COARSE_SKEW, U16LIST, NONE, CS), NETC(RX_FINE_SKEW, S16LIST, NONE, CS),
    NETC(TX_COARSE_SKEW, U16LIST, NONE, CS), NETC(TX_FINE_SKEW, S16LIST, NONE, CS),
    NETC(TX_TAP, ATTRLIST, T(FLOATLIST), CS), NETC(TX_EQL_AMP, U16LIST, NONE, CS),
    NETC(ACCEPTABLE_RMS_RANGE, U32RANGE, NONE, CS), NETC(ICR, U16LIST, NONE, CS), NETC(MLD, S32, NONE, CS),
    NETC(SD_FEC_TYPE, S32, NONE, CS), NETC(HD_FEC_TYPE, S32, NONE, CS), NETC(PRBS_STATUS, BOOLDATA, NONE, RO),
    NETC(RX_LOS, BOOLDATA, NONE, RO),
    // network-interface identifiers without a table entry
    NET(TX_ALIGN_STATUS, S32LIST, RO), NET(RX_ALIGN_STATUS, S32LIST, RO), NET(TX_FINE_TUNE_LASER_FREQ, S64, CS),
    NET(PULSE_SHAPING_TX_BETA, FLT, CS), NET(PULSE_SHAPING_RX_BETA, FLT, CS), NET(CURRENT_SNR, FLT, RO),
    NET(CURRENT_POST_VOA_PROVISIONED_CHANNEL_POWER, FLT, RO),
    // the plug-in's block
    NETC(ACO_CMD, PTR, NONE, CS), NETC(ACO_RX_POWER_LOW_WARNING_THRESHOLD, FLT, NONE, RO),
    NETC(ACO_RX_POWER_LOW_ALARM_THRESHOLD, FLT, NONE, RO), NETC(ACO_RX_LOS, BOOLDATA, NONE, RO),
    // host-interface table
    HOST(INDEX, U32, NONE, MC), HOST(LOOPBACK_TYPE, S32, NONE, CS), HOST(FEC_TYPE, S32, NONE, CS),
    HOST(SIGNAL_RATE, S32, NONE, CS), HOST(ETHERNET_IN_OCTETS, U32, NONE, ROC),
    HOST(ETHERNET_IN_PACKETS, U32, NONE, ROC), HOST(ETHERNET_IN_FCS_ERRORS, U32, NONE, ROC),
    HOST(ETHERNET_IN_MAC_ERRORS, U32, NONE, ROC), HOST(ETHERNET_OUT_OCTETS, U32, NONE, ROC),
    HOST(ETHERNET_OUT_PACKETS, U32, NONE, ROC), HOST(ETHERNET_OUT_FCS_ERRORS, U32, NONE, ROC),
    HOST(ETHERNET_OUT_MAC_ERRORS, U32, NONE, ROC), HOST(TX_PCS_ALARM, S32LIST, NONE, RO),
    HOST(RX_PCS_ALARM, S32LIST, NONE, RO), HOST(NOTIFY, NOTIFICATION, NONE, CS),
    HOST(LANE_FAULT, ATTRLIST, T(S32LIST), RO),
    R(H, TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_, ALARM_NOTIFICATION, T(NOTIFICATION), NONE, CS),
};

TEST(MetadataLookup, EveryTableAttributeResolvesWithItsTypeAndAccess) {
    for (const Row &r : rows) {
        // Adds the attribute name to any failure in this iteration, since the expectations below
        // do not print which row they belong to.
        SCOPED_TRACE(r.name);
        const tai_attr_metadata_t *m = tai_metadata_get_attr_metadata(r.ot, r.id);
        // A missing record ends the whole test here, before m is dereferenced, so the rows after
        // it are not checked in that run.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->objecttype, r.ot);
        EXPECT_EQ(m->attrid, r.id);
        EXPECT_STREQ(m->attridname, r.name);
        EXPECT_EQ(m->attrvaluetype, r.type);
        EXPECT_EQ(m->attrlistvaluetype, r.elem);
        // A clearable counter is read-only too. An ROC row such as ETHERNET_IN_OCTETS therefore
        // expects both booleans to be true, while an RO row expects only isreadonly.
        EXPECT_EQ(m->isreadonly, r.access == RO || r.access == ROC);
        EXPECT_EQ(m->isclearable, r.access == ROC);
        // The record states access twice, as booleans and as bits in flags. This line and the next
        // require both forms to agree, so a change to one has to be made in the other.
        EXPECT_EQ((m->flags & TAI_ATTR_FLAGS_READ_ONLY) != 0, m->isreadonly);
        EXPECT_EQ((m->flags & TAI_ATTR_FLAGS_CLEARABLE) != 0, m->isclearable);
        EXPECT_EQ((m->flags & TAI_ATTR_FLAGS_MANDATORY_ON_CREATE) != 0, r.access == MC);
        // Both parts of the test are needed: identifiers are numbered from 0 separately for each
        // object type, so the id alone could also match a host or network-interface attribute.
        if (r.ot == TAI_OBJECT_TYPE_MODULE && r.id == TAI_MODULE_ATTR_ADMIN_STATUS) {
            // the one published default: a module counts as administratively up
            ASSERT_NE(m->defaultvalue, nullptr);
            EXPECT_EQ(m->defaultvalue->s32, TAI_MODULE_ADMIN_STATUS_UP);
        } else {
            EXPECT_EQ(m->defaultvalue, nullptr);  // the adapter's tables carry the others
        }
        // Must stop on null, because building a std::string from a null pointer is undefined.
        ASSERT_NE(m->attridshortname, nullptr);
        EXPECT_NE(std::string(m->attridshortname), "");
        // the same record every time: the adapter keeps the pointer
        EXPECT_EQ(tai_metadata_get_attr_metadata(r.ot, r.id), m);
    }
}

// Requires the standard identifiers of each object type to run from 0 up to the END enumerator
// without a gap. An attribute added before END is covered here even if it has no row in the table
// above.
TEST(MetadataLookup, EveryStandardIdentifierResolves) {
    // The end value is exclusive; the next test expects END itself to give null.
    struct Range {
        tai_object_type_t ot;
        tai_attr_id_t end;
    } ranges[] = {{M, TAI_MODULE_ATTR_END}, {H, TAI_HOST_INTERFACE_ATTR_END}, {N, TAI_NETWORK_INTERFACE_ATTR_END}};
    for (const Range &r : ranges)
        for (tai_attr_id_t id = 0; id < r.end; id++) {
            const tai_attr_metadata_t *m = tai_metadata_get_attr_metadata(r.ot, id);
            ASSERT_NE(m, nullptr) << "object type " << r.ot << " id " << id;
            // Catches a lookup that returns a neighbouring record, which a null check alone would
            // let through.
            EXPECT_EQ(m->attrid, id);
            EXPECT_NE(m->attrvaluetype, TAI_ATTR_VALUE_TYPE_UNSPECIFIED);
        }
}

// The id 0x10017FFF is the one the fixture's shape() gives its made-up records, so the library
// must not know it. The last three entries use id 0, which resolves for the real object types, so
// there the object type alone must cause the null.
TEST(MetadataLookup, UnknownIdentifiersAndObjectTypesGiveNull) {
    struct Unknown {
        tai_object_type_t ot;
        tai_attr_id_t id;
    } unknown[] = {
        {M, 0x1001000C}, {M, TAI_MODULE_ATTR_END}, {M, 0x10000000}, {H, TAI_HOST_INTERFACE_ATTR_END},
        {H, 0x10010000}, {H, 0x10010002}, {N, TAI_NETWORK_INTERFACE_ATTR_END}, {N, 0x10010000},
        {N, 0x10010017}, {N, 0x10018004}, {N, 0x10017FFF}, {TAI_OBJECT_TYPE_NULL, 0},
        {TAI_OBJECT_TYPE_MAX, 0}, {static_cast<tai_object_type_t>(7), 0},
    };
    // The object type is streamed before std::hex and prints in decimal; only the id prints in
    // hexadecimal.
    for (const Unknown &u : unknown)
        EXPECT_EQ(tai_metadata_get_attr_metadata(u.ot, u.id), nullptr) << u.ot << " 0x" << std::hex << u.id;
}

TEST(MetadataLookup, EnumAttributesCarryTheirValueNames) {
    const tai_attr_metadata_t *m =
        tai_metadata_get_attr_metadata(N, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->isenum);
    ASSERT_NE(m->enummetadata, nullptr);
    // Without this flag the test would pass when the value is absent, because the comparisons in
    // the loop would never run.
    bool found = false;
    // The arrays values, valuesnames and valuesshortnames run in parallel: index i describes one
    // enum value in all of them, and valuescount bounds each.
    for (size_t i = 0; i < m->enummetadata->valuescount; i++)
        if (m->enummetadata->values[i] == TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM) {
            EXPECT_STREQ(m->enummetadata->valuesnames[i], "TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM");
            EXPECT_STREQ(m->enummetadata->valuesshortnames[i], "DP_16_QAM");
            found = true;
        }
    EXPECT_TRUE(found);
    // every enum of every table: one full and one short name per value
    for (auto ot : {M, H, N})
        for (tai_attr_id_t id = 0; id < 64; id++) {
            // Identifiers 0 to 63 are tried for each object type. Those past the end of a range
            // come back null and are skipped, as are attributes that are not enums.
            const tai_attr_metadata_t *e = tai_metadata_get_attr_metadata(ot, id);
            if (!e || !e->isenum)
                continue;
            ASSERT_NE(e->enummetadata, nullptr) << e->attridname;
            for (size_t i = 0; i < e->enummetadata->valuescount; i++) {
                std::string full = e->enummetadata->valuesnames[i];
                std::string shrt = e->enummetadata->valuesshortnames[i];
                // The short name must be the tail of the full one. For the 49-character
                // TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM and the 9-character DP_16_QAM,
                // substr starts at 40 and yields DP_16_QAM. The subtraction is unsigned, so it
                // relies on the short name being no longer than the full one.
                EXPECT_EQ(full.substr(full.size() - shrt.size()), shrt) << full;
            }
        }
}

}  // namespace
