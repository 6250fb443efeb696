// The attribute store over small tables of its own (not the adapter's
// attribute tables); metadata comes from the metadata library.
#include "framework/config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "../support/attr_builders.hpp"

namespace {

using namespace tai::framework;
using kor_test::flt_attr;
using kor_test::ptr_attr;
using kor_test::s32_attr;
using kor_test::u32_attr;
using kor_test::u64_attr;

// ---- hooks the test tables call -------------------------------------------

struct SetCall {
    tai_attr_id_t id;
    // A plain copy of the union. For list values only the pointer is recorded, so tests should not
    // follow it once the store or the caller has released the list.
    tai_attribute_value_t value;
    FSMState state_seen;  // *state when the setter ran, -1 for none
    void* user;
};

// What the hooks saw, and what they are told to answer. It sits in one global because the
// attribute tables are static and their lambdas capture nothing. The set_ members concern the
// per-attribute setters, ds_ the default setter and dg_ the default getter.
struct Hooks {
    std::vector<SetCall> set_calls;
    std::map<tai_attr_id_t, int> set_result;     // setter result by id (0 when absent)
    std::map<tai_attr_id_t, FSMState> set_state;  // a state the setter writes
    // Shared by the getters of the module and the network interface tables.
    int get_calls = 0;
    int get_result = 0;
    int32_t get_value = 0;

    int ds_calls = 0;
    // ds_ids and ds_infos are filled in step, so entry i of both describes the same forwarded
    // attribute.
    std::vector<tai_attr_id_t> ds_ids;
    std::vector<error_info> ds_infos;
    FSMState ds_state_in = -1;
    FSMState ds_state_out = -1;  // written when not -1
    int ds_result = 0;

    int dg_calls = 0;
    std::vector<tai_attr_id_t> dg_ids;
    std::vector<error_info> dg_infos;
    int dg_result = 0;
};

Hooks g;

// Makes the setter shared by the tables; its behaviour is picked at call time by looking up the
// attribute id in g. An id with no entry succeeds and leaves the state alone.
setter_f recording_setter() {
    return [](const tai_attribute_t* attr, FSMState* state, void* user) {
        // Recorded before the state is overwritten, so state_seen is what the store passed in.
        // Calls that are about to fail are recorded as well.
        g.set_calls.push_back({attr->id, attr->value, state != nullptr ? *state : -1, user});
        auto st = g.set_state.find(attr->id);
        if (st != g.set_state.end() && state != nullptr) {
            *state = st->second;
        }
        auto r = g.set_result.find(attr->id);
        return r == g.set_result.end() ? 0 : r->second;
    };
}

// Stands in for the hook that receives attributes the table cannot serve. infos runs parallel to
// list. The state is read without a null check, so the hook has to be called with one.
int recording_default_setter(uint32_t count, const tai_attribute_t* list, FSMState* state, void*,
                             const error_info* infos) {
    ++g.ds_calls;
    g.ds_state_in = *state;
    for (uint32_t i = 0; i < count; ++i) {
        g.ds_ids.push_back(list[i].id);
        g.ds_infos.push_back(infos[i]);
    }
    if (g.ds_state_out != -1) {
        *state = g.ds_state_out;
    }
    return g.ds_result;
}

// Answers each forwarded read with 7000 plus its position in the caller's list, so position 1
// reads back as 7001. It writes the u32 member whatever the attribute's type, and it fills the
// values even when it returns a failure.
int recording_default_getter(uint32_t count, tai_attribute_t* list, void*, const error_info* infos) {
    ++g.dg_calls;
    for (uint32_t i = 0; i < count; ++i) {
        g.dg_ids.push_back(list[i].id);
        g.dg_infos.push_back(infos[i]);
        list[i].value.u32 = 7000 + infos[i].index;
    }
    return g.dg_result;
}

// ---- test tables -----------------------------------------------------------

struct ModuleTable {};
// Empty tag types. Each gives Config a separate instantiation with its own m_info, which is how
// two stores over the module object type can use different tables.
struct NetifTable {};
struct HostifTable {};

using ModuleStore = Config<TAI_OBJECT_TYPE_MODULE, ModuleTable>;
using NetifStore = Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE, NetifTable>;
using HostifStore = Config<TAI_OBJECT_TYPE_HOST_INTERFACE, HostifTable>;
// A read-only attribute with a setter and a state, and one whose value
// cannot be wrapped (no metadata): what the forced store meets.
struct ForcedTable {};
using ForcedStore = Config<TAI_OBJECT_TYPE_MODULE, ForcedTable>;

constexpr tai_attr_id_t kUnknown = 0x10019999;  // no table entry

// The tables keep a pointer to this value, so it has to outlive them; tests also compare its
// address.
const tai_attribute_value_t kTwoHostIfs = {.u32 = 2};

// The library's admin-status record with a metadata default of its own (UP),
// for the fall-back from table default to metadata default.
const tai_attribute_value_t kAdminUp = {.s32 = TAI_MODULE_ADMIN_STATUS_UP};
// Copies the library's record and changes only the default, leaving the shared original untouched.
// The lambda runs once, at initialisation.
const tai_attr_metadata_t kAdminMeta = [] {
    tai_attr_metadata_t meta = *tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_MODULE, TAI_MODULE_ATTR_ADMIN_STATUS);
    meta.defaultvalue = &kAdminUp;
    return meta;
}();

// Takes the descriptor by value and returns the changed copy. A null meta is allowed and gives an
// entry whose values cannot be wrapped.
template <tai_object_type_t T>
AttributeInfo<T> with_metadata(AttributeInfo<T> info, const tai_attr_metadata_t* meta) {
    info.meta = meta;
    return info;
}

