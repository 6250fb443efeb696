// Orvanta CFP2-ACO profile of the board simulator: the setting a test uses
// to change the module's timing.
#pragma once

namespace board_sim::orvanta {

// Reads of the modulation-depth status that stay busy after a start
// (default 2); read at each start, so a test may change it between starts.
inline constexpr const char *mod_depth_busy_reads = "orvanta.mod_depth_busy_reads";

} // namespace board_sim::orvanta
