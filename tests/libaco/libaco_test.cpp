// The CFP2-ACO plug-in loader: vendor names to files, the version check,
// the context it hands a plug-in, the default bring-up over the simulated
// board, and the plug-in's results.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../hw/dsp_overlay.hpp"
#include "../hw/hw_fixture.hpp"
#include "adapter/attribute.h"
#include "adapter/libaco.h"
#include "framework/config.h"

using namespace hw_test;
using tai::kor::libaco;
using tai::kor::netif_config;

namespace {

// The test plug-in's record (zentro_plugin.c).
struct zentro_control {
    int post_result;
    int post_calls;
    int set_calls;
    int get_calls;
    tai_aco_context_t seen;
    uint32_t line_value;
    int version_mode;
    tai_aco_api_version_t version;
};
// version_mode: 0 reports 0.3.0, 1 reports version, 2 writes nothing.
constexpr int REPORT_GIVEN = 1;
constexpr int REPORT_NOTHING = 2;
constexpr uint32_t ZENTRO_DSP_REG = 0x00012340u;
constexpr uint32_t ZENTRO_DSP_VALUE = 0x55u;
constexpr uint32_t ZENTRO_LINE_REG = 0xB016u;

// A plug-in file opened by path, so that the loader's open of the bare file
// name finds this copy (by its soname) wherever the dynamic loader would
// search; the variants of the test plug-in all carry one name.
class Variant {
public:
    explicit Variant(const char* name) : Variant(std::string(ZENTRO_DIR) + "/" + name + "/libaco-zentro.so") {}
    explicit Variant(const std::string& path) : path_(path) {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            control_ = static_cast<zentro_control*>(dlsym(handle_, "zentro_control"));
        }
    }
    ~Variant() { close(); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    bool ok() const { return handle_ != nullptr && control_ != nullptr; }
    bool opened() const { return handle_ != nullptr; }
    zentro_control& control() { return *control_; }
    void close() {
        if (handle_ != nullptr) {
            dlclose(handle_);
            handle_ = nullptr;
            control_ = nullptr;
        }
    }
    // The file is still loaded (by someone else than this object).
    bool loaded() const {
        void* h = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) {
            return false;
        }
        dlclose(h);
        return true;
    }

private:
    std::string path_;
    void* handle_ = nullptr;
    zentro_control* control_ = nullptr;
};

kor_tarnwave_200_param some_param() {
    kor_tarnwave_200_param p{};
    std::memset(&p, 0, sizeof p);
    p.reset_scheme = 7;
    p.ext_pll = 3;
    p.auto_mode_ctl = 1;
    return p;
}

class Loader : public HwTest {
protected:
    // The chip's trigger and handshake registers answer as the chip does.
    void SetUp() override {
        HwTest::SetUp();
        ASSERT_TRUE(board.apply("dsp_meas"));
    }
    kor_dsp_device* board_dsp() const {
        kor_dsp_device* d = nullptr;
        kor_board_dsp_device_get(hw->board(), &d);
        return d;
    }
    kor_line_device* board_line() const {
        kor_line_device* l = nullptr;
        kor_board_line_device_get(hw->board(), 0, &l);
        return l;
    }
    netif_config config{0, nullptr};
};

