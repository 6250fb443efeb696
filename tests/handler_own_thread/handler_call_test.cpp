// A notification handler runs on the machine's thread with the notified
// object's mutex held. A host that reads or writes that very object from
// inside the handler calls in on that thread: the call must go through (a
// wait for the mutex would wait for the thread itself, and the machine would
// never move again), and the machine must go on to ready.
#include "../fsm_states/board_fixture.hpp"
#include "../support/attr_builders.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace fsm_states {
namespace {

enum class Target { module, netif, hostif };

struct HandlerCall {
    const char* name;
    Target target;              // the object notified, and called from its handler
    tai_attr_id_t trigger;      // a notification of the target that carries it (0: any of the target's)
    int trigger_code;           // with the DSP status as trigger: only the one that sends this code (-1: any)
    bool write;                 // a write of attr, else a read of attr's identifier
    tai_attribute_t attr;
    const char* then = "";      // a transition the call leads to, on the way back to ready ("": none)
};

void PrintTo(const HandlerCall& c, std::ostream* os) { *os << c.name; }

class HandlerCallOnItsObject : public BoardFixture, public ::testing::WithParamInterface<HandlerCall> {
protected:
    // Called on the test's thread once the object of kind is created: the
    // handler's calls go to it from then on.
    void created(Target kind, tai_object_id_t id) {
        if (GetParam().target == kind) {
            m_target.store(id);
        }
    }

    // Whether note is the first one the call is made from.
    bool triggers(const Notification& note) const {
        const HandlerCall& c = GetParam();
        if (note.oid != m_target.load() || note.oid == 0) {
            return false;
        }
        if (c.trigger == 0) {
            return true;
        }
        for (size_t i = 0; i < note.ids.size(); ++i) {
            if (note.ids[i] == c.trigger && (c.trigger_code < 0 || note.values[i].s32 == c.trigger_code)) {
                return true;
            }
        }
        return false;
    }

    // On the machine's thread, inside the handler: the call on the notified
    // object itself.
    void call_from_handler() {
        const HandlerCall& c = GetParam();
        m_transitions_at_call.store(transitions().size());
        auto obj = platform->get_object(m_target.load());
        if (!obj) {
            m_result.set_value(TAI_STATUS_ITEM_NOT_FOUND);
            return;
        }
        if (c.write) {
            m_result.set_value(obj->set_attributes(1, &c.attr));
            return;
        }
        tai_attribute_t a = c.attr;
        int32_t room[8] = {};
        if (c.target == Target::hostif) {
            a.value.s32list = {8, room};
        }
        m_result.set_value(obj->get_attributes(1, &a));
    }

    // The object called from its handler; 0 until it is created (the
    // machine's thread reads it, the fixture's ids are the test thread's).
    std::atomic<tai_object_id_t> m_target{0};
    std::atomic<bool> m_called{false};
    std::atomic<size_t> m_transitions_at_call{0};
    std::promise<tai_status_t> m_result;
};

// The call is made from the first notification of the object that matches;
// the test thread waits for its result with a deadline.
TEST_P(HandlerCallOnItsObject, ReturnsAndTheMachineReachesReady) {
    on_note = [this](const Notification& note) {
        if (triggers(note) && !m_called.exchange(true)) {
            call_from_handler();
        }
    };
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    created(Target::module, module_id);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    created(Target::netif, netif_id);
    tai_object_id_t hostif_id = 0;
    ASSERT_EQ(create_hostif(0, &hostif_id), TAI_STATUS_SUCCESS);
    created(Target::hostif, hostif_id);
    auto machine = fsm();
    ASSERT_NE(machine, nullptr);

    auto result = m_result.get_future();
    if (result.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << GetParam().name << ": the call from the handler never returned (machine in "
                      << machine->current() << ")\n"
                      << dump();
        // The machine's thread waits for a mutex it holds itself: nothing can
        // end it, and no teardown could join it.
        std::fflush(stdout);
        std::abort();
    }
    EXPECT_EQ(result.get(), TAI_STATUS_SUCCESS);
    // A state the call asked for is passed first.
    const std::string then = GetParam().then;
    EXPECT_TRUE(eventually([&] {
        const auto t = transitions();
        return then.empty() ||
               std::find(t.begin() + std::min(m_transitions_at_call.load(), t.size()), t.end(), then) != t.end();
    }, 20s)) << dump();
    EXPECT_TRUE(eventually([&] { return machine->current() == FSM_STATE_READY && !machine->request_pending(); }, 20s))
        << dump();
    // What the host reads of the module from its own thread afterwards.
    tai_attribute_t oper{};
    oper.id = TAI_MODULE_ATTR_OPER_STATUS;
    ASSERT_EQ(get(module_id, oper), TAI_STATUS_SUCCESS);
    EXPECT_EQ(oper.value.s32, TAI_MODULE_OPER_STATUS_READY);
}

tai_attribute_t read_of(tai_attr_id_t id) {
    tai_attribute_t a{};
    a.id = id;
    return a;
}

constexpr tai_attr_id_t DSP_STATUS = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
constexpr int DSP_STATUS_READY = 8;

INSTANTIATE_TEST_SUITE_P(
    Calls, HandlerCallOnItsObject,
    ::testing::Values(
        // The first operational-status change of the bring-up.
        HandlerCall{"module_read", Target::module, TAI_MODULE_ATTR_OPER_STATUS, -1, false,
                    read_of(TAI_MODULE_ATTR_OPER_STATUS)},
        // Unchanged: stored, no state asked for.
        HandlerCall{"module_write", Target::module, TAI_MODULE_ATTR_OPER_STATUS, -1, true,
                    kor_test::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP)},
        // The first state change's DSP status.
        HandlerCall{"netif_read", Target::netif, DSP_STATUS, -1, false, read_of(DSP_STATUS)},
        // Entering ready: the optical module is up, so the write reaches the
        // hardware, from the machine's thread.
        HandlerCall{"netif_write", Target::netif, DSP_STATUS, DSP_STATUS_READY, true,
                    kor_test::value_attr(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, &tai_attribute_value_t::booldata, false)},
        // The ready state's client alarms: read from the DSP.
        HandlerCall{"hostif_read", Target::hostif, 0, -1, false, read_of(TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM)},
        // Asks for misc-config, which the machine passes on its way back to
        // ready.
        HandlerCall{"hostif_write", Target::hostif, 0, -1, true,
                    kor_test::s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_NONE),
                    "misc-config -> ready"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fsm_states
