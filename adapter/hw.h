// The hardware layer of one module location: the driver stack of the board
// (register I/O device over the host's handler or the built-in I2C bridge,
// the tarnwave-200 DSP, the CFP2-ACO module behind the board window at
// 0x40000000, the reference board) and the methods the state machine and the
// attribute routing call.
//
// Results: 0 or a negative TAI status. Every non-zero driver result counts
// as a failure and gives -1 unless a method says otherwise; null or wrongly
// sized values give -5 on writes and -8 (with the needed count written back)
// on reads.
//
// Readiness guards: every attribute method takes an attr_validator_f by
// value as its last argument. After its own argument checks and before any
// driver call a method calls a non-empty guard with the value pointer and a
// status; a non-zero answer makes it return that status, the hardware and the
// value untouched.
//
// The layer has no lock of its own: the state-machine thread and host threads
// call it at the same time. With the built-in bridge each register access is
// one bridge transaction under the bridge's lock; with a host handler the
// ordering is the host's. Multi-register sequences are not atomic.
#pragma once

#include <tai.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adapter/io.h"
#include "board/board.h"
#include "device/kor_line.h"
#include "dsp/dsp.h"
#include "dsp/tarnwave_200.h"
#include "io/kor_io.h"

namespace tai::kor {

// Readiness guard: a non-zero answer stops the method with *status.
using attr_validator_f = std::function<int(const tai_attribute_value_t* value, int* status)>;

// What check_module finds: bit 0 the board answered, bit 1 a CFP2-ACO module
// is plugged (no module without a board).
enum module_check : int {
    NO_BOARD = 0,         // the board status register cannot be read
    BOARD_ONLY = 1,       // the board answers, no CFP2-ACO module
    BOARD_AND_MODULE = 3, // the board answers, a CFP2-ACO module is plugged
};

// CFP2-ACO channel state as get_channel_info reads it.
struct channel_info {
    double ch1 = 0;        // first-channel frequency, Hz
    double offset = 0;     // fine-tuning offset, Hz (signed)
    uint16_t grid = 0;     // TAI grid-spacing value 1-6; 0 for a grid code without a spacing
    uint16_t channel = 0;  // channel number (first channel 1), bits 0-9 of the channel word
    uint64_t frequency = 0; // tuned frequency, Hz
    uint32_t tuned = 0;    // bit 10 of the channel word, kept as 0x400 or 0
    uint32_t word = 0;     // the raw channel word (module register 0xB400)
};

// CFP2-ACO module identity.
struct cfp2aco_info {
    std::string vendor_name;
    uint32_t oui = 0;
    std::string part_number;
    std::string serial_number;
    std::string firmware_version; // "<major>.<minor>" in decimal
};

// The pieces of text between delimiters, read as lines: an empty text gives
// none, a trailing delimiter adds no empty piece, two adjacent delimiters
// give an empty one.
std::vector<std::string> split(const std::string& text, char delimiter);
// Remove leading / trailing characters that are not graphic (isgraph).
void ltrim(std::string& text);
void rtrim(std::string& text);

class HW {
public:
    // Builds the stack over handler (copied; null: the built-in bridge of
    // /dev/i2c-<2 x location + 39>). Throws tai::Exception(-1) when the
    // bridge cannot be opened, the location is not a decimal number or a
    // driver object cannot be created; what was built is closed then (the
    // host handler's close included).
    HW(std::string location, const tai_module_io_handler_t* handler);
    ~HW();
    HW(const HW&) = delete;
    HW& operator=(const HW&) = delete;

