/*
 * Loads the plug-in under test, finds its API table and the virtual clock by symbol name, and
 * routes the register callbacks of each test's context to that test's simulated board. A call
 * through set or get enters the plug-in, which comes back through the line and DSP callbacks into
 * the board, whose log writes and line_reads then decode. The constructor must finish first, as it
 * joins board, devices and context; the plug-in and the clock are shared by the whole process.
 */
#include "plugin_fixture.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>

namespace orvanta_test {
namespace {

// The adapter's loader opens the plug-in with deep binding, which the
// sanitizer runtimes refuse. Without it the preloaded virtual clock stands
// in front of the plug-in's C library calls.
#if defined(ORVANTA_OPEN_AS_ADAPTER) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr int open_flags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#else
constexpr int open_flags = RTLD_NOW | RTLD_LOCAL;
#endif

// A page nobody may read: the context's 0.4.0 `param` points here, so a
// plug-in that read it would fault.
const void *guard_page()
{
    static void *page = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : page;
}

constexpr uint32_t mod_depth_status = 0x9061;

int line_read(void *h, uint32_t address, uint32_t *value)
{
    EXPECT_LT(address, 0x10000u) << "module registers have 16-bit addresses";
    // A poll that does not sleep would see virtual time stand still and never reach its deadline,
    // so reading the status moves the clock. This happens whenever the clock is preloaded, even
    // while switched off.
    if (address == mod_depth_status && fake_time().present())
        fake_time().advance_ms(100);
    return static_cast<Board *>(h)->read(window + address, value);
}
int line_write(void *h, uint32_t address, uint32_t value)
{
    // Not fatal: a wider address fails the test, but the write still goes through.
    EXPECT_LT(address, 0x10000u) << "module registers have 16-bit addresses";
    return static_cast<Board *>(h)->write(window + address, value);
}
int dsp_read(void *h, uint32_t address, uint32_t *value)
{
    return static_cast<Board *>(h)->read(address, value);
}
int dsp_write(void *h, uint32_t address, uint32_t value)
{
    return static_cast<Board *>(h)->write(address, value);
}

} // namespace

// The handle is never closed, so what the plug-in caches per module index outlives a test; a test
// that needs an empty cache must pick an index no other test uses.
void *plugin_handle()
{
    static void *handle = [] {
        void *h = dlopen(ORVANTA_PLUGIN_PATH, open_flags);
        if (!h) {
            std::fprintf(stderr, "dlopen %s: %s\n", ORVANTA_PLUGIN_PATH, dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

const tai_aco_api_t &api()
{
    static const tai_aco_api_t *table = [] {
        auto *t = static_cast<const tai_aco_api_t *>(dlsym(plugin_handle(), TAI_ACO_API_SYMBOL));
        if (!t) {
            std::fprintf(stderr, "no %s in the plug-in\n", TAI_ACO_API_SYMBOL);
            std::abort();
        }
        return t;
    }();
    return *table;
}

// T is deduced from the slot, so the cast follows the member's declared type and nothing checks it
// against the real function. A missing symbol leaves the slot null.
template <typename T>
void find(T &slot, const char *name)
{
    slot = reinterpret_cast<T>(dlsym(RTLD_DEFAULT, name));
}

const FakeTime &fake_time()
{
    static const FakeTime t = [] {
        FakeTime f{};
        find(f.loaded, "orvanta_fake_time_loaded");
        if (f.loaded == nullptr)
            return FakeTime{};
        find(f.enable, "orvanta_fake_time_enable");
        find(f.reset, "orvanta_fake_time_reset");
        find(f.ms, "orvanta_fake_time_ms");
        find(f.advance_ms, "orvanta_fake_time_advance_ms");
        find(f.sleep_count, "orvanta_fake_time_sleep_count");
        find(f.sleep_ns, "orvanta_fake_time_sleep_ns");
        find(f.interrupt, "orvanta_fake_time_interrupt");
        return f;
    }();
    return t;
}

// Needs the preloaded clock, as the members it calls are null otherwise. Fractions are cut:
// 1500000 ns gives 1.
std::vector<uint64_t> FakeTime::sleeps_ms() const
{
    std::vector<uint64_t> out;
    for (size_t i = 0; i < sleep_count(); ++i)
        out.push_back(sleep_ns(i) / 1000000);
    return out;
}

std::ostream &operator<<(std::ostream &os, const RegWrite &w)
{
    std::ostringstream s;
    s << (w.line ? "line " : "dsp ") << std::hex << "0x" << w.addr << " := 0x" << w.value;
    return os << s.str();
}

PluginTest::PluginTest()
{
    board.apply("orvanta");
    // The clock is process-wide, so time and sleeps left by an earlier test are dropped here.
    if (fake_time().present())
        fake_time().reset();
    line = {&board, line_read, line_write};
    dsp = {&board, dsp_read, dsp_write};
    ctx.line = &line;
    ctx.dsp = &dsp;
    ctx.fpga = nullptr;
    ctx.index = 1;
    ctx.param = static_cast<const kor_tarnwave_200_param *>(guard_page());
}

// 0x1400 puts 0x14 in first and 0x00 in first + 1; bits above 15 are lost.
void PluginTest::poke_pair(uint32_t first, uint32_t value)
{
    poke_line(first, (value >> 8) & 0xFF);
    poke_line(first + 1, value & 0xFF);
}

tai_status_t PluginTest::set_bool(tai_attr_id_t id, bool v)
{
    tai_attribute_t a{};
    a.id = id;
    a.value.booldata = v;
    return set(a);
}

tai_status_t PluginTest::set_flt(tai_attr_id_t id, float v)
{
    tai_attribute_t a{};
    a.id = id;
    a.value.flt = v;
    return set(a);
}

tai_status_t PluginTest::set_u64(tai_attr_id_t id, uint64_t v)
{
    tai_attribute_t a{};
    a.id = id;
    a.value.u64 = v;
    return set(a);
}

tai_status_t PluginTest::set_s64(tai_attr_id_t id, int64_t v)
{
    tai_attribute_t a{};
    a.id = id;
    a.value.s64 = v;
    return set(a);
}

// A failed read is reported but does not stop the test; the value returned is then zero unless the
// plug-in changed it.
tai_attribute_value_t PluginTest::got(tai_attr_id_t id)
{
    tai_attribute_t a{};
    a.id = id;
    EXPECT_EQ(get(a), TAI_STATUS_SUCCESS) << "reading attribute 0x" << std::hex << id;
    return a.value;
}

std::vector<RegWrite> PluginTest::writes() const
{
    std::vector<RegWrite> out;
    for (const Access &a : board.log()) {
        if (a.op != static_cast<int>(Op::write))
            continue;
        // The end of the window is exclusive. A write at window + 0xB400 becomes {true, 0xB400},
        // one outside keeps its bus address.
        const bool in_window = a.addr >= window && a.addr < window + Board::module_size;
        out.push_back({in_window, in_window ? a.addr - window : a.addr, a.value});
    }
    return out;
}

std::vector<uint32_t> PluginTest::line_reads() const
{
    std::vector<uint32_t> out;
    for (const Access &a : board.log())
        if (a.op == static_cast<int>(Op::read) && a.addr >= window && a.addr < window + Board::module_size)
            out.push_back(a.addr - window);
    return out;
}

// Empty lines inside the text are kept; empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace orvanta_test
