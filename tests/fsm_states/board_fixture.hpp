// The adapter's platform in this process, with the module state machine of
// location 3 on a simulated board (reference board, CFP2-ACO module, DSP)
// served through the host's I/O handler. The simulator answers every poll at
// once and the driver library's sleeps are recorded instead of slept, so a
// bring-up to "ready" takes about the machine's own 1 s ticks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../fsm/log_capture.h"
#include "../fsm/request_machine.h"
#include "../support/sleep_record.hpp"
#include "adapter/kor.h"
#include "adapter/kor_fsm.h"
#include "board_sim.hpp"
#include "boardsim_serve.h"
#include "profile_board.hpp"
#include "profile_cfp2aco.hpp"

namespace fsm_states {

using tai::framework::FSMState;
using namespace tai::framework;
using namespace std::chrono_literals;

// The board's CFP2-ACO OUI (cfp2aco profile: 00 1B 7C).
inline constexpr uint32_t BOARD_OUI = 0x001B7C;
// DSP registers of the four received lane RMS levels (Xi, Xq, Yi, Yq).
inline constexpr uint32_t RMS_FIRST = 0x3170;
inline constexpr tai_object_id_t MODULE_3 = 0x0001000000000003ULL;

// Gives a board with the profiles "instant,board,cfp2aco,dsp,dsp_meas" what
// a bring-up to "ready" needs: lane RMS levels inside the default window
// and a tunable laser (100 and 50 GHz grids from 191.3 THz).
inline void prepare_board(board_sim::Board& board, std::vector<uint32_t> rms = {70, 72, 74, 76}) {
    for (uint32_t i = 0; i < 4; ++i) {
        board.poke(RMS_FIRST + 4 * i, rms[i]);
    }
    board.poke(board_sim::cfp2aco::reg(0x8196), 0x0C);
    board.poke(board_sim::cfp2aco::reg(0x818A), 0);
    board.poke(board_sim::cfp2aco::reg(0x818B), 191);
    board.poke(board_sim::cfp2aco::reg(0x818C), 6000 >> 8);
    board.poke(board_sim::cfp2aco::reg(0x818D), 6000 & 0xFF);
}

struct Notification {
    tai_object_id_t oid;
    std::vector<tai_attr_id_t> ids;
    // Per identifier, the value as sent (its lists point nowhere once the
    // callback returned) and the entries of a float list.
    std::vector<tai_attribute_value_t> values;
    std::vector<std::vector<float>> floats;
};

// Whether an identifier of a network interface carries a float list.
inline bool netif_float_list(tai_object_id_t oid, tai_attr_id_t id) {
    return (oid >> 48) == TAI_OBJECT_TYPE_NETWORK_INTERFACE &&
           (id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER ||
            id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER);
}

class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        current() = this;
        for (const char* profile : {"instant", "board", "cfp2aco", "dsp", "dsp_meas"}) {
            ASSERT_TRUE(board.apply(profile)) << profile;
        }
        prepare_board(board);
    }

    void TearDown() override {
        platform.reset();
        current() = nullptr;
    }

    // Presence mode gives the presence callback (eight machines, the
    // others on an empty bus); lazy mode makes the machine with the module.
    void start(bool presence = false) {
        services.module_presence = presence ? &on_presence : nullptr;
        services.get_module_io_handler = host_handler ? &get_io_handler : failing_io_handler;
        platform = std::make_unique<tai::kor::Platform>(&services);
    }

    void set_rms(std::vector<uint32_t> lanes) {
        for (uint32_t i = 0; i < 4; ++i) {
            board.poke(RMS_FIRST + 4 * i, lanes[i]);
        }
    }

    // Module 3 with its admin status and the board's OUI accepted.
    tai_status_t create_module(int admin_status = TAI_MODULE_ADMIN_STATUS_UP) {
        static char location[] = "3";
        static uint32_t ouis[] = {BOARD_OUI};
        tai_attribute_t list[3]{};
        list[0].id = TAI_MODULE_ATTR_LOCATION;
        list[0].value.charlist = {1, location};
        list[1].id = TAI_MODULE_ATTR_ADMIN_STATUS;
        list[1].value.s32 = admin_status;
        list[2].id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI;
        list[2].value.u32list = {1, ouis};
        tai_attribute_t notify{};
        notify.id = TAI_MODULE_ATTR_NOTIFY;
        notify.value.notification = {this, &on_notify};
        std::vector<tai_attribute_t> all(list, list + 3);
        all.push_back(notify);
        return platform->create(TAI_OBJECT_TYPE_MODULE, 0, static_cast<uint32_t>(all.size()), all.data(), &module_id);
    }

    // The network interface with both notification handlers, plus extra.
    tai_status_t create_netif(std::vector<tai_attribute_t> extra = {}) {
        std::vector<tai_attribute_t> list(3);
        list[0].id = TAI_NETWORK_INTERFACE_ATTR_INDEX;
        list[0].value.u32 = 0;
        list[1].id = TAI_NETWORK_INTERFACE_ATTR_NOTIFY;
        list[1].value.notification = {this, &on_notify};
        list[2].id = TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION;
        list[2].value.notification = {this, &on_notify};
        list.insert(list.end(), extra.begin(), extra.end());
        return platform->create(TAI_OBJECT_TYPE_NETWORK_INTERFACE, module_id, static_cast<uint32_t>(list.size()),
                                list.data(), &netif_id);
    }

    tai_status_t create_hostif(uint32_t index, tai_object_id_t* id) {
        tai_attribute_t list[3]{};
        list[0].id = TAI_HOST_INTERFACE_ATTR_INDEX;
        list[0].value.u32 = index;
        list[1].id = TAI_HOST_INTERFACE_ATTR_NOTIFY;
        list[1].value.notification = {this, &on_notify};
        list[2].id = TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION;
        list[2].value.notification = {this, &on_notify};
        return platform->create(TAI_OBJECT_TYPE_HOST_INTERFACE, module_id, 3, list, id);
    }

    tai::kor::S_FSM fsm() {
        auto obj = platform->get_object(module_id);
        return obj ? std::static_pointer_cast<tai::kor::Module>(obj)->fsm() : nullptr;
    }

    tai_status_t set(tai_object_id_t oid, const tai_attribute_t& attr) {
        auto obj = platform->get_object(oid);
        return obj ? obj->set_attributes(1, &attr) : TAI_STATUS_ITEM_NOT_FOUND;
    }
    tai_status_t get(tai_object_id_t oid, tai_attribute_t& attr) {
        auto obj = platform->get_object(oid);
        return obj ? obj->get_attributes(1, &attr) : TAI_STATUS_ITEM_NOT_FOUND;
    }

    // Polls until pred holds (true) or the limit passes (false).
    static bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool reaches(FSMState state, std::chrono::milliseconds limit = 10s) {
        auto m = fsm();
        return m && eventually([&] { return m->current() == state; }, limit);
    }

    std::vector<Notification> notifications() {
        std::lock_guard lk(mutex);
        return notes;
    }
    std::vector<std::string> presence_calls() {
        std::lock_guard lk(mutex);
        return presences;
    }
    // Notifications of oid whose list holds id.
    size_t count_notified(tai_object_id_t oid, tai_attr_id_t id) {
        size_t n = 0;
        for (const auto& note : notifications()) {
            if (note.oid == oid) {
                for (tai_attr_id_t i : note.ids) {
                    n += i == id;
                }
            }
        }
        return n;
    }
    // The log so far, for failure messages.
    std::string dump(size_t last = 60) const {
        const auto lines = log.lines();
        std::string out;
        for (size_t i = lines.size() > last ? lines.size() - last : 0; i < lines.size(); ++i) {
            out += std::to_string(lines[i].level) + " " + lines[i].text + "\n";
        }
        return out;
    }
    // The INFO transition lines of location 3, in order.
    std::vector<std::string> transitions() const {
        std::vector<std::string> out;
        for (const std::string& t : log.texts(TAI_LOG_LEVEL_INFO)) {
            if (t.rfind("[module(3)] ", 0) == 0 && t.find(" -> ") != std::string::npos) {
                out.push_back(t.substr(12));
            }
        }
        return out;
    }

    kor_test::SleepRecord sleeps; // outlives the board and the platform
    board_sim::Board board;
    test::LogCapture log;
    tai_service_method_table_t services{};
    // false: no host handler for location 3 (the built-in I2C bridge).
    bool host_handler = true;
    // The I/O-handler callback used then (null: none at all).
    tai_get_module_io_handler_fn failing_io_handler = nullptr;
    std::unique_ptr<tai::kor::Platform> platform;
    tai_object_id_t module_id = 0;
    tai_object_id_t netif_id = 0;

    // Runs on the notifying thread with each notification before it is
    // recorded (what the board showed at that moment); set before start().
    std::function<void(const Notification&)> on_note;
    std::mutex mutex;
    std::vector<Notification> notes;
    std::vector<std::string> presences;

