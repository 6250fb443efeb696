// kor_soak: the loaded adapter under a host's steady load for a given time.
//
// Eight simulated modules (locations 1 to 7 behind the host's I/O handler,
// location 8 behind the adapter's built-in I2C bridge on the fake I2C bus)
// are created with their interfaces and brought up; then host threads make
// random gets of random attributes and random sets of the writable ones,
// with valid and with malformed values, while one module's admin status is
// toggled (down, up, ...) every toggle period. Every set answered with
// success is read back at once, and again at the end once every module is
// ready again. Resident memory, descriptors and threads are sampled every
// sample period.
//
// Which read-backs count: each (object, writable attribute) has one record,
// under whose lock its sets and its read-back are made, so no other thread's
// write comes between; a read-back that differs counts as a lost write when
// the module was ready before the set and after the read (in a transitional
// state a read may legitimately show the hardware before the stored value is
// applied). The check at the end counts every record whose last successful
// write does not read back. A malformed value that is accepted leaves its
// record unknown until the next valid write.
//
// Most written attributes are answered from the adapter's store, so their
// read-back cannot show a write that never reached the board, or reached
// another module's: at the end each simulated board is also compared with
// the records (see "the boards against the records" below).
//
// It fails (exit status 1) on a lost write (read back or at a board), a
// status that is not one of the defined ones, a call that does not return
// within the call bound (the watchdog ends the process), a module not ready
// again at the end, or threads or descriptors left after the teardown.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.hpp"
#include "fake_i2c_control.hpp"
#include "profile_cfp2aco.hpp"
#include "host.h"
#include "process_counts.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Settings {
    std::string adapter;
    long seconds_total = 60;
    unsigned threads = 4;
    long toggle_period = 30;
    long sample_period = 10;
    long call_bound = 30;  // seconds
    long ready_wait = 300; // seconds, for the bring-ups at the start and at the end
    uint64_t seed = 1;
    // Module 1's simulated board keeps its transmitter control register at 0
    // and its line loopback bits clear whatever is written: a board that
    // loses writes, one read back from the hardware and one answered from
    // the store, to show that both are found.
    bool lossy_board = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: kor_soak --adapter PATH [--seconds N] [--threads N] [--toggle-period S]\n"
                 "                [--sample-period S] [--call-bound S] [--ready-wait S] [--seed N]\n"
                 "  --seconds N        length of the load (default 60)\n"
                 "  --threads N        host threads making calls (default 4)\n"
                 "  --toggle-period S  one module's admin status flips every S seconds (default 30)\n"
                 "  --sample-period S  memory, descriptors and threads every S seconds (default 10)\n"
                 "  --call-bound S     a call that has not returned after S seconds fails the soak\n"
                 "                     (default 30)\n"
                 "  --ready-wait S     bound of the bring-ups at the start and at the end (default 300)\n"
                 "  --seed N           seed of the threads' random choices (default 1)\n"
                 "  --lossy-board      module 1's board drops writes of its transmitter control\n"
                 "                     and of its line loopback; module 1's line loopback is set\n"
                 "                     to DEEP at the end (the soak must find both lost)\n");
}

constexpr int kModules = 8;
constexpr int kBridgeModule = 7;  // location 8
constexpr int kToggledModule = 1; // location 2
constexpr size_t kBoardLog = 4096;  // entries a simulated board keeps

// ---- what is written --------------------------------------------------------------

// A writable attribute and values a host may give it. Values are texts in
// the metadata library's form; `exact` attributes read back what was written
// (stored values, or registers the simulated board keeps as written).
struct Writable {
    tai_object_type_t type;
    tai_attr_id_t id;
    std::vector<const char *> values;
    unsigned weight; // relative frequency of its sets
    // A value the host writes at the end before it waits for every module to
    // be ready: some combinations of line coding keep a module waiting for
    // its configuration (the DSP refuses them), as they would for a host.
    const char *settle = nullptr;
};

// Writes that send the module back into its bring-up (line coding) are rare,
// and only of the values the simulated DSP takes, so that modules are mostly
// ready: with another one (MLD 2, differential encoding on) a module stays
// waiting for its configuration until the host corrects it.
const Writable writables[] = {
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_TX_DIS, {"true", "false"}, 4},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ,
     {"193500000000000", "193550000000000", "192100000000000", "195000000000000"}, 4},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, {"true", "false"}, 2},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, {"true", "false"}, 2},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, {"NONE", "SHALLOW", "DEEP"}, 3},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE, {"NONE", "PRBS31"}, 3},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD,
     {"1000000", "5000000", "10000000"}, 3},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION,
     {"true", "false"}, 2},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, {"true", "false"}, 2},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW,
     {"0, 0, 1, 1", "1, 1, 0, 0", "2, 0, 2, 0"}, 2},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW,
     {"10, -30, 10, -50", "0, 0, 0, 0", "-20, 20, -20, 20"}, 2},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP,
     {"14, 14, 14, 14", "12, 13, 14, 15"}, 2},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE,
     {"48..96", "40..100"}, 1},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, {"1"}, 1, "1"},
    {TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING, {"false"}, 1, "false"},
    {TAI_OBJECT_TYPE_HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE, {"NONE", "SHALLOW"}, 3},
    {TAI_OBJECT_TYPE_HOST_INTERFACE, TAI_HOST_INTERFACE_ATTR_FEC_TYPE, {"NONE", "RS"}, 3},
};

// Malformed sets: what a careless or hostile host hands over.
enum class Bad {
    enum_out_of_range, // an s32 no enum value has
    short_list,        // a lane list of 2 instead of 4
    long_list,         // a lane list of 64
    null_list,         // a count of 4 and no elements
    bool_byte,         // a bool whose byte holds 7 (written through another member)
    unknown_id,        // an identifier no table holds
    read_only,         // a read-only attribute
    unknown_object,    // an object identifier that names nothing
    count_
};

// ---- one record per written attribute ----------------------------------------------

struct Record {
    std::mutex mu; // held across a set and its read-back
    bool known = false;
    std::string expected; // the last value answered with success, as text
};

