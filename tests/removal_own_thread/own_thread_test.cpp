// A host that removes an object from inside a notification callback calls in
// on the object's own state-machine thread. A module's or network
// interface's removal waits for that thread to leave the states that use the
// object, so there it would wait for ever: it is refused instead, and the
// same removal from a host thread still works.
#include "../fsm_states/board_fixture.hpp"

#include <atomic>
#include <future>

namespace fsm_states {
namespace {

class OwnThreadRemoval : public BoardFixture {
protected:
    // Removes `victim` from the first notification it handles, on the
    // machine's thread.
    static void remove_from_handler(void* context, tai_object_id_t, uint32_t, const tai_attribute_t*) {
        auto* self = static_cast<OwnThreadRemoval*>(context);
        if (self->m_done.exchange(true)) {
            return;
        }
        self->m_result.set_value(self->platform->remove(self->m_victim));
    }

    // Holds the machine in waiting-aco-module (the board's OUI is not
    // accepted), where a network interface's removal waits for the thread.
    void hold_in_waiting_aco_module() {
        start();
        ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
        tai_attribute_t a{};
        a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI;
        static uint32_t other[] = {0x00C1D7};
        a.value.u32list = {1, other};
        ASSERT_EQ(set(MODULE_3, a), TAI_STATUS_SUCCESS);
        ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
        ASSERT_TRUE(reaches(FSM_STATE_WAITING_ACO_MODULE)) << dump();
    }

    // The status of removing victim from the next notification through the
    // notify attribute `notify` of `owner`.
    tai_status_t removal_from_the_machine_thread(tai_object_id_t victim, tai_object_id_t owner,
                                                 tai_attr_id_t notify) {
        m_victim = victim;
        tai_attribute_t handler{};
        handler.id = notify;
        handler.value.notification = {this, &remove_from_handler};
        EXPECT_EQ(set(owner, handler), TAI_STATUS_SUCCESS);
        // A request for the state it is in (as a clear makes) ends the
        // waiting callback; the state change that follows notifies.
        auto machine = fsm();
        machine->request_state(machine->current());
        auto result = m_result.get_future();
        if (result.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the removal on the machine's thread never returned";
            std::abort(); // the machine's thread waits for itself: nothing can end it
        }
        return result.get();
    }

    std::atomic<bool> m_done{false};
    std::promise<tai_status_t> m_result;
    tai_object_id_t m_victim = 0;
};

TEST_F(OwnThreadRemoval, NetworkInterfaceRemovalFromItsNotificationIsRefused) {
    hold_in_waiting_aco_module();
    EXPECT_EQ(removal_from_the_machine_thread(netif_id, netif_id, TAI_NETWORK_INTERFACE_ATTR_NOTIFY),
              TAI_STATUS_OBJECT_IN_USE);
    EXPECT_NE(platform->get_object(netif_id), nullptr);
    // The machine runs on, and a host thread removes the interface.
    EXPECT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    EXPECT_EQ(platform->get_object(netif_id), nullptr);
    EXPECT_EQ(platform->remove(module_id), TAI_STATUS_SUCCESS);
}

// Without its network interface the machine waits for configuration; the
// module's removal would wait for it to reach init.
TEST_F(OwnThreadRemoval, ModuleRemovalFromItsNotificationIsRefused) {
    hold_in_waiting_aco_module();
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();
    EXPECT_EQ(removal_from_the_machine_thread(module_id, module_id, TAI_MODULE_ATTR_NOTIFY),
              TAI_STATUS_OBJECT_IN_USE);
    EXPECT_NE(platform->get_object(module_id), nullptr);
    EXPECT_EQ(platform->remove(module_id), TAI_STATUS_SUCCESS);
    EXPECT_EQ(platform->get_object(module_id), nullptr);
}

} // namespace
} // namespace fsm_states
