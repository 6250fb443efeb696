// The adapter under measurement: loaded with dlopen as a host loads it,
// initialised in presence mode, with a simulated board behind the host's I/O
// handler at each of the eight locations. Run with the fake I2C bus
// preloaded (LD_PRELOAD=.../libfake_i2c.so), the host gives location 8 no
// handler: the adapter reaches that board through its built-in I2C bridge
// access, the board being the one behind that location's fake bus. One rig per process (the adapter's
// platform is process-global): Rig::get() makes it on first use and
// BENCH_RIG_MAIN() uninitialises the adapter after the benchmarks ran.
//
// The rig can record every register access the handler serves (thread,
// start and end times, address) and every notification the host receives,
// so a benchmark can tell what the state machine did while a host call
// waited.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <tai.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.hpp"
#include "fake_i2c_control.hpp"
#include "host.h"
#include "profile_cfp2aco.hpp"

namespace bench {

inline int64_t now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// CPU time of the whole process, ns.
inline int64_t process_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

inline pid_t thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// One register access served through the host's I/O handler.
struct Access {
    pid_t tid;
    int64_t start_ns; // the handler was called (the bus wait included)
    int64_t end_ns;
    uint32_t addr;
    bool write;
};

// One notification as the host received it.
struct Note {
    int64_t t_ns;
    tai_object_id_t oid;
    std::vector<tai_attr_id_t> ids;
};

struct Module {
    std::string location;
    tai_object_id_t module = 0;
    tai_object_id_t netif = 0;
    tai_object_id_t hostif[2] = {0, 0};
};

class Rig {
  public:
    static constexpr int locations = 8;
    // The host's default board: the lane RMS levels inside the default
    // window, an OUI of the default supported list and a tunable laser.
    static constexpr const char *profiles = "instant,board,cfp2aco,dsp,dsp_meas";

    static Rig &get()
    {
        static Rig *rig = new Rig();
        return *rig;
    }

    // The location the adapter reaches over its built-in bridge, or 0 when
    // the fake I2C bus is not preloaded.
    static constexpr int bridge_location = 8;
    int bridged() const { return m_bridged ? bridge_location : 0; }

    // The board at location "1" .. "8".
    board_sim::Board &board(int location) { return *m_boards.at(location - 1); }

    // Bus time of every register access of every board (0: none).
    void set_bus_time(std::chrono::microseconds read, std::chrono::microseconds write)
    {
        for (board_sim::Board *b : m_boards)
            b->set_bus_time(read, write);
    }

    // Module, network interface and both host interfaces at location.
    Module create(int location)
    {
        Module m;
        m.location = std::to_string(location);
        tai_attribute_t loc{};
        loc.id = TAI_MODULE_ATTR_LOCATION;
        loc.value.charlist.count = static_cast<uint32_t>(m.location.size());
        loc.value.charlist.list = m.location.data();
        check(m_module->create_module(&m.module, 1, &loc), "create module");
        tai_attribute_t a[3]{};
        a[0].id = TAI_NETWORK_INTERFACE_ATTR_INDEX;
        a[1].id = TAI_NETWORK_INTERFACE_ATTR_NOTIFY;
        a[1].value.notification = {this, &Rig::on_notify};
        a[2].id = TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION;
        a[2].value.notification = {this, &Rig::on_notify};
        check(m_netif->create_network_interface(&m.netif, m.module, 3, a), "create network interface");
        for (uint32_t i = 0; i < 2; ++i) {
            tai_attribute_t h[2]{};
            h[0].id = TAI_HOST_INTERFACE_ATTR_INDEX;
            h[0].value.u32 = i;
            h[1].id = TAI_HOST_INTERFACE_ATTR_NOTIFY;
            h[1].value.notification = {this, &Rig::on_notify};
            check(m_hostif->create_host_interface(&m.hostif[i], m.module, 2, h), "create host interface");
        }
        return m;
    }

    void remove(Module &m)
    {
        for (int i = 1; i >= 0; --i)
            if (m.hostif[i] != 0)
                m_hostif->remove_host_interface(m.hostif[i]);
        if (m.netif != 0)
            m_netif->remove_network_interface(m.netif);
        if (m.module != 0)
            m_module->remove_module(m.module);
        m = Module{};
    }