struct Module {
    std::string location;
    tai_object_id_t module = 0, netif = 0, hostif[2] = {0, 0};
    // Keyed by (object, attribute).
    std::map<std::pair<tai_object_id_t, tai_attr_id_t>, std::unique_ptr<Record>> records;

    tai_object_id_t object(tai_object_type_t type, unsigned which) const {
        switch (type) {
        case TAI_OBJECT_TYPE_MODULE: return module;
        case TAI_OBJECT_TYPE_NETWORK_INTERFACE: return netif;
        default: return hostif[which % 2];
        }
    }
};

// ---- calls, timed and watched ----------------------------------------------------

struct CallSlot {
    std::atomic<int64_t> started_ns{0}; // 0 while no call is under way
    std::mutex mu;
    std::string what;
};

struct Figures {
    std::atomic<uint64_t> calls{0}, gets{0}, sets{0}, malformed{0}, malformed_accepted{0};
    std::atomic<uint64_t> read_backs{0}, read_backs_unchecked{0}, lost{0}, undefined{0};
    // Settings compared with the boards at the end, and those that differ.
    std::atomic<uint64_t> board_checked{0}, board_lost{0};
    std::atomic<int64_t> slowest_ns{0};
    std::mutex mu;
    std::string slowest_what;
    std::vector<std::string> problems; // the first few, for the report
    std::vector<std::string> board_problems; // the first few found at the boards
};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool defined_status(tai_status_t st) {
    return taihost::status_text(st).find("UNKNOWN") == std::string::npos;
}

// What hooks on the simulated boards keep for the check at the end.
struct BoardNotes {
    // The last LOSI command written, per module (0: none yet).
    std::array<std::atomic<uint32_t>, kModules> losi_command{};
};

// Board register of the LOSI command (1 on, 2 off; reads 0 once taken).
constexpr uint32_t kLosiCommand = 0x30090110;

// Every board: a short access record (so that what the memory figures show
// is the adapter's) and the LOSI hook; module 1's in a lossy run loses its
// transmitter control and line loopback writes.
void prepare_board(const std::string &location, board_sim::Board &b, BoardNotes &notes, bool lossy) {
    b.set_log_limit(kBoardLog);
    const int index = std::stoi(location) - 1;
    if (index < 0 || index >= kModules) return;
    b.on_write(kLosiCommand, [&notes, index](board_sim::Board &, uint32_t, uint32_t v) {
        notes.losi_command[static_cast<size_t>(index)] = v;
    });
    if (lossy && location == "1") {
        b.on_write(board_sim::cfp2aco::reg(0xB010), [](board_sim::Board &board, uint32_t addr, uint32_t) {
            board.poke(addr, 0);
        });
        b.on_write(0xD00, [](board_sim::Board &board, uint32_t addr, uint32_t v) { board.poke(addr, v & ~0x70u); });
    }
}

class Soak {
  public:
    Soak(taihost::Host &host, const Settings &s, BoardNotes &notes)
        : m_host(host), m_settings(s), m_notes(notes), m_slots(s.threads + 1) {}

    void problem(const std::string &text) {
        std::lock_guard<std::mutex> lk(m_fig.mu);
        if (m_fig.problems.size() < 40) {
            m_fig.problems.push_back(text);
        }
    }

    // Runs one host call on slot `slot`, timed, under the watchdog's eye;
    // a status that is no defined one is counted.
    tai_status_t call(unsigned slot, const std::string &what, const std::function<tai_status_t()> &fn) {
        CallSlot &c = m_slots[slot];
        {
            std::lock_guard<std::mutex> lk(c.mu);
            c.what = what;
        }
        const int64_t start = now_ns();
        c.started_ns = start;
        const tai_status_t st = fn();
        const int64_t took = now_ns() - start;
        c.started_ns = 0;
        ++m_fig.calls;
        int64_t prev = m_fig.slowest_ns.load();
        while (took > prev && !m_fig.slowest_ns.compare_exchange_weak(prev, took)) {
        }
        if (took >= prev) {
            std::lock_guard<std::mutex> lk(m_fig.mu);
            if (took >= m_fig.slowest_ns.load()) m_fig.slowest_what = what;
        }
        if (!defined_status(st)) {
            ++m_fig.undefined;
            problem(what + " answered an undefined status " + std::to_string(st));
        }
        return st;
    }