using MInfo = AttributeInfo<TAI_OBJECT_TYPE_MODULE>;
using NInfo = AttributeInfo<TAI_OBJECT_TYPE_NETWORK_INTERFACE>;
using HInfo = AttributeInfo<TAI_OBJECT_TYPE_HOST_INTERFACE>;

}  // namespace

// The specialisations stand outside the unnamed namespace because they must be in a namespace that
// encloses the template. The maps are allocated and not freed, so they stay usable while other
// statics are destroyed at exit.
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>& ModuleStore::m_info = *new AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>{
    MInfo(TAI_MODULE_ATTR_LOCATION).set_setter(recording_setter()).set_no_store(true),
    MInfo(TAI_MODULE_ATTR_VENDOR_NAME),
    MInfo(TAI_MODULE_ATTR_OPER_STATUS).set_getter([](tai_attribute_t* attr, void*) {
        // The value is written even when get_result is a failure, so a test of a failing getter
        // looks at the status, not at the value.
        ++g.get_calls;
        attr->value.s32 = g.get_value;
        return g.get_result;
    }),
    MInfo(TAI_MODULE_ATTR_TEMP),
    MInfo(TAI_MODULE_ATTR_NUM_HOST_INTERFACES).set_default(&kTwoHostIfs),
    with_metadata(MInfo(TAI_MODULE_ATTR_ADMIN_STATUS)
                      .set_validator(EnumValidator{TAI_MODULE_ADMIN_STATUS_DOWN, TAI_MODULE_ADMIN_STATUS_UP})
                      .set_setter(recording_setter()),
                  &kAdminMeta),
    MInfo(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY).set_setter(recording_setter()).set_fsm_state(104),
    MInfo(TAI_MODULE_ATTR_MODULE_STATE_CHANGE_NOTIFY).set_setter(recording_setter()).set_fsm_state(101),
    // A repeated identifier: the first descriptor stays.
    MInfo(TAI_MODULE_ATTR_VENDOR_NAME).set_setter(recording_setter()),
};

// Attributes with states 103 and 104, one with a setter but no state, one served by a getter, and
// one, the pre-FEC error rate, with neither value nor hook.
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_NETWORK_INTERFACE>& NetifStore::m_info =
    *new AttributeInfoMap<TAI_OBJECT_TYPE_NETWORK_INTERFACE>{
        NInfo(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS),
        NInfo(TAI_NETWORK_INTERFACE_ATTR_TX_DIS).set_setter(recording_setter()),
        NInfo(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER).set_setter(recording_setter()).set_fsm_state(104),
        NInfo(TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER).set_getter([](tai_attribute_t* attr, void*) {
            ++g.get_calls;
            attr->value.flt = -1.5f;
            return g.get_result;
        }),
        NInfo(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ).set_setter(recording_setter()).set_fsm_state(103),
        NInfo(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT)
            .set_validator(EnumValidator{TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK,
                                         TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM})
            .set_setter(recording_setter()),
        NInfo(TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER),
    };

// No setters and no defaults in this table: the clearing test needs only stored values and what
// the metadata says about them.
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_HOST_INTERFACE>& HostifStore::m_info =
    *new AttributeInfoMap<TAI_OBJECT_TYPE_HOST_INTERFACE>{
        HInfo(TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS),
        HInfo(TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS),
        HInfo(TAI_HOST_INTERFACE_ATTR_FEC_TYPE),
    };

// Uses the module object type again, with a setter on an attribute that ModuleStore lists without
// one.
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>& ForcedStore::m_info = *new AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>{
    MInfo(TAI_MODULE_ATTR_NUM_HOST_INTERFACES).set_setter(recording_setter()).set_fsm_state(104),
    with_metadata(MInfo(TAI_MODULE_ATTR_TEMP), nullptr),
};

namespace {

// Lines are kept as level, space, message, for example "WARN read only: 0x8".
std::vector<std::string> g_log;

// Receives the library's printf-style messages and drops the source position and function name, so
// expected lines hold only level and text. Text beyond 255 characters is cut.
void log_cb(tai_log_level_t level, const char*, int, const char*, const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_log.push_back(tai::to_string(level) + " " + text);
}

// Matches a whole line, level included; part of a message is not enough.
bool logged(const std::string& line) { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); }

// Gives each test fresh hook records and an empty log, and sends the logger's output to log_cb
// while it runs.
class Store : public testing::Test {
protected:
    void SetUp() override {
        g = Hooks{};
        g_log.clear();
        // Debug level is needed because several expected lines, such as the one for an unchanged
        // configuration, are logged as DEBUG.
        tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_DEBUG, log_cb);
    }
    void TearDown() override {
        // Takes the callback out again, so tests outside this fixture no longer write to g_log.
        tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_ERROR, nullptr);
    }
};

// ---- the indexing rule ------------------------------------------------------

