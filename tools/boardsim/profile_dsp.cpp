// tarnwave-200 DSP: the firmware boot signature, the macro status, the
// self-clearing triggers of the M7 controller start, its ASYNC command and
// the ADC calibration with their status registers, and the main state of the
// chip's own controller ("HW controller").
//
// Everything else of the DSP reads back what was written. A test changes a
// behaviour by poking (0x2300, 0xD50), scripting reads or adding faults.
#include "board_sim.hpp"

namespace {

constexpr uint32_t fw_signature = 0x2300;     // upper half 0x5555 or 0xAAAA after a good boot
constexpr uint32_t macro_status = 0xD50;      // bits 0-1: a macro did not come up
constexpr uint32_t m7_start = 0x2348;         // write 1: start; reads 0 once started
constexpr uint32_t m7_state = 0x2C04;         // 2: running
constexpr uint32_t m7_command = 0x2C24;       // write 1: ASYNC command; reads 0 when taken
constexpr uint32_t m7_status = 0x2C20;        // 1: command done
constexpr uint32_t adc_cal = 0x2410;          // write 1: calibrate; reads 0 when done
constexpr uint32_t adc_cal_status = 0x2414;   // 1: calibration done
constexpr uint32_t hw_controller = 0x300;     // 1: reset (power-on); 1 then 0: start
constexpr uint32_t hw_main_state = 0x4A0;     // 0 power-on ... 3 operation

// Main states of the HW controller.
constexpr uint32_t st_power_on = 0;
constexpr uint32_t st_operation = 3;

// The board's own record that the controller was held in reset (1 written,
// then 0 starts it).
constexpr const char *hw_reset_held = "dsp.hw_reset";

} // namespace

BOARDSIM_PROFILE(dsp)
{
    board.poke(fw_signature, 0x55550000u);
    board.poke(macro_status, 0);

    // Each trigger reads back set once, then clears.
    board.self_clear(m7_start, 0x1, 1);
    board.on_write(m7_start, [](Board &b, uint32_t, uint32_t v) {
        if (v & 1)
            b.poke(m7_state, 2);
    });
    board.self_clear(m7_command, 0x1, 1);
    board.on_write(m7_command, [](Board &b, uint32_t, uint32_t v) {
        if (v & 1)
            b.poke(m7_status, 1);
    });
    board.self_clear(adc_cal, 0x1, 1);
    board.on_write(adc_cal, [](Board &b, uint32_t, uint32_t v) {
        if (v & 1)
            b.poke(adc_cal_status, 1);
    });

    // The controller reaches operation when 0x300 goes 1 (reset) then 0.
    board.on_write(hw_controller, [](Board &b, uint32_t, uint32_t v) {
        if (v == 1) {
            b.set_param(hw_reset_held, 1);
            b.poke(hw_main_state, st_power_on);
        } else if (v == 0 && b.param(hw_reset_held, 0) == 1) {
            b.set_param(hw_reset_held, 0);
            b.poke(hw_main_state, st_operation);
        }
    });
}
