// Host requests against the simulated board: writes made before the
// machine's thread acts are not lost, and removals racing host writes and
// clears from other threads return.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "../fsm_states/board_fixture.hpp"
#include "../support/attr_builders.hpp"
#include "adapter/hw.h"
#include "dsp/tarnwave_200.h"
#include "test_machine.h"

namespace fsm_states {
namespace {

// DSP register the ready state reads on every tick (traffic acquisition).
constexpr uint32_t HW_MAIN_STATE = 0x4A0;

using kor_test::s32_attr;

class Requests : public BoardFixture {
protected:
    // Runs f on another thread and fails the whole run, instead of hanging
    // it, when f does not return within the limit.
    template <typename F>
    auto bounded(const char* what, F f, std::chrono::seconds limit = 20s) {
        auto fut = std::async(std::launch::async, std::move(f));
        if (fut.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "%s did not return within %lld s (state %d)\n%s", what,
                         static_cast<long long>(limit.count()), fsm() ? fsm()->current() : -1, dump().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        return fut.get();
    }

    // The transitions logged after the first `from` of them.
    std::vector<std::string> transitions_since(size_t from) const {
        const auto t = transitions();
        return std::vector<std::string>(t.begin() + static_cast<long>(std::min(from, t.size())), t.end());
    }

    // Holds the machine's thread in the next tick of the ready state until
    // release() (the read of the traffic-acquisition register blocks).
    void hold_next_ready_tick() {
        held = std::make_unique<test::Gate>();
        released = std::make_unique<test::Gate>();
        hold = true;
    }
    void install_hold() {
        board.on_read(HW_MAIN_STATE, [this](board_sim::Board&, uint32_t, uint32_t stored) {
            if (hold.exchange(false)) {
                held->open();
                EXPECT_TRUE(released->wait());
            }
            return stored;
        });
    }

    std::atomic<bool> hold{false};
    std::unique_ptr<test::Gate> held, released;
};

struct PairCase {
    const char* what;
    bool modulation_first;
    int32_t modulation;
    uint8_t dsp_modulation; // the parameter record's modulation byte after the boot
};

// In ready, a write of MODULATION_FORMAT (records 101) and one of a host
// interface's FEC (records 104) made before the thread acts: the machine
// boots the DSP again with the new modulation, in either order.
TEST_F(Requests, WritesMadeBeforeTheThreadActsAreAllTaken) {
    install_hold();
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    tai_object_id_t hostif0 = 0;
    ASSERT_EQ(create_hostif(0, &hostif0), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    auto machine = fsm();

    const PairCase cases[] = {
        {"modulation then host-interface FEC", true, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK, 0},
        {"host-interface FEC then modulation", false, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM, 1},
    };
    int32_t fec = TAI_HOST_INTERFACE_FEC_TYPE_NONE;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fec = fec == TAI_HOST_INTERFACE_FEC_TYPE_NONE ? TAI_HOST_INTERFACE_FEC_TYPE_RS
                                                      : TAI_HOST_INTERFACE_FEC_TYPE_NONE;
        hold_next_ready_tick();
        ASSERT_TRUE(held->wait()) << dump();
        const size_t before = transitions().size();
        const tai_attribute_t modulation = s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, c.modulation);
        const tai_attribute_t hostif_fec = s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, fec);
        if (c.modulation_first) {
            ASSERT_EQ(set(netif_id, modulation), TAI_STATUS_SUCCESS);
            ASSERT_EQ(set(hostif0, hostif_fec), TAI_STATUS_SUCCESS);
        } else {
            ASSERT_EQ(set(hostif0, hostif_fec), TAI_STATUS_SUCCESS);
            ASSERT_EQ(set(netif_id, modulation), TAI_STATUS_SUCCESS);
        }
        EXPECT_EQ(machine->next(), FSM_STATE_BOOTING_FIRST_HALF);
        released->open();
        ASSERT_TRUE(eventually([&] {
            const auto t = transitions_since(before);
            return std::find(t.begin(), t.end(), "booting-second-half -> ready") != t.end();
        })) << dump();
        const auto t = transitions_since(before);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front(), "ready -> booting-first-half") << dump();
        EXPECT_EQ(std::count(t.begin(), t.end(), "ready -> misc-config"), 0) << dump();
        // The DSP runs the new line mode.
        kor_tarnwave_200_param stored{};
        ASSERT_EQ(kor_tarnwave_200_param_get(machine->hw()->dsp(), &stored), 0);
        EXPECT_EQ(stored.modulation, c.dsp_modulation);
    }
}

// Host threads that write and clear a host interface (and the module) for as
// long as f runs.
class Hammer {
public:
    Hammer(std::vector<tai::framework::S_BaseObject> objects, std::vector<tai_attribute_t> writes)
        : m_objects(std::move(objects)), m_writes(std::move(writes)) {
        for (size_t t = 0; t < 2; ++t) {
            m_threads.emplace_back([this, t] {
                for (size_t i = t; !m_stop.load(); ++i) {
                    auto& obj = m_objects[i % m_objects.size()];
                    if (i % 2 == 0) {
                        obj->clear_attributes(0, nullptr);
                    } else {
                        obj->set_attributes(1, &m_writes[i % m_writes.size()]);
                    }
                }
            });
        }
    }
    ~Hammer() {
        m_stop = true;
        for (auto& t : m_threads) {
            t.join();
        }
    }

private:
    std::vector<tai::framework::S_BaseObject> m_objects;
    std::vector<tai_attribute_t> m_writes;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Removing the network interface while other threads write and clear the
// host interface: the removal's request for waiting-configuration is not
// replaced by theirs, and the removal returns with the machine at or below
// it, wherever the bring-up was.
TEST_F(Requests, NetworkInterfaceRemovalRacingHostRequestsReturns) {
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    tai_object_id_t hostif0 = 0;
    ASSERT_EQ(create_hostif(0, &hostif0), TAI_STATUS_SUCCESS);
    auto machine = fsm();
    const std::vector<tai_attribute_t> writes = {
        s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_RS),
        s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_NONE)};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS) << dump();
        // Let the bring-up get somewhere different each round.
        std::this_thread::sleep_for(std::chrono::microseconds((round % 10) * 1500));
        Hammer hammer({platform->get_object(hostif0)}, writes);
        ASSERT_EQ(bounded("remove_netif", [&] { return platform->remove(netif_id); }), TAI_STATUS_SUCCESS);
        EXPECT_LE(machine->current(), FSM_STATE_WAITING_CONFIGURATION);
        EXPECT_EQ(machine->netif(), nullptr);
    }
}

// The same for the module (presence mode: the machine stays): its removal's
// request for init is not replaced by the module's own writes and clears.
TEST_F(Requests, ModuleRemovalRacingHostRequestsReturns) {
    start(true);
    const std::vector<tai_attribute_t> writes = {s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN),
                                                 s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP)};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS) << dump();
        auto machine = fsm();
        std::this_thread::sleep_for(std::chrono::microseconds((round % 10) * 1500));
        Hammer hammer({platform->get_object(module_id)}, writes);
        ASSERT_EQ(bounded("remove_module", [&] { return platform->remove(module_id); }), TAI_STATUS_SUCCESS);
        const FSMState cur = machine->current();
        EXPECT_TRUE(cur == FSM_STATE_INIT || cur == FSM_STATE_NO_MODULE) << cur;
        EXPECT_EQ(machine->module(), nullptr);
    }
}

} // namespace
} // namespace fsm_states
