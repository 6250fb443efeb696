// The white-box platform with its boards behind I2C register bridges on the
// fake I2C bus.
#include <gtest/gtest.h>

#include <cerrno>

#include "board/board.h"
#include "boardsim_serve.h"
#include "dsp/dsp.h"
#include "fake_i2c_control.hpp"
#include "halvik_support.hpp"
#include "platform/halvik_tb3390_16ka.h"
#include "tests/support/kor_log_capture.hpp"
#include "tests/support/sleep_record.hpp"

using halvik_test::config;
using kor_test::LogCapture;

namespace {

// Creates the platform from configurations that name I2C device paths, then checks register
// traffic at two levels: the raw transfers the fake bus logs, and the accesses that reach the
// board simulator behind each bus number. SetUp stops a test when the shim is not loaded and
// otherwise resets the bus, so logs and simulators do not carry over between tests. Bus numbers in
// the checks match the paths, so /dev/i2c-41 is looked up as 41.
class HalvikBridge : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bus = fake_i2c::api();
        ASSERT_NE(bus, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
        bus->reset();
    }
    const fake_i2c::Api *bus = nullptr;
    kor_test::SleepRecord sleeps;
};

// Data bytes written to the bridge's address and data windows, in order.
std::vector<std::pair<u8, u8>> window_writes(const fake_i2c::Api *bus, int n)
{
    std::vector<std::pair<u8, u8>> out;
    // Reads and transfers of other sizes are skipped, so a test can compare the exact order of the
    // byte writes.
    for (const fake_i2c_xfer &x : bus->transfers(n))
        if (x.read_write == 0 && x.size == 2)
            out.emplace_back(x.command, x.data[0]);
    return out;
}

TEST_F(HalvikBridge, BoardRegistersAndTheDspGoThroughTheBridge)
{
    // Equal paths: the DSP uses the bridge for all accesses, no PCIe device.
    LogCapture log;
    auto cfg = config({{"/dev/i2c-41", "/dev/i2c-41"}, {"/dev/i2c-43", ""}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(log.has({"name=io_pcie"}));
    kor_board_device *b0 = nullptr, *b1 = nullptr;
    kor_dsp_device *d0 = nullptr;
    ASSERT_EQ(kor_platform_board_device_get(p, 0, &b0), 0);
    ASSERT_EQ(kor_platform_board_device_get(p, 1, &b1), 0);
    ASSERT_EQ(kor_platform_dsp_device_get(p, 0, &d0), 0);

    // Drops the traffic of creation, so the exact comparison below sees one register write.
    bus->log_clear(41);
    EXPECT_EQ(kor_board_reg_write(b0, 0x30090300, 3), 0);
    // Both words go out high byte first: 0x30090300 fills 0x10 to 0x13 as 30 09 03 00, and the
    // value 3 fills 0x20 to 0x23 as 00 00 00 03. The write to 0x01 has to come last, after address
    // and data are in place.
    EXPECT_EQ(window_writes(bus, 41), (std::vector<std::pair<u8, u8>>{{0x10, 0x30}, {0x11, 0x09}, {0x12, 0x03},
                                                                       {0x13, 0x00}, {0x20, 0x00}, {0x21, 0x00},
                                                                       {0x22, 0x00}, {0x23, 0x03}, {0x01, 0x01}}));
    EXPECT_EQ(bus->board_of(41).writes_to(0x30090300), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(log.has({"name=io_serial0", "text=\"I2C_WRITE addr=30090300 data=00000003 "}));

    // The value is planted directly in the simulator behind bus 41, so the DSP read can return 0xB
    // by way of that bus.
    bus->board_of(41).poke(0x30091004, 0xB);
    u32 v = 0;
    EXPECT_EQ(kor_dsp_reg_read(d0, 0x30091004, &v, nullptr), 0);
    EXPECT_EQ(v, 0xBu);

    // An empty PCIe path keeps the DSP on the bridge too; board 1 has its own bus.
    EXPECT_EQ(kor_board_reg_write(b1, 0x44, 0x1234), 0);
    EXPECT_EQ(bus->board_of(43).writes_to(0x44), (std::vector<uint32_t>{0x1234}));
    EXPECT_TRUE(bus->board_of(41).writes_to(0x44).empty());
    EXPECT_EQ(kor_platform_close(p), 0);
    EXPECT_EQ(halvik_test::unfreed(log), std::set<std::string>{});
}

TEST_F(HalvikBridge, SetIoOpsRefusesABridgeBoard)
{
    LogCapture log;
    auto cfg = config({{"/dev/i2c-41", ""}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    board_sim::Board sim;
    kor_generic_io_callbacks cb = boardsim_generic_callbacks(0);
    // The handle and callbacks are valid ones, so the answer 3 comes from the kind of board and
    // not from a bad argument.
    EXPECT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, 0, (u64)(uintptr_t) static_cast<boardsim *>(&sim), &cb), 3);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"Invalid parameter 'board,io'\""}));
    // The bridge is untouched and still reaches its board.
    kor_board_device *b = nullptr;
    ASSERT_EQ(kor_platform_board_device_get(p, 0, &b), 0);
    EXPECT_EQ(kor_board_reg_write(b, 0x48, 5), 0);
    EXPECT_EQ(bus->board_of(41).writes_to(0x48), (std::vector<uint32_t>{5}));
    EXPECT_TRUE(sim.log().empty());
    EXPECT_EQ(kor_platform_close(p), 0);
}

TEST_F(HalvikBridge, BridgeThatCannotOpenFailsCreationWithoutLeaks)
{
    LogCapture log;
    // Board 0 is opened first and succeeds, so the failure on bus 43 arrives with one bridge
    // already open.
    bus->fail_open(43, ENOENT);
    auto cfg = config({{"/dev/i2c-41", ""}, {"/dev/i2c-43", ""}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(halvik_tb3390_16ka_platform_init("chassis", cfg.data()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to open /dev/i2c-43\n");
    EXPECT_TRUE(log.has({"text=\"Initialize error (ERR_CODE:9)\""}));
    EXPECT_EQ(halvik_test::unfreed(log), std::set<std::string>{});
    // Board 0's bridge was closed again.
    auto entries = bus->log(41);
    // Stops here on an empty log, since back() on an empty vector is undefined.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, FAKE_I2C_CLOSE);
}

} // namespace
