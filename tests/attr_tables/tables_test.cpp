// Structure of the three attribute tables: entries in build order, recorded
// states, hooks, no-store flags, validators and the compiled-in defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "adapter/attribute.h"
#include "framework/attribute.h"
#include "framework/config.h"

namespace {

using tai::framework::AttributeInfo;
using tai::framework::AttributeInfoMap;
using tai::framework::Config;

// Short names for the object types, usable as template arguments of Config and check_table.
constexpr tai_object_type_t MOD = TAI_OBJECT_TYPE_MODULE;
constexpr tai_object_type_t NIF = TAI_OBJECT_TYPE_NETWORK_INTERFACE;
constexpr tai_object_type_t HIF = TAI_OBJECT_TYPE_HOST_INTERFACE;

// Attribute names without their common prefix: NI(TX_DIS) is
// TAI_NETWORK_INTERFACE_ATTR_TX_DIS, NIC(LOSI) the custom
// TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI; MO / MOC for the
// module, HI / HIC for the host interface.
#define NI(name) TAI_NETWORK_INTERFACE_ATTR_##name
// The argument is pasted onto the prefix as written, so a misspelt name fails to compile instead
// of giving a wrong identifier.
#define NIC(name) TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_##name
#define MO(name) TAI_MODULE_ATTR_##name
#define MOC(name) TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_##name
#define HI(name) TAI_HOST_INTERFACE_ATTR_##name
#define HIC(name) TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_##name

// What a table must hold, written out independently of the rows.
struct Expected {
    // Identifiers in row order. Its length is also the expected table size, so a new row must be
    // added here as well as in the sets below.
    std::vector<tai_attr_id_t> order;
    // Recorded state by attribute; an identifier without an entry is expected to have state 0.
    std::map<tai_attr_id_t, int> fsm;
    // Membership is checked both ways: a listed attribute must have the hook or flag, and an
    // unlisted one must not.
    std::set<tai_attr_id_t> setters, getters, no_store;
    // The values a validator accepts. An attribute without an entry must have no validator at all,
    // which differs from an empty set.
    std::map<tai_attr_id_t, std::set<int>> allowed;
    // Only the presence of a default is recorded here; chosen values are compared in the later
    // tests.
    std::set<tai_attr_id_t> with_default;
};

// Filled by position in the member order of Expected: order, fsm, setters, getters, no_store,
// allowed, with_default. The three middle sets share one type, so swapping them would still
// compile and show up only as failed checks. TX_LASER_FREQ has a setter but no getter, while
// CURRENT_TX_LASER_FREQ has a getter but no setter.
const Expected netif = {
    {NI(INDEX), NI(TX_DIS), NI(TX_GRID_SPACING), NI(OUTPUT_POWER), NI(CURRENT_OUTPUT_POWER), NI(MODULATION_FORMAT),
     NI(CURRENT_PRE_FEC_BER), NI(CURRENT_POST_FEC_BER), NI(CURRENT_PRBS_BER), NI(CURRENT_BER_PERIOD),
     NI(OPER_STATUS), NI(MIN_LASER_FREQ), NI(MAX_LASER_FREQ), NI(LASER_GRID_SUPPORT), NI(TX_LASER_FREQ),
     NI(CURRENT_TX_LASER_FREQ), NI(CURRENT_INPUT_POWER), NI(CURRENT_POST_VOA_TOTAL_POWER),
     NI(CURRENT_PROVISIONED_CHANNEL_POWER), NI(VOA_RX), NI(PULSE_SHAPING_TX), NI(PULSE_SHAPING_RX),
     NI(LOOPBACK_TYPE), NI(PRBS_TYPE), NI(CH1_FREQ), NIC(LOSI), NIC(RESERVED_02), NIC(CURRENT_RMS), NIC(BER_PERIOD),
     NIC(CURRENT_PRE_SD_FEC_BER), NIC(CURRENT_PRE_HD_FEC_BER), NIC(DSP_STATUS), NIC(CONSTELLATION),
     NIC(DISABLE_CONSTELLATION), NIC(RX_COARSE_SKEW), NIC(RX_FINE_SKEW), NIC(TX_COARSE_SKEW), NIC(TX_FINE_SKEW),
     NIC(TX_TAP), NIC(TX_EQL_AMP), NIC(ACCEPTABLE_RMS_RANGE), NIC(ICR), NI(DIFFERENTIAL_ENCODING), NIC(MLD),
     NIC(SD_FEC_TYPE), NIC(HD_FEC_TYPE), NIC(PRBS_STATUS), NI(NOTIFY), NI(ALARM_NOTIFICATION), NI(RX_TS_STATUS),
     NI(RX_OTU_STATUS), NI(RX_ODU_STATUS), NI(RX_OPU_STATUS), NI(CURRENT_CHROMATIC_DISPERSION),
     NI(CURRENT_DIFFERENTIAL_GROUP_DELAY), NIC(RX_LOS)},
    {{NI(MODULATION_FORMAT), 101}, {NIC(LOSI), 104}, {NI(DIFFERENTIAL_ENCODING), 100}, {NIC(MLD), 100},
     {NIC(SD_FEC_TYPE), 100}, {NIC(HD_FEC_TYPE), 100}},
    {NI(TX_DIS), NI(TX_GRID_SPACING), NI(OUTPUT_POWER), NI(VOA_RX), NI(PULSE_SHAPING_TX), NI(PULSE_SHAPING_RX),
     NI(LOOPBACK_TYPE), NI(PRBS_TYPE), NI(TX_LASER_FREQ), NIC(LOSI), NIC(BER_PERIOD), NIC(DSP_STATUS),
     NIC(RX_COARSE_SKEW), NIC(RX_FINE_SKEW), NIC(TX_COARSE_SKEW), NIC(TX_FINE_SKEW), NIC(TX_TAP), NIC(TX_EQL_AMP),
     NIC(ICR)},
    {NI(TX_DIS), NI(TX_GRID_SPACING), NI(OUTPUT_POWER), NI(CURRENT_OUTPUT_POWER), NI(OPER_STATUS),
     NI(MIN_LASER_FREQ), NI(MAX_LASER_FREQ), NI(LASER_GRID_SUPPORT), NI(CURRENT_TX_LASER_FREQ),
     NI(CURRENT_INPUT_POWER), NI(CURRENT_POST_VOA_TOTAL_POWER), NI(CURRENT_PROVISIONED_CHANNEL_POWER), NI(VOA_RX),
     NI(PULSE_SHAPING_TX), NI(PULSE_SHAPING_RX), NI(CH1_FREQ), NIC(RESERVED_02), NIC(DSP_STATUS), NIC(CONSTELLATION),
     NIC(RX_COARSE_SKEW), NIC(RX_FINE_SKEW), NIC(TX_COARSE_SKEW), NIC(TX_FINE_SKEW), NIC(TX_TAP), NIC(TX_EQL_AMP),
     NIC(ICR), NIC(PRBS_STATUS), NI(RX_TS_STATUS), NI(RX_OTU_STATUS), NI(RX_ODU_STATUS), NI(RX_OPU_STATUS),
     NI(CURRENT_CHROMATIC_DISPERSION), NI(CURRENT_DIFFERENTIAL_GROUP_DELAY), NIC(RX_LOS)},
    {NIC(DSP_STATUS)},
    {{NI(MODULATION_FORMAT), {4, 8}}, {NI(LOOPBACK_TYPE), {0, 1, 2}}, {NI(PRBS_TYPE), {0, 7}}, {NIC(MLD), {1, 2}},
     {NIC(SD_FEC_TYPE), {0, 1}}, {NIC(HD_FEC_TYPE), {1, 2}}},
    {NI(MODULATION_FORMAT), NI(CURRENT_BER_PERIOD), NI(TX_LASER_FREQ), NI(PULSE_SHAPING_TX), NI(PULSE_SHAPING_RX),
     NIC(BER_PERIOD), NIC(DISABLE_CONSTELLATION), NIC(RX_COARSE_SKEW), NIC(RX_FINE_SKEW), NIC(TX_COARSE_SKEW),
     NIC(TX_FINE_SKEW), NIC(TX_TAP), NIC(TX_EQL_AMP), NIC(ACCEPTABLE_RMS_RANGE), NI(DIFFERENTIAL_ENCODING), NIC(MLD),
     NIC(SD_FEC_TYPE), NIC(HD_FEC_TYPE), NI(NOTIFY), NI(ALARM_NOTIFICATION)},
};

// The three attributes with a setter are the same three that are flagged no-store. ADMIN_STATUS
// has a recorded state and a validator but neither hook nor default.
const Expected module = {
    {MO(LOCATION), MO(VENDOR_NAME), MO(VENDOR_SERIAL_NUMBER), MO(FIRMWARE_VERSION), MO(OPER_STATUS),
     MO(NUM_NETWORK_INTERFACES), MO(NUM_HOST_INTERFACES), MO(ADMIN_STATUS), MO(NOTIFY), MO(TRIBUTARY_MAPPING),
     MOC(REGISTER), MOC(SCRIPT), MOC(RESERVED_02), MOC(CFP2ACO_VENDOR_NAME), MOC(CFP2ACO_VENDOR_OUI),
     MOC(SUPPORTED_CFP2ACO_VENDOR_OUI), MOC(CFP2ACO_PART_NUMBER), MOC(CFP2ACO_SERIAL_NUMBER),
     MOC(CFP2ACO_FIRMWARE_VERSION), MOC(LIBTAI_VERSION), MOC(LIBACO_NAME), MOC(RESERVED_0B)},
    {{MO(ADMIN_STATUS), 100}},
    {MOC(REGISTER), MOC(SCRIPT), MOC(RESERVED_0B)},
    {MO(OPER_STATUS), MO(TRIBUTARY_MAPPING), MOC(REGISTER), MOC(LIBACO_NAME), MOC(RESERVED_0B)},
    {MOC(REGISTER), MOC(SCRIPT), MOC(RESERVED_0B)},
    {{MO(ADMIN_STATUS), {1, 2}}},
    {MO(VENDOR_NAME), MO(NUM_NETWORK_INTERFACES), MO(NUM_HOST_INTERFACES), MOC(SUPPORTED_CFP2ACO_VENDOR_OUI),
     MOC(LIBTAI_VERSION)},
};

// The empty braces stand for setters and no_store and must stay, or the later sets would move into
// the wrong members. The two validated attributes have no default, so the check of a default
// against its validator does not run for them.
const Expected hostif = {
    {HI(INDEX), HI(LOOPBACK_TYPE), HI(FEC_TYPE), HI(SIGNAL_RATE), HI(ETHERNET_IN_OCTETS), HI(ETHERNET_IN_PACKETS),
     HI(ETHERNET_IN_FCS_ERRORS), HI(ETHERNET_IN_MAC_ERRORS), HI(ETHERNET_OUT_OCTETS), HI(ETHERNET_OUT_PACKETS),
     HI(ETHERNET_OUT_FCS_ERRORS), HI(ETHERNET_OUT_MAC_ERRORS), HI(TX_PCS_ALARM), HI(RX_PCS_ALARM), HI(NOTIFY),
     HIC(ALARM_NOTIFICATION)},
    {{HI(LOOPBACK_TYPE), 104}, {HI(FEC_TYPE), 104}},
    {},
    {HI(ETHERNET_IN_OCTETS), HI(ETHERNET_IN_PACKETS), HI(ETHERNET_IN_FCS_ERRORS), HI(ETHERNET_IN_MAC_ERRORS),
     HI(ETHERNET_OUT_OCTETS), HI(ETHERNET_OUT_PACKETS), HI(ETHERNET_OUT_FCS_ERRORS), HI(ETHERNET_OUT_MAC_ERRORS),
     HI(TX_PCS_ALARM), HI(RX_PCS_ALARM)},
    {},
    {{HI(LOOPBACK_TYPE), {0, 1}}, {HI(FEC_TYPE), {0, 1}}},
    {HI(SIGNAL_RATE), HI(NOTIFY), HIC(ALARM_NOTIFICATION)},
};

// Compares one object type's rows and its lookup table with the expectation. The rows supply the
// order, and the table supplies the properties looked up by identifier. T must be the object type
// that the rows belong to. A failed ASSERT leaves this function at once, so the remaining
// attributes of that table go unchecked.
template <tai_object_type_t T>
void check_table(std::span<const tai::kor::attribute_row> rows, const Expected& want) {
    const AttributeInfoMap<T>& table = Config<T>::m_info;
    std::vector<tai_attr_id_t> order;
    for (const auto& r : rows) {
        order.push_back(r.id);
    }
    // Compares both sequence and length, so a swapped, missing or repeated row fails.
    EXPECT_THAT(order, ::testing::ElementsAreArray(want.order));
    // Together with the lookup of each expected identifier below, equal sizes mean that the table
    // holds no additional attribute.
    ASSERT_EQ(table.size(), want.order.size());

    for (tai_attr_id_t id : want.order) {
        // Adds the identifier in hexadecimal to every failure message of this pass, since the
        // checks themselves do not name the attribute.
        SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << id);
        auto it = table.find(id);
        // Stops before the iterator is dereferenced for an absent identifier.
        ASSERT_NE(it, table.end());
        const AttributeInfo<T>& info = it->second;
        // Has to be an ASSERT, because the next check reads through this pointer.
        ASSERT_NE(info.meta, nullptr) << "unknown to the metadata library";
        EXPECT_EQ(info.meta->attrid, id);
        auto fsm = want.fsm.find(id);
        // An attribute missing from the expected map is compared with 0, so a state recorded by
        // mistake is caught too.
        EXPECT_EQ(info.fsm, fsm == want.fsm.end() ? 0 : fsm->second);
        // The hooks are only tested for being set; none is called here.
        EXPECT_EQ(static_cast<bool>(info.setter), want.setters.count(id) == 1);
        EXPECT_EQ(static_cast<bool>(info.getter), want.getters.count(id) == 1);
        EXPECT_EQ(info.no_store, want.no_store.count(id) == 1);
        EXPECT_EQ(info.defaultvalue != nullptr, want.with_default.count(id) == 1);

        auto allowed = want.allowed.find(id);
        // An ASSERT, because the loop below reads allowed->second: a validator without an expected
        // set would dereference the end iterator.
        ASSERT_EQ(static_cast<bool>(info.validator), allowed != want.allowed.end());
        if (info.validator) {
            // The 13 values from -2 to 10 include every allowed one, the largest being 8, and
            // refused neighbours. For MODULATION_FORMAT, 4 and 8 must succeed and the other 11 be
            // refused. An allowed value above 10 would need a wider range.
            for (int v = -2; v <= 10; ++v) {
                tai_attribute_value_t value{};
                value.s32 = v;
                // A value outside the set must give exactly this status; another error code fails
                // as well.
                int expect = allowed->second.count(v) ? TAI_STATUS_SUCCESS : TAI_STATUS_ATTR_NOT_SUPPORTED_0;
                EXPECT_EQ(info.validator(&value), expect) << "value " << v;
            }
            // A default has to pass its own attribute's validator; attributes with a validator but
            // no default skip this.
            if (info.defaultvalue != nullptr) {
                EXPECT_EQ(info.validator(info.defaultvalue), TAI_STATUS_SUCCESS) << "default refused";
            }
        }
        // Every default is a complete value of its attribute's type: the
        // metadata library copies it.
        if (info.defaultvalue != nullptr) {
            tai_attribute_t a{};
            a.id = id;
            // Copies the value structure alone; a list inside it still points to the default's own
            // storage.
            a.value = *info.defaultvalue;
            // The constructor gets the table's metadata, so a default that it cannot copy shows up
            // as an exception.
            EXPECT_NO_THROW(tai::Attribute(info.meta, a));
        }
    }
}