    // Ends the process when a call has been under way for longer than the
    // bound: the call cannot be taken back, and a hang is the finding.
    void watchdog(const std::atomic<bool> &done) {
        const int64_t bound = m_settings.call_bound * 1000000000LL;
        while (!done) {
            for (size_t i = 0; i < m_slots.size(); ++i) {
                const int64_t started = m_slots[i].started_ns;
                if (started != 0 && now_ns() - started > bound) {
                    std::lock_guard<std::mutex> lk(m_slots[i].mu);
                    std::printf("soak: FAILED: a call has not returned after %ld s: %s\n", m_settings.call_bound,
                                m_slots[i].what.c_str());
                    std::fflush(stdout);
                    _exit(1);
                }
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
    }

    bool create() {
        for (int i = 0; i < kModules; ++i) {
            Module m;
            m.location = std::to_string(i + 1);
            tai_status_t st = call(0, "create module " + m.location, [&] { return m_host.create_module(&m.module, m.location); });
            if (st == TAI_STATUS_SUCCESS)
                st = call(0, "create netif", [&] { return m_host.create_netif(&m.netif, m.module, 0); });
            for (uint32_t h = 0; h < 2 && st == TAI_STATUS_SUCCESS; ++h)
                st = call(0, "create hostif", [&] { return m_host.create_hostif(&m.hostif[h], m.module, h); });
            if (st != TAI_STATUS_SUCCESS) {
                std::printf("soak: creating the objects of module %s failed: %s\n", m.location.c_str(),
                            taihost::status_text(st).c_str());
                return false;
            }
            for (const Writable &w : writables) {
                const unsigned n = w.type == TAI_OBJECT_TYPE_HOST_INTERFACE ? 2 : 1;
                for (unsigned k = 0; k < n; ++k) m.records[{m.object(w.type, k), w.id}] = std::make_unique<Record>();
            }
            m_modules.push_back(std::move(m));
        }
        return true;
    }

    bool remove_all() {
        bool ok = true;
        for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) {
            for (tai_object_id_t id : {it->hostif[1], it->hostif[0], it->netif, it->module}) {
                if (id == 0) continue;
                const tai_status_t st = call(0, "remove", [&] { return m_host.remove(id); });
                if (st != TAI_STATUS_SUCCESS) {
                    std::printf("soak: removal of 0x%" PRIx64 " answered %s\n", id, taihost::status_text(st).c_str());
                    ok = false;
                }
            }
        }
        m_modules.clear();
        return ok;
    }

    bool ready(unsigned slot, const Module &m) {
        std::string text;
        const tai_status_t st = call(slot, "get oper-status of module " + m.location, [&] {
            return taihost::get_attribute(m_host, m.module, TAI_MODULE_ATTR_OPER_STATUS, &text);
        });
        return st == TAI_STATUS_SUCCESS && text == "READY";
    }

    // Waits until every module is ready; false after the bound.
    bool all_ready(long bound_s) {
        const auto limit = Clock::now() + seconds(bound_s);
        for (;;) {
            bool all = true;
            for (const Module &m : m_modules) all = ready(0, m) && all;
            if (all) return true;
            if (Clock::now() > limit) {
                for (const Module &m : m_modules)
                    if (!ready(0, m)) describe(m);
                return false;
            }
            std::this_thread::sleep_for(milliseconds(200));
        }
    }

    // What a module that is not ready carries: its line coding and admin
    // status, for the reader of the report.
    void describe(const Module &m) {
        std::string text = "soak: module " + m.location + " is not ready:";
        const std::pair<tai_object_id_t, tai_attr_id_t> shown[] = {
            {m.module, TAI_MODULE_ATTR_OPER_STATUS},
            {m.module, TAI_MODULE_ATTR_ADMIN_STATUS},
            {m.netif, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT},
            {m.netif, TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING},
            {m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD},
            {m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE},
            {m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE},
        };
        for (const auto &[oid, id] : shown) {
            std::string value;
            const tai_status_t st = read_text(0, oid, id, "describe", &value);
            text += " " + taihost::attr_name(taihost::oid_type(oid), id) + "=" +
                    (st == TAI_STATUS_SUCCESS ? value : taihost::status_text(st));
        }
        std::printf("%s\n", text.c_str());
    }

    // One host thread's work until `stop`.
    void worker(unsigned slot, const std::atomic<bool> &stop) {
        std::mt19937_64 rng(m_settings.seed * 1000003 + slot);
        std::vector<unsigned> weights;
        for (const Writable &w : writables) weights.push_back(w.weight);
        std::discrete_distribution<size_t> pick_writable(weights.begin(), weights.end());
        std::vector<std::vector<tai_attr_id_t>> known = {
            taihost::known_attributes(TAI_OBJECT_TYPE_MODULE),
            taihost::known_attributes(TAI_OBJECT_TYPE_NETWORK_INTERFACE),
            taihost::known_attributes(TAI_OBJECT_TYPE_HOST_INTERFACE)};
        while (!stop) {
            Module &m = m_modules[rng() % m_modules.size()];
            const unsigned dice = rng() % 100;
            if (dice < 50) {
                const tai_object_type_t types[] = {TAI_OBJECT_TYPE_MODULE, TAI_OBJECT_TYPE_NETWORK_INTERFACE,
                                                   TAI_OBJECT_TYPE_HOST_INTERFACE};
                const size_t t = rng() % 3;
                const auto &ids = known[t];
                if (ids.empty()) continue;
                const tai_attr_id_t id = ids[rng() % ids.size()];
                const tai_object_id_t oid = m.object(types[t], static_cast<unsigned>(rng()));
                std::string text;
                ++m_fig.gets;
                call(slot, "get " + taihost::attr_name(types[t], id) + " of module " + m.location,
                     [&] { return taihost::get_attribute(m_host, oid, id, &text); });
            } else if (dice < 90) {
                const Writable &w = writables[pick_writable(rng)];
                valid_set(slot, m, w, static_cast<unsigned>(rng()), w.values[rng() % w.values.size()]);
            } else {
                malformed_set(slot, m, static_cast<Bad>(rng() % static_cast<unsigned>(Bad::count_)),
                              static_cast<unsigned>(rng()));
            }
        }
    }

    // Reads an attribute's value as text; the call's status.
    tai_status_t read_text(unsigned slot, tai_object_id_t oid, tai_attr_id_t id, const std::string &what,
                           std::string *text) {
        return call(slot, "get " + what, [&] { return taihost::get_attribute(m_host, oid, id, text); });
    }

    // The metadata library's text of a value text (how a read shows it).
    static std::string canonical(tai_object_type_t type, tai_attr_id_t id, const std::string &text) {
        taihost::Value v(type, id);
        return v.parse(text) == TAI_STATUS_SUCCESS ? v.text() : text;
    }

    void valid_set(unsigned slot, Module &m, const Writable &w, unsigned which, const std::string &value) {
        const tai_object_id_t oid = m.object(w.type, which);
        Record &r = *m.records.at({oid, w.id});
        const std::string what = taihost::attr_name(w.type, w.id) + "=" + value + " of module " + m.location;
        std::lock_guard<std::mutex> lk(r.mu);
        const bool ready_before = ready(slot, m);
        ++m_fig.sets;
        const tai_status_t st =
            call(slot, "set " + what, [&] { return taihost::set_attribute(m_host, oid, w.id, value); });
        if (st != TAI_STATUS_SUCCESS) return;
        r.known = true;
        r.expected = canonical(w.type, w.id, value);
        read_back(slot, m, oid, w, r, what, ready_before);
    }

    // Caller holds r.mu.
    void read_back(unsigned slot, Module &m, tai_object_id_t oid, const Writable &w, Record &r,
                   const std::string &what, bool ready_before) {
        std::string got;
        const tai_status_t st = read_text(slot, oid, w.id, what, &got);
        const bool ready_after = ready(slot, m);
        ++m_fig.read_backs;
        if (st == TAI_STATUS_SUCCESS && got == r.expected) return;
        if (!ready_before || !ready_after) {
            ++m_fig.read_backs_unchecked; // checked again at the end
            return;
        }
        ++m_fig.lost;
        problem("lost write: set " + what + " answered success, the read-back " +
                (st == TAI_STATUS_SUCCESS ? "gives " + got : "answers " + taihost::status_text(st)));
    }

    void malformed_set(unsigned slot, Module &m, Bad kind, unsigned which) {
        tai_attribute_t a{};
        tai_object_id_t oid = m.netif;
        tai_attr_id_t record_id = 0; // the record a set of a writable attribute touches
        uint16_t lanes[64] = {};
        const char *name = "";
        std::string bool_expected;
        switch (kind) {
        case Bad::enum_out_of_range:
            name = "loopback-type=1000";
            a.id = record_id = TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE;
            a.value.s32 = 1000;
            break;
        case Bad::short_list:
        case Bad::long_list:
        case Bad::null_list:
            name = kind == Bad::short_list ? "rx-coarse-skew of 2" : kind == Bad::long_list ? "rx-coarse-skew of 64"
                                                                                          : "rx-coarse-skew null";
            a.id = record_id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW;
            a.value.u16list.count = kind == Bad::short_list ? 2 : kind == Bad::long_list ? 64 : 4;
            a.value.u16list.list = kind == Bad::null_list ? nullptr : lanes;
            break;
        case Bad::bool_byte: {
            name = "tx-dis byte 7";
            a.id = record_id = TAI_NETWORK_INTERFACE_ATTR_TX_DIS;
            const unsigned char seven = 7;
            std::memcpy(&a.value, &seven, 1);
            bool_expected = "true"; // any non-zero byte is true
            break;
        }
        case Bad::unknown_id:
            name = "unknown attribute 0x1001fff0";
            a.id = 0x1001fff0;
            a.value.u32 = 1;
            break;
        case Bad::read_only:
            name = "current-output-power";
            a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER;
            a.value.flt = 1.0f;
            break;
        case Bad::unknown_object:
            name = "tx-dis of an unknown object";
            oid = (uint64_t{TAI_OBJECT_TYPE_NETWORK_INTERFACE} << 48) | (0x7700 + (which % 0xff));
            a.id = TAI_NETWORK_INTERFACE_ATTR_TX_DIS;
            a.value.booldata = true;
            break;
        case Bad::count_: return;
        }
        const std::string what = std::string(name) + " of module " + m.location;
        ++m_fig.malformed;
        auto set = [&] {
            return call(slot, "set " + what,
                        [&] { return m_host.netif_api()->set_network_interface_attribute(oid, &a); });
        };
        if (record_id == 0) {
            if (set() == TAI_STATUS_SUCCESS) {
                ++m_fig.malformed_accepted;
                problem("malformed set " + what + " answered success");
            }
            return;
        }
        Record &r = *m.records.at({oid, record_id});
        std::lock_guard<std::mutex> lk(r.mu);
        const bool ready_before = ready(slot, m);
        if (set() != TAI_STATUS_SUCCESS) return;
        if (!bool_expected.empty()) {
            r.known = true;
            r.expected = bool_expected;
            const Writable w{TAI_OBJECT_TYPE_NETWORK_INTERFACE, record_id, {}, 0};
            read_back(slot, m, oid, w, r, what, ready_before);
            return;
        }
        ++m_fig.malformed_accepted;
        r.known = false;
    }

    // The settling writes of every module (see Writable::settle). In a
    // lossy run module 1's line loopback is then set to DEEP, so that the
    // board's lost loopback writes show whatever the load left.
    void settle() {
        for (Module &m : m_modules)
            for (const Writable &w : writables)
                if (w.settle) valid_set(0, m, w, 0, w.settle);
        if (m_settings.lossy_board) {
            const Writable loopback{TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, {}, 0};
            valid_set(0, m_modules[0], loopback, 0, "DEEP");
        }
    }

    // Once every module is ready: every record's last value must read back.
    void final_check() {
        for (Module &m : m_modules) {
            for (auto &[key, r] : m.records) {
                std::lock_guard<std::mutex> lk(r->mu);
                if (!r->known) continue;
                const tai_object_type_t type = taihost::oid_type(key.first);
                const std::string what = taihost::attr_name(type, key.second) + " of module " + m.location;
                std::string got;
                const tai_status_t st = read_text(0, key.first, key.second, what, &got);
                ++m_fig.read_backs;
                ++m_final_checked;
                if (st != TAI_STATUS_SUCCESS || got != r->expected) {
                    ++m_fig.lost;
                    problem("lost write at the end: " + what + " was set to " + r->expected + ", reads " +
                            (st == TAI_STATUS_SUCCESS ? got : taihost::status_text(st)));
                }
            }
        }
    }

    // ---- the boards against the records ------------------------------------------
    //
    // The adapter answers most of the written attributes from its store, so
    // a read-back cannot show a write that never reached the module's board
    // or that reached another module's. Once every module is ready, each
    // board is compared with the last value answered success per module and
    // attribute. What is compared, and why it holds at that point:
    //  tx-laser-freq   the frequency the channel word (0xB400), the first-channel
    //                  frequency and the fine-tuning offset give. A host write
    //                  from state 103 on tunes at once; an earlier one is stored
    //                  and misc-config tunes to it before the module is ready.
    //  loopback-type   DSP 0xD00 bits 4-6: 0 none, 0x40 shallow, 0x30 deep (both
    //                  line channels). Written at once, again by misc-config.
    //  prbs-type       DSP 0xB720 / 0xE720 bit 0 (PRBS of line channel 1 / 2) and
    //                  the expected payload type 0xCAD0 / 0xFAD0 (0xFE with PRBS,
    //                  0x07 without). Written at once, again after the
    //                  second-half boot.
    //  losi            the last command written to board register 0x30090110
    //                  (1 on, 2 off; it reads 0 once taken, so a hook keeps it).
    //                  Written at once, again after the second-half boot.
    //  MLD             DSP 0x50C / 0x70C (line FIFO of channel 1 / 2): 0x504 for
    //                  MLD 1, 0x100504 for MLD 2. Only the DSP configuration
    //                  writes them; a write sends the module back to it.
    //  differential-encoding  DSP operation-mode word 0xD30, bit 20 set by the
    //                  line modes without differential encoding; as MLD.
    //  host interface i fec-type       DSP 0x2318 bits 8 + i and 10 + i, set with
    //                  RS; host interface i loopback-type  DSP 0xD00 bit 2 + i,
    //                  set with SHALLOW. Only misc-config writes them; a host
    //                  write sends the module there, so they are applied by the
    //                  time it is ready.
    //  disable-constellation  drives no register: the adapter reads the
    //                  constellation from the DSP only while it is false, so the
    //                  constellation read must answer not supported while it is
    //                  true and succeed while it is false.
    //  acceptable-rms-range   drives no register: the ready state takes the
    //                  window when it is entered and holds the lane RMS levels
    //                  (DSP 0x3170-0x317C) against it in every tick; a write
    //                  while ready waits for the next entry (machine_check,
    //                  rms_window_check).
    //  ber-period      drives no register: the ready state arms its BER timer
    //                  with it when it is entered, and shows what it armed as
    //                  current-ber-period; as the window (machine_check).
    // The register checks run first, with the boards as the load left them;
    // the last two then cycle the machines.

    // A setting a board shows other than recorded.
    void board_lost(const Module &m, tai_object_id_t oid, tai_attr_id_t id, const std::string &expected,
                    const std::string &shows) {
        ++m_fig.board_lost;
        ++m_fig.lost;
        std::lock_guard<std::mutex> lk(m_fig.mu);
        if (m_fig.board_problems.size() < 40)
            m_fig.board_problems.push_back("lost write at the board: " +
                                           taihost::attr_name(taihost::oid_type(oid), id) + " of module " +
                                           m.location + " was set to " + expected + ", the board shows " + shows);
    }

    // A check at the end that could not be made.
    void board_failed(const std::string &text) {
        ++m_fig.board_lost;
        ++m_fig.lost;
        problem(text);
    }

    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", v);
        return text;
    }