// The map's file for a mapped word, otherwise the prefix, the word and ".so";
// a word that could make a path gets no file.
TEST(LibacoNames, VendorNamesFollowTheNamingRule) {
    struct Case {
        std::string vendor;
        std::string word;
        std::string file;
    } cases[] = {
        {"  QUELIX \t", "quelix", "libaco-orvanta.so"},
        {"VARNESK CORP.", "varnesk", "libaco-zentro.so"},
        // Not keys: the prefix, the word and ".so".
        {"ORVANTA Photonics", "orvanta", "libaco-orvanta.so"},
        {"Zentro", "zentro", "libaco-zentro.so"},
        {"KELVORI", "kelvori", "libaco-kelvori.so"},
        // Only a blank separates words: the tab stays in the word and the file.
        {"QUELIX\tCORP", "quelix\tcorp", "libaco-quelix\tcorp.so"},
        {"..", "..", "libaco-...so"},
        // No word, or one that could make a path: no file.
        {" \t\n\v\f\r", "", ""},
        {"", "", ""},
        {"../../tmp/ORVANTA", "../../tmp/orvanta", ""},
        {"/tmp/x", "/tmp/x", ""},
        {"orvanta.so/../orvanta", "orvanta.so/../orvanta", ""},
        {"KEL/", "kel/", ""},
        {std::string("KEL\0/x", 6), std::string("kel\0/x", 6), ""},
        {std::string("QUELIX\0", 7), std::string("quelix\0", 7), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        const std::string word = tai::kor::libaco_vendor_word(c.vendor);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(tai::kor::libaco_file_name(word), c.file);
        for (char ch : word) {
            EXPECT_FALSE(ch >= 'A' && ch <= 'Z');
        }
    }
}

TEST_F(Loader, OrvantaPluginIsOpenedForQuelixAndGetsTheContext) {
    Variant orvanta{std::string(ORVANTA_PLUGIN_PATH)};
    ASSERT_TRUE(orvanta.opened());
    const kor_tarnwave_200_param param = some_param();
    libaco loader(" QUELIX ", hw->board(), 3, param);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "trying to open libaco-orvanta.so for quelix")) << log.dump();
    EXPECT_EQ(loader.vendor(), "quelix");
    ASSERT_EQ(loader.library_name(), "libaco-orvanta.so") << log.dump();
    ASSERT_NE(loader.api(), nullptr);
    EXPECT_TRUE(loader.is_compatible_version());
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "expecting aco api version: 0.4.0"));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "libaco api version: 0.3.0"));

    const tai_aco_context_t& ctx = loader.context();
    EXPECT_EQ(ctx.fpga, nullptr);
    EXPECT_EQ(ctx.index, 3);
    ASSERT_NE(ctx.dsp, nullptr);
    ASSERT_NE(ctx.line, nullptr);
    EXPECT_EQ(ctx.dsp->handler, board_dsp());
    EXPECT_EQ(ctx.line->handler, board_line());
    EXPECT_EQ(ctx.dsp->read, &tai::kor::libaco_dsp_reg_read);
    EXPECT_EQ(ctx.line->write, &tai::kor::libaco_line_reg_write);
    ASSERT_NE(ctx.param, nullptr);
    EXPECT_NE(static_cast<const void*>(ctx.param), static_cast<const void*>(&param)) << "the loader keeps a copy";
    EXPECT_EQ(std::memcmp(ctx.param, &param, sizeof param), 0);

    // The plug-in's own attribute, and one it does not serve.
    tai_attribute_t attr{};
    attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    EXPECT_EQ(loader.get_attribute(&attr), TAI_STATUS_SUCCESS);
    attr.id = 0x10018077;
    EXPECT_EQ(loader.get_attribute(&attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
}

TEST_F(Loader, DevicesReachTheBoardAndReturnDriverCodes) {
    Variant v("full");
    ASSERT_TRUE(v.ok());
    libaco loader("VARNESK", hw->board(), 5, some_param());
    ASSERT_NE(loader.api(), nullptr) << log.dump();
    const tai_aco_context_t& ctx = loader.context();

    board.clear_log();
    EXPECT_EQ(ctx.dsp->write(ctx.dsp->handler, 0x4A0, 0x1234), 0);
    EXPECT_EQ(board.writes_to(0x4A0), std::vector<uint32_t>{0x1234});
    board.poke(cfp(0xB016), 0xBEEF);
    uint32_t value = 0;
    EXPECT_EQ(ctx.line->read(ctx.line->handler, 0xB016, &value), 0);
    EXPECT_EQ(value, 0xBEEFu);

    // A failing transfer gives the driver's positive code.
    board.fail(0x4A0);
    EXPECT_GT(ctx.dsp->read(ctx.dsp->handler, 0x4A0, &value), 0);
    EXPECT_GT(ctx.dsp->write(ctx.dsp->handler, 0x4A0, 1), 0);
}

TEST_F(Loader, PluginPostBringupFollowsTheDefaultAndItsStatusWins) {
    Variant v("full");
    ASSERT_TRUE(v.ok());
    auto dsp = std::make_unique<DspOverlay>(hw->dsp());
    for (int result : {0, -1}) {
        SCOPED_TRACE(result);
        v.control() = {};
        v.control().post_result = result;
        board.poke(cfp(ZENTRO_LINE_REG), 0x77);
        dsp->calls.clear();
        libaco loader("VARNESK CORP.", hw->board(), 4, some_param());
        ASSERT_EQ(loader.library_name(), "libaco-zentro.so");
        EXPECT_EQ(loader.post_bringup(config), result);
        EXPECT_EQ(v.control().post_calls, 1);
        // The default bring-up ran first, with all six settings.
        EXPECT_EQ(dsp->ops(), (std::vector<std::string>{"tx_coarse_skew_set", "rx_coarse_skew_set",
                                                         "tx_fine_skew_set", "rx_fine_skew_set", "tx_eql_tap_set",
                                                         "tx_eql_amp_set"}));
        const tai_aco_context_t& seen = v.control().seen;
        EXPECT_EQ(seen.fpga, nullptr);
        EXPECT_EQ(seen.index, 4);
        EXPECT_EQ(seen.dsp, loader.context().dsp);
        EXPECT_EQ(v.control().line_value, 0x77u);
        EXPECT_EQ(board.writes_to(ZENTRO_DSP_REG).back(), ZENTRO_DSP_VALUE);
    }
    dsp.reset();

    // Attributes go to the plug-in one at a time.
    v.control() = {};
    libaco loader("varnesk", hw->board(), 4, some_param());
    tai_attribute_t attr{};
    attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    EXPECT_EQ(loader.get_attribute(&attr), TAI_STATUS_SUCCESS);
    EXPECT_TRUE(attr.value.booldata);
    EXPECT_EQ(loader.set_attribute(&attr), TAI_STATUS_SUCCESS);
    attr.id = 0x10018050;
    EXPECT_EQ(loader.set_attribute(&attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    EXPECT_EQ(v.control().get_calls, 1);
    EXPECT_EQ(v.control().set_calls, 2);
}

// A plug-in the vendor map does not name is found by the naming rule and
// used like any other.
TEST_F(Loader, PluginNamedByTheRuleIsOpenedAndUsed) {
    Variant v(std::string(ZENTRO_DIR) + "/kelvori/libaco-kelvori.so");
    ASSERT_TRUE(v.ok());
    v.control() = {};
    v.control().post_result = 0;
    auto dsp = std::make_unique<DspOverlay>(hw->dsp());
    libaco loader("KELVORI ", hw->board(), 6, some_param());
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "trying to open libaco-kelvori.so for kelvori")) << log.dump();
    EXPECT_EQ(loader.library_name(), "libaco-kelvori.so");
    ASSERT_NE(loader.api(), nullptr);
    EXPECT_EQ(loader.post_bringup(config), 0);
    EXPECT_EQ(v.control().post_calls, 1);
    EXPECT_EQ(v.control().seen.index, 6);
    EXPECT_EQ(dsp->calls.size(), 6u) << "the default bring-up ran first";
    tai_attribute_t attr{};
    attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    EXPECT_EQ(loader.get_attribute(&attr), TAI_STATUS_SUCCESS);
    EXPECT_EQ(v.control().get_calls, 1);
}

// A word that could be a path is never opened, even where a file of that
// name exists: the default methods, an empty library name.
TEST_F(Loader, WordsThatCouldBePathsOpenNothing) {
    Variant v(std::string(ZENTRO_DIR) + "/kelvori/libaco-kelvori.so");
    ASSERT_TRUE(v.ok());
    const std::string dir = std::string(ZENTRO_DIR) + "/kelvori/libaco-kelvori";
    const std::string names[] = {dir, "KELVORI/", "../KELVORI", "", "   ", std::string("KELVORI\0", 8)};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        log.clear();
        v.control() = {};
        libaco loader(name, hw->board(), 1, some_param());
        EXPECT_EQ(log.count(TAI_LOG_LEVEL_DEBUG, "trying to open"), 0u) << log.dump();
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "failed to open libaco using default methods"));
        EXPECT_EQ(loader.library_name(), "");
        EXPECT_EQ(loader.api(), nullptr);
        EXPECT_EQ(loader.post_bringup(config), 0);
        EXPECT_EQ(v.control().post_calls, 0);
    }
}

