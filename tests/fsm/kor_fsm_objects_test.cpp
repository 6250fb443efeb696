// The module state machine with objects attached: slots, index checks,
// configured, removal results and the attribute hooks' answers while no
// hardware layer exists. Uses the adapter's own attribute tables.
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/kor_fsm.h"
#include "framework/object.h"
#include "log_capture.h"
#include "request_machine.h"

namespace {

using namespace tai::framework;
using test::LogCapture;

// Type 1 sits at bit 48, as in make_interface, but the 3 is in the lowest bits here, not at bit 16
// as in the interfaces' identifiers.
constexpr tai_object_id_t MODULE_OID = 0x1000000000003;

// A minimal concrete object for one TAI type: it adds only a caller-chosen identifier to
// Object<T>, so a test can attach objects to a machine without going through the platform.
template <tai_object_type_t T>
class TestObject : public Object<T> {
public:
    // list is a by-value parameter, so the pointer given to the base is valid only until this
    // constructor returns. The base is built before m_oid is set, so the identifier can't be used
    // while the base constructor stores the attributes.
    TestObject(std::shared_ptr<FSM> fsm, tai_object_id_t oid, std::vector<tai_attribute_t> list)
        : Object<T>(std::move(fsm), static_cast<uint32_t>(list.size()), list.data()), m_oid(oid) {}
    tai_object_id_t id() const override { return m_oid; }

private:
    tai_object_id_t m_oid;
};

using TestModule = TestObject<TAI_OBJECT_TYPE_MODULE>;
using TestNetIf = TestObject<TAI_OBJECT_TYPE_NETWORK_INTERFACE>;
using TestHostIf = TestObject<TAI_OBJECT_TYPE_HOST_INTERFACE>;

// A writable array, not a literal, because the attribute's charlist takes a non-const pointer.
// make_module passes a count of 1, which covers the digit and leaves out the terminating zero.
char location_text[] = "3";

// An admin_status of 0 means that the attribute is left out of the list altogether, so the module
// falls back on its default. Any other value is appended as a second attribute after the location.
std::shared_ptr<TestModule> make_module(const std::shared_ptr<tai::kor::FSM>& fsm, int admin_status = 0) {
    std::vector<tai_attribute_t> list(1);
    list[0].id = TAI_MODULE_ATTR_LOCATION;
    list[0].value.charlist = {1, location_text};
    if (admin_status != 0) {
        tai_attribute_t admin{};
        admin.id = TAI_MODULE_ATTR_ADMIN_STATUS;
        admin.value.s32 = admin_status;
        list.push_back(admin);
    }
    return std::make_shared<TestModule>(fsm, MODULE_OID, list);
}

// The identifier as the platform makes it: the index or-ed in unshifted.
template <typename Iface>
std::shared_ptr<Iface> make_interface(const std::shared_ptr<tai::kor::FSM>& fsm, uint64_t type, uint32_t index) {
    // Both interface types get their index through attribute id 0 as a u32, which is why one
    // template can serve them.
    tai_attribute_t attr{};
    attr.id = 0;
    attr.value.u32 = index;
    // Type 3 with index 0 gives 0x3000000030000, and type 2 with index 1 gives 0x2000000030001.
    // Since the index is not masked, a large one runs into the 3 at bit 16: 0x10000 sets a bit
    // that is already set, so its identifier equals that of index 0.
    return std::make_shared<Iface>(fsm, (type << 48) | (uint64_t{3} << 16) | index, std::vector<tai_attribute_t>{attr});
}

std::shared_ptr<TestNetIf> make_netif(const std::shared_ptr<tai::kor::FSM>& fsm, uint32_t index = 0) {
    return make_interface<TestNetIf>(fsm, 3, index);
}

std::shared_ptr<TestHostIf> make_hostif(const std::shared_ptr<tai::kor::FSM>& fsm, uint32_t index) {
    return make_interface<TestHostIf>(fsm, 2, index);
}

// Objects and machine point at each other: the machine's slots are emptied
// at the end of each test, as the platform's removals do.
struct Machine {
    // Held through the adapter's base type, so the tests see the same interface as the platform.
    // The thread does not run until a test calls start(), and most tests here use the slots
    // without it.
    std::shared_ptr<tai::kor::FSM> fsm = std::make_shared<test::RequestMachine>("3");
    ~Machine() {
        // Interfaces go first, because remove_module() refuses with TAI_STATUS_OBJECT_IN_USE while
        // one is attached, and the reference cycle would then remain. Removing from an empty slot
        // just returns a status, ignored here, so a test may attach any subset.
        fsm->remove_hostif(0);
        fsm->remove_hostif(1);
        fsm->remove_netif();
        fsm->remove_module();
    }
};

// Index 256 has the low 8 bits of index 0 in its identifier: the check reads
// the attribute itself.
TEST(KorFsmSlots, NetworkInterfaceIndexMustBeZero) {
    struct Case {
        uint32_t index;
        int result;
    };
    // Checking the identifier would let two of these through: 256 has zero in its low 8 bits, and
    // 0x10000 yields the very identifier of index 0. Only the stored attribute tells them apart.
    for (const Case c : {Case{1, -1}, Case{256, -1}, Case{0x10000, -1}, Case{0, 0}}) {
        SCOPED_TRACE(c.index);
        Machine machine;
        auto& fsm = machine.fsm;
        LogCapture log;
        EXPECT_EQ(fsm->set_netif(make_netif(fsm, c.index)), c.result);
        // The error must appear exactly when the index is refused, so the accepted index 0 also
        // proves that no stray message is logged.
        EXPECT_EQ(log.contains(TAI_LOG_LEVEL_ERROR, "index out of range"), c.result != 0);
        EXPECT_EQ(fsm->netif() != nullptr, c.result == 0);
    }
}

TEST(KorFsmSlots, SecondNetworkInterfaceIsRefusedSilently) {
    Machine machine;
    auto& fsm = machine.fsm;
    auto first = make_netif(fsm);
    ASSERT_EQ(fsm->set_netif(first), 0);
    // Capture begins after the first attach, so only the refusal is examined. An occupied slot
    // returns the same -1 as a bad index; the missing error message is what distinguishes the two.
    LogCapture log;
    EXPECT_EQ(fsm->set_netif(make_netif(fsm)), -1);
    EXPECT_TRUE(log.texts(TAI_LOG_LEVEL_ERROR).empty());
    EXPECT_EQ(fsm->netif(), first);
}

TEST(KorFsmSlots, HostInterfaceGoesToTheSlotOfItsIndex) {
    Machine machine;
    auto& fsm = machine.fsm;
    // Slot 1 is filled while slot 0 is still empty, which shows that the index picks the slot and
    // not the order of arrival.
    auto one = make_hostif(fsm, 1);
    ASSERT_EQ(fsm->set_hostif(one), 0);
    EXPECT_EQ(fsm->hostif(1), one);
    EXPECT_EQ(fsm->hostif(0), nullptr);
    EXPECT_EQ(fsm->set_hostif(make_hostif(fsm, 1)), -1);
    auto zero = make_hostif(fsm, 0);
    ASSERT_EQ(fsm->set_hostif(zero), 0);
    EXPECT_EQ(fsm->hostif(0), zero);
    // 2 is the first index past the end. 257 and 256 would become 1 and 0 if cut to 8 bits, so the
    // checks after the loop make sure neither slot was replaced.
    for (uint32_t index : {2u, 257u, 256u}) {
        SCOPED_TRACE(index);
        LogCapture log;
        EXPECT_EQ(fsm->set_hostif(make_hostif(fsm, index)), -1);
        EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_ERROR, "index out of range"));
    }
    EXPECT_EQ(fsm->hostif(0), zero);
    EXPECT_EQ(fsm->hostif(1), one);
}