    // The tuned frequency in Hz by the CFP2-ACO's channel registers.
    static uint64_t tuned_frequency(const board_sim::Board &b) {
        using board_sim::cfp2aco::reg;
        const auto pair = [&](uint32_t first) {
            return ((b.peek(reg(first)) & 0xFF) << 8) | (b.peek(reg(first + 1)) & 0xFF);
        };
        const uint32_t word = b.peek(reg(0xB400)) & 0xFFFF;
        const double ch1 = (word & 0x400) != 0 ? b.peek(reg(0xB490)) * 1e12 + b.peek(reg(0xB491)) * 5e7 +
                                                     b.peek(reg(0xB492)) * 1e6
                                               : pair(0x818A) * 1e12 + pair(0x818C) * 5e7;
        const double offset = static_cast<int16_t>(b.peek(reg(0xB430)) & 0xFFFF) * 1e6;
        static const double spacing[8] = {100e9, 50e9, 33e9, 25e9, 12.5e9, 6.25e9, 0, 0};
        const double channel = static_cast<double>(word & 0x3FF);
        return static_cast<uint64_t>(std::llround((channel - 1) * spacing[word >> 13] + ch1 + offset));
    }

    // What the board shows of a recorded setting: empty when it agrees,
    // else a description of the registers; nothing for the attributes read
    // back from the hardware.
    std::optional<std::string> board_shows(const Module &m, const board_sim::Board &b, tai_object_type_t type,
                                           tai_attr_id_t id, unsigned hostif, const tai_attribute_value_t &v) {
        const auto bits = [&](uint32_t addr, uint32_t mask, uint32_t want) -> std::string {
            const uint32_t got = b.peek(addr);
            return (got & mask) == want ? "" : hex(addr) + " = " + hex(got);
        };
        if (type == TAI_OBJECT_TYPE_HOST_INTERFACE) {
            switch (id) {
            case TAI_HOST_INTERFACE_ATTR_FEC_TYPE: {
                const uint32_t mask = (1u << (8 + hostif)) | (1u << (10 + hostif));
                return bits(0x2318, mask, v.s32 == TAI_HOST_INTERFACE_FEC_TYPE_RS ? mask : 0);
            }
            case TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE:
                return bits(0xD00, 4u << hostif, v.s32 == TAI_HOST_INTERFACE_LOOPBACK_TYPE_SHALLOW ? 4u << hostif : 0);
            default: return std::nullopt;
            }
        }
        switch (id) {
        case TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ: {
            const uint64_t f = tuned_frequency(b);
            return f == v.u64 ? ""
                              : std::to_string(f) + " Hz (0x4000b400 = " +
                                    hex(b.peek(board_sim::cfp2aco::reg(0xB400))) + ")";
        }
        case TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE: {
            const uint32_t want = v.s32 == TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW ? 0x40
                                  : v.s32 == TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_DEEP  ? 0x30
                                                                                       : 0;
            return bits(0xD00, 0x70, want);
        }
        case TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE: {
            const bool on = v.s32 != TAI_NETWORK_INTERFACE_PRBS_TYPE_NONE;
            std::string shows;
            for (uint32_t ch = 0; ch < 2; ++ch) {
                shows += bits(0xB720 + 0x3000 * ch, 1, on ? 1 : 0);
                shows += bits(0xCAD0 + 0x3000 * ch, 0xFF, on ? 0xFE : 0x07);
            }
            return shows;
        }
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI: {
            const uint32_t got = m_notes.losi_command[module_index(m)];
            return got == (v.booldata ? 1u : 2u) ? "" : "last LOSI command " + std::to_string(got);
        }
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD: {
            const uint32_t want = v.s32 == 2 ? 0x100504 : 0x504;
            return bits(0x50C, 0xFFFFFFFF, want) + bits(0x70C, 0xFFFFFFFF, want);
        }
        case TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING:
            return bits(0xD30, 0x100000, v.booldata ? 0 : 0x100000);
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION: {
            std::string text;
            const tai_status_t st =
                read_text(0, m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION,
                          "constellation of module " + m.location, &text);
            // Read from the DSP: its samples, or the count they need.
            const bool answered = st == TAI_STATUS_SUCCESS || st == TAI_STATUS_BUFFER_OVERFLOW;
            return answered != v.booldata ? "" : "a constellation read answering " + taihost::status_text(st);
        }
        default: return std::nullopt;
        }
    }