TEST(StatusIndexing, AddsThePositionOnlyToTheIndexedFamilies) {
    // Pins down which status families take a position: -0x50000 to -0x40001 and -0x30000 to
    // -0x10000. For example, -0x50000 at position 3 becomes -0x50000 + 3 = -0x4FFFD. Codes outside
    // these ranges come back unchanged. Because the position is simply added, it must be applied
    // once: a second pass would shift the code again.
    struct Case {
        tai_status_t status;
        uint32_t position;
        tai_status_t expected;
    };
    const Case cases[] = {
        {-0x50000, 3, -0x4FFFD},  // ATTR_NOT_SUPPORTED_0
        {-0x4FFFF, 2, -0x4FFFD},  // the family, any low bits
        {-0x40001, 1, -0x40000},  // last of the family
        {-12, 3, -12},            // plain codes pass
        {-1, 5, -1},
        {-8, 9, -8},
        {-0xFFFF, 1, -0xFFFF},
        {-0x40000, 2, -0x40000},  // UNKNOWN_ATTRIBUTE family passes
        {-0x3AAAA, 2, -0x3AAAA},  // -0x40000 .. -0x30001
        {-0x10000, 4, -0xFFFC},   // INVALID_ATTRIBUTE_0 itself
        {-0x1FFFF, 1, -0x1FFFE},  // INVALID_ATTR_VALUE family (-0x20000 .. -0x10001)
        {-0x20000, 1, -0x1FFFF},
        {-0x10001, 1, -0x10000},
        {-0x30000, 5, -0x2FFFB},  // ATTR_NOT_IMPLEMENTED
        {-0x20001, 1, -0x20000},
        {-0x50001, 1, -0x50001},  // below the families
        {0, 3, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_position(c.status, c.position), c.expected)
            << std::hex << "-0x" << -c.status << " at " << std::dec << c.position;
    }
    // Both ends of the not-supported family count, and the code just above it, -0x40000, does not.
    // The store uses this distinction to choose what to hand to the default setter.
    EXPECT_TRUE(is_not_supported(-0x50000));
    EXPECT_TRUE(is_not_supported(-0x40001));
    EXPECT_FALSE(is_not_supported(-0x40000));
    EXPECT_FALSE(is_not_supported(-0x20000));
    EXPECT_FALSE(is_not_supported(-1));
}

// ---- descriptors, table, validator ---------------------------------------------

TEST(AttributeInfoTable, FirstOfARepeatedIdentifierStaysAndBuildersCopy) {
    const auto& vendor = ModuleStore::m_info.at(TAI_MODULE_ATTR_VENDOR_NAME);
    EXPECT_FALSE(vendor.setter);  // the second, with a setter, was dropped

    // Each set_ call returns a changed copy, so base must still hold its initial values after the
    // chain.
    MInfo base(TAI_MODULE_ATTR_ADMIN_STATUS);
    MInfo built = base.set_fsm_state(104).set_no_store(true).set_default(&kTwoHostIfs);
    EXPECT_EQ(base.fsm, 0);
    EXPECT_FALSE(base.no_store);
    EXPECT_EQ(base.defaultvalue, nullptr);
    EXPECT_EQ(built.fsm, 104);
    EXPECT_TRUE(built.no_store);
    EXPECT_EQ(built.defaultvalue, &kTwoHostIfs);
    EXPECT_EQ(built.meta, tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_MODULE, TAI_MODULE_ATTR_ADMIN_STATUS));
    EXPECT_NE(built.meta, nullptr);
}

TEST(EnumValidatorTest, AcceptsOnlyTheListedValues) {
    // The validator answers with the code for position 0; adding the real position is left to the
    // store.
    EnumValidator v{1, 2};
    tai_attribute_value_t value{};
    value.s32 = 2;
    EXPECT_EQ(v(&value), 0);
    value.s32 = 3;
    EXPECT_EQ(v(&value), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    value.s32 = 0;
    EXPECT_EQ(v(&value), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    // A null value is refused like an unlisted one, not dereferenced.
    EXPECT_EQ(v(nullptr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
}

// ---- creation ---------------------------------------------------------------

TEST_F(Store, CreationStoresAttributesThroughTheirSettersWithTheUserPointer) {
    int user = 0;
    const tai_attribute_t list[] = {
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN),
        u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 1),  // read only: allowed at creation
    };
    // Two attributes but a single setter call: the host interface count has no setter in this
    // table and is just stored.
    ModuleStore store(2, list, &user);
    ASSERT_EQ(g.set_calls.size(), 1u);
    EXPECT_EQ(g.set_calls[0].user, &user);
    EXPECT_EQ(g.set_calls[0].state_seen, -1);  // creation passes no state
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_ADMIN_STATUS)->s32, TAI_MODULE_ADMIN_STATUS_DOWN);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_NUM_HOST_INTERFACES)->u32, 1u);
}

TEST_F(Store, CreationRunsValidatorsBeforeAnySetter) {
    // The first entry is valid and has a setter. If validation and writing were interleaved, that
    // setter would have run before the bad value 3 was found at position 1.
    const tai_attribute_t list[] = {
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g),
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 3),
    };
    try {
        ModuleStore store(2, list);
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), -0x50000 + 1);
    }
    EXPECT_TRUE(g.set_calls.empty());
}

TEST_F(Store, CreationFailuresCarryThePosition) {
    const tai_attribute_t unknown[] = {
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP),
        u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 1),
        u32_attr(kUnknown, 1),
    };
    try {
        ModuleStore store(3, unknown);
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        // The unknown identifier is at position 2: -0x50000 + 2 = -0x4FFFE. The valid entries
        // before it have not reached a setter.
        EXPECT_EQ(e.status(), -0x4FFFE);
    }
    EXPECT_TRUE(g.set_calls.empty());
    EXPECT_TRUE(logged("DEBUG no meta: 0x10019999"));

    // Now the setter itself fails at position 1. Its -1 is a plain code, so the exception carries
    // -1 and not 0.
    g.set_result[TAI_MODULE_ATTR_ADMIN_STATUS] = -1;
    const tai_attribute_t failing[] = {
        u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 1),
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP),
    };
    try {
        ModuleStore store(2, failing);
        FAIL() << "no exception";
    } catch (const tai::Exception& e) {
        EXPECT_EQ(e.status(), -1);
    }
}

// ---- set_attributes ---------------------------------------------------------