TEST(KorFsmSlots, SecondModuleIsRefusedAndTheFirstKept) {
    Machine machine;
    auto& fsm = machine.fsm;
    auto first = make_module(fsm);
    ASSERT_EQ(fsm->set_module(first), 0);
    // The second module has the same identifier and location as the first. An equal identifier is
    // no reason to replace the object held, so the slot keeps the first pointer.
    EXPECT_EQ(fsm->set_module(make_module(fsm)), -1);
    EXPECT_EQ(fsm->module(), first);
}

TEST(KorFsmSlots, ModuleWithInterfacesCannotBeRemoved) {
    Machine machine;
    auto& fsm = machine.fsm;
    ASSERT_EQ(fsm->set_module(make_module(fsm)), 0);
    ASSERT_EQ(fsm->set_netif(make_netif(fsm)), 0);
    ASSERT_EQ(fsm->set_hostif(make_hostif(fsm, 1)), 0);
    {
        LogCapture log;
        EXPECT_EQ(fsm->remove_module(), TAI_STATUS_OBJECT_IN_USE);
        EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_WARN, "can't remove a module before removing its siblings"));
    }
    // An empty slot (0) and indexes outside the table (2 and -1) get the same answer, so a caller
    // needs no range check before removing.
    EXPECT_EQ(fsm->remove_hostif(0), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(fsm->remove_hostif(2), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(fsm->remove_hostif(-1), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(fsm->remove_hostif(1), TAI_STATUS_SUCCESS);
    // The network interface alone still blocks the module; it can go only after both kinds of
    // interface are detached.
    EXPECT_EQ(fsm->remove_module(), TAI_STATUS_OBJECT_IN_USE);
    EXPECT_EQ(fsm->remove_netif(), TAI_STATUS_SUCCESS);
    EXPECT_EQ(fsm->remove_netif(), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_NE(fsm->module(), nullptr);
    EXPECT_EQ(fsm->remove_module(), TAI_STATUS_SUCCESS);
    EXPECT_EQ(fsm->remove_module(), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(fsm->module(), nullptr);
}

TEST(KorFsmSlots, ConfiguredNeedsModuleNetworkInterfaceAndAdminUp) {
    struct Case {
        const char* what;
        bool module;
        int admin; // 0: not given (the default applies)
        bool netif;
        bool configured;
    };
    // Each row expecting false lacks exactly one of the three conditions, so a failure points at
    // the condition that was dropped. The last row shows that an omitted admin status counts as
    // up.
    const Case cases[] = {
        {"admin up with a network interface", true, TAI_MODULE_ADMIN_STATUS_UP, true, true},
        {"admin down", true, TAI_MODULE_ADMIN_STATUS_DOWN, true, false},
        {"admin up without a network interface", true, TAI_MODULE_ADMIN_STATUS_UP, false, false},
        {"no module", false, 0, true, false},
        {"admin status at its default (up)", true, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine;
        auto& fsm = machine.fsm;
        if (c.module) {
            ASSERT_EQ(fsm->set_module(make_module(fsm, c.admin)), 0);
        }
        if (c.netif) {
            // An interface can be attached with no module present; the "no module" row depends on
            // this.
            ASSERT_EQ(fsm->set_netif(make_netif(fsm)), 0);
        }
        EXPECT_EQ(fsm->configured(), c.configured);
    }
}

TEST(KorFsmSlots, AdminStatusWrittenLaterDecides) {
    Machine machine;
    auto& fsm = machine.fsm;
    auto module = make_module(fsm, TAI_MODULE_ADMIN_STATUS_UP);
    ASSERT_EQ(fsm->set_module(module), 0);
    ASSERT_EQ(fsm->set_netif(make_netif(fsm)), 0);
    ASSERT_TRUE(fsm->configured());
    tai_attribute_t down{};
    down.id = TAI_MODULE_ATTR_ADMIN_STATUS;
    down.value.s32 = TAI_MODULE_ADMIN_STATUS_DOWN;
    // The write goes to the object, not through the machine, and the machine is not running.
    // configured() must therefore read the module's current value when called, not one remembered
    // from set_module().
    ASSERT_EQ(module->set_attributes(1, &down), TAI_STATUS_SUCCESS);
    EXPECT_FALSE(fsm->configured());
}

// DSP-status writes request a state; the framework takes the smaller one.
TEST(KorFsmAttributes, DspStatusWriteMapsCodesToStates) {
    Machine machine;
    auto& fsm = machine.fsm;
    auto netif = make_netif(fsm);
    ASSERT_EQ(fsm->set_netif(netif), 0);
    struct Case {
        int32_t code;
        tai_status_t result;
        FSMState requested;
    };
    // Codes don't follow state order: 5 gives 103, 6 gives 105 and 9 gives 104. Codes 0, 10 and -1
    // lie just outside the range and must leave the requested state at its preset 200. Without a
    // state pointer even these succeed, as the last check in the loop shows.
    const Case cases[] = {{1, 0, 1},   {2, 0, 100}, {3, 0, 101}, {4, 0, 102}, {5, 0, 103},  {6, 0, 105},
                          {7, 0, 106}, {8, 0, 200}, {9, 0, 104}, {0, -5, 200}, {10, -5, 200}, {-1, -5, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        tai_attribute_t attr{};
        attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
        attr.value.s32 = c.code;
        FSMState state = 200;
        EXPECT_EQ(fsm->set_attribute(netif->id(), &attr, &state), c.result);
        EXPECT_EQ(state, c.requested);
        // Stores made while the object is created carry no state pointer.
        EXPECT_EQ(fsm->set_attribute(netif->id(), &attr, nullptr), TAI_STATUS_SUCCESS);
    }
}

TEST(KorFsmAttributes, ReadsAnswerStatusesAndStoredValues) {
    Machine machine;
    auto& fsm = machine.fsm;
    auto module = make_module(fsm);
    auto netif = make_netif(fsm);
    auto hostif = make_hostif(fsm, 1);
    ASSERT_EQ(fsm->set_module(module), 0);
    ASSERT_EQ(fsm->set_netif(netif), 0);
    ASSERT_EQ(fsm->set_hostif(hostif), 0);
    // The machine is not started, so this changes only the next state. The status reads below
    // answer from that, not from the current state, which is still init.
    fsm->request_state(FSM_STATE_READY);

    tai_attribute_t attr{};
    attr.id = TAI_MODULE_ATTR_OPER_STATUS;
    ASSERT_EQ(fsm->get_attribute(module->id(), &attr), TAI_STATUS_SUCCESS);
    EXPECT_EQ(attr.value.s32, TAI_MODULE_OPER_STATUS_READY);

    attr = {};
    attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
    ASSERT_EQ(fsm->get_attribute(netif->id(), &attr), TAI_STATUS_SUCCESS);
    // Reading reverses the write mapping: state 200 is reported as code 8.
    EXPECT_EQ(attr.value.s32, 8);

    // No plug-in loader: no plug-in name.
    attr = {};
    attr.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME;
    char name[8];
    // The count goes in as the buffer's capacity and comes back as the length, so a result of 0
    // shows that the hook overwrote it.
    attr.value.charlist = {sizeof name, name};
    ASSERT_EQ(fsm->get_attribute(module->id(), &attr), TAI_STATUS_SUCCESS);
    EXPECT_EQ(attr.value.charlist.count, 0u);

    // The host interface's router serves counters and alarms only (the
    // index has no getter: the store answers it); a measured value never
    // stored is not there.
    attr = {};
    attr.id = TAI_HOST_INTERFACE_ATTR_INDEX;
    EXPECT_EQ(fsm->get_attribute(hostif->id(), &attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    attr = {};
    attr.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION;
    EXPECT_EQ(fsm->get_attribute(netif->id(), &attr), TAI_STATUS_UNINITIALIZED);

    // Identifiers outside the table, and objects not attached.
    attr = {};
    attr.id = 0x10011234;
    EXPECT_EQ(fsm->get_attribute(netif->id(), &attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    attr.id = TAI_HOST_INTERFACE_ATTR_INDEX;
    // This is the identifier of host interface 0, while only index 1 is attached. The attribute id
    // is a valid one, so the empty slot alone causes the error.
    EXPECT_EQ(fsm->get_attribute(0x2000000030000, &attr), TAI_STATUS_INVALID_OBJECT_ID);
}

// Until the hardware layer exists: writes the machine applies later are
// stored before the optical bring-up, any other hardware write fails.
TEST(KorFsmAttributes, WritesWithoutHardware) {
    enum Target { MODULE, NETIF, OTHER };
    struct Case {
        Target target;
        tai_attr_id_t id;
        FSMState state;
        tai_status_t result;
    };
    // The outcome depends on attribute, state and target together. Output power is still stored in
    // 102, whereas the laser frequency fails in 103; the BER period is accepted even in 200. PRBS
    // type fails on the attached interface but succeeds on an object the machine doesn't hold.
    const Case cases[] = {
        {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_DIS, 0, 0},
        {NETIF, TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 102, 0},
        {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, 103, -1},
        {NETIF, TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE, 0, -1},
        {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, 200, 0},
        {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING, 0, TAI_STATUS_ATTR_NOT_SUPPORTED_0},
        {MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER, 0, -1},
        {MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B, 0, TAI_STATUS_ATTR_NOT_SUPPORTED_0},
        {OTHER, TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Machine machine;
        auto& fsm = machine.fsm;
        auto module = make_module(fsm);
        auto netif = make_netif(fsm);
        ASSERT_EQ(fsm->set_module(module), 0);
        ASSERT_EQ(fsm->set_netif(netif), 0);
        // The machine's states only follow requests here.
        ASSERT_EQ(fsm->start(), 0);
        fsm->request_state(c.state);
        // Polls for at least 10 seconds in 1 ms steps, as the machine's thread takes up the
        // request on its own time. For state 0 the loop ends at once; a timeout is caught by the
        // assertion below.
        for (int i = 0; i < 10000 && fsm->current() != c.state; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(fsm->current(), c.state);
        // The OTHER identifier has the network-interface type but a 4 at bit 16, where the
        // attached objects have 3, so it matches none of them.
        const tai_object_id_t oid = c.target == MODULE ? module->id()
                                    : c.target == NETIF ? netif->id()
                                                        : 0x3000000040000;
        tai_attribute_t attr{};
        attr.id = c.id;
        FSMState state = 200;
        EXPECT_EQ(fsm->set_attribute(oid, &attr, &state), c.result);
        // Whether stored, failed or unsupported, none of these writes may ask for a state change,
        // so the preset 200 has to survive.
        EXPECT_EQ(state, 200);
        // Ends the machine's thread before Machine's destructor empties the slots that its
        // callbacks could be using.
        fsm->stop();
    }
}

} // namespace
