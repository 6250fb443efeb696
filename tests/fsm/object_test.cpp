/*
 * Checks how an object built on a small host-interface attribute table works with its state
 * machine and its notification handler. Writes and clears go through the object to the store, and
 * may then request an earlier state and wake the machine through its eventfd; the tests compare
 * the requested state and the wake-up count while the machine's thread is held in a callback.
 * Notifications read attributes back through the same store, getters included, and pass them to a
 * recorder, while alarm notifications are also compared with a cache of what was sent. The
 * counter's getter answers from globals shared by the tests, so a test that depends on them sets
 * them before it notifies.
 */
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/attr_builders.hpp"
#include "framework/config.h"
#include "framework/object.h"
#include "log_capture.h"
#include "test_machine.h"

namespace {

using namespace tai::framework;
using kor_test::s32_attr;
using kor_test::u32_attr;
using test::Gate;
using test::LogCapture;
using test::TestMachine;

constexpr tai_object_type_t HOSTIF = TAI_OBJECT_TYPE_HOST_INTERFACE;
constexpr tai_object_id_t OID = 0x2000000030001;
constexpr tai_attr_id_t NOTIFY = TAI_HOST_INTERFACE_ATTR_NOTIFY;
constexpr tai_attr_id_t ALARM = TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION;
constexpr tai_attr_id_t SIGNAL_RATE = TAI_HOST_INTERFACE_ATTR_SIGNAL_RATE; // default 1, no state
constexpr tai_attr_id_t FEC = TAI_HOST_INTERFACE_ATTR_FEC_TYPE;            // records 104
constexpr tai_attr_id_t COUNTER = TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS; // read-only, getter
constexpr tai_attr_id_t CLEARABLE = TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_OCTETS;
constexpr tai_attr_id_t OFF_TABLE = TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE; // only the default getter knows it

// An empty tag: it gives Config an m_info of its own for this object type, so the table defined
// below is separate from one that another tag selects.
struct ObjectTestTable {};

// Defined above the table so that it already holds 1 when the table's initializer takes its
// address; static storage keeps that address valid afterwards. The value is zeroed first because a
// single member of the union is then set.
const tai_attribute_value_t default_signal_rate = [] {
    tai_attribute_value_t v{};
    v.s32 = 1;
    return v;
}();

// The counter's getter answers from here.
std::atomic<int> g_counter_status{0};
std::atomic<uint32_t> g_counter{0};

} // namespace

// A specialization has to be defined in a namespace that encloses Config's, so the unnamed
// namespace is closed around it. The map is allocated and not deleted, which keeps it usable by
// objects destroyed late in the process. Each entry carries just the property its tests need: a
// default, a state with a validator, a getter, or nothing beyond the id.
template <>
const AttributeInfoMap<HOSTIF>& Config<HOSTIF, ObjectTestTable>::m_info = *new AttributeInfoMap<HOSTIF>{
    AttributeInfo<HOSTIF>(TAI_HOST_INTERFACE_ATTR_INDEX),
    AttributeInfo<HOSTIF>(SIGNAL_RATE).set_default(&default_signal_rate),
    AttributeInfo<HOSTIF>(FEC).set_fsm_state(FSM_STATE_MISC_CONFIG).set_validator(EnumValidator{0, 1, 2}),
    AttributeInfo<HOSTIF>(COUNTER).set_getter([](tai_attribute_t* attr, void*) {
        // The value is filled in even when the status is a failure, so a test that sets a failing
        // status checks that the status alone keeps the value out.
        attr->value.u32 = g_counter.load();
        return g_counter_status.load();
    }),
    AttributeInfo<HOSTIF>(CLEARABLE),
    AttributeInfo<HOSTIF>(NOTIFY),
    AttributeInfo<HOSTIF>(ALARM),
};