// The template argument, the rows and the expectation have to name the same object type in each of
// these three tests.
TEST(AttributeTables, NetworkInterfaceTable) { check_table<NIF>(tai::kor::netif_attribute_rows(), netif); }
TEST(AttributeTables, ModuleTable) { check_table<MOD>(tai::kor::module_attribute_rows(), module); }
TEST(AttributeTables, HostInterfaceTable) { check_table<HIF>(tai::kor::hostif_attribute_rows(), hostif); }

// Guards against rows being added for these identifiers unnoticed: each must be absent from the
// table, not merely present without hooks.
TEST(AttributeTables, NetworkInterfaceIdentifiersLeftToTheDefaultHooks) {
    const std::vector<tai_attr_id_t> ids = {NI(TX_ALIGN_STATUS),
                                            NI(RX_ALIGN_STATUS),
                                            NI(TX_FINE_TUNE_LASER_FREQ),
                                            NI(PULSE_SHAPING_TX_BETA),
                                            NI(PULSE_SHAPING_RX_BETA),
                                            NI(CURRENT_SNR),
                                            NI(CURRENT_POST_VOA_PROVISIONED_CHANNEL_POWER),
                                            NIC(ACO_CMD),
                                            NIC(ACO_RX_POWER_LOW_WARNING_THRESHOLD)};
    for (tai_attr_id_t id : ids) {
        EXPECT_EQ(Config<NIF>::m_info.count(id), 0u) << id;
    }
}

