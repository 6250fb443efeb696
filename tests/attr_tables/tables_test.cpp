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

constexpr tai_object_type_t MOD = TAI_OBJECT_TYPE_MODULE;
constexpr tai_object_type_t NIF = TAI_OBJECT_TYPE_NETWORK_INTERFACE;
constexpr tai_object_type_t HIF = TAI_OBJECT_TYPE_HOST_INTERFACE;

// What a table must hold, written out independently of the rows.
struct Expected {
    std::vector<tai_attr_id_t> order;
    std::map<tai_attr_id_t, int> fsm;
    std::set<tai_attr_id_t> setters, getters, no_store;
    std::map<tai_attr_id_t, std::set<int>> allowed;
    std::set<tai_attr_id_t> with_default;
};

const Expected netif = {
    {0, 3, 4, 5, 6, 9, 10, 36, 37, 11, 13, 14, 15, 16, 7, 27, 17, 18, 19, 24, 20, 21, 25, 26, 28,
     0x10010001, 0x10010002, 0x10010003, 0x10010004, 0x10010005, 0x10010006, 0x10010007, 0x10010008, 0x10010009,
     0x1001000A, 0x1001000B, 0x1001000C, 0x1001000D, 0x1001000E, 0x1001000F, 0x10010010, 0x10010011, 12,
     0x10010014, 0x10010013, 0x10010012, 0x10010015, 38, 39, 32, 29, 30, 31, 33, 34, 0x10010016},
    {{9, 101}, {0x10010001, 104}, {12, 100}, {0x10010014, 100}, {0x10010013, 100}, {0x10010012, 100}},
    {3, 4, 5, 24, 20, 21, 25, 26, 7, 0x10010001, 0x10010004, 0x10010007, 0x1001000A, 0x1001000B, 0x1001000C,
     0x1001000D, 0x1001000E, 0x1001000F, 0x10010011},
    {3, 4, 5, 6, 13, 14, 15, 16, 27, 17, 18, 19, 24, 20, 21, 28, 0x10010002, 0x10010007, 0x10010008, 0x1001000A,
     0x1001000B, 0x1001000C, 0x1001000D, 0x1001000E, 0x1001000F, 0x10010011, 0x10010015, 32, 29, 30, 31, 33, 34,
     0x10010016},
    {0x10010007},
    {{9, {4, 8}}, {25, {0, 1, 2}}, {26, {0, 7}}, {0x10010014, {1, 2}}, {0x10010013, {0, 1}}, {0x10010012, {1, 2}}},
    {9, 11, 7, 20, 21, 0x10010004, 0x10010009, 0x1001000A, 0x1001000B, 0x1001000C, 0x1001000D, 0x1001000E,
     0x1001000F, 0x10010010, 12, 0x10010014, 0x10010013, 0x10010012, 38, 39},
};

const Expected module = {
    {0, 1, 3, 4, 5, 9, 8, 10, 14, 11, 0x10010000, 0x10010001, 0x10010002, 0x10010003, 0x10010004, 0x10010005,
     0x10010006, 0x10010007, 0x10010008, 0x10010009, 0x1001000A, 0x1001000B},
    {{10, 100}},
    {0x10010000, 0x10010001, 0x1001000B},
    {5, 11, 0x10010000, 0x1001000A, 0x1001000B},
    {0x10010000, 0x10010001, 0x1001000B},
    {{10, {1, 2}}},
    {1, 9, 8, 0x10010005, 0x10010009},
};

const Expected hostif = {
    {0, 5, 4, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x10010001},
    {{5, 104}, {4, 104}},
    {},
    {6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {},
    {{5, {0, 1}}, {4, {0, 1}}},
    {3, 16, 0x10010001},
};

template <tai_object_type_t T>
void check_table(std::span<const tai::kor::attribute_row> rows, const Expected& want) {
    const AttributeInfoMap<T>& table = Config<T>::m_info;
    std::vector<tai_attr_id_t> order;
    for (const auto& r : rows) {
        order.push_back(r.id);
    }
    EXPECT_THAT(order, ::testing::ElementsAreArray(want.order));
    ASSERT_EQ(table.size(), want.order.size());

    for (tai_attr_id_t id : want.order) {
        SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << id);
        auto it = table.find(id);
        ASSERT_NE(it, table.end());
        const AttributeInfo<T>& info = it->second;
        ASSERT_NE(info.meta, nullptr) << "unknown to the metadata library";
        EXPECT_EQ(info.meta->attrid, id);
        auto fsm = want.fsm.find(id);
        EXPECT_EQ(info.fsm, fsm == want.fsm.end() ? 0 : fsm->second);
        EXPECT_EQ(static_cast<bool>(info.setter), want.setters.count(id) == 1);
        EXPECT_EQ(static_cast<bool>(info.getter), want.getters.count(id) == 1);
        EXPECT_EQ(info.no_store, want.no_store.count(id) == 1);
        EXPECT_EQ(info.defaultvalue != nullptr, want.with_default.count(id) == 1);

        auto allowed = want.allowed.find(id);
        ASSERT_EQ(static_cast<bool>(info.validator), allowed != want.allowed.end());
        if (info.validator) {
            for (int v = -2; v <= 10; ++v) {
                tai_attribute_value_t value{};
                value.s32 = v;
                int expect = allowed->second.count(v) ? TAI_STATUS_SUCCESS : TAI_STATUS_ATTR_NOT_SUPPORTED_0;
                EXPECT_EQ(info.validator(&value), expect) << "value " << v;
            }
            if (info.defaultvalue != nullptr) {
                EXPECT_EQ(info.validator(info.defaultvalue), TAI_STATUS_SUCCESS) << "default refused";
            }
        }
        // Every default is a complete value of its attribute's type: the
        // metadata library copies it.
        if (info.defaultvalue != nullptr) {
            tai_attribute_t a{};
            a.id = id;
            a.value = *info.defaultvalue;
            EXPECT_NO_THROW(tai::Attribute(info.meta, a));
        }
    }
}