namespace {

// Gives the tests a concrete object with a fixed id, and takes the creation attributes as a
// vector. The vector lives until the constructor ends, so its data pointer is valid for the whole
// base construction.
class TestObject : public Object<HOSTIF, ObjectTestTable> {
public:
    TestObject(std::shared_ptr<FSM> fsm, std::vector<tai_attribute_t> list, default_getter_f getter = nullptr)
        : Object(std::move(fsm), static_cast<uint32_t>(list.size()), list.data(), nullptr, nullptr,
                 std::move(getter)) {}
    tai_object_id_t id() const override { return OID; }
};


// A machine held in one state: its callback there waits on a gate, not on
// the eventfd, so the wake-ups an object writes stay countable.
class Parked {
public:
    // Returns once the machine's thread is inside the callback of the requested state. The
    // callbacks and is_configured are set before start(), so the thread does not run while they
    // change. For a state other than init, the init callback goes straight on to it, which makes
    // init -> state the first transition.
    Parked(FSMState state, bool configured) : m_state(state) {
        fsm->is_configured = configured;
        if (state != FSM_STATE_INIT) {
            fsm->callbacks[FSM_STATE_INIT] = [state](TestMachine&, FSMState) { return state; };
        }
        fsm->callbacks[state] = [this](TestMachine& m, FSMState) {
            // The first entry alone stops at the gate. A later entry into the same state goes
            // directly to the wait for a wake-up, as a machine at rest would.
            if (m.calls(m_state) == 1) {
                m_entered.open();
                EXPECT_TRUE(m_release.wait());
            }
            return m.wait_for_wake();
        };
        EXPECT_EQ(fsm->start(), 0);
        EXPECT_TRUE(m_entered.wait());
        EXPECT_EQ(fsm->current(), state);
    }
    // The gate is opened before stop(), since a thread still waiting there could not act on the
    // stop. The callback uses this object's members through its captured pointer, so the machine
    // has to be stopped before they are destroyed.
    ~Parked() {
        m_release.open();
        fsm->stop();
    }

    // Wake-ups written to the eventfd so far (reading them consumes them).
    uint64_t wakeups() {
        // A zero timeout makes this a test for a pending wake-up: reading an eventfd whose count
        // is 0 would block or fail. The read returns the sum of the writes, so two wake-ups of 1
        // give 2, and leaves the count at 0.
        pollfd p{fsm->eventfd(), POLLIN, 0};
        uint64_t count = 0;
        if (::poll(&p, 1, 0) == 1) {
            EXPECT_EQ(::read(p.fd, &count, sizeof count), static_cast<ssize_t>(sizeof count));
        }
        return count;
    }

    // A wake-up written while the thread was parked stays in the eventfd's count, so a request
    // made before the release is still noticed after it. Calling wakeups() in between would take
    // it away.
    void release() { m_release.open(); }

    std::shared_ptr<TestMachine> fsm = std::make_shared<TestMachine>();

private:
    FSMState m_state;
    Gate m_entered, m_release;
};

// What the host's notification callback received.
struct Received {
    tai_object_id_t oid;
    std::vector<tai_attribute_t> attrs; // scalar values only
};

// Plays the host's side of a notification. Its address travels as the context of the stored
// handler, so it must stay in place for as long as an object may notify through it; the tests
// declare it before the object.
struct Recorder {
    std::mutex mutex;
    std::vector<Received> calls;

    static void notify(void* context, tai_object_id_t oid, uint32_t count, const tai_attribute_t* list) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lk(self->mutex);
        // The attributes are copied out of the list during the call, so the checks do not depend
        // on the list after the handler returns. The copy is shallow: a pointer inside a value
        // would still point at the sender's memory.
        self->calls.push_back({oid, std::vector<tai_attribute_t>(list, list + count)});
    }

    tai_attribute_t handler(tai_attr_id_t id) {
        tai_attribute_t a{};
        a.id = id;
        a.value.notification.context = this;
        a.value.notification.notify = &Recorder::notify;
        return a;
    }