    static size_t module_index(const Module &m) { return static_cast<size_t>(std::stoi(m.location) - 1); }

    // The record of (oid, id) parsed, when known.
    bool recorded(Module &m, tai_object_id_t oid, tai_attr_id_t id, std::unique_ptr<taihost::Value> *value) {
        auto it = m.records.find({oid, id});
        if (it == m.records.end() || !it->second->known) return false;
        *value = std::make_unique<taihost::Value>(taihost::oid_type(oid), id);
        return (*value)->parse(it->second->expected) == TAI_STATUS_SUCCESS;
    }

    // Every record against its board, as the load left the boards.
    void board_check() {
        for (Module &m : m_modules) {
            board_sim::Board *b = m_host.board(m.location);
            if (b == nullptr) {
                board_failed("no simulated board at location " + m.location);
                continue;
            }
            for (auto &[key, r] : m.records) {
                std::unique_ptr<taihost::Value> v;
                if (!recorded(m, key.first, key.second, &v)) continue;
                const tai_object_type_t type = taihost::oid_type(key.first);
                const unsigned hostif = key.first == m.hostif[1] ? 1 : 0;
                const std::optional<std::string> shows = board_shows(m, *b, type, key.second, hostif, v->attr()->value);
                if (!shows) continue;
                ++m_fig.board_checked;
                if (!shows->empty()) board_lost(m, key.first, key.second, r->expected, *shows);
            }
        }
        machine_check();
    }