    // ---- bring-up and status ----
    // 0, or the result code of the first failing step (param set, board
    // clock script, firmware boot, macro boot, bring-up, VCO control). The
    // chip's bring-up goes on past a failing line table walk and failing
    // client script writes: where they failed is logged at ERROR after it.
    int boot_first_half(const kor_tarnwave_200_param& param);
    // 0, or -1 when the LOSI switch-off fails; ADC calibration and traffic
    // acquisition failures are only warnings.
    int boot_second_half();
    // The DSP traffic-acquisition state (register 0x4A0: 3 = operation), or
    // -1 when it cannot be read; logs the acquisition diagnostics.
    int controller_status();
    // What the board status register shows.
    module_check check_module();
    // Moves the CFP2-ACO module to status; with wait, reads the state up to
    // tries times, interval_us apart: 0 or -1.
    int set_line_status(KOR_LINE_STATUS status, int tries, int interval_us, bool wait);
    int board_down();
    int board_restart();
    // The board's line-rate clock selection for param, as a register script.
    int clock_setting(const kor_tarnwave_200_param& param);

    // ---- line optics and module identity (CFP2-ACO registers) ----
    int get_channel_info(channel_info& info, attr_validator_f guard);
    // allow_fallback: a frequency the module cannot tune to turns the
    // transmitter off and succeeds (misc-config) instead of giving -5. A
    // failing write of the channel copy register 0xB420 is a warning only.
    int set_frequency(const tai_attribute_value_t* value, bool allow_fallback, attr_validator_f guard);
    int get_grid_support(tai_attribute_t* attr, attr_validator_f guard);
    int get_line_attribute(tai_attribute_t* attr, attr_validator_f guard);
    int set_tx_dis(const tai_attribute_value_t* value, attr_validator_f guard);
    int set_line_output_power(const tai_attribute_value_t* value, attr_validator_f guard);
    int set_line_voa_rx(const tai_attribute_value_t* value, attr_validator_f guard);
    int set_line_icr(const tai_attribute_value_t* value, attr_validator_f guard);
    int get_line_icr(tai_attribute_value_t* value, attr_validator_f guard);
    int get_cfp2aco_vendor_info(cfp2aco_info& info, attr_validator_f guard = {});
    // Board serial in decimal, "/" and the CFP2-ACO serial when a module
    // answers; "" when the board does not.
    std::string get_serial_number(attr_validator_f guard = {});
    // Board firmware "<major>.<minor>" in hexadecimal, "/" and the CFP2-ACO
    // firmware version when a module answers; "" when the board does not.
    std::string get_firmware_versions(attr_validator_f guard = {});

    // ---- DSP-side settings and status ----
    // Four-lane lists (XI, XQ, YI, YQ): coarse skews and amplitude u16,
    // fine skews s16.
    int set_rx_coarse_skew(const tai_attribute_value_t* value, attr_validator_f guard);
    int set_rx_fine_skew(const tai_attribute_value_t* value, attr_validator_f guard);
    int set_tx_coarse_skew(const tai_attribute_value_t* value, attr_validator_f guard);
    int set_tx_fine_skew(const tai_attribute_value_t* value, attr_validator_f guard);
    int get_rx_coarse_skew(tai_attribute_value_t* value, attr_validator_f guard);
    int get_rx_fine_skew(tai_attribute_value_t* value, attr_validator_f guard);
    int get_tx_coarse_skew(tai_attribute_value_t* value, attr_validator_f guard);
    int get_tx_fine_skew(tai_attribute_value_t* value, attr_validator_f guard);
    int set_tx_eql_amp(const tai_attribute_value_t* value, attr_validator_f guard);
    int get_tx_eql_amp(tai_attribute_value_t* value, attr_validator_f guard);
    // Four float lists (one per lane) of the DSP's tap count each.
    int set_tx_tap(const tai_attribute_value_t* value, attr_validator_f guard);
    int get_tx_tap(tai_attribute_value_t* value, attr_validator_f guard);
    int set_pulse_shaping_tx(const tai_attribute_value_t* value, attr_validator_f guard);
    int get_pulse_shaping_tx(tai_attribute_value_t* value, attr_validator_f guard);
    int set_pulse_shaping_rx(const tai_attribute_value_t* value, attr_validator_f guard);
    int get_pulse_shaping_rx(tai_attribute_value_t* value, attr_validator_f guard);
    int set_line_loopback(const tai_attribute_value_t* value, attr_validator_f guard);
    // index: host interface 0 or 1 (DSP client channel index + 1).
    int set_client_loopback(const tai_attribute_value_t* value, int index, attr_validator_f guard);
    int set_prbs(const tai_attribute_value_t* value, attr_validator_f guard);
    // value: a bool, or the host interface's FEC type (NONE = off).
    int set_bjfec(const tai_attribute_value_t* value, int index, attr_validator_f guard);
    int set_losi(const tai_attribute_value_t* value, attr_validator_f guard);
    // A list of s8 lists, one sample (four bytes XI, XQ, YI, YQ) each.
    int get_constellation(tai_attribute_value_t* value, attr_validator_f guard);
    int get_cd(tai_attribute_value_t* value, attr_validator_f guard);
    int get_dgd(tai_attribute_value_t* value, attr_validator_f guard);
    int get_rms(lane_data_u32& lanes, attr_validator_f guard = {});
    // channels: 1, or 2 with the second line channel configured.
    int get_otu_status(tai_attribute_value_t* value, int channels, attr_validator_f guard);
    int get_odu_status(tai_attribute_value_t* value, int channels, attr_validator_f guard);
    int get_opu_status(tai_attribute_value_t* value, int channels, attr_validator_f guard);
    int get_ts_status(tai_attribute_value_t* value, attr_validator_f guard);
    // Adds the clear-on-read counter to attr's value (saturating at
    // 0xFFFFFFFF).
    int get_client_counter(tai_attribute_t* attr, int index, attr_validator_f guard);
    int get_client_alarm(tai_attribute_t* attr, int index, attr_validator_f guard);
    // The TAI network-interface operational status 0-10 of the module state
    // (0 when it cannot be read).
    int get_line_status(attr_validator_f guard = {});

