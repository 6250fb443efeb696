/* The board driver class.
 *
 * A kor_board_device stands for one transponder board: its implementation
 * holds the board's DSP device, its line-module and client-module devices,
 * a utility device and the register I/O device through which the board
 * logic (FPGA registers, power controllers, clock chips, module control
 * pins) is reached. Its operation table kor_board_ops has 27 slots
 * (kor_board_ops.def, in slot order), which an implementation fills with a
 * static const designated-initialiser table; unlisted slots stay NULL.
 *
 * Callers reach the table through the kor_board_* dispatchers (25; slot 0,
 * the name, and the reserved slot 11 have none). Each logs
 * "<dispatcher> start." at level 6 under "non", answers 3 ("NULL pointer
 * error") for a NULL board or table and 6 ("Not supported API") for an empty
 * slot, otherwise calls the slot with its u8 arguments narrowed to 8 bits,
 * and logs "<dispatcher> end.(RET_value:<result>)". The dispatchers check no
 * argument and take no lock; both are the implementation's.
 *
 * An implementation's constructor:
 *   kor_board_device *board = kor_alloc_board_driver(sizeof(struct my_priv));
 *   board->ops = &my_ops;
 *   struct my_priv *p = kor_board_driver_priv(board);
 * and its close slot frees the object with KOR_FREE(board). */
#ifndef KOR_BOARD_H
#define KOR_BOARD_H

#include "board/board_pp.h"
#include "board/utility.h"
#include "device/kor_client.h"
#include "device/kor_line.h"
#include "dsp/dsp.h"
#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_BOARD_OPS_SLOTS 27
#define KOR_BOARD_DISPATCHERS 25

typedef struct kor_board_ops kor_board_ops;

typedef struct kor_board_device {
    const kor_board_ops *ops;
    /* the implementation's private part follows */
} kor_board_device;

KOR_STATIC_ASSERT(offsetof(kor_board_device, ops) == 0, "the ops table is the object's first word");

/* Every slot takes the board first; all but name return an ERR_CODE. The
 * line status of line_status_set is a KOR_LINE_STATUS (device/kor_line.h). */
struct kor_board_ops {
#define KOR_BOARD_SLOT(slot, member, ret, ...) ret (*member)(KOR_PP_MAP(KOR_BOARD_S_, __VA_ARGS__));
#define KOR_BOARD_OP(slot, member, ...) int (*member)(KOR_PP_MAP(KOR_BOARD_S_, __VA_ARGS__));
#define KOR_BOARD_RESERVED(slot) void (*reserved_##slot)(void);
#include "board/kor_board_ops.def"
};

/* Positions come from the list; pin each one, the slot count and the number
 * of dispatchers. */
#define KOR_BOARD_SLOT_SIZE sizeof(void (*)(void))
KOR_STATIC_ASSERT(sizeof(kor_board_ops) == KOR_BOARD_OPS_SLOTS * KOR_BOARD_SLOT_SIZE, "kor_board_ops has 27 slots");
#define KOR_BOARD_SLOT(slot, member, ret, ...) \
    KOR_STATIC_ASSERT(offsetof(kor_board_ops, member) == (slot) * KOR_BOARD_SLOT_SIZE, #member " is slot " #slot);
#define KOR_BOARD_OP(slot, member, ...) KOR_BOARD_SLOT(slot, member, int, __VA_ARGS__)
#define KOR_BOARD_RESERVED(slot) \
    KOR_STATIC_ASSERT(offsetof(kor_board_ops, reserved_##slot) == (slot) * KOR_BOARD_SLOT_SIZE, "slot " #slot);
#include "board/kor_board_ops.def"

enum kor_board_dispatcher_count {
    kor_board_dispatcher_rows = 0
#define KOR_BOARD_OP(slot, member, ...) +1
#include "board/kor_board_ops.def"
};
KOR_STATIC_ASSERT(kor_board_dispatcher_rows == KOR_BOARD_DISPATCHERS, "the board class has 25 dispatchers");

/* Object model: a zero-filled board with priv_size bytes of private part
 * (priv_size < 1: none), or NULL; the private part (no checks). */
KOR_API kor_board_device *kor_alloc_board_driver(int priv_size);
KOR_API void *kor_board_driver_priv(kor_board_device *board);

/* Dispatchers kor_board_setup ... kor_board_chip_type_sel. kor_board_close
 * frees the board (and what the implementation owns). */
#define KOR_BOARD_OP(slot, member, ...) KOR_API int kor_board_##member(KOR_PP_MAP(KOR_BOARD_W_, __VA_ARGS__));
#include "board/kor_board_ops.def"

KOR_C_END

#endif /* KOR_BOARD_H */