TEST_F(Store, ValidatorRefusalStopsTheWholeListWithNothingWritten) {
    ModuleStore store(0, nullptr);
    const tai_attribute_t list[] = {
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g),
        u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 4),
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 3),
    };
    FSMState state = 200;
    // Position 2 is reported, although the read-only attribute at position 1 would be refused too:
    // validators go over the whole list before the read-only check.
    EXPECT_EQ(store.set_attributes(3, list, state), -0x4FFFE);
    EXPECT_EQ(state, 200);
    EXPECT_TRUE(g.set_calls.empty());
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_NUM_HOST_INTERFACES)->u32, 2u);  // still the table default
}

TEST_F(Store, UnknownIdentifierWithoutDefaultSetterIsRefusedWithItsPosition) {
    ModuleStore store(0, nullptr);
    const tai_attribute_t list[] = {
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g),
        u32_attr(kUnknown, 1),
    };
    FSMState state = 200;
    // Position 1, so -0x50000 + 1. The valid entry before it is not written either, because
    // unknown identifiers are found before the first setter runs.
    EXPECT_EQ(store.set_attributes(2, list, state), -0x4FFFF);
    EXPECT_TRUE(g.set_calls.empty());
}

TEST_F(Store, ReadOnlyRefusalCarriesThePositionInTheCallersList) {
    // Stores the pointer at creation, so that the same value in the list below counts as
    // unchanged.
    const tai_attribute_t create[] = {ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g)};
    ModuleStore store(1, create);
    g.set_calls.clear();
    const tai_attribute_t list[] = {
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g),  // unchanged
        u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 4),              // read only
    };
    FSMState state = 200;
    // -0x20000 + 1 = -0x1FFFF. The unchanged entry at 0 is dropped from the work but still counts
    // towards the position.
    EXPECT_EQ(store.set_attributes(2, list, state), -0x1FFFF);
    EXPECT_TRUE(logged("WARN read only: 0x8"));
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_NUM_HOST_INTERFACES)->u32, 2u);
    // The forced store accepts it.
    EXPECT_EQ(store._set(u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 4), true, false, nullptr), 0);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_NUM_HOST_INTERFACES)->u32, 4u);
    // The second argument is what lets a read-only attribute through. _set handles one attribute
    // and knows no list, so its refusal carries no position.
    EXPECT_EQ(store._set(u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 5), false, false, nullptr),
              TAI_STATUS_INVALID_ATTR_VALUE_0);
}

TEST_F(Store, ForcedStoreKeepsReadOnlyValuesThroughTheSetterWithoutAState) {
    ForcedStore store(0, nullptr);
    // The table gives this attribute state 104, yet the setter sees -1: a forced store passes no
    // state, so it cannot ask for a transition.
    EXPECT_EQ(store.forced_store(u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 4)), 0);
    ASSERT_EQ(g.set_calls.size(), 1u);
    EXPECT_EQ(g.set_calls[0].state_seen, -1);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_NUM_HOST_INTERFACES)->u32, 4u);
    // A refusing setter keeps the value out, and its status comes back.
    g.set_result[TAI_MODULE_ATTR_NUM_HOST_INTERFACES] = TAI_STATUS_FAILURE;
    EXPECT_EQ(store.forced_store(u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 5)), TAI_STATUS_FAILURE);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_NUM_HOST_INTERFACES)->u32, 4u);
}

TEST_F(Store, ForcedStoreAnswersAValueThatCannotBeWrappedInsteadOfThrowing) {
    ForcedStore store(0, nullptr);
    const tai_attribute_t temp = flt_attr(TAI_MODULE_ATTR_TEMP, 40.5f);
    // The entry has no metadata, so building the stored copy throws. _set lets the exception out,
    // while forced_store turns it into its status.
    EXPECT_THROW(store._set(temp, true, false, nullptr), tai::Exception);
    EXPECT_EQ(store.forced_store(temp), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_TEMP), nullptr);
    // An identifier outside the table is answered with a status as well, without a position.
    EXPECT_EQ(store.forced_store(u32_attr(kUnknown, 1)), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
}

TEST_F(Store, RepeatedValueReachesTheSetterOnce) {
    ModuleStore store(0, nullptr);
    const tai_attribute_t list[] = {ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g)};
    // States in these tests start at 200, above the recorded ones, because the smaller state wins:
    // 104 replaces 200.
    FSMState state = 200;
    EXPECT_EQ(store.set_attributes(1, list, state), 0);
    EXPECT_EQ(state, 104);
    EXPECT_FALSE(logged("DEBUG already configured with the same configuration"));

    // Reset to 200 so that a second report of 104 would show.
    state = 200;
    EXPECT_EQ(store.set_attributes(1, list, state), 0);
    EXPECT_EQ(state, 200);
    EXPECT_EQ(g.set_calls.size(), 1u);
    EXPECT_TRUE(logged("DEBUG already configured with the same configuration"));
}

TEST_F(Store, ValueEqualToADefaultIsNotWritten) {
    // Confirms that the table entry carries the altered metadata record; with another default the
    // write below would count as a change.
    const auto* meta = ModuleStore::m_info.at(TAI_MODULE_ATTR_ADMIN_STATUS).meta;
    ASSERT_EQ(meta->defaultvalue, &kAdminUp);
    ModuleStore store(0, nullptr);
    const tai_attribute_t list[] = {s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP)};
    FSMState state = 105;
    EXPECT_EQ(store.set_attributes(1, list, state), 0);
    EXPECT_EQ(state, 105);
    EXPECT_TRUE(g.set_calls.empty());
    EXPECT_TRUE(logged("DEBUG already configured with the same configuration"));
    // Nothing stored: the value read is the metadata's default storage.
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_ADMIN_STATUS).get(), meta->defaultvalue);

    // An empty list takes the same path as one without changes: success, the state untouched and
    // the same message.
    g_log.clear();
    FSMState empty_state = 3;
    EXPECT_EQ(store.set_attributes(0, nullptr, empty_state), 0);
    EXPECT_EQ(empty_state, 3);
    EXPECT_TRUE(logged("DEBUG already configured with the same configuration"));
}