// Only the major revision counts; a plug-in that reports nothing is not
// taken for the expected major.
TEST_F(Loader, VersionMatrix) {
    Variant v("full");
    ASSERT_TRUE(v.ok());
    struct Case {
        int mode;
        tai_aco_api_version_t version;
        bool used;
    } cases[] = {
        {REPORT_GIVEN, {0, 3, 0}, true},
        {REPORT_GIVEN, {0, 9, 9}, true},
        {REPORT_GIVEN, {1, 0, 0}, false},
        {REPORT_GIVEN, {1, 4, 0}, false},
        {REPORT_NOTHING, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << int(c.version.major) << "." << int(c.version.minor) << "."
                                        << int(c.version.build));
        log.clear();
        v.control() = {};
        v.control().version_mode = c.mode;
        v.control().version = c.version;
        libaco loader("VARNESK", hw->board(), 2, some_param());
        EXPECT_EQ(loader.api() != nullptr, c.used) << log.dump();
        EXPECT_EQ(loader.is_compatible_version(), c.used);
        EXPECT_EQ(log.has(TAI_LOG_LEVEL_WARN, "incompatible api version, using default methods"), !c.used);
        EXPECT_EQ(loader.library_name(), "libaco-zentro.so");
        EXPECT_EQ(loader.post_bringup(config), 0);
        EXPECT_EQ(v.control().post_calls, c.used ? 1 : 0);
        if (c.mode == REPORT_GIVEN) {
            char text[64];
            std::snprintf(text, sizeof text, "libaco api version: %d.%d.%d", c.version.major, c.version.minor,
                          c.version.build);
            EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, text)) << log.dump();
        }
    }
}

