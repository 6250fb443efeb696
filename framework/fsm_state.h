// The state numbers of a module state machine, shared by the attribute store
// (the state a change sends the machine back to) and the state-machine base.
#pragma once

namespace tai::framework {

// State number of a module state machine; 0 also means "no state" where an
// attribute records none. The module state machine gives every state its
// behaviour; the base knows only FSM_STATE_INIT, where it starts, and
// FSM_STATE_END, after which its loop stops.
using FSMState = int;

inline constexpr FSMState FSM_STATE_INIT = 0;
inline constexpr FSMState FSM_STATE_NO_MODULE = 1;
inline constexpr FSMState FSM_STATE_WAITING_CONFIGURATION = 100;
inline constexpr FSMState FSM_STATE_BOOTING_FIRST_HALF = 101;
inline constexpr FSMState FSM_STATE_WAITING_ACO_MODULE = 102;
inline constexpr FSMState FSM_STATE_BOOTING_ACO_MODULE = 103;
inline constexpr FSMState FSM_STATE_MISC_CONFIG = 104;
inline constexpr FSMState FSM_STATE_WAITING_RX_SIGNAL = 105;
inline constexpr FSMState FSM_STATE_BOOTING_SECOND_HALF = 106;
inline constexpr FSMState FSM_STATE_READY = 200;
inline constexpr FSMState FSM_STATE_END = 300;

} // namespace tai::framework
