/* Parameter forms of the board and utility operation lists
 * (kor_board_ops.def, kor_utility_ops.def). A row's parameter list is a
 * comma-separated list of elements DEV, U8(n), U32(n), U64(n), PTR(type, n);
 * KOR_PP_MAP (dsp/dsp_pp.h) pastes a form's prefix to every element:
 *   KOR_BOARD_S_  slot prototype:        u8 n   (the slot's own width)
 *   KOR_BOARD_W_  dispatcher prototype:  u32 n  (the caller's integer)
 *   KOR_BOARD_A_  call argument:         n      (narrowed by the slot's
 *                                                prototype at the call)
 * and KOR_UTILITY_S_ / KOR_UTILITY_A_ the same for the utility class. */
#ifndef KOR_BOARD_PP_H
#define KOR_BOARD_PP_H

#include "dsp/dsp_pp.h"

#define KOR_BOARD_S_DEV kor_board_device *board
#define KOR_BOARD_S_U8(n) u8 n
#define KOR_BOARD_S_U32(n) u32 n
#define KOR_BOARD_S_U64(n) u64 n
#define KOR_BOARD_S_PTR(t, n) t *n

#define KOR_BOARD_W_DEV kor_board_device *board
#define KOR_BOARD_W_U8(n) u32 n
#define KOR_BOARD_W_U32(n) u32 n
#define KOR_BOARD_W_U64(n) u64 n
#define KOR_BOARD_W_PTR(t, n) t *n

#define KOR_BOARD_A_DEV board
#define KOR_BOARD_A_U8(n) n
#define KOR_BOARD_A_U32(n) n
#define KOR_BOARD_A_U64(n) n
#define KOR_BOARD_A_PTR(t, n) n

#define KOR_UTILITY_S_DEV kor_utility_device *utility
#define KOR_UTILITY_S_PTR(t, n) t *n

#define KOR_UTILITY_A_DEV utility
#define KOR_UTILITY_A_PTR(t, n) n

#endif /* KOR_BOARD_PP_H */