    // The machine's thread of board b stopped before its next lane RMS
    // latch (the start of each level read); false after the bound.
    static bool hold_at_rms_latch(board_sim::Board &b) {
        b.hold_when([](board_sim::Op op, uint32_t addr, uint32_t) {
            return op == board_sim::Op::write && addr == 0x3190;
        }, seconds(30));
        return b.wait_held(seconds(30));
    }

    // Four lane levels of 44 lie in 40..100 but not in 48..96. With each
    // module's machine (in a ready state entered after the last window
    // write) held before a level read, a board's levels go to 44;
    // held again before the next read (the tick in between has decided),
    // the module must still be ready for 40..100 and not for 48..96. Then
    // the levels go back. Modules with LOSI on are left out: the window
    // does not decide then.
    void rms_window_check() {
        constexpr uint32_t rms_first = 0x3170, level = 44;
        struct Case {
            Module *m;
            board_sim::Board *b;
            bool stays;
            std::string expected;
            uint32_t saved[4];
        };
        std::vector<Case> cases;
        for (Module &m : m_modules) {
            std::unique_ptr<taihost::Value> range, losi;
            if (!recorded(m, m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE, &range))
                continue;
            if (recorded(m, m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, &losi) &&
                losi->attr()->value.booldata)
                continue;
            board_sim::Board *b = m_host.board(m.location);
            if (b == nullptr) continue;
            const tai_u32_range_t &w = range->attr()->value.u32range;
            cases.push_back({&m, b, w.min <= level && level <= w.max, range->text(), {}});
        }
        for (Case &c : cases) {
            if (!hold_at_rms_latch(*c.b)) {
                board_failed("module " + c.m->location + " read no lane levels within 30 s");
                c.b->release_hold();
                c.b = nullptr;
                continue;
            }
            for (uint32_t i = 0; i < 4; ++i) {
                c.saved[i] = c.b->peek(rms_first + 4 * i);
                c.b->poke(rms_first + 4 * i, level);
            }
            c.b->release_hold();
        }
        for (Case &c : cases) {
            if (c.b == nullptr) continue;
            const bool held = hold_at_rms_latch(*c.b);
            const bool is_ready = ready(0, *c.m);
            ++m_fig.board_checked;
            if (!held || is_ready != c.stays)
                board_lost(*c.m, c.m->netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE,
                           c.expected, held ? std::string("lane levels of 44 ") + (is_ready ? "kept" : "left") +
                                                  " the module ready"
                                            : "no second level read within 30 s");
            for (uint32_t i = 0; i < 4; ++i) c.b->poke(rms_first + 4 * i, c.saved[i]);
            c.b->release_hold();
        }
        if (!cases.empty() && !all_ready(m_settings.ready_wait)) {
            board_failed("not every module ready again after the lane-level check");
        }
    }

