// The platform's teardown of state machines, in process: a machine thread
// that still holds one of its objects (as a notification does) must not be
// left with the machine's last reference when the platform lets go of it.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "adapter/kor.h"
#include "adapter/kor_fsm.h"
#include "board_sim.hpp"
#include "boardsim_serve.h"
#include "framework/fsm.h"
#include "framework/logger.h"

namespace {

using namespace std::chrono_literals;

// A CFP2-ACO module already in low power: the waiting-configuration state
// the test requests finds it there and waits (a bare board would keep the
// machine in its 20 s low-power wait, and the teardown waits for it).
board_sim::Board& board() {
    static board_sim::Board* b = [] {
        auto* created = new board_sim::Board;
        created->apply("instant");
        created->apply("cfp2aco");
        return created;
    }();
    return *b;
}

int io_handler(const char*, tai_module_io_handler_t* handler) {
    boardsim_io_handler(&board(), handler);
    return 0;
}

// A machine thread takes hold of an object at its first logged transition
// (as a machine thread holds the object it notifies through) and lets go of
// it at its next one, the transition to the end that a stop makes.
std::mutex g_mutex;
std::shared_ptr<tai::framework::BaseObject> g_to_hold;
std::shared_ptr<tai::framework::BaseObject> g_held_object;
pthread_t g_holder{};
std::promise<void> g_held;
std::atomic<bool> g_let_go_returned{false};
// Set when the machine thread let go: whether let_go had returned by then.
std::promise<bool> g_released;

bool on_machine_thread() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return std::strcmp(name, tai::framework::FSM::THREAD_NAME) == 0;
}

void holding_log(tai_log_level_t, const char*, int, const char*, const char* format, ...) {
    if (!on_machine_thread() || std::strstr(format, "->") == nullptr) {
        return;
    }
    std::shared_ptr<tai::framework::BaseObject> released;
    {
        std::lock_guard lk(g_mutex);
        if (g_to_hold) {
            g_held_object = std::move(g_to_hold);
            g_holder = ::pthread_self();
            g_held.set_value();
            return;
        }
        if (!g_held_object || !::pthread_equal(g_holder, ::pthread_self())) {
            return;
        }
        released = std::move(g_held_object);
    }
    // Held a little longer: a teardown that joins this thread cannot return
    // meanwhile, one that does not join may.
    for (int i = 0; i < 300 && !g_let_go_returned.load(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    const bool returned = g_let_go_returned.load();
    released.reset();
    g_released.set_value(returned);
}

void presence(bool, char*) {}

// Creates module 3 and lets its machine's thread take hold of it, then runs
// let_go (after which the platform holds the machine no more). True when the
// machine's thread had let go of the module, and so ended, before let_go
// returned; false when let_go returned while it still ran.
bool joined_before_let_go_returned(
    bool presence_mode, const std::function<void(std::unique_ptr<tai::kor::Platform>&, tai_object_id_t)>& let_go) {
    g_let_go_returned = false;
    g_held = {};
    g_released = {};
    tai_service_method_table_t services{};
    services.module_presence = presence_mode ? presence : nullptr;
    services.get_module_io_handler = io_handler;
    auto platform = std::make_unique<tai::kor::Platform>(&services);
    EXPECT_EQ(platform->presence_mode(), presence_mode);

    char location[] = "3";
    tai_attribute_t loc{};
    loc.id = TAI_MODULE_ATTR_LOCATION;
    loc.value.charlist = {1, location};
    tai_object_id_t id = 0;
    EXPECT_EQ(platform->create(TAI_OBJECT_TYPE_MODULE, 0, 1, &loc, &id), TAI_STATUS_SUCCESS);
    auto module = std::static_pointer_cast<tai::kor::Module>(platform->get_object(id));
    EXPECT_NE(module, nullptr);
    if (!module) {
        return false;
    }
    {
        std::lock_guard lk(g_mutex);
        g_to_hold = module;
    }
    tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_INFO, holding_log);
    // A state request, as an object's write or a removal makes: the
    // transition is logged on the machine thread, which takes the module.
    module->fsm()->request_state(tai::framework::FSM_STATE_WAITING_CONFIGURATION);
    module.reset();
    EXPECT_EQ(g_held.get_future().wait_for(10s), std::future_status::ready);

    let_go(platform, id);
    g_let_go_returned = true;
    auto released = g_released.get_future();
    const bool joined = released.wait_for(0s) == std::future_status::ready && !released.get();
    platform.reset();
    tai::Logger::get_instance().set_log(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_ERROR, nullptr);
    return joined;
}

TEST(KorPlatform, LazyRemovalJoinsTheMachineBeforeLettingGoOfIt) {
    EXPECT_TRUE(joined_before_let_go_returned(false, [](std::unique_ptr<tai::kor::Platform>& platform, tai_object_id_t id) {
        EXPECT_EQ(platform->remove(id), TAI_STATUS_SUCCESS);
    })) << "the removal returned while the machine's thread still ran";
}

TEST(KorPlatform, TeardownJoinsEveryMachineBeforeLettingGoOfIt) {
    for (bool presence_mode : {true, false}) {
        SCOPED_TRACE(presence_mode ? "presence mode" : "lazy mode");
        EXPECT_TRUE(joined_before_let_go_returned(presence_mode, [](std::unique_ptr<tai::kor::Platform>& platform,
                                                             tai_object_id_t) { platform.reset(); }))
            << "the teardown returned while a machine's thread still ran";
    }
}

}  // namespace