TEST_F(Store, AnIdentifierWrittenTwiceInOneListEndsWithTheLastValue) {
    ModuleStore store(0, nullptr);  // admin status reads the metadata's UP
    const tai_attribute_t list[] = {
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN),
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP),
    };
    FSMState state = 200;
    EXPECT_EQ(store.set_attributes(2, list, state), 0);
    // The second value equals what was in force before the call. Comparing both entries with that
    // starting value would drop the UP and leave DOWN stored, so the earlier entry of the same
    // list has to be taken into account.
    ASSERT_EQ(g.set_calls.size(), 2u);
    EXPECT_EQ(g.set_calls[1].value.s32, TAI_MODULE_ADMIN_STATUS_UP);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_ADMIN_STATUS)->s32, TAI_MODULE_ADMIN_STATUS_UP);
}

TEST_F(Store, NoStoreValuesReachTheSetterButAreNotKept) {
    ModuleStore store(0, nullptr);
    // A char list is used because it also shows ownership: the kept value must not point at this
    // local array.
    char text[] = "5";
    tai_attribute_t location{};
    location.id = TAI_MODULE_ATTR_LOCATION;
    location.value.charlist = {1, text};
    FSMState state = 200;
    EXPECT_EQ(store.set_attributes(1, &location, state), 0);
    EXPECT_EQ(g.set_calls.size(), 1u);
    // Neither a stored value nor a default exists for the location, so the read gives null.
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_LOCATION), nullptr);

    // With the setter skipped the flag does not count: the value is kept.
    EXPECT_EQ(store._set(location, false, true, nullptr), 0);
    EXPECT_EQ(g.set_calls.size(), 1u);
    auto kept = store.get(TAI_MODULE_ATTR_LOCATION);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->charlist.count, 1u);
    EXPECT_EQ(kept->charlist.list[0], '5');
    EXPECT_NE(kept->charlist.list, text);
}

TEST_F(Store, TheSmallestRecordedStateOfTheChangedAttributesIsReported) {
    ModuleStore store(0, nullptr);
    const tai_attribute_t list[] = {
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g),  // 104
        ptr_attr(TAI_MODULE_ATTR_MODULE_STATE_CHANGE_NOTIFY, &g),      // 101
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN),  // none
    };
    FSMState state = 200;
    EXPECT_EQ(store.set_attributes(3, list, state), 0);
    // The minimum of 200, 104 and 101; the order in the list does not matter.
    EXPECT_EQ(state, 101);
    // Each setter saw its own recorded state, not an earlier attribute's.
    ASSERT_EQ(g.set_calls.size(), 3u);
    EXPECT_EQ(g.set_calls[0].state_seen, 104);
    EXPECT_EQ(g.set_calls[1].state_seen, 101);
    // Admin status has no recorded state, so its setter gets the incoming 200 and not the 101 of
    // the entry before it.
    EXPECT_EQ(g.set_calls[2].state_seen, 200);

    // An incoming state below every recorded one stays.
    const tai_attribute_t again[] = {ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, nullptr)};
    state = 100;
    EXPECT_EQ(store.set_attributes(1, again, state), 0);
    EXPECT_EQ(state, 100);

    // A setter may ask for an earlier state itself.
    g.set_state[TAI_MODULE_ATTR_ADMIN_STATUS] = 1;
    const tai_attribute_t admin[] = {s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP)};
    // The table records no state for admin status; the 1 comes only from the setter writing
    // through its state pointer.
    state = 200;
    EXPECT_EQ(store.set_attributes(1, admin, state), 0);
    EXPECT_EQ(state, 1);
}

TEST_F(Store, APartlyWrittenListStillReportsTheStateOfWhatWasWritten) {
    ModuleStore store(0, nullptr);
    // Makes the middle entry fail, so the list is cut after one successful write.
    g.set_result[TAI_MODULE_ATTR_ADMIN_STATUS] = TAI_STATUS_FAILURE;
    const tai_attribute_t list[] = {
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g),         // 104, written
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN),  // fails
        ptr_attr(TAI_MODULE_ATTR_MODULE_STATE_CHANGE_NOTIFY, &g),             // 101, not reached
    };
    FSMState state = 200;
    EXPECT_EQ(store.set_attributes(3, list, state), TAI_STATUS_FAILURE);
    // The first attribute stays written, so its state must reach the caller even though the call
    // fails. The 101 of the entry not reached does not count.
    EXPECT_EQ(state, 104);
    EXPECT_EQ(g.set_calls.size(), 2u);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY)->ptr, &g);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_ADMIN_STATUS)->s32, TAI_MODULE_ADMIN_STATUS_UP);  // metadata default
    auto not_reached = store.get(TAI_MODULE_ATTR_MODULE_STATE_CHANGE_NOTIFY);
    // Accepts null or some default, since what matters is that the caller's pointer was not
    // stored.
    EXPECT_TRUE(!not_reached || not_reached->ptr != &g);

    // The first entry failing leaves the incoming state; an indexed failure
    // carries its position.
    g.set_result[TAI_MODULE_ATTR_ADMIN_STATUS] = TAI_STATUS_INVALID_ATTR_VALUE_0;
    const tai_attribute_t second[] = {
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g),          // unchanged, dropped
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN),  // fails at 1
    };
    state = 200;
    // The failing entry is at position 1: -0x20000 + 1. No entry was written this time, so the
    // incoming state stands.
    EXPECT_EQ(store.set_attributes(2, second, state), -0x1FFFF);
    EXPECT_EQ(state, 200);
}