TEST(AttributeTables, TransmitTapDefaultsAreExactMultiplesOf1Over256) {
    // Tap values in units of 1/256, one row per lane: 114 stands for 0.4453125 and -8 for
    // -0.03125. The lanes differ by a single step at taps 0, 1 and 8, so one lane's list repeated
    // four times would fail.
    const int steps[4][9] = {{-7, 21, -34, -8, 114, -8, -34, 21, -8},
                             {-7, 21, -34, -8, 114, -8, -34, 21, -7},
                             {-8, 21, -34, -8, 114, -8, -34, 21, -8},
                             {-7, 20, -34, -8, 114, -8, -34, 21, -7}};
    const tai_attr_value_list_t& lanes = tai::kor::default_tai_network_interface_tx_tap.attrlist;
    // Both counts are asserted before indexing, so a short list ends the test instead of being
    // read past its end.
    ASSERT_EQ(lanes.count, 4u);
    for (int lane = 0; lane < 4; ++lane) {
        ASSERT_EQ(lanes.list[lane].floatlist.count, 9u);
        for (int t = 0; t < 9; ++t) {
            // Dividing a small integer by 256 only changes the float's exponent, so the expected
            // value is exact.
            float want = static_cast<float>(steps[lane][t]) / 256.0f;
            float have = lanes.list[lane].floatlist.list[t];
            // Compares the bit patterns with no tolerance, so a default written as a rounded
            // decimal fails.
            EXPECT_EQ(std::memcmp(&have, &want, sizeof want), 0) << lane << "/" << t;
            EXPECT_EQ(have * 256.0f, static_cast<float>(steps[lane][t]));
        }
    }
}

