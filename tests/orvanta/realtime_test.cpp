// The post-bring-up in real time, with the plug-in opened the way the
// adapter's loader opens it: its sleeps and its poll run on the system's
// own sleep and monotonic clock, whatever the host process exports.
#include "plugin_fixture.hpp"

#include <dlfcn.h>

#include <chrono>

using namespace orvanta_test;

// Functions of the names that earlier builds of the plug-in looked up in
// their host; a host that defines them must not change what the plug-in
// does.
namespace {
int host_sleep_calls = 0;
int host_clock_calls = 0;
} // namespace

extern "C" __attribute__((visibility("default"))) void orvanta_test_sleep(unsigned)
{
    ++host_sleep_calls;
}

extern "C" __attribute__((visibility("default"))) long long orvanta_test_seconds(void)
{
    ++host_clock_calls;
    return 0;
}

namespace {

using OrvantaRealTime = PluginTest;

TEST_F(OrvantaRealTime, BringupSleepsItsSevenSecondsWhateverTheHostExports)
{
    ASSERT_FALSE(fake_time().present()) << "this program runs in real time";
    ASSERT_NE(dlsym(RTLD_DEFAULT, "orvanta_test_sleep"), nullptr) << "the host exports the old names";
    EXPECT_EQ(dlsym(plugin_handle(), "orvanta_test_sleep"), nullptr);
    EXPECT_EQ(dlsym(plugin_handle(), "orvanta_test_seconds"), nullptr);

    // The modulation-depth status is busy for its first two reads.
    tai_status_t status = TAI_STATUS_FAILURE;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = stdout_of([&] { status = api().post_bringup(&ctx); });
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(status, TAI_STATUS_SUCCESS);
    EXPECT_GE(took, std::chrono::seconds(7)) << "a 1 s and a 6 s sleep";
    EXPECT_EQ(host_sleep_calls, 0);
    EXPECT_EQ(host_clock_calls, 0);
    EXPECT_EQ(board.count(Op::read, window + 0x9061), 3u);
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[aco1] Done.");
}

} // namespace