// ---- the default-setter path -----------------------------------------------------

class StoreWithHooks : public Store {
protected:
    // Built with an empty list, so no setter runs here. The members are constructed before SetUp,
    // hence before the hooks are reset and the log callback is installed. user is declared after
    // the store, which at this point gets only its address.
    NetifStore store{0, nullptr, &user, recording_default_setter, recording_default_getter};
    int user = 0;
};

TEST_F(StoreWithHooks, UnservedAttributesGoToTheDefaultSetterWithTheirPositions) {
    // An attribute in the table can be forwarded too: a not-supported answer from its setter is
    // treated like a missing entry.
    g.set_result[TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER] = TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    g.ds_state_out = 150;
    const tai_attribute_t list[] = {
        u64_attr(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, 193100000000000ull),  // written, 103
        flt_attr(kUnknown, 1.0f),                                                // no table entry
        flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, -2.0f),                // setter: not supported, 104
    };
    FSMState state = 200;
    // The default setter's success replaces both not-supported results.
    EXPECT_EQ(store.set_attributes(3, list, state), 0);
    EXPECT_EQ(g.ds_calls, 1);
    ASSERT_EQ(g.ds_ids.size(), 2u);
    EXPECT_EQ(g.ds_ids[0], kUnknown);
    EXPECT_EQ(g.ds_ids[1], TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER);
    // Forwarding packs two attributes together, so the hook needs the infos to learn that they
    // stood at 1 and 2 in the caller's list.
    EXPECT_EQ(g.ds_infos[0].index, 1);
    EXPECT_EQ(g.ds_infos[0].status, -0x50000 + 1);
    EXPECT_EQ(g.ds_infos[1].index, 2);
    EXPECT_EQ(g.ds_infos[1].status, -0x50000 + 2);
    // The hook gets the caller's state, not the 103 already requested by the laser frequency.
    EXPECT_EQ(g.ds_state_in, 200);
    EXPECT_EQ(state, 103);  // smallest of 200, 103, 104 and the hook's 150
    EXPECT_TRUE(logged("DEBUG no meta: 0x10019999"));
    // The forwarded table attribute is not stored.
    EXPECT_EQ(store.get(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER).get(),
              tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER)
                  ->defaultvalue);
}

TEST_F(StoreWithHooks, DefaultSetterStateCountsWhenItIsTheSmallest) {
    g.ds_state_out = 100;
    const tai_attribute_t list[] = {flt_attr(kUnknown, 1.0f)};
    FSMState state = 200;
    EXPECT_EQ(store.set_attributes(1, list, state), 0);
    // The minimum is taken over the incoming state and the hook's answer: 100 against 200.
    EXPECT_EQ(state, 100);
}

TEST_F(StoreWithHooks, OtherFailuresAreReturnedAndNeverReachTheDefaultSetter) {
    struct Case {
        tai_status_t setter_result;
        tai_status_t expected;
    };
    // Codes outside the not-supported family. The setter that returns them stands at position 2,
    // which shows only in the indexed one; -0x40000 lies directly next to the family and must not
    // be forwarded either.
    const Case cases[] = {
        {TAI_STATUS_FAILURE, TAI_STATUS_FAILURE},
        {TAI_STATUS_UNINITIALIZED, TAI_STATUS_UNINITIALIZED},
        {TAI_STATUS_INVALID_ATTR_VALUE_0, -0x20000 + 2},
        {-0x40000, -0x40000},
    };
    for (const auto& c : cases) {
        // Clears the counters and the configured result of the previous case.
        g = Hooks{};
        g.set_result[TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER] = c.setter_result;
        const tai_attribute_t list[] = {
            flt_attr(kUnknown, 1.0f),                                              // would be forwarded
            u64_attr(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, 194000000000000ull),  // written, 103
            flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, -3.0f),  // refused
            s32_attr(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, 1),                         // not reached
        };
        FSMState state = 200;
        EXPECT_EQ(store.set_attributes(4, list, state), c.expected) << c.setter_result;
        // The unknown attribute at position 0 was already set aside for the hook, but a real
        // failure later in the list cancels the forwarding.
        EXPECT_EQ(g.ds_calls, 0) << c.setter_result;
        // The laser frequency was written before the failure, so its state 103 is still reported.
        EXPECT_EQ(state, 103) << c.setter_result;
        ASSERT_EQ(g.set_calls.size(), 2u) << c.setter_result;
        // Without this the laser frequency would count as unchanged in the next case, its setter
        // would not run and the state would stay 200.
        store.clear();
    }
}

TEST_F(StoreWithHooks, ReadOnlyRefusalIsReturnedEvenWithADefaultSetter) {
    const tai_attribute_t list[] = {flt_attr(TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER, 1e-3f)};
    FSMState state = 200;
    // The refusal does not belong to the not-supported family, so the hook is not asked. The
    // position is 0, which leaves the code as it is.
    EXPECT_EQ(store.set_attributes(1, list, state), TAI_STATUS_INVALID_ATTR_VALUE_0);
    EXPECT_EQ(g.ds_calls, 0);
}

TEST_F(StoreWithHooks, DefaultSetterFailureIsReturnedUnchanged) {
    g.ds_result = TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    g.ds_state_out = 1;
    const tai_attribute_t list[] = {
        flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, -4.0f),  // written, 104
        flt_attr(kUnknown, 1.0f),
    };
    FSMState state = 200;
    // The forwarded attribute stood at position 1, but the code comes back without an added
    // position: the hook has the infos and is responsible for its own status.
    EXPECT_EQ(store.set_attributes(2, list, state), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    EXPECT_EQ(state, 104);  // the written attribute's request, not the failed hook's
}