TEST(AttributeTables, ListDefaults) {
    // Copies as many elements as the list's own count states and widens them to int. ElementsAre
    // then checks the length along with the values.
    auto u16 = [](const tai_attribute_value_t& v) {
        return std::vector<int>(v.u16list.list, v.u16list.list + v.u16list.count);
    };
    // The signed counterpart: the fine skews include negative values such as -201, which must keep
    // their sign.
    auto s16 = [](const tai_attribute_value_t& v) {
        return std::vector<int>(v.s16list.list, v.s16list.list + v.s16list.count);
    };
    using ::testing::ElementsAre;
    EXPECT_THAT(u16(tai::kor::default_tai_network_interface_rx_coarse_skew), ElementsAre(0, 0, 1, 1));
    EXPECT_THAT(s16(tai::kor::default_tai_network_interface_rx_fine_skew), ElementsAre(-48, 128, -201, -109));
    EXPECT_THAT(u16(tai::kor::default_tai_network_interface_tx_coarse_skew), ElementsAre(1, 1, 0, 0));
    EXPECT_THAT(s16(tai::kor::default_tai_network_interface_tx_fine_skew), ElementsAre(10, -30, 10, -50));
    EXPECT_THAT(u16(tai::kor::default_tai_network_interface_tx_eql_amp), ElementsAre(14, 14, 14, 14));
    const auto& oui = tai::kor::default_tai_module_supported_cfp2aco_vendor_oui_value.u32list;
    EXPECT_THAT(std::vector<uint32_t>(oui.list, oui.list + oui.count), ElementsAre(0x00C1D7u, 0x00E4A3u, 0x00F3B9u));
    const auto& version = tai::kor::default_tai_module_libtai_version.charlist;
    // Built from pointer and count, so no terminator is needed. The count of 19 below covers just
    // the visible characters, 5 + 6 + 8 for the three parts; counting a terminating zero would
    // fail both checks.
    EXPECT_EQ(std::string(version.list, version.count), "1.0.0-dirty-3f00048");
    EXPECT_EQ(version.count, 19u);
    const auto& vendor = tai::kor::default_tai_module_vendor_name_value.charlist;
    EXPECT_EQ(std::string(vendor.list, vendor.count), "KOR");
}

