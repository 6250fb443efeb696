/* The line module class: the line-side pluggable module (CFP2-ACO).
 *
 * A kor_line_device is the driver object model's block: its table pointer,
 * then the implementation's private part. Callers use only the kor_line_*
 * dispatchers; each logs "<dispatcher> start." / "<dispatcher> end.(RET_value:%d)"
 * at level 6 under "non", answers 3 for a NULL device or table and 6 for an
 * empty slot. Register numbers are the module's own 16-bit ones. */
#ifndef KOR_LINE_H
#define KOR_LINE_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* Module states of the module-state register, lowest set bit first. */
typedef enum KOR_LINE_STATUS {
    KOR_LINE_ST_NONE = 0, /* no state bit set */
    KOR_LINE_ST_INITIALIZE = 1,
    KOR_LINE_ST_LOW_POWER = 2,
    KOR_LINE_ST_HIGH_POWER_UP = 3,
    KOR_LINE_ST_TX_OFF = 4,
    KOR_LINE_ST_TX_TURN_ON = 5,
    KOR_LINE_ST_READY = 6,
    KOR_LINE_ST_FAULT = 7,
    KOR_LINE_ST_TX_TURN_OFF = 8,
    KOR_LINE_ST_HIGH_POWER_DOWN = 9,
} KOR_LINE_STATUS;

typedef struct kor_line_ops kor_line_ops;

typedef struct kor_line_device {
    const kor_line_ops *ops;
    /* the implementation's private part follows */
} kor_line_device;

#define KOR_LINE_OP(name, params, args) int(*name) params;
struct kor_line_ops {
#include "device/kor_line_ops.def"
};
#undef KOR_LINE_OP

#define KOR_LINE_OPS_SLOTS 13
KOR_STATIC_ASSERT(sizeof(kor_line_ops) == KOR_LINE_OPS_SLOTS * sizeof(void (*)(void)), "kor_line_ops has 13 slots");
KOR_STATIC_ASSERT(offsetof(kor_line_ops, vendor_chk) == 2 * sizeof(void (*)(void)), "vendor_chk is slot 2");
KOR_STATIC_ASSERT(offsetof(kor_line_ops, status_get) == 11 * sizeof(void (*)(void)), "status_get is slot 11");
KOR_STATIC_ASSERT(offsetof(kor_line_ops, close) == 12 * sizeof(void (*)(void)), "close is slot 12");

/* Object model: a zero-filled device with priv_size bytes of private part
 * (priv_size < 1: none), or NULL; the private part's address. */
KOR_API kor_line_device *kor_alloc_line_driver(int priv_size);
KOR_API void *kor_line_driver_priv(kor_line_device *line);

/* Dispatchers kor_line_reg_read ... kor_line_close, slots 0-12. */
#define KOR_LINE_OP(name, params, args) KOR_API int kor_line_##name params;
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP

KOR_C_END

#endif /* KOR_LINE_H */
