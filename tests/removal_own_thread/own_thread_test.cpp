// A host that removes the module from inside its notification callback calls
// in on the module's own state-machine thread. The removal must not wait for
// that thread (it would wait for itself): it returns, and the machine goes
// to init once the running callback returns.
#include "../fsm_states/board_fixture.hpp"

#include <atomic>
#include <cstdlib>
#include <future>

namespace fsm_states {
namespace {

class OwnThreadRemoval : public BoardFixture {
protected:
    // Removes the module from the first notification it handles, on the
    // machine's thread.
    static void remove_from_handler(void* context, tai_object_id_t, uint32_t, const tai_attribute_t*) {
        auto* self = static_cast<OwnThreadRemoval*>(context);
        if (self->m_done.exchange(true)) {
            return;
        }
        self->m_result.set_value(self->platform->remove(self->module_id));
    }

    std::atomic<bool> m_done{false};
    std::promise<tai_status_t> m_result;
};

// Without its network interface the machine waits for configuration; the
// module's removal would wait for it to reach init.
TEST_F(OwnThreadRemoval, ModuleRemovedInsideItsNotificationDoesNotHang) {
    start(true); // presence mode: the machine outlives the module
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    auto machine = fsm();
    ASSERT_EQ(platform->remove(netif_id), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_CONFIGURATION)) << dump();

    tai_attribute_t handler{};
    handler.id = TAI_MODULE_ATTR_NOTIFY;
    handler.value.notification = {this, &remove_from_handler};
    ASSERT_EQ(set(module_id, handler), TAI_STATUS_SUCCESS);
    // A request for the state it is in (as a clear makes) ends the waiting
    // callback; the state change that follows notifies the module.
    machine->request_state(machine->current());
    auto result = m_result.get_future();
    if (result.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the removal on the machine's thread never returned";
        std::abort(); // the machine's thread waits for itself: nothing can end it
    }
    EXPECT_EQ(result.get(), TAI_STATUS_SUCCESS);
    EXPECT_EQ(platform->get_object(module_id), nullptr);
    EXPECT_TRUE(eventually([&] {
        return machine->current() == FSM_STATE_INIT || machine->current() == FSM_STATE_NO_MODULE;
    }))
        << dump();
    EXPECT_EQ(machine->module(), nullptr);
    EXPECT_FALSE(machine->removing());
}

} // namespace
} // namespace fsm_states