TEST_F(StoreWithHooks, ValidatorStillStopsTheListBeforeTheDefaultSetter) {
    const tai_attribute_t list[] = {
        flt_attr(kUnknown, 1.0f),
        s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_BPSK),
    };
    FSMState state = 200;
    // The unknown entry at 0 is acceptable because a default setter exists; the unlisted
    // modulation format at 1 is what stops the list, before any setter or hook runs.
    EXPECT_EQ(store.set_attributes(2, list, state), -0x4FFFF);
    EXPECT_EQ(g.ds_calls, 0);
    EXPECT_TRUE(g.set_calls.empty());
}

// ---- get_attributes ----------------------------------------------------------------

TEST_F(Store, ReadsFallBackFromGetterToStoredToTableDefaultToMetadataDefault) {
    const auto* temp = tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_MODULE, TAI_MODULE_ATTR_TEMP);
    // The case with no value further down depends on this attribute having no default in the
    // metadata.
    ASSERT_EQ(temp->defaultvalue, nullptr);
    const tai_attribute_t create[] = {ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, &g)};
    ModuleStore store(1, create);
    g.get_value = TAI_MODULE_OPER_STATUS_READY;
    // A getter wins over a stored value.
    ASSERT_EQ(store._set(s32_attr(TAI_MODULE_ATTR_OPER_STATUS, TAI_MODULE_OPER_STATUS_INITIALIZE), true, true, nullptr), 0);

    // One entry for each source, in order: getter, stored value, table default, metadata default.
    // The starting values differ from the expected ones, so an entry left unfilled would show.
    tai_attribute_t list[] = {
        s32_attr(TAI_MODULE_ATTR_OPER_STATUS, -1),
        ptr_attr(TAI_MODULE_ATTR_MODULE_SHUTDOWN_REQUEST_NOTIFY, nullptr),
        u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 0),
        s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 0),
    };
    EXPECT_EQ(store.get_attributes(4, list), 0);
    EXPECT_EQ(g.get_calls, 1);
    EXPECT_EQ(list[0].value.s32, TAI_MODULE_OPER_STATUS_READY);
    EXPECT_EQ(list[1].value.ptr, &g);
    EXPECT_EQ(list[2].value.u32, 2u);
    EXPECT_EQ(list[3].value.s32, TAI_MODULE_ADMIN_STATUS_UP);

    // Nothing at all: -12 at any position.
    tai_attribute_t none[] = {s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 0), flt_attr(TAI_MODULE_ATTR_TEMP, 0)};
    // The missing value is at position 1, but -12 is a plain code and stays -12.
    EXPECT_EQ(store.get_attributes(2, none), TAI_STATUS_UNINITIALIZED);
    EXPECT_EQ(store.get(TAI_MODULE_ATTR_TEMP), nullptr);
    EXPECT_EQ(store.get(kUnknown), nullptr);

    // A getter's failure carries the position; an unknown identifier too.
    g.get_result = TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    tai_attribute_t failing[] = {s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 0), s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 0),
                                 s32_attr(TAI_MODULE_ATTR_OPER_STATUS, 0)};
    // -0x50000 + 2: the getter that fails belongs to the third entry.
    EXPECT_EQ(store.get_attributes(3, failing), -0x4FFFE);
    tai_attribute_t unknown[] = {s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 0), u32_attr(kUnknown, 0)};
    EXPECT_EQ(store.get_attributes(2, unknown), -0x4FFFF);
}

TEST_F(Store, ACopyIntoTooShortACallerListFailsWithBufferOverflow) {
    NetifStore store(0, nullptr);
    std::vector<int32_t> lanes = {1, 0, 1, 1};
    tai_attribute_t stored{};
    stored.id = TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS;
    stored.value.s32list = {4, lanes.data()};
    ASSERT_EQ(store._set(stored, true, false, nullptr), 0);

    // Ten entries put the short list at position 9. The overflow code -8 must come back as it is;
    // with the position added it would be 1, which no longer looks like a failure.
    std::vector<tai_attribute_t> list(10, flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 0));
    ASSERT_EQ(store._set(flt_attr(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 1.0f), false, true, nullptr), 0);
    int32_t room[2] = {};
    list[9].id = TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS;
    list[9].value.s32list = {2, room};
    EXPECT_EQ(store.get_attributes(10, list.data()), TAI_STATUS_BUFFER_OVERFLOW);
    // Four elements are stored and there is room for two. The count is raised to 4 so the caller
    // can allocate and ask again, as the second call does.
    EXPECT_EQ(list[9].value.s32list.count, 4u);  // the count needed

    int32_t enough[4] = {};
    list[9].value.s32list = {4, enough};
    EXPECT_EQ(store.get_attributes(10, list.data()), 0);
    EXPECT_EQ(enough[3], 1);
}