    // The ids and values of call i, as (id, s32/u32) pairs.
    std::vector<std::pair<tai_attr_id_t, int64_t>> values(size_t i) {
        std::lock_guard lk(mutex);
        std::vector<std::pair<tai_attr_id_t, int64_t>> out;
        for (const auto& a : calls.at(i).attrs) {
            // The counter is read as unsigned and the other attributes as signed, matching the
            // union member each one uses. Widening to 64 bits lets both kinds share one pair type
            // without changing a value.
            out.emplace_back(a.id, a.id == COUNTER ? int64_t{a.value.u32} : int64_t{a.value.s32});
        }
        return out;
    }

    size_t count() {
        std::lock_guard lk(mutex);
        return calls.size();
    }
};

using Values = std::vector<std::pair<tai_attr_id_t, int64_t>>;

// One write against a parked machine: state is where it is held, next the state it is asked for
// afterwards, and wakeups what the eventfd counted. When nothing is requested, next equals state.
struct WriteCase {
    const char* what;
    FSMState state;
    bool configured;
    std::vector<tai_attribute_t> write;
    tai_status_t result;
    FSMState next;
    uint64_t wakeups;
};

// For a configured machine the target is the state recorded by an attribute whose value changed.
// In 105, writing FEC 1 over 0 gives 104, which is earlier, so next is 104 with one wake-up; in
// 100 the same write leaves next at 100 with none. An unconfigured machine is sent to 100 instead,
// unless it is already at or before it. A refused list reports its failing position in the status:
// FEC 7 is second, hence the + 1, and the valid FEC 1 ahead of it requests nothing.
TEST(Object, WritesRequestTheEarliestStateOnlyWhenItIsEarlier) {
    const WriteCase cases[] = {
        {"an attribute recording 104, configured, in 200", 200, true, {s32_attr(FEC, 1)}, 0, 104, 1},
        {"an attribute recording 104, configured, in 105", 105, true, {s32_attr(FEC, 1)}, 0, 104, 1},
        {"an attribute recording 104, configured, in 100", 100, true, {s32_attr(FEC, 1)}, 0, 100, 0},
        {"an attribute recording nothing, configured, in 200", 200, true, {s32_attr(SIGNAL_RATE, 2)}, 0, 200, 0},
        {"not configured, in 105", 105, false, {s32_attr(SIGNAL_RATE, 2)}, 0, 100, 1},
        {"not configured, in 1", 1, false, {s32_attr(SIGNAL_RATE, 2)}, 0, 1, 0},
        {"not configured, in 0", 0, false, {s32_attr(SIGNAL_RATE, 2)}, 0, 0, 0},
        {"the attribute recording 104 unchanged, configured, in 105", 105, true,
         {s32_attr(FEC, 0), s32_attr(SIGNAL_RATE, 2)}, 0, 105, 0},
        {"every value unchanged, configured, in 200", 200, true, {s32_attr(SIGNAL_RATE, 1)}, 0, 200, 0},
        // Not configured, a successful write sends the machine back even
        // when it changed nothing.
        {"every value unchanged, not configured, in 200", 200, false, {s32_attr(SIGNAL_RATE, 1)}, 0, 100, 1},
        {"a value the validator refuses", 200, true, {s32_attr(FEC, 1), s32_attr(FEC, 7)},
         TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1, 200, 0},
        // FEC is written before the read-only counter fails: its 104 stands.
        {"a list failing after a written attribute", 200, true, {s32_attr(FEC, 1), u32_attr(COUNTER, 5)},
         TAI_STATUS_INVALID_ATTR_VALUE_0 + 1, 104, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parked parked(c.state, c.configured);
        // FEC starts at 0, so writing 0 changes nothing.
        auto object = std::make_shared<TestObject>(parked.fsm, std::vector<tai_attribute_t>{s32_attr(FEC, 0)});
        // The wake-up count below also covers the object's creation, so the cases that expect 0
        // show that creating it with a stored FEC wakes nothing.
        EXPECT_EQ(object->set_attributes(static_cast<uint32_t>(c.write.size()), c.write.data()), c.result);
        EXPECT_EQ(parked.fsm->next(), c.next);
        EXPECT_EQ(parked.wakeups(), c.wakeups);
        // The thread is still at the gate, so the current state cannot have moved: a write leaves
        // a request and does not make the transition itself.
        EXPECT_EQ(parked.fsm->current(), c.state);
    }
}

// Follows a request through to the transition, which the parked cases above stop short of.
TEST(Object, RequestedStateIsEnteredByTheMachine) {
    Parked parked(FSM_STATE_READY, true);
    auto object = std::make_shared<TestObject>(parked.fsm, std::vector<tai_attribute_t>{});
    const tai_attribute_t fec = s32_attr(FEC, 2);
    ASSERT_EQ(object->set_attributes(1, &fec), TAI_STATUS_SUCCESS);
    parked.release();
    // The first transition is init -> ready, made while parking; the second is the one the write
    // asked for, ready -> misc-config.
    ASSERT_TRUE(parked.fsm->wait_transitions(2));
    EXPECT_EQ(parked.fsm->transitions().back(), std::make_pair(FSM_STATE_READY, FSM_STATE_MISC_CONFIG));
}

// Unlike a write, a successful clear wakes the machine even if the requested state is the one it
// is in: in 1, unconfigured and with no ids, next stays 1 but one wake-up is counted. Unconfigured
// in 105 or 200 it asks for 100, as a write does. A clear that fails requests nothing and wakes
// nothing, even when an id before the failing one could be cleared.
TEST(Object, ClearAlwaysRequestsAndWakes) {
    struct Case {
        FSMState state;
        bool configured;
        std::vector<tai_attr_id_t> ids;
        tai_status_t result;
        FSMState next;
        uint64_t wakeups;
    };
    const Case cases[] = {
        {200, true, {}, 0, 200, 1},
        {200, true, {CLEARABLE}, 0, 200, 1},
        {105, false, {CLEARABLE}, 0, 100, 1},
        {1, false, {}, 0, 1, 1},
        {200, false, {}, 0, 100, 1},
        {200, true, {CLEARABLE, FEC}, TAI_STATUS_INVALID_ATTR_VALUE_0 + 1, 200, 0},
        {200, true, {OFF_TABLE}, TAI_STATUS_ATTR_NOT_SUPPORTED_0, 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        Parked parked(c.state, c.configured);
        auto object = std::make_shared<TestObject>(parked.fsm, std::vector<tai_attribute_t>{u32_attr(CLEARABLE, 9)});
        EXPECT_EQ(object->clear_attributes(static_cast<uint32_t>(c.ids.size()), c.ids.data()), c.result);
        EXPECT_EQ(parked.fsm->next(), c.next);
        EXPECT_EQ(parked.wakeups(), c.wakeups);
    }
}

// The zeros in the list are placeholders that the read replaces: FEC comes back as the stored 2,
// and the signal rate, which was not given at creation, as its default 1.
TEST(Object, ReadsAndTypeGoThroughTheStore) {
    auto fsm = std::make_shared<TestMachine>();
    auto object = std::make_shared<TestObject>(fsm, std::vector<tai_attribute_t>{s32_attr(FEC, 2)});
    EXPECT_EQ(object->type(), HOSTIF);
    tai_attribute_t list[] = {s32_attr(FEC, 0), s32_attr(SIGNAL_RATE, 0)};
    ASSERT_EQ(object->get_attributes(2, list), TAI_STATUS_SUCCESS);
    EXPECT_EQ(list[0].value.s32, 2);
    EXPECT_EQ(list[1].value.s32, 1);
    EXPECT_EQ(object->config().get(FEC)->s32, 2);
    EXPECT_EQ(object->state_machine(), fsm);
}

// Covers the two ways of having no handler: the attribute was not set, or it was set with a null
// function while its context is valid. Both end in a failure status, not in a call through the
// null pointer.
TEST(Object, NotifyWithoutHandlerSendsNothing) {
    Recorder rec;
    auto fsm = std::make_shared<TestMachine>();
    auto none = std::make_shared<TestObject>(fsm, std::vector<tai_attribute_t>{});
    EXPECT_EQ(none->notify(NOTIFY, {SIGNAL_RATE}, false), TAI_STATUS_FAILURE);
    tai_attribute_t null_fn = rec.handler(NOTIFY);
    null_fn.value.notification.notify = nullptr;
    auto empty = std::make_shared<TestObject>(fsm, std::vector<tai_attribute_t>{null_fn});
    EXPECT_EQ(empty->notify(NOTIFY, {SIGNAL_RATE}, false), TAI_STATUS_FAILURE);
    EXPECT_EQ(rec.count(), 0u);
}

// One unreadable attribute does not end the notification: the others are sent in the order asked
// for and each failure is logged. The default getter here accepts whatever id it is given, so
// OFF_TABLE is sent with its 2, whereas 0xdead still fails as an invalid parameter and is logged
// by number, having no name.
TEST(Object, NotifySendsWhatCanBeReadAndLogsTheRest) {
    LogCapture log;
    Recorder rec;
    g_counter_status = TAI_STATUS_UNINITIALIZED;
    auto object = std::make_shared<TestObject>(
        std::make_shared<TestMachine>(), std::vector<tai_attribute_t>{rec.handler(NOTIFY), s32_attr(FEC, 2)},
        [](uint32_t count, tai_attribute_t* list, void*, const error_info*) {
            for (uint32_t i = 0; i < count; ++i) {
                list[i].value.s32 = 2;
            }
            return TAI_STATUS_SUCCESS;
        });
    ASSERT_EQ(object->notify(NOTIFY, {SIGNAL_RATE, COUNTER, FEC, 0xdead, OFF_TABLE}, false), TAI_STATUS_SUCCESS);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.calls[0].oid, OID);
    EXPECT_EQ(rec.values(0), (Values{{SIGNAL_RATE, 1}, {FEC, 2}, {OFF_TABLE, 2}}));
    // The expected texts are built from the exceptions themselves, so the test does not depend on
    // how a status is worded.
    const std::string uninitialized = tai::Exception(TAI_STATUS_UNINITIALIZED).what();
    const std::string invalid = tai::Exception(TAI_STATUS_INVALID_PARAMETER).what();
    EXPECT_EQ(log.texts(TAI_LOG_LEVEL_ERROR),
              (std::vector<std::string>{
                  "getting attribute TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS for notification failed: " +
                      uninitialized,
                  "getting attribute 0xdead for notification failed: " + invalid}));
    // The status is a global, and later tests read the counter through the same getter, so it is
    // put back to success.
    g_counter_status = 0;

    // With no attributes asked for, the handler is still called, with an empty list.
    ASSERT_EQ(object->notify(NOTIFY, {}, false), TAI_STATUS_SUCCESS);
    ASSERT_EQ(rec.count(), 2u);
    EXPECT_TRUE(rec.values(1).empty());
}

// Each notify reaches the handler, and what varies is the list. The counter's 5 goes out in the
// second call and is dropped from the third as already sent; once the rate is 3 and the counter 6,
// both go out in the fourth and neither in the fifth.
TEST(Object, AlarmNotifySendsOnlyChanges) {
    Recorder rec;
    g_counter = 5;
    auto object = std::make_shared<TestObject>(std::make_shared<TestMachine>(),
                                               std::vector<tai_attribute_t>{rec.handler(ALARM)});
    // Equal to the default: not sent, and the handler still called.
    ASSERT_EQ(object->notify(ALARM, {SIGNAL_RATE}, true), TAI_STATUS_SUCCESS);
    ASSERT_EQ(object->notify(ALARM, {SIGNAL_RATE, COUNTER}, true), TAI_STATUS_SUCCESS);
    ASSERT_EQ(object->notify(ALARM, {SIGNAL_RATE, COUNTER}, true), TAI_STATUS_SUCCESS);
    const tai_attribute_t rate = s32_attr(SIGNAL_RATE, 3);
    ASSERT_EQ(object->set_attributes(1, &rate), TAI_STATUS_SUCCESS);
    g_counter = 6;
    ASSERT_EQ(object->notify(ALARM, {SIGNAL_RATE, COUNTER}, true), TAI_STATUS_SUCCESS);
    ASSERT_EQ(object->notify(ALARM, {SIGNAL_RATE, COUNTER}, true), TAI_STATUS_SUCCESS);
    // Emptied: what differs from the default goes out again.
    object->alarm_cache().clear();
    ASSERT_EQ(object->notify(ALARM, {SIGNAL_RATE, COUNTER}, true), TAI_STATUS_SUCCESS);
    ASSERT_EQ(rec.count(), 6u);
    EXPECT_EQ(rec.values(0), Values{});
    EXPECT_EQ(rec.values(1), (Values{{COUNTER, 5}}));
    EXPECT_EQ(rec.values(2), Values{});
    EXPECT_EQ(rec.values(3), (Values{{SIGNAL_RATE, 3}, {COUNTER, 6}}));
    EXPECT_EQ(rec.values(4), Values{});
    EXPECT_EQ(rec.values(5), (Values{{SIGNAL_RATE, 3}, {COUNTER, 6}}));
}

// A value the cache cannot hold ends an alarm notification before the
// handler; nothing of that call is marked as sent.
TEST(Object, AlarmNotifyCachesOnlyWhatWasSent) {
    LogCapture log;
    Recorder rec;
    auto object = std::make_shared<TestObject>(
        std::make_shared<TestMachine>(), std::vector<tai_attribute_t>{rec.handler(ALARM), s32_attr(SIGNAL_RATE, 2)},
        [](uint32_t count, tai_attribute_t* list, void*, const error_info*) {
            for (uint32_t i = 0; i < count; ++i) {
                list[i].value.s32 = 1;
            }
            return TAI_STATUS_SUCCESS;
        });
    // The object can read OFF_TABLE through its default getter, but the cache shares the table
    // that lacks it and refuses it. The status carries index 0 although the id is second in the
    // list.
    EXPECT_EQ(object->notify(ALARM, {SIGNAL_RATE, OFF_TABLE}, true), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_TRUE(log.contains(TAI_LOG_LEVEL_DEBUG, "no meta: 0x5"));
    // The rate was first in the failed call. Had that call marked its 2 as sent, this one would
    // deliver an empty list.
    ASSERT_EQ(object->notify(ALARM, {SIGNAL_RATE}, true), TAI_STATUS_SUCCESS);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.values(0), (Values{{SIGNAL_RATE, 2}}));
}

// The cache holds values only: the object's default getter is not its.
TEST(Object, AlarmCacheHasNoDefaultHooks) {
    bool called = false;
    auto object = std::make_shared<TestObject>(std::make_shared<TestMachine>(), std::vector<tai_attribute_t>{},
                                               [&called](uint32_t, tai_attribute_t*, void*, const error_info*) {
                                                   called = true;
                                                   return TAI_STATUS_SUCCESS;
                                               });
    tai_attribute_t attr = s32_attr(OFF_TABLE, 0);
    EXPECT_EQ(object->alarm_cache().get_attributes(1, &attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    EXPECT_FALSE(called);
    // The same read on the object does reach the getter, which shows that the flag works and that
    // the refusal above came from the cache.
    EXPECT_EQ(object->get_attributes(1, &attr), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(called);
}

} // namespace
