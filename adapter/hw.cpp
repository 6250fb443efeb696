// Hardware layer: the driver stack, the bring-up sequences and the board
// status.
#include "adapter/hw.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "adapter/hw_detail.h"
#include "board/kor_refboard_tarnwave_200.h"
#include "device/kor_cfp2aco.h"
#include "framework/exception.h"
#include "io/kor_generic.h"
#include "io/kor_offset.h"

namespace tai::kor {

namespace {

// Board register whose bit 0 is the CFP2-ACO module-absent signal.
constexpr uint32_t BOARD_STATUS = 0x30091004;

// DSP registers of the traffic-acquisition diagnostics.
constexpr uint32_t DSP_TRAFFIC_STATE = 0x4A0;
constexpr uint32_t DSP_TRAFFIC_ERR_HISTORY = 0x4A8;
constexpr uint32_t DSP_LINE_STATUS = 0x984; // bit 16 RXI-LOSI, bit 24 MLD-LOL
constexpr uint32_t CFP_RX_STATUS = 0xB01D;  // bit 5 loss of signal

const char* yes_no(bool b) { return b ? "true" : "false"; }

// A location made of decimal digits only, as an int.
bool decimal_location(const std::string& text, int& out) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && out <= (INT32_MAX - 39) / 2;
}

} // namespace

HW::HW(std::string location, const tai_module_io_handler_t* handler)
    : m_prefix("[module(" + location + ")]"), m_location(std::move(location)) {
    u64 handle = 0;
    kor_generic_io_callbacks callbacks{};
    if (handler != nullptr) {
        // The record is copied: the host's may go away after this call. The
        // callback device polls by repeated reads and sleeps by itself.
        m_handler = *handler;
        handle = host_handler_handle(m_handler);
        callbacks = host_handler_callbacks();
    } else {
        int loc = 0;
        if (!decimal_location(m_location, loc)) {
            TAI_ERROR("%s location %s is not a decimal number", m_prefix, m_location);
            throw Exception(TAI_STATUS_FAILURE);
        }
        std::string path = "/dev/i2c-" + std::to_string(2 * loc + 39);
        int fd = i2c_open(path.c_str(), I2C_BRIDGE_SLAVE);
        if (fd < 0) {
            throw Exception(TAI_STATUS_FAILURE);
        }
        m_bridge.fd.reset(fd);
        m_bridge.interrupted.store(false);
        handle = bridge_handle(m_bridge);
        callbacks = bridge_callbacks();
    }

    // Each driver object must be built: a stack with a hole would answer
    // every call with the driver library's NULL-pointer result for ever.
    // A failed step closes what was built, in the destructor's order.
    const char* name = m_location.c_str();
    m_io = kor_generic_driver_init(name, handle, &callbacks);
    if (m_io == nullptr) {
        // No device took the access over: close it as the device would have.
        if (callbacks.close != nullptr) {
            callbacks.close(handle);
        }
        fail_construction("register I/O device");
    }
    // Main and firmware paths of the DSP are the same device.
    m_dsp = kor_tarnwave_200_driver_init(name, m_io, m_io);
    if (m_dsp == nullptr) {
        fail_construction("DSP device");
    }
    m_module_io = kor_offset_driver_init(name, m_io, KOR_OFFSET_CFP2ACO_BASE);
    if (m_module_io == nullptr) {
        fail_construction("CFP2-ACO window");
    }
    m_line = kor_cfp2aco_driver_init(name, m_module_io);
    if (m_line == nullptr) {
        fail_construction("CFP2-ACO device");
    }
    m_board = kor_refboard_tarnwave_200_init(name, m_dsp, nullptr, m_line, nullptr, nullptr, m_io);
    if (m_board == nullptr) {
        fail_construction("board device");
    }
}

void HW::fail_construction(const char* what) {
    TAI_ERROR("%s failed to create the %s", m_prefix, what);
    close_stack();
    throw Exception(TAI_STATUS_FAILURE);
}

HW::~HW() { close_stack(); }