    // ---- board register access and register scripts ----
    int read_register(uint32_t address, uint32_t& value, attr_validator_f guard = {});
    int write_register(uint32_t address, uint32_t value, attr_validator_f guard = {});
    // Runs the R/W/T/P script held in the first length bytes of text.
    tai_status_t exec_script(const char* text, uint32_t length, attr_validator_f guard = {});

    // ---- the stack, for the state machine and the plug-in loader ----
    kor_dsp_device* dsp() const { return m_dsp; }
    kor_line_device* line() const { return m_line; }
    kor_board_device* board() const { return m_board; }
    kor_io_device* io() const { return m_io; }
    // The built-in bridge's context; its interrupted flag makes every bridge
    // transfer fail while a network interface is being removed. Without
    // effect over a host handler.
    i2c_bridge& bridge() { return m_bridge; }
    void set_interrupted(bool on) { m_bridge.interrupted.store(on); }
    const std::string& prefix() const { return m_prefix; }
    const std::string& location() const { return m_location; }

private:
    // Logs the step that failed, closes the objects built so far and throws
    // tai::Exception(-1).
    [[noreturn]] void fail_construction(const char* what);
    void close_stack() noexcept;
    int line_read(uint32_t reg, uint32_t& value);
    int line_write(uint32_t reg, uint32_t value);
    int dsp_read(uint32_t reg, uint32_t& value);
    int dsp_write(uint32_t reg, uint32_t value);
    int read_laser_limit(uint32_t high_reg, uint32_t edge_reg, uint64_t& hz);
    int get_otn_status(tai_attribute_value_t* value, int channels, const std::pair<int, int>* bits, size_t n,
                       attr_validator_f& guard);

    kor_dsp_device* m_dsp = nullptr;
    kor_line_device* m_line = nullptr;
    kor_board_device* m_board = nullptr;
    kor_io_device* m_io = nullptr;
    kor_io_device* m_module_io = nullptr; // window at 0x40000000 over m_io
    i2c_bridge m_bridge;                  // used only without a host handler
    tai_module_io_handler_t m_handler{};  // the host's record; the handle of m_io points here
    std::string m_prefix;
    std::string m_location;
};

} // namespace tai::kor