    // The ready state takes the BER period and the RMS window from the
    // store when it is entered. Each module with either recorded goes
    // through misc-config (a dsp-status request) back to ready; held at the
    // new ready state's first counter read (its BER measurement starts after
    // it took both and showed the period it armed), its current-ber-period
    // must be the recorded period. Then the window is checked.
    void machine_check() {
        constexpr uint32_t fec_counter = 0xC650; // ORX_FEC_TBCNT, channel A
        struct Cycled {
            Module *m;
            std::string recorded, armed; // the recorded period and what it arms; empty without one
        };
        std::vector<Cycled> cycled;
        for (Module &m : m_modules) {
            std::unique_ptr<taihost::Value> period, range;
            const bool has_period =
                recorded(m, m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, &period);
            if (!has_period &&
                !recorded(m, m.netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE, &range))
                continue;
            const tai_status_t st = call(0, "set dsp-status=9 of module " + m.location, [&] {
                return taihost::set_attribute(m_host, m.netif,
                                              TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS, "9");
            });
            if (st != TAI_STATUS_SUCCESS) {
                board_failed("dsp-status=9 of module " + m.location + " answered " + taihost::status_text(st));
                continue;
            }
            Cycled c{&m, "", ""};
            if (has_period) {
                const uint32_t us = period->attr()->value.u32;
                // The ready state's rounding: whole seconds, at least one.
                c.recorded = period->text();
                c.armed = std::to_string(us == 0 ? 0 : us < 1000000 ? 1000000 : us / 1000000 * 1000000);
            }
            cycled.push_back(c);
        }
        if (cycled.empty()) return;
        if (!all_ready(m_settings.ready_wait)) {
            board_failed("not every module ready again after misc-config");
            return;
        }
        // Ready again: misc-config is over, so the next counter read is the
        // new ready state's.
        const auto fec_read = [](board_sim::Op op, uint32_t addr, uint32_t) {
            return op == board_sim::Op::read && addr == fec_counter;
        };
        for (const Cycled &c : cycled)
            if (board_sim::Board *b = m_host.board(c.m->location)) b->hold_when(fec_read, seconds(30));
        for (const Cycled &c : cycled) {
            board_sim::Board *b = m_host.board(c.m->location);
            if (b == nullptr) continue;
            const bool held = b->wait_held(seconds(30));
            std::string got;
            const tai_status_t st = read_text(0, c.m->netif, TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD,
                                              "current-ber-period of module " + c.m->location, &got);
            b->release_hold();
            if (!held) {
                board_failed("module " + c.m->location + " started no BER measurement within 30 s of ready");
                continue;
            }
            if (c.armed.empty()) continue;
            ++m_fig.board_checked;
            if (st != TAI_STATUS_SUCCESS || got != c.armed)
                board_lost(*c.m, c.m->netif, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, c.recorded,
                           "a BER timer of " + (st == TAI_STATUS_SUCCESS ? got : taihost::status_text(st)) +
                               " us (current-ber-period)");
        }
        rms_window_check();
    }

    void toggle(bool down) {
        Module &m = m_modules[kToggledModule];
        const char *value = down ? "DOWN" : "UP";
        const tai_status_t st = call(m_settings.threads, std::string("set admin-status=") + value, [&] {
            return taihost::set_attribute(m_host, m.module, TAI_MODULE_ATTR_ADMIN_STATUS, value);
        });
        if (st != TAI_STATUS_SUCCESS)
            problem(std::string("admin-status=") + value + " answered " + taihost::status_text(st));
        ++m_toggles;
    }

    Figures &figures() { return m_fig; }
    size_t final_checked() const { return m_final_checked; }
    unsigned toggles() const { return m_toggles; }

  private:
    taihost::Host &m_host;
    const Settings &m_settings;
    BoardNotes &m_notes;
    std::vector<CallSlot> m_slots; // one per worker, and one for the main thread's toggles
    std::vector<Module> m_modules;
    Figures m_fig;
    size_t m_final_checked = 0;
    unsigned m_toggles = 0;
};

// The states each module's machine went through, by the "[module(N)] a -> b"
// lines, and the warnings and errors logged.
struct LogWatch {
    std::map<std::string, size_t> seen; // warning and error texts
    size_t count = 0;
    std::map<std::string, std::string> last_state; // "[module(N)]" to its state
};

// Warnings and errors logged since the last look; the first few distinct
// ones are shown. The host's event record is emptied, so it does not grow.
void drain_logs(taihost::Host &host, LogWatch &watch) {
    const taihost::Events e = host.events();
    host.clear_events();
    auto &seen = watch.seen;
    size_t *count = &watch.count;
    for (const auto &l : e.logs) {
        const size_t arrow = l.message.find(" -> ");
        const size_t tag_end = l.message.find("] ");
        if (arrow != std::string::npos && tag_end != std::string::npos && l.message.rfind("[module(", 0) == 0)
            watch.last_state[l.message.substr(0, tag_end + 1)] = l.message.substr(arrow + 4);
        if (l.level < TAI_LOG_LEVEL_WARN) continue;
        ++*count;
        if (seen.size() < 20 && seen.find(l.message) == seen.end())
            std::printf("soak: logged: %s\n", l.message.c_str());
        ++seen[l.message];
    }
}