void HW::close_stack() noexcept {
    // Upper layers first; results ignored. The board owns the DSP and line
    // devices; without a board they are closed here so they do not leak.
    if (m_board != nullptr) {
        kor_board_close(m_board);
    } else {
        if (m_dsp != nullptr) {
            kor_dsp_close(m_dsp);
        }
        if (m_line != nullptr) {
            kor_line_close(m_line);
        }
    }
    m_board = nullptr;
    m_dsp = nullptr;
    m_line = nullptr;
    if (m_module_io != nullptr) {
        kor_io_close(m_module_io);
        m_module_io = nullptr;
    }
    // Calls the close callback: the bridge descriptor or the host's close.
    if (m_io != nullptr) {
        kor_io_close(m_io);
        m_io = nullptr;
    }
}

int HW::line_read(uint32_t reg, uint32_t& value) {
    value = 0;
    return kor_line_reg_read(m_line, reg, &value, nullptr) == 0 ? 0 : -1;
}

int HW::line_write(uint32_t reg, uint32_t value) {
    return kor_line_reg_write(m_line, reg, value, nullptr) == 0 ? 0 : -1;
}

int HW::dsp_read(uint32_t reg, uint32_t& value) {
    value = 0;
    return kor_dsp_reg_read(m_dsp, reg, &value, nullptr) == 0 ? 0 : -1;
}

int HW::dsp_write(uint32_t reg, uint32_t value) {
    return kor_dsp_reg_write(m_dsp, reg, value, nullptr) == 0 ? 0 : -1;
}

int HW::clock_setting(const kor_tarnwave_200_param& param) {
    // Clock mode for the line rate: 3 with SD-FEC and differential encoding,
    // 4 with SD-FEC alone, 0 without SD-FEC.
    unsigned v = 0;
    if (param.sd_fec_type != 0) {
        v = param.diff_encoding == 1 ? 3 : 4;
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, "0x%X", v);
    // Each P line polls the clock command's busy bit 0 for 0: 0x100 allows
    // two reads 1 ms apart.
    std::string script;
    script += std::string("W0x30090304 ") + mode + "\n";
    script += "W0x30090300 0x1\n";
    script += "P0x30090300 0x0 0x1 0x100\n";
    script += std::string("W0x30090304 ") + mode + "\n";
    script += "W0x30090300 0x3\n";
    script += "P0x30090300 0x0 0x1 0x100\n";
    script += "W0x30090250 0x39\n";
    script += "W0x30090254 0x70\n";
    script += "W0x30090280 0xB0\n";
    script += "W0x30090224 0x39\n";
    return exec_script(script.data(), static_cast<uint32_t>(script.size()), {});
}

int HW::boot_first_half(const kor_tarnwave_200_param& param) {
    int ret = kor_tarnwave_200_param_set(m_dsp, &param);
    if (ret != 0) {
        TAI_ERROR("%s param set failed", m_prefix);
        return ret;
    }
    TAI_DEBUG("%s kor clock setting", m_prefix);
    ret = clock_setting(param);
    if (ret != 0) {
        TAI_ERROR("%s board clock setup failed: %d", m_prefix, ret);
        return ret;
    }
    TAI_DEBUG("%s dsp firmware bootup", m_prefix);
    ret = kor_dsp_fw_bootup(m_dsp);
    if (ret != 0) {
        TAI_ERROR("%s firmware boot failed: %d", m_prefix, ret);
        return ret;
    }
    TAI_DEBUG("%s dsp macro bootup", m_prefix);
    ret = kor_dsp_macro_bootup(m_dsp);
    if (ret != 0) {
        TAI_ERROR("%s macro boot failed: %d", m_prefix, ret);
        return ret;
    }
    TAI_DEBUG("%s dsp bringup", m_prefix);
    ret = kor_dsp_bringup(m_dsp);
    // Bring-up goes on past a failing line table walk and past failing
    // client script writes; the partly written settings must still show.
    int walk_ret = 0, walk_row = 0;
    uint32_t walk_addr = 0;
    if (kor_tarnwave_200_ln_walk_get(m_dsp, &walk_ret, &walk_row, &walk_addr) == 0 && walk_ret != 0) {
        TAI_ERROR("%s line table walk failed at row %d (0x%x): %d", m_prefix, walk_row, walk_addr, walk_ret);
    }
    int cl_ret = 0, cl_row = 0, cl_failed = 0, cl_steps = 0;
    uint32_t cl_addr = 0;
    if (kor_tarnwave_200_cl_script_get(m_dsp, &cl_ret, &cl_row, &cl_addr, &cl_failed, &cl_steps) == 0 &&
        cl_failed > 0) {
        TAI_ERROR("%s client script failed at step %d (0x%x): %d; %d of %d steps failed", m_prefix, cl_row, cl_addr,
                  cl_ret, cl_failed, cl_steps);
    }
    if (ret != 0) {
        TAI_ERROR("%s dsp bringup failed: %d", m_prefix, ret);
        return ret;
    }
    TAI_DEBUG("%s vco ctrl set", m_prefix);
    ret = kor_dsp_vco_ctrl_type_set(m_dsp, 1);
    if (ret != 0) {
        TAI_ERROR("%s vco ctrl set failed: %d", m_prefix, ret);
        return ret;
    }
    return 0;
}