private:
    static BoardFixture*& current() {
        static BoardFixture* p = nullptr;
        return p;
    }
    static int get_io_handler(const char* location, tai_module_io_handler_t* handler) {
        BoardFixture* f = current();
        if (f != nullptr && std::string(location) == "3") {
            boardsim_io_handler(&f->board, handler);
            return 0;
        }
        return test::no_board_io_handler(location, handler);
    }
    static void on_presence(bool present, char* location) {
        BoardFixture* f = current();
        if (f == nullptr) {
            return;
        }
        std::lock_guard lk(f->mutex);
        f->presences.push_back(std::string(present ? "true:" : "false:") + location);
    }
    static void on_notify(void* context, tai_object_id_t oid, uint32_t count, const tai_attribute_t* list) {
        auto* f = static_cast<BoardFixture*>(context);
        Notification n{oid, {}, {}, {}};
        for (uint32_t i = 0; i < count; ++i) {
            n.ids.push_back(list[i].id);
            n.values.push_back(list[i].value);
            const tai_float_list_t& fl = list[i].value.floatlist;
            n.floats.emplace_back();
            if (netif_float_list(oid, list[i].id) && fl.list != nullptr) {
                n.floats.back().assign(fl.list, fl.list + fl.count);
            }
        }
        if (f->on_note) {
            f->on_note(n);
        }
        std::lock_guard lk(f->mutex);
        f->notes.push_back(std::move(n));
    }
};

} // namespace fsm_states
