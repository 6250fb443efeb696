/* The board driver class: object model and the dispatchers, one per
 * KOR_BOARD_OP row of kor_board_ops.def. */
#include "board/board.h"

#include "sys/kor_dispatch.h"
#include "sys/kor_sys_mem.h"

KOR_DRIVER_CLASS_FUNCS(kor_board_device, kor_alloc_board_driver, kor_board_driver_priv)

#define KOR_BOARD_OP(slot, member, ...)                                                              \
    int kor_board_##member(KOR_PP_MAP(KOR_BOARD_W_, __VA_ARGS__))                                     \
    {                                                                                                \
        KOR_DISPATCH(KOR_LV_INFO, board, member, board->ops->member(KOR_PP_MAP(KOR_BOARD_A_, __VA_ARGS__)), \
                     KOR_DISPATCH_NOT_SUPPORTED);                                                    \
    }
#include "board/kor_board_ops.def"
