// Cost of one register read through the register I/O dispatcher: against
// the slot called directly, with the driver logger off, and with the logger
// writing every start/end line to a file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "io/kor_io.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"

namespace {

u32 regs[64];

int array_read(kor_io_device *, u32 addr, u32 *value, const char *)
{
    *value = regs[(addr / 4) % 64];
    return 0;
}

const kor_io_ops ops = {.read = array_read};

kor_io_device *make_device()
{
    kor_io_device *io = kor_alloc_io_driver(0);
    io->ops = &ops;
    kor_io_set_name(io, "bench");
    return io;
}

void BM_slot_direct(benchmark::State &state)
{
    kor_io_device *io = make_device();
    u32 v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(io->ops->read(io, 0x10, &v, "reg"));
        benchmark::DoNotOptimize(v);
    }
    kor_sys_free(io, "bench");
}
BENCHMARK(BM_slot_direct);

void BM_kor_io_read_log_off(benchmark::State &state)
{
    kor_sys_log_disable();
    kor_io_device *io = make_device();
    u32 v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kor_io_read(io, 0x10, &v, "reg"));
        benchmark::DoNotOptimize(v);
    }
    kor_sys_free(io, "bench");
}
BENCHMARK(BM_kor_io_read_log_off);

void BM_kor_io_read_log_file(benchmark::State &state)
{
    char dir[] = "/tmp/kor_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string path = std::string(dir) + "/drv.log";
    // Rotation every 100000 lines into one old generation keeps the disk use
    // bounded during long runs.
    kor_sys_log_enable(KOR_LOG_FILE, path.c_str(), KOR_LV_DEBUG, 100000, 1);
    kor_io_device *io = make_device();
    u32 v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kor_io_read(io, 0x10, &v, "reg"));
        benchmark::DoNotOptimize(v);
    }
    kor_sys_log_disable();
    kor_sys_free(io, "bench");
    unlink(path.c_str());
    unlink((path + ".1").c_str());
    rmdir(dir);
}
BENCHMARK(BM_kor_io_read_log_file);

} // namespace

BENCHMARK_MAIN();
