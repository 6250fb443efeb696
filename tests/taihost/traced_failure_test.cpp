// Failures that a bring-up goes on past, end to end: each injected at its
// own register access of a module's bring-up, on a simulated board behind
// the host's I/O handler or behind the adapter's built-in I2C bridge. The
// module still comes up to ready, without starting its bring-up again, and
// the failure shows: in the adapter's log, or for the plug-in's own
// accesses in its output. Every case runs in its own process on the fake
// I2C bus.
#include "host.h"
#include "tests/support/module_ready.hpp"

#include "board_sim.hpp"
#include "fake_i2c_control.hpp"
#include "profile_cfp2aco.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using taihost::Adapter;
using taihost::Host;

constexpr const char *kLocation = "4";

struct TracedCase {
    const char *name;
    bool bridge; // reached through the built-in bridge
    bool plugin; // a module of the plug-in's vendor
    // Arms the fault on the board (and the bus, for the bridge) before the
    // adapter's first access.
    std::function<void(board_sim::Board &, const fake_i2c::Api *, int bus)> arm;
    // A log line at this level holding these texts, or (level -1) a line of
    // the plug-in's output.
    int level;
    std::vector<std::string> texts;
};

void PrintTo(const TracedCase &c, std::ostream *os) { *os << c.name; }

using board_sim::Dir;
using board_sim::cfp2aco::reg;

// Arms fail_once(write_addr) at the first read of trigger: the access right
// after the trigger that goes to write_addr fails (once).
void fail_write_after_first_read(board_sim::Board &b, uint32_t trigger, uint32_t write_addr) {
    auto armed = std::make_shared<bool>(false);
    b.on_read(trigger, [armed, write_addr](board_sim::Board &board, uint32_t, uint32_t stored) {
        if (!*armed) {
            *armed = true;
            board.fail_once(write_addr, Dir::write);
        }
        return stored;
    });
}

const TracedCase kCases[] = {
    // The client script's sixth step (a framer register only it writes).
    {"ClientScriptWrite", false, false,
     [](board_sim::Board &b, const fake_i2c::Api *, int) { b.fail_once(0xB760, Dir::write); }, TAI_LOG_LEVEL_ERROR,
     {"[module(4)] client script failed at step 5 (0xb760): 2; 1 of "}},
    // The default post-bring-up's tap call reads the equaliser mode first
    // (nothing reads it earlier); its 36 tap writes are dropped.
    {"ReadBeforeTheTransmitTaps", false, false,
     [](board_sim::Board &b, const fake_i2c::Api *, int) { b.fail_once(0x6814, Dir::read); }, TAI_LOG_LEVEL_WARN,
     {"kor_dsp_tx_eql_tap_set failed: 2"}},
    // The first tap register write after that read (the line table writes
    // the same register earlier).
    {"TransmitTapWrite", false, false,
     [](board_sim::Board &b, const fake_i2c::Api *, int) { fail_write_after_first_read(b, 0x6814, 0x6B2C); },
     TAI_LOG_LEVEL_WARN, {"kor_dsp_tx_eql_tap_set failed: 2"}},
    // The channel copy register of the laser tuning in misc-config.
    {"ChannelCopyWrite", false, false,
     [](board_sim::Board &b, const fake_i2c::Api *, int) { b.fail_once(reg(0xB420), Dir::write); },
     TAI_LOG_LEVEL_WARN, {"[module(4)] kor_line_reg_write 0xB420 = 0x", " failed: 2"}},
    // The plug-in's modulation-depth start (a module register only it
    // writes).
    {"PluginWrite", false, true,
     [](board_sim::Board &b, const fake_i2c::Api *, int) { b.fail_once(reg(0xBB54), Dir::write); }, -1,
     {"[aco4] failed to write register 0x0000bb54 (2)"}},
    // Over the bridge, a failed board access shows as a failed ready-register
    // read (and the client script's step as above).
    {"BridgeReadyRegister", true, false,
     [](board_sim::Board &b, const fake_i2c::Api *, int) { b.fail_once(0xB760, Dir::write); }, TAI_LOG_LEVEL_ERROR,
     {"Accessing I2C Read/Write failed! Error is: Input/output error"}},
    // The bus's second block transfer moves 2 bytes and answers success.
    {"BridgeShortBlock", true, false,
     [](board_sim::Board &, const fake_i2c::Api *bus, int n) { bus->short_block(n, 1, 2); }, TAI_LOG_LEVEL_ERROR,
     {"Accessing I2C Read/Write failed! Error is: block of 2 bytes, not "}},
};