// Plug-ins the loader opens but does not use: the default methods answer and
// the file stays open until the loader goes.
TEST_F(Loader, UnusablePluginsLeaveTheDefaultMethods) {
    struct Case {
        const char* variant;
        std::vector<std::pair<tai_log_level_t, std::string>> messages;
    } cases[] = {
        {"major_1",
         {{TAI_LOG_LEVEL_DEBUG, "libaco api version: 1.4.0"},
          {TAI_LOG_LEVEL_WARN, "incompatible api version, using default methods"}}},
        {"no_version",
         {{TAI_LOG_LEVEL_WARN, "no get_api_version api found"},
          {TAI_LOG_LEVEL_WARN, "incompatible api version, using default methods"}}},
        {"no_table", {{TAI_LOG_LEVEL_DEBUG, "no tai_aco_api found"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        log.clear();
        Variant v(c.variant);
        ASSERT_TRUE(v.ok());
        {
            libaco loader("VARNESK", hw->board(), 2, some_param());
            for (const auto& [level, text] : c.messages) {
                EXPECT_TRUE(log.has(level, text)) << text << "\n" << log.dump();
            }
            EXPECT_EQ(loader.api(), nullptr);
            EXPECT_EQ(loader.library_name(), "libaco-zentro.so");
            EXPECT_FALSE(loader.is_compatible_version());
            tai_attribute_t attr{};
            attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
            EXPECT_EQ(loader.get_attribute(&attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
            EXPECT_EQ(loader.set_attribute(&attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
            EXPECT_EQ(loader.post_bringup(config), 0);
            EXPECT_EQ(v.control().post_calls, 0);
            v.close();
            EXPECT_TRUE(v.loaded()) << "the loader keeps the file open";
        }
        EXPECT_FALSE(v.loaded()) << "closed with the loader";
    }
}

TEST_F(Loader, TableWithoutOperationsKeepsTheDefaultResults) {
    Variant v("version_only");
    ASSERT_TRUE(v.ok());
    libaco loader("VARNESK", hw->board(), 2, some_param());
    ASSERT_NE(loader.api(), nullptr);
    EXPECT_EQ(loader.post_bringup(config), 0);
    tai_attribute_t attr{};
    attr.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS;
    EXPECT_EQ(loader.set_attribute(&attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    EXPECT_EQ(loader.get_attribute(&attr), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
}

TEST_F(Loader, WithoutAPluginFileTheModuleStillComesUp) {
    auto dsp = std::make_unique<DspOverlay>(hw->dsp());
    libaco loader("KELVORI", hw->board(), 1, some_param());
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "failed to open libaco using default methods")) << log.dump();
    EXPECT_EQ(loader.library_name(), "");
    EXPECT_EQ(loader.api(), nullptr);
    EXPECT_EQ(loader.post_bringup(config), 0);

    // The table defaults, lane by lane; taps row by row (tap k of XI, XQ,
    // YI, YQ).
    ASSERT_EQ(dsp->calls.size(), 6u);
    EXPECT_EQ(dsp->calls[0].args, (std::vector<double>{1, 1, 0, 0}));
    EXPECT_EQ(dsp->calls[1].args, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(dsp->calls[2].args, (std::vector<double>{10, -30, 10, -50}));
    EXPECT_EQ(dsp->calls[3].args, (std::vector<double>{-48, 128, -201, -109}));
    EXPECT_EQ(dsp->calls[5].args, (std::vector<double>{14, 14, 14, 14}));
    const std::vector<double>& taps = dsp->calls[4].args;
    ASSERT_EQ(taps.size(), 36u);
    const auto* lanes = tai::kor::default_tai_network_interface_tx_tap.attrlist.list;
    for (int k = 0; k < 9; ++k) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(taps[k * 4 + lane], static_cast<double>(lanes[lane].floatlist.list[k])) << k << " " << lane;
        }
    }
    for (const char* text : {"eql tx coarse skew set: 0", "eql rx coarse skew set: 0", "eql tx fine skew set: 0",
                             "eql rx fine skew set: 0", "eql tx tap set: 0", "tx eql amp set: 0"}) {
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, text)) << text;
    }

    // A failing setting is logged with its code and does not stop the rest.
    dsp->calls.clear();
    dsp->result["rx_coarse_skew_set"] = 6;
    EXPECT_EQ(loader.post_bringup(config), 0);
    EXPECT_EQ(dsp->calls.size(), 6u);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "eql rx coarse skew set: 6"));
}

// Each failing DSP call of the default bring-up shows at WARN with its name
// and code (its DEBUG line stays), the others are still made, and the
// bring-up still answers 0.
TEST_F(Loader, FailingDefaultSettingsAreWarnedWithTheCallAndItsCode) {
    struct Case {
        const char* op;
        const char* call;
        const char* debug;
    } cases[] = {
        {"tx_coarse_skew_set", "kor_dsp_tx_coarse_skew_set", "eql tx coarse skew set"},
        {"rx_coarse_skew_set", "kor_dsp_rx_coarse_skew_set", "eql rx coarse skew set"},
        {"tx_fine_skew_set", "kor_dsp_tx_fine_skew_set", "eql tx fine skew set"},
        {"rx_fine_skew_set", "kor_dsp_rx_fine_skew_set", "eql rx fine skew set"},
        {"tx_eql_tap_set", "kor_dsp_tx_eql_tap_set", "eql tx tap set"},
        {"tx_eql_amp_set", "kor_dsp_tx_eql_amp_set", "tx eql amp set"},
    };
    libaco loader("KELVORI", hw->board(), 1, some_param());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        auto dsp = std::make_unique<DspOverlay>(hw->dsp());
        dsp->result[c.op] = 5;
        log.clear();
        EXPECT_EQ(loader.post_bringup(config), 0);
        EXPECT_EQ(dsp->calls.size(), 6u) << "the sequence goes on";
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, std::string(c.debug) + ": 5")) << log.dump();
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, std::string(c.call) + " failed: 5")) << log.dump();
        EXPECT_EQ(log.count(TAI_LOG_LEVEL_WARN, "failed"), 1u) << "the other settings succeeded";
    }
    // Nothing failing, nothing warned.
    log.clear();
    EXPECT_EQ(loader.post_bringup(config), 0);
    EXPECT_EQ(log.count(TAI_LOG_LEVEL_WARN, ""), 0u) << log.dump();
}

