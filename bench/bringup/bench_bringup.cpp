// Wall time of the bring-up of N modules created together (each its own
// board and state machine) until every one answers ready, against one
// module alone. The states' waits run in real time; the boards answer at
// once (instant profile), so the time is the machine's own waiting and any
// serialisation between modules shows as a ratio above 1.
//
// Counters: ready_s (mean of the last module's ready time), first_s and
// spread_s (first module ready, last minus first), ratio_to_1 (N's mean
// wall time over the 1-module case's, when that ran first in this process).
#include "bench_rig.hpp"

namespace {

double g_one_module_s = 0;

void BM_bring_up(benchmark::State &state)
{
    bench::Rig &rig = bench::Rig::get();
    const int n = static_cast<int>(state.range(0));
    double total = 0, first = 0, spread = 0;
    for (auto _ : state) {
        std::vector<bench::Module> mods;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 1; i <= n; ++i)
            mods.push_back(rig.create(i));
        const auto created = std::chrono::steady_clock::now() - t0;
        auto at = rig.wait_ready(mods, std::chrono::seconds(120));
        std::chrono::nanoseconds last{0}, early = at.front();
        for (auto t : at) {
            last = std::max(last, t);
            early = std::min(early, t);
        }
        const double s = std::chrono::duration<double>(created + last).count();
        state.SetIterationTime(s);
        total += s;
        first += std::chrono::duration<double>(created + early).count();
        spread += std::chrono::duration<double>(last - early).count();
        state.PauseTiming();
        for (auto &m : mods)
            rig.remove(m);
        state.ResumeTiming();
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["ready_s"] = total / it;
    state.counters["first_s"] = first / it;
    state.counters["spread_s"] = spread / it;
    if (n == 1)
        g_one_module_s = total / it;
    else if (g_one_module_s > 0)
        state.counters["ratio_to_1"] = total / it / g_one_module_s;
}
BENCHMARK(BM_bring_up)->Arg(1)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCH_RIG_MAIN();