    bool ready(const Module &m) const
    {
        tai_attribute_t a{};
        a.id = TAI_MODULE_ATTR_OPER_STATUS;
        return m_module->get_module_attribute(m.module, &a) == TAI_STATUS_SUCCESS &&
               a.value.s32 == TAI_MODULE_OPER_STATUS_READY;
    }

    // Polls every millisecond until each module is ready: the wall time
    // from the call to each module's first ready answer, or throws after
    // limit.
    std::vector<std::chrono::nanoseconds> wait_ready(const std::vector<Module> &mods, std::chrono::seconds limit)
    {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::chrono::nanoseconds> at(mods.size(), std::chrono::nanoseconds(-1));
        size_t left = mods.size();
        while (left > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - t0 > limit)
                throw std::runtime_error("modules not ready in time");
            for (size_t i = 0; i < mods.size(); ++i) {
                if (at[i].count() < 0 && ready(mods[i])) {
                    at[i] = std::chrono::steady_clock::now() - t0;
                    --left;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return at;
    }

    const tai_module_api_t *module_api() const { return m_module; }
    const tai_network_interface_api_t *netif_api() const { return m_netif; }

    // Recording of accesses and notifications, off by default.
    void start_recording()
    {
        std::lock_guard lk(m_record_mutex);
        m_accesses.clear();
        m_notes.clear();
        m_recording = true;
    }
    void stop_recording(std::vector<Access> *accesses, std::vector<Note> *notes)
    {
        std::lock_guard lk(m_record_mutex);
        m_recording = false;
        *accesses = std::move(m_accesses);
        *notes = std::move(m_notes);
        m_accesses.clear();
        m_notes.clear();
    }

    // Register accesses served on the calling thread so far.
    static uint64_t thread_accesses() { return t_accesses; }

    uint64_t notifications() const { return m_notifications; }
    // Register accesses served on every thread so far.
    uint64_t accesses() const { return m_total_accesses; }

    static void shutdown()
    {
        Rig &r = get();
        r.m_adapter->api_uninitialize();
    }

  private:
    struct Location {
        Rig *rig;
        board_sim::Board *board;
    };

    Rig()
    {
        const fake_i2c::Api *bus = fake_i2c::api();
        m_bridged = bus != nullptr && bus->loaded();
        for (int i = 1; i <= locations; ++i) {
            board_sim::Board *b = nullptr;
            if (m_bridged && i == bridge_location) {
                // The adapter opens /dev/i2c-<2 * location + 39>.
                b = &bus->board_of(2 * i + 39);
            } else {
                m_owned.push_back(std::make_unique<board_sim::Board>());
                b = m_owned.back().get();
            }
            configure(*b);
            m_boards.push_back(b);
        }
        m_locations.reserve(locations);
        for (board_sim::Board *b : m_boards)
            m_locations.push_back(Location{this, b});
        m_adapter = std::make_unique<taihost::Adapter>(TAI_ADAPTER_PATH);
        m_adapter->log_set(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_WARN, &Rig::on_log);
        m_services.module_presence = &Rig::on_presence;
        m_services.get_module_io_handler = &Rig::on_io_handler;
        check(m_adapter->api_initialize(0, &m_services), "initialise");
        void *table = nullptr;
        check(m_adapter->api_query(TAI_API_MODULE, &table), "query module table");
        m_module = static_cast<const tai_module_api_t *>(table);
        check(m_adapter->api_query(TAI_API_NETWORKIF, &table), "query network interface table");
        m_netif = static_cast<const tai_network_interface_api_t *>(table);
        check(m_adapter->api_query(TAI_API_HOSTIF, &table), "query host interface table");
        m_hostif = static_cast<const tai_host_interface_api_t *>(table);
    }

    static void check(tai_status_t st, const char *what)
    {
        if (st != TAI_STATUS_SUCCESS)
            throw std::runtime_error(std::string(what) + " failed: " + std::to_string(st));
    }

    static void configure(board_sim::Board &b)
    {
        std::string list = profiles;
        for (size_t start = 0; start <= list.size();) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos)
                comma = list.size();
            b.apply(list.substr(start, comma - start));
            start = comma + 1;
        }
        using board_sim::cfp2aco::reg;
        for (uint32_t i = 0; i < 4; ++i)
            b.poke(0x3170 + 4 * i, 70 + 2 * i);
        b.poke(board_sim::cfp2aco::oui, 0x00);
        b.poke(board_sim::cfp2aco::oui + 1, 0xC1);
        b.poke(board_sim::cfp2aco::oui + 2, 0xD7);
        b.poke(reg(0x8196), 0x0C);
        b.poke(reg(0x818B), 191);
        b.poke(reg(0x818C), 6000 >> 8);
        b.poke(reg(0x818D), 6000 & 0xFF);
        // The log serves no benchmark; a short one keeps memory flat.
        b.set_log_limit(256);
    }