class TracedFailure : public ::testing::TestWithParam<TracedCase> {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer runtime's dlopen looks the bare name up without the
        // adapter's run path: the built plug-in, opened by path first, is
        // the one that open finds.
        ASSERT_NE(dlopen(ORVANTA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
#endif
        const TracedCase &c = GetParam();
        adapter = std::make_unique<Adapter>(TAI_ADAPTER_PATH);
        Host::Options opts;
        opts.boards.push_back({kLocation, c.plugin ? taihost::plugin_profiles : taihost::default_profiles, c.bridge});
        if (!c.bridge) {
            opts.board_setup = [&c](const std::string &, board_sim::Board &b) { c.arm(b, nullptr, -1); };
        }
        host = std::make_unique<Host>(*adapter, opts);
        if (c.bridge) {
            const fake_i2c::Api *bus = fake_i2c::api();
            ASSERT_NE(bus, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
            board_sim::Board *b = host->board(kLocation);
            ASSERT_NE(b, nullptr);
            c.arm(*b, bus, taihost::bridge_bus(kLocation));
        }
        ASSERT_EQ(host->capture_logs(TAI_LOG_LEVEL_INFO), TAI_STATUS_SUCCESS);
        testing::internal::CaptureStdout();
        capturing = true;
        ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
        initialised = true;
        ASSERT_EQ(host->create_module(&module, kLocation), TAI_STATUS_SUCCESS);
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
        if (capturing) {
            testing::internal::GetCapturedStdout();
        }
        host.reset();
        adapter.reset();
    }

    bool ready_within(std::chrono::seconds limit) { return test::module_ready_within(*host, module, limit); }

    std::string log_dump() {
        std::string out;
        for (const auto &l : host->events().logs) {
            out += std::to_string(l.level) + " " + l.message + "\n";
        }
        return out;
    }

    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<Host> host;
    bool initialised = false;
    bool capturing = false;
    tai_object_id_t module = 0;
    tai_object_id_t netif = 0;
};

bool holds_all(const std::string &line, const std::vector<std::string> &texts) {
    for (const std::string &t : texts) {
        if (line.find(t) == std::string::npos) {
            return false;
        }
    }
    return true;
}

TEST_P(TracedFailure, ShowsItsLineAndTheModuleStillComesUp) {
    const TracedCase &c = GetParam();
    ASSERT_TRUE(ready_within(std::chrono::seconds(60))) << log_dump();
    const std::string out = testing::internal::GetCapturedStdout();
    capturing = false;

    size_t first_halves = 0;
    bool shown = false;
    for (const auto &l : host->events().logs) {
        first_halves += l.message == "[module(4)] booting-first-half -> waiting-aco-module";
        shown |= c.level >= 0 && l.level == c.level && holds_all(l.message, c.texts);
    }
    if (c.level < 0) {
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            shown |= holds_all(line, c.texts);
        }
    }
    EXPECT_TRUE(shown) << log_dump() << out;
    EXPECT_EQ(first_halves, 1u) << "the bring-up went on instead of starting again\n" << log_dump();
}

INSTANTIATE_TEST_SUITE_P(Accesses, TracedFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TracedCase> &i) { return std::string(i.param.name); });

} // namespace