TEST(AttributeTables, SharedDefaults) {
    // One BER-period default for the current and the configured period, one
    // null handler per object type for both of its notify attributes.
    EXPECT_EQ(Config<NIF>::m_info.at(NI(CURRENT_BER_PERIOD)).defaultvalue,
              Config<NIF>::m_info.at(NIC(BER_PERIOD)).defaultvalue);
    // A missing identifier makes at() throw, which fails the test rather than adding an entry. The
    // check above compares addresses, so this value holds for both period attributes.
    EXPECT_EQ(Config<NIF>::m_info.at(NI(CURRENT_BER_PERIOD)).defaultvalue->u32, 10000000u);
    // Compares addresses, not contents: two separate null handlers would fail here.
    EXPECT_EQ(Config<NIF>::m_info.at(NI(NOTIFY)).defaultvalue,
              Config<NIF>::m_info.at(NI(ALARM_NOTIFICATION)).defaultvalue);
    EXPECT_EQ(Config<HIF>::m_info.at(HI(NOTIFY)).defaultvalue,
              Config<HIF>::m_info.at(HIC(ALARM_NOTIFICATION)).defaultvalue);
    // The shared default exists, but the handler in it is null; a null defaultvalue would be a
    // different state.
    EXPECT_EQ(Config<NIF>::m_info.at(NI(NOTIFY)).defaultvalue->notification.notify, nullptr);
    // 193.5 THz, expressed in Hz.
    EXPECT_EQ(Config<NIF>::m_info.at(NI(TX_LASER_FREQ)).defaultvalue->u64, 193500000000000ULL);
    // The two bounds are checked separately, so exchanging minimum and maximum is noticed.
    EXPECT_EQ(Config<NIF>::m_info.at(NIC(ACCEPTABLE_RMS_RANGE)).defaultvalue->u32range.min, 48u);
    EXPECT_EQ(Config<NIF>::m_info.at(NIC(ACCEPTABLE_RMS_RANGE)).defaultvalue->u32range.max, 96u);
    EXPECT_EQ(Config<HIF>::m_info.at(HI(SIGNAL_RATE)).defaultvalue->s32, 1);
}

}  // namespace

