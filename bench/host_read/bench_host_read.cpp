// Latency of a host's read of a hardware-backed attribute (one module
// register: the network interface's current input power, or the module's
// register attribute on the same register) while the module is ready and
// its state machine supervises it, with every register access holding the board's bus for the
// time of an I2C bridge transaction at 400 kHz (500 us a read, 600 us a
// write). The reads come at random gaps of 0-10 ms for the given number of
// seconds, so they meet every part of the supervision (1 s ticks, 10 s BER
// periods).
//
// Counters, in units of one bridge read: p50, p99, p99.9 and max against the
// nominal 500 us, and p50_meas/p99_meas against one bridge read as measured
// on this machine (a sleep of 500 us lasts longer on a loaded machine).
//
// On standard error: the state machine's register sequences met during the
// run (runs of its accesses back to back on the bus), named by the
// notification that ended them, and the host reads that took longer than
// two bridge reads while one of them ran.
#include "bench_rig.hpp"

#include <algorithm>
#include <random>

namespace {

using std::chrono::microseconds;

constexpr microseconds bridge_read{500};
constexpr microseconds bridge_write{600};

struct Read {
    int64_t start_ns;
    int64_t end_ns;
    int64_t ns() const { return end_ns - start_ns; }
};

// A run of the machine's accesses, each starting within `gap` of the end of
// the one before.
struct Sequence {
    int64_t start_ns = 0;
    int64_t end_ns = 0;
    size_t reads = 0;
    size_t writes = 0;
    uint32_t first_addr = 0;
    std::string name;
    std::string trace; // "R<addr> W<addr> ..." in order
};

std::string note_name(const bench::Note &n)
{
    tai_object_type_t type = taihost::oid_type(n.oid);
    std::string out = type == TAI_OBJECT_TYPE_NETWORK_INTERFACE ? "netif{" :
                      type == TAI_OBJECT_TYPE_HOST_INTERFACE    ? "hostif{" : "module{";
    const size_t shown = n.ids.size() > 5 ? 3 : n.ids.size();
    for (size_t i = 0; i < shown; ++i)
        out += (i ? "," : "") + taihost::attr_name(type, n.ids[i]);
    if (shown < n.ids.size())
        out += ",... " + std::to_string(n.ids.size()) + " values";
    return out + "}";
}

std::vector<Sequence> sequences(const std::vector<bench::Access> &accesses, pid_t host,
                                const std::vector<bench::Note> &notes)
{
    constexpr int64_t gap = 300000; // 0.3 ms: less than one bridge read
    std::vector<Sequence> out;
    for (const bench::Access &a : accesses) {
        if (a.tid == host)
            continue;
        if (out.empty() || a.start_ns - out.back().end_ns > gap) {
            out.push_back(Sequence{a.start_ns, a.end_ns, 0, 0, a.addr, {}, {}});
        }
        Sequence &s = out.back();
        s.end_ns = a.end_ns;
        (a.write ? s.writes : s.reads) += 1;
        char buf[16];
        std::snprintf(buf, sizeof buf, " %c%X", a.write ? 'W' : 'R', a.addr);
        s.trace += buf;
    }
    for (Sequence &s : out) {
        for (const bench::Note &n : notes) {
            if (n.t_ns >= s.start_ns && n.t_ns <= s.end_ns + gap) {
                s.name += (s.name.empty() ? "" : " + ") + note_name(n);
            }
        }
        if (s.name.empty()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "no notification, from 0x%08X", s.first_addr);
            s.name = buf;
        }
    }
    return out;
}

double percentile(std::vector<int64_t> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return static_cast<double>(v[i]);
}

// The median of isolated reads of an idle board with the same bus time.
double measured_bridge_read_ns()
{
    board_sim::Board b;
    b.set_bus_time(bridge_read, bridge_write);
    std::vector<int64_t> t;
    uint32_t v = 0;
    for (int i = 0; i < 200; ++i) {
        const int64_t t0 = bench::now_ns();
        b.read(0x10, &v);
        t.push_back(bench::now_ns() - t0);
    }
    return percentile(t, 0.5);
}