// On the chip: the tap call reads the pulse-shaping register 0x6814 before
// its 36 tap writes; one failed read drops them all, and that shows.
TEST_F(Loader, FailedReadBeforeTheTransmitTapsIsWarned) {
    libaco loader("KELVORI", hw->board(), 1, some_param());
    board.fail_once(0x6814, board_sim::Dir::read);
    board.clear_log();
    EXPECT_EQ(loader.default_post_bringup(config), 0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "eql tx tap set: 2")) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "kor_dsp_tx_eql_tap_set failed: 2")) << log.dump();
    EXPECT_TRUE(board.writes_to(0x6B2C).empty()) << "no tap written";
    EXPECT_EQ(board.writes_to(0x6B18).size(), 1u) << "the amplitudes still were";
}

// The register writes of a trace (reads depend on what was written before).
std::vector<std::string> writes_of(const std::vector<std::string>& trace) {
    std::vector<std::string> w;
    for (const auto& line : trace) {
        if (!line.empty() && line[0] == 'W') {
            w.push_back(line);
        }
    }
    return w;
}

// The registers the default bring-up writes are those of the six DSP calls
// with the stored values, in order.
TEST_F(Loader, DefaultBringupRegisterSequence) {
    tai_attribute_t amp{};
    amp.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP;
    uint16_t amps[4] = {9, 10, 11, 12};
    amp.value.u16list = {4, amps};
    ASSERT_EQ(config._set(amp, true, true, nullptr), TAI_STATUS_SUCCESS);

    libaco loader("KELVORI", hw->board(), 1, some_param());
    board.clear_log();
    ASSERT_EQ(loader.default_post_bringup(config), 0);
    const std::vector<std::string> sequence = writes_of(board.trace());
    ASSERT_FALSE(sequence.empty());

    board.clear_log();
    u16 tx_coarse[4] = {1, 1, 0, 0};
    u16 rx_coarse[4] = {0, 0, 1, 1};
    s16 tx_fine[4] = {10, -30, 10, -50};
    s16 rx_fine[4] = {-48, 128, -201, -109};
    double taps[36];
    const auto* lanes = tai::kor::default_tai_network_interface_tx_tap.attrlist.list;
    for (int k = 0; k < 9; ++k) {
        for (int lane = 0; lane < 4; ++lane) {
            taps[k * 4 + lane] = lanes[lane].floatlist.list[k];
        }
    }
    u16 amp_lanes[4] = {9, 10, 11, 12};
    kor_dsp_device* d = hw->dsp();
    kor_dsp_tx_coarse_skew_set(d, tx_coarse);
    kor_dsp_rx_coarse_skew_set(d, rx_coarse);
    kor_dsp_tx_fine_skew_set(d, tx_fine);
    kor_dsp_rx_fine_skew_set(d, rx_fine);
    kor_dsp_tx_eql_tap_set(d, taps);
    kor_dsp_tx_eql_amp_set(d, amp_lanes);
    EXPECT_EQ(sequence, writes_of(board.trace()));
    EXPECT_EQ(board.writes_to(0x6B18).size(), 2u) << "one trigger for the taps, one for the amplitudes";
}

