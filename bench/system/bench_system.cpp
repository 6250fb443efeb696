// The whole system under a host, on the simulator's instant profile with the
// bring-up's waits in real time:
//   BM_parallel_bringup   wall time of 8 modules brought up side by side
//                         against 1 (counter ratio = t8 / t1)
//   BM_read_in_ready      latency of a host's read of a hardware-backed
//                         attribute in ready while the machine supervises,
//                         every register access costing a 400 kHz bridge
//                         transaction (0.5 ms read, 0.6 ms write); p50 and
//                         p99 in units of one bridge read
//   BM_cpu_per_access     CPU of one host read through the whole stack, and
//                         per register access it makes
//   BM_idle_cpu           CPU of the process with 8 ready modules, in % of
//                         one core
// The adapter's platform is process-global: each case makes its own host,
// one after the other.
#include "host.h"

#include "board_sim.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using taihost::Host;

taihost::Adapter &adapter() {
    static taihost::Adapter a(TAI_ADAPTER_PATH);
    return a;
}

struct Module {
    std::string location;
    tai_object_id_t module = 0;
    tai_object_id_t netif = 0;
};

// A host (lazy mode: a state machine per created module only) with a board
// behind the I/O handler at each of the first n locations.
class System {
  public:
    explicit System(int n, std::chrono::microseconds read_cost = {}, std::chrono::microseconds write_cost = {}) {
        Host::Options o;
        o.presence = false;
        o.read_cost = read_cost;
        o.write_cost = write_cost;
        for (int i = 1; i <= n; ++i) {
            o.boards.push_back({std::to_string(i), taihost::default_profiles, false});
        }
        host = std::make_unique<Host>(adapter(), o);
        host->capture_logs(TAI_LOG_LEVEL_ERROR);
        ok = host->initialize() == TAI_STATUS_SUCCESS;
        for (int i = 1; ok && i <= n; ++i) {
            Module m;
            m.location = std::to_string(i);
            // Supervision every second: BER period 1 s.
            ok = host->create_module(&m.module, m.location) == TAI_STATUS_SUCCESS &&
                 host->create_netif(&m.netif, m.module, 0,
                                    {taihost::u32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD,
                                                       1000000)}) == TAI_STATUS_SUCCESS;
            modules.push_back(m);
        }
    }
    ~System() {
        for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
            if (it->netif != 0) {
                host->remove(it->netif);
            }
            if (it->module != 0) {
                host->remove(it->module);
            }
        }
        host->uninitialize();
    }

    bool ready(const Module &m) {
        tai_attribute_t a{};
        a.id = TAI_MODULE_ATTR_OPER_STATUS;
        return host->module_api()->get_module_attribute(m.module, &a) == TAI_STATUS_SUCCESS &&
               a.value.s32 == TAI_MODULE_OPER_STATUS_READY;
    }
    // Waits (up to limit) for every module to be ready; the time it took.
    bool all_ready(std::chrono::seconds limit, Clock::duration *took = nullptr) {
        const auto t0 = Clock::now();
        std::vector<bool> done(modules.size(), false);
        size_t left = modules.size();
        while (left > 0 && Clock::now() - t0 < limit) {
            for (size_t i = 0; i < modules.size(); ++i) {
                if (!done[i] && ready(modules[i])) {
                    done[i] = true;
                    --left;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (took != nullptr) {
            *took = Clock::now() - t0;
        }
        return left == 0;
    }

    std::unique_ptr<Host> host;
    std::vector<Module> modules;
    bool ok = false;
};

constexpr auto kReadyLimit = std::chrono::seconds(90);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_parallel_bringup(benchmark::State &state) {
    for (auto _ : state) {
        double t[2] = {0, 0};
        const int counts[2] = {1, 8};
        for (int k = 0; k < 2; ++k) {
            System sys(counts[k]);
            Clock::duration took{};
            if (!sys.ok || !sys.all_ready(kReadyLimit, &took)) {
                state.SkipWithError("modules did not become ready");
                return;
            }
            t[k] = ms(took);
        }
        state.counters["t1_ms"] = t[0];
        state.counters["t8_ms"] = t[1];
        state.counters["ratio"] = t[1] / t[0];
    }
}
BENCHMARK(BM_parallel_bringup)->Iterations(1)->Unit(benchmark::kMillisecond);

// One hardware-backed read: the transmitted power, one module register.
tai_status_t read_power(Host &host, tai_object_id_t netif) {
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER;
    return host.netif_api()->get_network_interface_attribute(netif, &a);
}

void BM_read_in_ready(benchmark::State &state) {
    const auto read_cost = std::chrono::microseconds(500);
    System sys(1, read_cost, std::chrono::microseconds(600));
    if (!sys.ok || !sys.all_ready(kReadyLimit)) {
        state.SkipWithError("module did not become ready");
        return;
    }
    const Module &m = sys.modules.front();
    std::vector<double> lat;
    lat.reserve(20000);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const tai_status_t st = read_power(*sys.host, m.netif);
        const auto d = Clock::now() - t0;
        if (st != TAI_STATUS_SUCCESS) {
            state.SkipWithError("read failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(d).count());
        lat.push_back(std::chrono::duration<double, std::micro>(d).count() / read_cost.count());
        // A host that reads now and then, not a tight loop.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // What the supervision's notifications of the network interface read
    // with the object's mutex held (a host read of the object waits behind
    // it): the same attributes read by the host, in bridge reads.
    auto held = [&](std::initializer_list<tai_attr_id_t> ids) {
        const auto t0 = Clock::now();
        for (tai_attr_id_t id : ids) {
            std::string text;
            taihost::get_attribute(*sys.host, m.netif, id, &text);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / read_cost.count();
    };
    state.counters["alarm_notify_reads"] =
        held({TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS, TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS,
              TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS, TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS,
              TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS});
    state.counters["ber_notify_reads"] =
        held({TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER, TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER,
              TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER,
              TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER,
              TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER, TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER,
              TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER});
    state.counters["max_at_read"] = static_cast<double>(std::max_element(lat.begin(), lat.end()) - lat.begin());
    std::sort(lat.begin(), lat.end());
    size_t over2 = 0;
    for (double l : lat) {
        over2 += l > 2.0 ? 1 : 0;
    }
    state.counters["reads_over_2"] = static_cast<double>(over2);
    auto pct = [&](double p) { return lat[std::min(lat.size() - 1, static_cast<size_t>(p * lat.size()))]; };
    state.counters["p50_reads"] = pct(0.50);
    state.counters["p99_reads"] = pct(0.99);
    state.counters["p999_reads"] = pct(0.999);
    state.counters["max_reads"] = lat.back();
}
// About 12 s of reads: a dozen supervision periods.
BENCHMARK(BM_read_in_ready)->Iterations(15000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_cpu_per_access(benchmark::State &state) {
    System sys(1);
    if (!sys.ok || !sys.all_ready(kReadyLimit)) {
        state.SkipWithError("module did not become ready");
        return;
    }
    const Module &m = sys.modules.front();
    board_sim::Board *board = sys.host->board(m.location);
    // Register accesses per read, from the simulator's log over a short run
    // (the supervising thread's accesses meanwhile count too: an upper bound).
    constexpr int probe = 1000;
    board->clear_log();
    for (int i = 0; i < probe; ++i) {
        if (read_power(*sys.host, m.netif) != TAI_STATUS_SUCCESS) {
            state.SkipWithError("read failed");
            return;
        }
    }
    const double per_read =
        static_cast<double>(board->count(board_sim::Op::read) + board->count(board_sim::Op::write)) / probe;
    // The log stays small: the simulator's own bookkeeping is not the cost measured.
    board->set_log_limit(16);
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    size_t reads = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_power(*sys.host, m.netif));
        ++reads;
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    const double cpu_ns = (c1.tv_sec - c0.tv_sec) * 1e9 + (c1.tv_nsec - c0.tv_nsec);
    state.counters["accesses_per_read"] = per_read;
    state.counters["cpu_ns_per_access"] = cpu_ns / static_cast<double>(reads) / per_read;
}
BENCHMARK(BM_cpu_per_access)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_idle_cpu(benchmark::State &state) {
    System sys(8);
    if (!sys.ok || !sys.all_ready(kReadyLimit)) {
        state.SkipWithError("modules did not become ready");
        return;
    }
    // Past the first BER periods and the ready state's start.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto _ : state) {
        const double c0 = cpu_seconds();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["idle_cpu_percent"] = 100.0 * (cpu_seconds() - c0) / wall;
    }
}
BENCHMARK(BM_idle_cpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