void report(const std::vector<Read> &reads, const std::vector<Sequence> &seqs,
            const std::vector<bench::Access> &accesses, pid_t host, double unit_ns)
{
    struct Row {
        size_t count = 0;
        size_t accesses = 0;
        int64_t ns = 0;
        int64_t max_ns = 0;
        size_t slow_reads = 0;
        int64_t slow_max_ns = 0;
        std::string trace; // of the first one
    };
    std::map<std::string, Row> rows;
    for (const Sequence &s : seqs) {
        Row &r = rows[s.name];
        if (r.count == 0)
            r.trace = s.trace;
        ++r.count;
        r.accesses += s.reads + s.writes;
        r.ns += s.end_ns - s.start_ns;
        r.max_ns = std::max(r.max_ns, s.end_ns - s.start_ns);
    }
    size_t slow = 0;
    // Slow reads that met no sequence of the machine: the time of the read's
    // own bus access, and the rest (scheduling of a loaded machine).
    std::vector<int64_t> alone, alone_bus, alone_rest;
    for (const Read &rd : reads) {
        if (static_cast<double>(rd.ns()) <= 2 * unit_ns)
            continue;
        ++slow;
        const Sequence *behind = nullptr;
        for (const Sequence &s : seqs)
            if (s.start_ns < rd.end_ns && s.end_ns > rd.start_ns)
                behind = &s; // the latest one that overlapped
        if (behind == nullptr) {
            int64_t bus = 0;
            for (const bench::Access &a : accesses)
                if (a.tid == host && a.start_ns >= rd.start_ns && a.end_ns <= rd.end_ns)
                    bus += a.end_ns - a.start_ns;
            alone.push_back(rd.ns());
            alone_bus.push_back(bus);
            alone_rest.push_back(rd.ns() - bus);
            continue;
        }
        Row &r = rows[behind->name];
        ++r.slow_reads;
        r.slow_max_ns = std::max(r.slow_max_ns, rd.ns());
    }
    std::fprintf(stderr, "\nstate machine register sequences (unit: one nominal bridge read, %.0f us)\n",
                 unit_ns / 1000);
    std::fprintf(stderr, "%7s %9s %9s %9s %10s %12s  %s\n", "count", "accesses", "mean", "max", "slow_reads",
                 "slow_max", "sequence (ended by)");
    for (const auto &[name, r] : rows) {
        std::fprintf(stderr, "%7zu %9.1f %9.1f %9.1f %10zu %12.1f  %s\n", r.count,
                     static_cast<double>(r.accesses) / static_cast<double>(r.count),
                     static_cast<double>(r.ns) / static_cast<double>(r.count) / unit_ns,
                     static_cast<double>(r.max_ns) / unit_ns, r.slow_reads,
                     static_cast<double>(r.slow_max_ns) / unit_ns, name.c_str());
        std::fprintf(stderr, "%7s first:%s\n", "", r.trace.c_str());
    }
    std::fprintf(stderr, "host reads: %zu, above 2 units: %zu, of them %zu with no sequence of the machine running\n",
                 reads.size(), slow, alone.size());
    if (!alone.empty())
        std::fprintf(stderr,
                     "  those: median %.1f units (own bus access %.1f, the rest %.1f), max %.1f (own bus access "
                     "%.1f, the rest %.1f)\n",
                     percentile(alone, 0.5) / unit_ns, percentile(alone_bus, 0.5) / unit_ns,
                     percentile(alone_rest, 0.5) / unit_ns, percentile(alone, 1.0) / unit_ns,
                     percentile(alone_bus, 1.0) / unit_ns, percentile(alone_rest, 1.0) / unit_ns);
    std::fprintf(stderr, "\n");
}

// range(1): 0 reads the network interface's current input power (the
// object the supervision notifies every second), 1 the module's register
// attribute at the same module register (an object notified only on state
// changes), which shows the bus alone; 2 the input power of the module the
// adapter reaches over its built-in I2C bridge (the fake I2C bus preloaded:
// the accesses bypass the host's handler, so no sequences are shown).
tai_status_t host_read(const bench::Rig &rig, const bench::Module &m, int64_t which)
{
    tai_attribute_t a{};
    if (which != 1) {
        a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER;
        return rig.netif_api()->get_network_interface_attribute(m.netif, &a);
    }
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER;
    a.value.u32range.min = board_sim::Board::module_base + 0xB4E0;
    return rig.module_api()->get_module_attribute(m.module, &a);
}

void BM_host_read_bus_time(benchmark::State &state)
{
    bench::Rig &rig = bench::Rig::get();
    const bool bridge = state.range(1) == 2;
    if (bridge && rig.bridged() == 0) {
        state.SkipWithError("the built-in bridge path needs the fake I2C bus: run with "
                            "LD_PRELOAD=<build>/tools/fake_i2c/libfake_i2c.so");
        return;
    }
    bench::Module m = rig.create(bridge ? rig.bridged() : 1);
    rig.wait_ready({m}, std::chrono::seconds(120));
    const double measured = measured_bridge_read_ns();
    const double nominal = static_cast<double>(std::chrono::nanoseconds(bridge_read).count());
    const pid_t host = bench::thread_id();
    std::mt19937 gaps(12345);
    std::uniform_int_distribution<int> gap_us(0, 10000);
    std::vector<Read> reads;
    std::vector<bench::Access> accesses;
    std::vector<bench::Note> notes;
    for (auto _ : state) {
        rig.set_bus_time(bridge_read, bridge_write);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        rig.start_recording();
        const int64_t until = bench::now_ns() + state.range(0) * 1000000000;
        while (bench::now_ns() < until) {
            const int64_t t0 = bench::now_ns();
            const tai_status_t st = host_read(rig, m, state.range(1));
            const int64_t t1 = bench::now_ns();
            if (st != TAI_STATUS_SUCCESS) {
                state.SkipWithError("read failed");
                break;
            }
            reads.push_back(Read{t0, t1});
            std::this_thread::sleep_for(microseconds(gap_us(gaps)));
        }
        rig.stop_recording(&accesses, &notes);
        rig.set_bus_time(microseconds(0), microseconds(0));
        state.SetIterationTime(static_cast<double>(state.range(0)));
    }
    std::vector<int64_t> ns;
    for (const Read &r : reads)
        ns.push_back(r.ns());
    state.counters["reads"] = static_cast<double>(reads.size());
    state.counters["p50"] = percentile(ns, 0.5) / nominal;
    state.counters["p99"] = percentile(ns, 0.99) / nominal;
    state.counters["p99.9"] = percentile(ns, 0.999) / nominal;
    state.counters["max"] = percentile(ns, 1.0) / nominal;
    state.counters["p50_meas"] = percentile(ns, 0.5) / measured;
    state.counters["p99_meas"] = percentile(ns, 0.99) / measured;
    state.counters["bridge_read_us_meas"] = measured / 1000;
    report(reads, sequences(accesses, host, notes), accesses, host, nominal);
    rig.remove(m);
}
BENCHMARK(BM_host_read_bus_time)
    ->ArgNames({"seconds", "module_register"})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Args({30, 2})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCH_RIG_MAIN();