    static void on_presence(bool, char *) {}

    static void on_log(tai_log_level_t, const char *, int, const char *, const char *, ...) {}

    static int on_io_handler(const char *location, tai_module_io_handler_t *handler)
    {
        Rig &r = get_constructing();
        const int n = location ? std::atoi(location) : 0;
        if (n < 1 || n > locations || handler == nullptr || (r.m_bridged && n == bridge_location))
            return -1;
        handler->context = &r.m_locations[n - 1];
        handler->read = &Rig::on_read;
        handler->write = &Rig::on_write;
        handler->close = &Rig::on_close;
        return 0;
    }

    // The adapter asks for the handlers while the rig's constructor runs
    // api_initialize, before get() has returned.
    static Rig &get_constructing() { return *s_self; }

    template <typename F> static int serve(void *context, uint32_t addr, bool write, F access)
    {
        auto *loc = static_cast<Location *>(context);
        ++t_accesses;
        loc->rig->m_total_accesses.fetch_add(1, std::memory_order_relaxed);
        if (!loc->rig->m_recording.load(std::memory_order_relaxed))
            return access(*loc->board);
        const int64_t t0 = now_ns();
        const int ret = access(*loc->board);
        const int64_t t1 = now_ns();
        std::lock_guard lk(loc->rig->m_record_mutex);
        if (loc->rig->m_recording)
            loc->rig->m_accesses.push_back(Access{thread_id(), t0, t1, addr, write});
        return ret;
    }

    static int on_read(void *context, uint32_t addr, uint32_t *value)
    {
        return serve(context, addr, false, [&](board_sim::Board &b) { return b.read(addr, value); });
    }
    static int on_write(void *context, uint32_t addr, uint32_t value)
    {
        return serve(context, addr, true, [&](board_sim::Board &b) { return b.write(addr, value); });
    }
    static int on_close(void *) { return 0; }

    static void on_notify(void *context, tai_object_id_t oid, uint32_t count, const tai_attribute_t *list)
    {
        auto *r = static_cast<Rig *>(context);
        ++r->m_notifications;
        if (!r->m_recording.load(std::memory_order_relaxed))
            return;
        Note n{now_ns(), oid, {}};
        for (uint32_t i = 0; i < count && list != nullptr; ++i)
            n.ids.push_back(list[i].id);
        std::lock_guard lk(r->m_record_mutex);
        if (r->m_recording)
            r->m_notes.push_back(std::move(n));
    }

    struct Self {
        explicit Self(Rig *r) { s_self = r; }
    };
    Self m_self{this};
    static inline Rig *s_self = nullptr;
    static inline thread_local uint64_t t_accesses = 0;

    bool m_bridged = false;
    std::vector<std::unique_ptr<board_sim::Board>> m_owned;
    std::vector<board_sim::Board *> m_boards;
    std::vector<Location> m_locations;
    std::unique_ptr<taihost::Adapter> m_adapter;
    tai_service_method_table_t m_services{};
    const tai_module_api_t *m_module = nullptr;
    const tai_network_interface_api_t *m_netif = nullptr;
    const tai_host_interface_api_t *m_hostif = nullptr;
    std::atomic<uint64_t> m_notifications{0};
    std::atomic<uint64_t> m_total_accesses{0};
    std::atomic<bool> m_recording{false};
    std::mutex m_record_mutex;
    std::vector<Access> m_accesses;
    std::vector<Note> m_notes;
};

} // namespace bench

// main() of a benchmark over the rig: the adapter is uninitialised (its
// threads joined) before the process exits.
#define BENCH_RIG_MAIN()                                                                             \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                    \
            return 1;                                                                              \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        bench::Rig::shutdown();                                                                    \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