TEST_F(Loader, ListsOfAnotherSizeAreSkippedAndTheRestWritten) {
    auto dsp = std::make_unique<DspOverlay>(hw->dsp());
    tai_attribute_t skew{};
    skew.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW;
    uint16_t three[3] = {1, 2, 3};
    skew.value.u16list = {3, three};
    ASSERT_EQ(config._set(skew, true, true, nullptr), TAI_STATUS_SUCCESS);

    libaco loader("KELVORI", hw->board(), 1, some_param());
    EXPECT_EQ(loader.post_bringup(config), 0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "tx coarse skew size is not 4 but 3")) << log.dump();
    EXPECT_EQ(dsp->ops(), (std::vector<std::string>{"rx_coarse_skew_set", "tx_fine_skew_set", "rx_fine_skew_set",
                                                     "tx_eql_tap_set", "tx_eql_amp_set"}));

    // Taps: three lanes, then a lane shorter than the DSP's nine taps (never
    // read past its end).
    dsp->calls.clear();
    float short_taps[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    float nine[9] = {};
    tai_attribute_value_t lane_values[4] = {};
    for (int lane = 0; lane < 4; ++lane) {
        lane_values[lane].floatlist = {9, nine};
    }
    tai_attribute_t taps{};
    taps.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP;
    taps.value.attrlist = {3, lane_values, 3};
    ASSERT_EQ(config._set(taps, true, true, nullptr), TAI_STATUS_SUCCESS);
    EXPECT_EQ(loader.post_bringup(config), 0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "tx tap size is not 4 but 3"));
    lane_values[2].floatlist = {5, short_taps};
    taps.value.attrlist = {4, lane_values, 4};
    ASSERT_EQ(config._set(taps, true, true, nullptr), TAI_STATUS_SUCCESS);
    dsp->calls.clear();
    EXPECT_EQ(loader.post_bringup(config), 0);
    EXPECT_EQ(dsp->ops(), (std::vector<std::string>{"rx_coarse_skew_set", "tx_fine_skew_set", "rx_fine_skew_set",
                                                     "tx_eql_amp_set"}));
}

// A board that yields no DSP device: the loader stays on the default
// methods, and the default bring-up fails with a negative status, which the
// state machine counts as a failed bring-up.
TEST(LibacoWithoutBoard, MissingDevicesFailNegatively) {
    LogCapture log;
    netif_config config{0, nullptr};
    {
        Variant v("full");
        ASSERT_TRUE(v.ok());
        libaco loader("VARNESK", nullptr, 1, some_param());
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "failed to get DSP device")) << log.dump();
        EXPECT_EQ(loader.api(), nullptr);
        EXPECT_EQ(loader.library_name(), "libaco-zentro.so");
        EXPECT_EQ(loader.post_bringup(config), TAI_STATUS_FAILURE);
        EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "device get failed"));
        EXPECT_EQ(v.control().post_calls, 0);
    }
}

} // namespace
