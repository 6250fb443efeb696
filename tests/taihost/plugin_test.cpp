// The plug-in's bring-up reached through the state machine end to end: a
// module whose vendor the plug-in serves, on a simulated board behind the
// host's I/O handler or behind the adapter's built-in I2C bridge. Every case
// runs in its own process on the fake I2C bus.
#include "host.h"
#include "tests/support/module_ready.hpp"

#include "board_sim.hpp"
#include "profile_cfp2aco.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using taihost::Adapter;
using taihost::Host;
using ::testing::Contains;
using ::testing::FloatNear;

struct PathCase {
    const char *name;
    bool bridge;
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class PluginBringUp : public ::testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer runtime's dlopen looks the bare name up without the
        // adapter's run path: the built plug-in, opened by path first, is
        // the one that open finds.
        ASSERT_NE(dlopen(ORVANTA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
#endif
        adapter = std::make_unique<Adapter>(TAI_ADAPTER_PATH);
        Host::Options opts;
        opts.boards.push_back({"4", taihost::plugin_profiles, GetParam().bridge});
        host = std::make_unique<Host>(*adapter, opts);
        ASSERT_EQ(host->capture_logs(TAI_LOG_LEVEL_INFO), TAI_STATUS_SUCCESS);
        ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
        initialised = true;
        ASSERT_EQ(host->create_module(&module, "4"), TAI_STATUS_SUCCESS);
        ASSERT_EQ(host->create_netif(&netif, module, 0), TAI_STATUS_SUCCESS);
    }
    void TearDown() override {
        if (netif != 0) {
            host->remove(netif);
        }
        if (module != 0) {
            host->remove(module);
        }
        if (initialised) {
            host->uninitialize();
        }
        host.reset();
        adapter.reset();
    }

    bool ready_within(std::chrono::seconds limit) { return test::module_ready_within(*host, module, limit); }

    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<Host> host;
    bool initialised = false;
    tai_object_id_t module = 0;
    tai_object_id_t netif = 0;
};

TEST_P(PluginBringUp, RunsToItsEndAndServesItsAttributesInReady) {
    ASSERT_TRUE(ready_within(std::chrono::seconds(60)));
    board_sim::Board *board = host->board("4");
    ASSERT_NE(board, nullptr);
    // Over the bridge the adapter had no handler for the location and opened
    // its own access, whose board is the fake bus's.
    bool fell_back = false;
    for (const auto &l : host->events().logs) {
        fell_back |= l.message == "failed to get IO handler from the callback for module 4. use default handler";
    }
    EXPECT_EQ(fell_back, GetParam().bridge);

    // The plug-in's own register writes, in the simulator: pulse shaping,
    // the modulation-depth start, the receiver gain of the four lanes and the
    // receive fine-skew enable.
    using board_sim::cfp2aco::reg;
    EXPECT_THAT(board->writes_to(0x6844), Contains(0x43u));
    EXPECT_THAT(board->writes_to(reg(0xBB54)), Contains(0xF000u));
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_THAT(board->writes_to(reg(0xBBCC + lane)), Contains(10000u)) << lane;
    }
    EXPECT_THAT(board->writes_to(0x3B60), Contains(1u));

    std::string name;
    ASSERT_EQ(taihost::get_attribute(*host, module, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME, &name),
              TAI_STATUS_SUCCESS);
    EXPECT_EQ(name, "libaco-orvanta.so");
    ASSERT_EQ(taihost::get_attribute(*host, module, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME, &name),
              TAI_STATUS_SUCCESS);
    EXPECT_EQ(name, "QUELIX");

    // An attribute only the plug-in serves: the module's receive-power
    // warning level (15.8 uW) in dBm.
    tai_attribute_t warn{};
    warn.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_WARNING_THRESHOLD;
    ASSERT_EQ(host->netif_api()->get_network_interface_attribute(netif, &warn), TAI_STATUS_SUCCESS);
    EXPECT_THAT(warn.value.flt, FloatNear(-18.01f, 0.01f));
}

INSTANTIATE_TEST_SUITE_P(Paths, PluginBringUp,
                         ::testing::Values(PathCase{"HostIoHandler", false}, PathCase{"BuiltInBridge", true}),
                         [](const ::testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

} // namespace