TEST(AttributeTables, NetworkInterfaceTable) { check_table<NIF>(tai::kor::netif_attribute_rows(), netif); }
TEST(AttributeTables, ModuleTable) { check_table<MOD>(tai::kor::module_attribute_rows(), module); }
TEST(AttributeTables, HostInterfaceTable) { check_table<HIF>(tai::kor::hostif_attribute_rows(), hostif); }

TEST(AttributeTables, NetworkInterfaceIdentifiersLeftToTheDefaultHooks) {
    for (tai_attr_id_t id : {1u, 2u, 8u, 22u, 23u, 35u, 40u, 0x10018000u, 0x10018001u}) {
        EXPECT_EQ(Config<NIF>::m_info.count(id), 0u) << id;
    }
}

TEST(AttributeTables, TransmitTapDefaultsAreExactMultiplesOf1Over256) {
    const int steps[4][9] = {{-7, 21, -34, -8, 114, -8, -34, 21, -8},
                             {-7, 21, -34, -8, 114, -8, -34, 21, -7},
                             {-8, 21, -34, -8, 114, -8, -34, 21, -8},
                             {-7, 20, -34, -8, 114, -8, -34, 21, -7}};
    const tai_attr_value_list_t& lanes = tai::kor::default_tai_network_interface_tx_tap.attrlist;
    ASSERT_EQ(lanes.count, 4u);
    for (int lane = 0; lane < 4; ++lane) {
        ASSERT_EQ(lanes.list[lane].floatlist.count, 9u);
        for (int t = 0; t < 9; ++t) {
            float want = static_cast<float>(steps[lane][t]) / 256.0f;
            float have = lanes.list[lane].floatlist.list[t];
            EXPECT_EQ(std::memcmp(&have, &want, sizeof want), 0) << lane << "/" << t;
            EXPECT_EQ(have * 256.0f, static_cast<float>(steps[lane][t]));
        }
    }
}

TEST(AttributeTables, ListDefaults) {
    auto u16 = [](const tai_attribute_value_t& v) {
        return std::vector<int>(v.u16list.list, v.u16list.list + v.u16list.count);
    };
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
    EXPECT_EQ(std::string(version.list, version.count), "1.0.0-dirty-3f00048");
    EXPECT_EQ(version.count, 19u);
    const auto& vendor = tai::kor::default_tai_module_vendor_name_value.charlist;
    EXPECT_EQ(std::string(vendor.list, vendor.count), "KOR");
}

TEST(AttributeTables, SharedDefaults) {
    // One BER-period default for the current and the configured period, one
    // null handler per object type for both of its notify attributes.
    EXPECT_EQ(Config<NIF>::m_info.at(11).defaultvalue, Config<NIF>::m_info.at(0x10010004).defaultvalue);
    EXPECT_EQ(Config<NIF>::m_info.at(11).defaultvalue->u32, 10000000u);
    EXPECT_EQ(Config<NIF>::m_info.at(38).defaultvalue, Config<NIF>::m_info.at(39).defaultvalue);
    EXPECT_EQ(Config<HIF>::m_info.at(16).defaultvalue, Config<HIF>::m_info.at(0x10010001).defaultvalue);
    EXPECT_EQ(Config<NIF>::m_info.at(38).defaultvalue->notification.notify, nullptr);
    EXPECT_EQ(Config<NIF>::m_info.at(7).defaultvalue->u64, 193500000000000ULL);
    EXPECT_EQ(Config<NIF>::m_info.at(0x10010010).defaultvalue->u32range.min, 48u);
    EXPECT_EQ(Config<NIF>::m_info.at(0x10010010).defaultvalue->u32range.max, 96u);
    EXPECT_EQ(Config<HIF>::m_info.at(3).defaultvalue->s32, 1);
}

}  // namespace
