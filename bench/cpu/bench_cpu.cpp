// CPU cost of the adapter where it runs on a real host:
//  - a host's read of a hardware-backed attribute (the network interface's
//    current input power, one module register) through the whole stack:
//    method table, attribute routing and readiness guard, hardware layer,
//    driver register I/O, the host's I/O handler, the simulated board; and
//    the simulated board's read alone, to take its share out;
//  - the CPU of the whole process while eight modules sit in ready and the
//    state machines supervise them (ticks every second, BER every 10 s),
//    as a percentage of one core, with the share of the machines' threads.
// CPU time, and instruction counts (user space) where the processor's
// counters are reachable (not in most virtual machines), rather than wall
// time: the machine may be shared.
#include "bench_rig.hpp"

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>

#include <fstream>

namespace {

int64_t thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// User-space instructions retired by the calling thread; -1 when there is no
// such counter (no hardware counters, or the kernel refuses them).
class Instructions {
  public:
    Instructions()
    {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
    ~Instructions()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Instructions(const Instructions &) = delete;
    Instructions &operator=(const Instructions &) = delete;
    int64_t read() const
    {
        uint64_t v = 0;
        if (m_fd < 0 || ::read(m_fd, &v, sizeof v) != sizeof v)
            return -1;
        return static_cast<int64_t>(v);
    }

  private:
    int m_fd = -1;
};

// One ready module at location 1, made on first use and kept.
const bench::Module &ready_module()
{
    static bench::Module m = [] {
        bench::Rig &rig = bench::Rig::get();
        bench::Module made = rig.create(1);
        rig.wait_ready({made}, std::chrono::seconds(120));
        return made;
    }();
    return m;
}

void BM_host_read_input_power(benchmark::State &state)
{
    bench::Rig &rig = bench::Rig::get();
    const bench::Module &m = ready_module();
    Instructions ins;
    const uint64_t acc0 = bench::Rig::thread_accesses();
    const int64_t cpu0 = thread_cpu_ns();
    const int64_t ins0 = ins.read();
    for (auto _ : state) {
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER;
        if (rig.netif_api()->get_network_interface_attribute(m.netif, &a) != TAI_STATUS_SUCCESS) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(a.value.flt);
    }
    const double cpu = static_cast<double>(thread_cpu_ns() - cpu0);
    const int64_t ins1 = ins.read();
    const double accesses = static_cast<double>(bench::Rig::thread_accesses() - acc0);
    const double it = static_cast<double>(state.iterations());
    state.counters["accesses_per_read"] = accesses / it;
    state.counters["cpu_ns_per_access"] = accesses > 0 ? cpu / accesses : 0;
    if (ins0 >= 0 && ins1 >= 0) {
        state.counters["instructions_per_read"] = static_cast<double>(ins1 - ins0) / it;
        state.counters["instructions_per_access"] = accesses > 0 ? static_cast<double>(ins1 - ins0) / accesses : 0;
    }
}
BENCHMARK(BM_host_read_input_power);

// The simulated board's share: one read of the same module register, with
// its lock, hooks and access log.
void BM_board_read_alone(benchmark::State &state)
{
    board_sim::Board &b = bench::Rig::get().board(2);
    Instructions ins;
    const int64_t ins0 = ins.read();
    uint32_t v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.read(board_sim::Board::module_base + 0xB4E0, &v));
        benchmark::DoNotOptimize(v);
    }
    const int64_t ins1 = ins.read();
    if (ins0 >= 0 && ins1 >= 0)
        state.counters["instructions_per_access"] =
            static_cast<double>(ins1 - ins0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_board_read_alone);

// CPU time on the processor of every thread of the process whose name is
// (or is not) the state machine's, ns (the scheduler's own account).
struct ThreadCpu {
    int64_t machines = 0;
    int64_t others = 0;
};

ThreadCpu thread_cpu_by_kind()
{
    ThreadCpu out;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr)
        return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::ifstream(dir + "/comm") >> name;
        int64_t run = 0;
        std::ifstream(dir + "/schedstat") >> run;
        (name == "tai-fsm" ? out.machines : out.others) += run;
    }
    closedir(d);
    return out;
}

void BM_idle_8_ready(benchmark::State &state)
{
    bench::Rig &rig = bench::Rig::get();
    static std::vector<bench::Module> mods;
    if (mods.empty()) {
        mods.push_back(ready_module());
        for (int i = 2; i <= bench::Rig::locations; ++i)
            mods.push_back(rig.create(i));
        rig.wait_ready(mods, std::chrono::seconds(120));
        // Past the first BER period of the last module, so the window holds
        // whole periods only.
        std::this_thread::sleep_for(std::chrono::seconds(11));
    }
    const int64_t cpu0 = bench::process_cpu_ns();
    const ThreadCpu th0 = thread_cpu_by_kind();
    const uint64_t acc0 = rig.accesses();
    const uint64_t notes0 = rig.notifications();
    const int64_t wall0 = bench::now_ns();
    for (auto _ : state) {
        const int64_t t0 = bench::now_ns();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.SetIterationTime(static_cast<double>(bench::now_ns() - t0) * 1e-9);
    }
    const double wall = static_cast<double>(bench::now_ns() - wall0);
    const ThreadCpu th1 = thread_cpu_by_kind();
    for (auto &m : mods)
        if (!rig.ready(m))
            state.SkipWithError("a module left ready");
    state.counters["cpu_pct_of_core"] = 100.0 * static_cast<double>(bench::process_cpu_ns() - cpu0) / wall;
    state.counters["machines_cpu_pct"] = 100.0 * static_cast<double>(th1.machines - th0.machines) / wall;
    state.counters["other_threads_cpu_pct"] = 100.0 * static_cast<double>(th1.others - th0.others) / wall;
    state.counters["accesses_per_s"] = static_cast<double>(rig.accesses() - acc0) * 1e9 / wall;
    state.counters["notifications_per_s"] = static_cast<double>(rig.notifications() - notes0) * 1e9 / wall;
}
BENCHMARK(BM_idle_8_ready)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCH_RIG_MAIN();