int HW::boot_second_half() {
    TAI_DEBUG("losi off");
    if (kor_board_losi_control_set(m_board, 0) != 0) {
        return -1;
    }
    TAI_DEBUG("adc cal setting");
    if (kor_dsp_adc_cal(m_dsp) != 0) {
        TAI_WARN("failed to adc cal setting");
    }
    TAI_DEBUG("auto traffic setting");
    if (kor_dsp_auto_traffic(m_dsp, nullptr, nullptr, nullptr) != 0) {
        TAI_WARN("failed to auto traffic setting");
    }
    return 0;
}

int HW::controller_status() {
    uint32_t state = 0;
    if (dsp_read(DSP_TRAFFIC_STATE, state) != 0) {
        return -1;
    }
    TAI_DEBUG("%s auto traffic state: %d", m_prefix, static_cast<int>(state));
    uint32_t v = 0;
    if (dsp_read(DSP_TRAFFIC_ERR_HISTORY, v) == 0) {
        TAI_DEBUG("%s auto traffic err history: 0x%x", m_prefix, v);
    }
    if (line_read(CFP_RX_STATUS, v) == 0) {
        TAI_DEBUG("%s RX_LOS: %s", m_prefix, yes_no(v & 0x20));
    }
    if (dsp_read(DSP_LINE_STATUS, v) == 0) {
        TAI_DEBUG("%s RXI-LOSI: %s, MLD-LOL: %s", m_prefix, yes_no(v & (1u << 16)), yes_no(v & (1u << 24)));
    }
    return static_cast<int>(state);
}

module_check HW::check_module() {
    uint32_t v = 0;
    if (kor_board_reg_read(m_board, BOARD_STATUS, &v) != 0) {
        return NO_BOARD;
    }
    // Bit 0 is the module-absent signal.
    return (v & 1) != 0 ? BOARD_ONLY : BOARD_AND_MODULE;
}

int HW::set_line_status(KOR_LINE_STATUS status, int tries, int interval_us, bool wait) {
    u32 current = 0;
    if (kor_line_status_get(m_line, &current) != 0) {
        TAI_ERROR("failed to get line status");
        return -1;
    }
    if (current == static_cast<u32>(status)) {
        return 0;
    }
    if (kor_board_line_status_set(m_board, static_cast<u32>(status)) != 0) {
        TAI_ERROR("failed to set line status to low-power");
        return -1;
    }
    if (!wait) {
        return 0;
    }
    detail::sleep_us(10);
    for (int i = 0; i < tries; ++i) {
        if (kor_line_status_get(m_line, &current) != 0) {
            TAI_ERROR("failed to get line status");
            return -1;
        }
        if (current == static_cast<u32>(status)) {
            return 0;
        }
        detail::sleep_us(interval_us > 0 ? static_cast<uint64_t>(interval_us) : 0);
    }
    TAI_ERROR("timeout to set line status to low-power");
    return -1;
}

int HW::board_down() { return kor_board_down(m_board); }

int HW::board_restart() {
    int ret = kor_board_down(m_board);
    if (ret != 0) {
        TAI_ERROR("%s board down failed", m_prefix);
        return ret;
    }
    TAI_DEBUG("%s kor board setup", m_prefix);
    ret = kor_board_setup(m_board);
    if (ret != 0) {
        TAI_ERROR("%s board setup failed: %d", m_prefix, ret);
        return ret;
    }
    return 0;
}

} // namespace tai::kor