int soak(const Settings &s) {
    taihost::Adapter adapter(s.adapter);
    taihost::Host::Options opts;
    opts.presence = false;
    for (int i = 0; i < kModules; ++i) {
        taihost::Host::BoardSpec b;
        b.location = std::to_string(i + 1);
        b.profiles = taihost::default_profiles;
        b.bridge = i == kBridgeModule;
        opts.boards.push_back(b);
    }
    // The simulated boards' access records and the fake I2C bus's transfer
    // record are kept short, so that what the memory figures show is the
    // adapter's.
    BoardNotes notes; // outlives the boards, whose hooks write it
    opts.board_setup = [&notes, lossy = s.lossy_board](const std::string &location, board_sim::Board &b) {
        prepare_board(location, b, notes, lossy);
    };
    taihost::Host host(adapter, opts);
    const std::string bridged = std::to_string(kBridgeModule + 1);
    const int bridge_bus = taihost::bridge_bus(bridged);
    if (board_sim::Board *b = host.board(bridged)) prepare_board(bridged, *b, notes, s.lossy_board);
    if (host.capture_logs(TAI_LOG_LEVEL_INFO) != TAI_STATUS_SUCCESS) return 2;
    // A first thread of our own, so that a sanitizer runtime's helper thread
    // is part of the counts to come back to.
    std::thread([] {}).join();
    const size_t base_threads = taihost::threads(), base_fds = taihost::descriptors();
    Soak soak(host, s, notes);
    std::atomic<bool> done{false};
    std::thread dog([&] { soak.watchdog(done); });
    bool ok = true;
    auto finish = [&](int status) {
        done = true;
        dog.join();
        return status;
    };
    if (host.initialize() != TAI_STATUS_SUCCESS) {
        std::printf("soak: initialise failed\n");
        return finish(1);
    }
    if (!soak.create() || !soak.all_ready(s.ready_wait)) {
        std::printf("soak: FAILED: the modules did not come up\n");
        soak.remove_all();
        host.uninitialize();
        return finish(1);
    }
    LogWatch watch;
    drain_logs(host, watch);
    const size_t rss_start = taihost::rss_kib();
    std::printf("soak: %d modules ready (module 8 on the built-in bridge); %u threads for %ld s\n", kModules,
                s.threads, s.seconds_total);
    std::printf("soak: %4ds calls %8" PRIu64 " rss %zu KiB descriptors %zu threads %zu\n", 0,
                soak.figures().calls.load(), rss_start, taihost::descriptors(), taihost::threads());
    std::fflush(stdout);

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < s.threads; ++i) workers.emplace_back([&, i] { soak.worker(i, stop); });
    const auto start = Clock::now();
    auto next_sample = start + seconds(s.sample_period), next_toggle = start + seconds(s.toggle_period);
    bool down = false;
    while (Clock::now() - start < seconds(s.seconds_total)) {
        // The log is looked at every second, so the host's record stays small.
        std::this_thread::sleep_until(
            std::min({next_sample, next_toggle, start + seconds(s.seconds_total), Clock::now() + seconds(1)}));
        drain_logs(host, watch);
        fake_i2c::api()->log_clear(bridge_bus);
        const auto now = Clock::now();
        if (now >= next_toggle) {
            down = !down;
            soak.toggle(down);
            next_toggle += seconds(s.toggle_period);
        }
        if (now >= next_sample) {
            std::printf("soak: %4llds calls %8" PRIu64 " rss %zu KiB descriptors %zu threads %zu lost %" PRIu64 "\n",
                        static_cast<long long>(std::chrono::duration_cast<seconds>(now - start).count()),
                        soak.figures().calls.load(), taihost::rss_kib(), taihost::descriptors(), taihost::threads(),
                        soak.figures().lost.load());
            std::fflush(stdout);
            next_sample += seconds(s.sample_period);
        }
    }
    stop = true;
    for (auto &t : workers) t.join();
    if (down) soak.toggle(false);
    soak.settle();
    // Every module ready again, then every write answered success checked.
    if (!soak.all_ready(s.ready_wait)) {
        drain_logs(host, watch);
        for (const auto &[module, state] : watch.last_state)
            std::printf("soak: %s last entered %s\n", module.c_str(), state.c_str());
        std::printf("soak: FAILED: not every module is ready again at the end\n");
        ok = false;
    } else {
        soak.final_check();
        soak.board_check();
    }
    drain_logs(host, watch);
    const size_t rss_end = taihost::rss_kib();

    std::string why;
    bool torn_down = soak.remove_all();
    if (host.uninitialize() != TAI_STATUS_SUCCESS) {
        std::printf("soak: uninitialise failed\n");
        torn_down = false;
    }
    host.clear_events();
    done = true;
    dog.join();
    if (!taihost::settled(base_threads, base_fds, &why)) {
        std::printf("soak: FAILED: after the teardown: %s\n", why.c_str());
        torn_down = false;
    }

    Figures &f = soak.figures();
    for (const auto &p : f.problems) std::printf("soak: %s\n", p.c_str());
    for (const auto &p : f.board_problems) std::printf("soak: %s\n", p.c_str());
    std::printf("soak: figures: %" PRIu64 " calls (%" PRIu64 " gets, %" PRIu64 " sets, %" PRIu64
                " malformed, %" PRIu64 " of them accepted), %u admin-status toggles\n",
                f.calls.load(), f.gets.load(), f.sets.load(), f.malformed.load(), f.malformed_accepted.load(),
                soak.toggles());
    std::printf("soak: figures: slowest call %.3f ms (%s)\n", static_cast<double>(f.slowest_ns.load()) / 1e6,
                f.slowest_what.c_str());
    std::printf("soak: figures: rss %zu KiB at the start, %zu KiB at the end\n", rss_start, rss_end);
    std::printf("soak: figures: %" PRIu64 " read-backs (%" PRIu64 " of them in a transitional state, so read"
                " again at the end: %zu values read back at the end), %" PRIu64 " settings compared with the boards at the end\n",
                f.read_backs.load(), f.read_backs_unchecked.load(), soak.final_checked(), f.board_checked.load());
    std::printf("soak: figures: lost writes %" PRIu64 " read back, %" PRIu64 " at the boards, undefined statuses %"
                PRIu64 ", warnings and errors logged %zu\n",
                f.lost.load() - f.board_lost.load(), f.board_lost.load(), f.undefined.load(), watch.count);
    ok = ok && torn_down && f.lost == 0 && f.undefined == 0;
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() { return std::strtol(value().c_str(), nullptr, 10); };
        if (a == "--adapter") s.adapter = value();
        else if (a == "--seconds") s.seconds_total = number();
        else if (a == "--threads") s.threads = static_cast<unsigned>(number());
        else if (a == "--toggle-period") s.toggle_period = number();
        else if (a == "--sample-period") s.sample_period = number();
        else if (a == "--call-bound") s.call_bound = number();
        else if (a == "--ready-wait") s.ready_wait = number();
        else if (a == "--seed") s.seed = static_cast<uint64_t>(number());
        else if (a == "--lossy-board") s.lossy_board = true;
        else {
            usage();
            return 2;
        }
    }
    if (s.adapter.empty() || s.seconds_total < 0 || s.threads == 0 || s.toggle_period <= 0 || s.sample_period <= 0 ||
        s.call_bound <= 0 || s.ready_wait <= 0) {
        usage();
        return 2;
    }
    // Module 8 is on the built-in bridge: without the fake I2C bus in the
    // process, start again with it preloaded (once).
    if (fake_i2c::api() == nullptr) {
        if (std::getenv("KOR_SOAK_PRELOADED") != nullptr) {
            std::fprintf(stderr, "kor_soak: the fake I2C bus did not load (%s)\n", KOR_FAKE_I2C_PRELOAD);
            return 2;
        }
        setenv("KOR_SOAK_PRELOADED", "1", 1);
        setenv("LD_PRELOAD", KOR_FAKE_I2C_PRELOAD, 1);
        // A sanitizer runtime's dlopen does not use the adapter's run path.
        setenv("LD_LIBRARY_PATH", KOR_PLUGIN_DIR, 1);
        execv("/proc/self/exe", argv);
        std::perror("kor_soak: exec");
        return 2;
    }
    try {
        return soak(s);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kor_soak: %s\n", e.what());
        return 2;
    }
}