TEST_F(StoreWithHooks, UnansweredReadsGoToTheDefaultGetterOnce) {
    const auto* ber = tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_NETWORK_INTERFACE,
                                                     TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER);
    // With a metadata default the read would be answered by the store and not reach the hook.
    ASSERT_EQ(ber->defaultvalue, nullptr);
    tai_attribute_t list[] = {
        flt_attr(TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER, 0),  // getter
        u32_attr(kUnknown, 0),                                         // no entry
        flt_attr(TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER, 0),   // no value
    };
    g.dg_result = -0x50000;
    EXPECT_EQ(store.get_attributes(3, list), -0x50000);  // the hook's result, unchanged
    // Both unanswered reads travel in a single call.
    EXPECT_EQ(g.dg_calls, 1);
    ASSERT_EQ(g.dg_infos.size(), 2u);
    EXPECT_EQ(g.dg_infos[0].index, 1);
    EXPECT_EQ(g.dg_infos[0].status, -0x50000 + 1);
    EXPECT_EQ(g.dg_infos[1].index, 2);
    // An attribute that exists but has no value is passed on with the plain status, without its
    // position 2 added.
    EXPECT_EQ(g.dg_infos[1].status, TAI_STATUS_UNINITIALIZED);
    // Copied back over the caller's attributes whatever the result.
    EXPECT_EQ(list[1].value.u32, 7001u);
    EXPECT_EQ(list[2].value.u32, 7002u);
    // The entry answered by its own getter keeps its value when the hook's results are copied
    // back.
    EXPECT_FLOAT_EQ(list[0].value.flt, -1.5f);

    // A getter failure returns at once; collected reads are not handed on.
    g = Hooks{};
    g.get_result = TAI_STATUS_FAILURE;
    // The unknown read at 0 is set aside first, then the getter at 1 fails, so the hook is not
    // called at all.
    tai_attribute_t failing[] = {u32_attr(kUnknown, 0), flt_attr(TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER, 0)};
    EXPECT_EQ(store.get_attributes(2, failing), TAI_STATUS_FAILURE);
    EXPECT_EQ(g.dg_calls, 0);
}

// ---- clear ---------------------------------------------------------------------

TEST_F(Store, ClearRemovesClearableValuesAndRefusesTheOthers) {
    const tai_attribute_t create[] = {
        u32_attr(TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS, 100),
        u32_attr(TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS, 10),
        s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_RS),
    };
    HostifStore store(3, create);
    FSMState state = 200;

    const tai_attr_id_t partly[] = {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS, kUnknown};
    // The unknown identifier at position 1 fails the call, yet the octet counter before it is
    // already gone: clearing works entry by entry and does not undo.
    EXPECT_EQ(store.clear_attributes(2, partly, state, false), -0x4FFFF);
    EXPECT_EQ(store.get(TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS).get(),
              tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS)
                  ->defaultvalue);

    const tai_attr_id_t refused[] = {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS, TAI_HOST_INTERFACE_ATTR_FEC_TYPE};
    // The packet counter at 0 can be cleared, so the refusal of the FEC type is reported as
    // -0x20000 + 1.
    EXPECT_EQ(store.clear_attributes(2, refused, state, false), -0x1FFFF);
    EXPECT_TRUE(logged("WARN can't clear non-clearable attribute: 0x4"));
    EXPECT_EQ(store.get(TAI_HOST_INTERFACE_ATTR_FEC_TYPE)->s32, TAI_HOST_INTERFACE_FEC_TYPE_RS);
    EXPECT_EQ(state, 200);

    g_log.clear();
    const tai_attr_id_t forced[] = {TAI_HOST_INTERFACE_ATTR_FEC_TYPE};
    // The last argument forces the removal; a non-clearable attribute then goes without a warning.
    EXPECT_EQ(store.clear_attributes(1, forced, state, true), 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(store.get(TAI_HOST_INTERFACE_ATTR_FEC_TYPE).get(),
              tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_FEC_TYPE)
                  ->defaultvalue);

    // Removes what is still stored without a list of identifiers, so reads fall back to the
    // defaults.
    store.clear();
    EXPECT_EQ(store.get(TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS).get(),
              tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_HOST_INTERFACE,
                                             TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS)
                  ->defaultvalue);
}

// ---- readers on other threads ------------------------------------------------------

TEST_F(Store, AValueHandedOutSurvivesItsReplacement) {
    NetifStore store(0, nullptr);
    std::vector<int32_t> first = {1, 2, 3, 4};
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS;
    a.value.s32list = {4, first.data()};
    ASSERT_EQ(store._set(a, true, false, nullptr), 0);
    // Holds a shared reference. The store may replace or drop its own entry afterwards, but this
    // value must stay alive and unchanged.
    S_AttributeValue held = store.get(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);

    std::vector<int32_t> second = {9, 9};
    // Replacement, forced clearing and the full clear follow one another, covering each way the
    // store can let go of the first value.
    a.value.s32list = {2, second.data()};
    ASSERT_EQ(store._set(a, true, false, nullptr), 0);
    FSMState state = 0;
    const tai_attr_id_t ids[] = {TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS};
    ASSERT_EQ(store.clear_attributes(1, ids, state, true), 0);
    store.clear();

    ASSERT_EQ(held->s32list.count, 4u);
    EXPECT_EQ(held->s32list.list[3], 4);
}

TEST_F(Store, ConcurrentWritesAndReadsSeeWholeValues) {
    NetifStore store(0, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            auto v = store.get(TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS);
            // The writer fills a list with one repeated number, so different first and last
            // elements mean that the reader saw parts of two writes. The count is checked first
            // because the last index is count - 1.
            if (v && v->s32list.count > 0 &&
                v->s32list.list[0] != v->s32list.list[v->s32list.count - 1]) {
                ++torn;
            }
        }
    });
    for (int32_t n = 1; n <= 2000; ++n) {
        // The length runs through 1 to 7: n = 6 gives seven elements, n = 7 gives one. Changing
        // sizes would also expose a count taken from one write and a list from another.
        std::vector<int32_t> lanes(static_cast<size_t>(n % 7 + 1), n);
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_TX_ALIGN_STATUS;
        a.value.s32list = {static_cast<uint32_t>(lanes.size()), lanes.data()};
        ASSERT_EQ(store._set(a, true, false, nullptr), 0);
    }
    // The reader loops until this is set, so it must come before the join.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
