/* The utility driver class: a small per-DSP object for DSP context save and
 * resume, and its one implementation, the DSP utility.
 *
 * A kor_utility_device is the driver object model's block: its table
 * pointer, then the implementation's private part. Callers reach the table
 * through the kor_utility_* dispatchers; each logs "<dispatcher> start." and
 * "<dispatcher> end.(RET_value:%d)" at level 6 under "non", answers 3
 * ("NULL pointer error") for a NULL utility or table and 6 ("Not supported
 * API") for an empty slot, otherwise returns the slot's result.
 * kor_utility_name is the exception: no log lines, "" when there is nothing
 * to ask.
 *
 * The DSP utility fills only name and close; it never owns its DSP device. */
#ifndef KOR_UTILITY_H
#define KOR_UTILITY_H

#include "board/board_pp.h"
#include "dsp/dsp.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_UTILITY_OPS_SLOTS 6
#define KOR_UTILITY_NAME_SIZE 32 /* up to 31 characters and a terminating zero */

typedef struct kor_utility_ops kor_utility_ops;

typedef struct kor_utility_device {
    const kor_utility_ops *ops;
    /* the implementation's private part follows */
} kor_utility_device;

KOR_STATIC_ASSERT(offsetof(kor_utility_device, ops) == 0, "the ops table is the object's first word");

struct kor_utility_ops {
#define KOR_UTILITY_SLOT(slot, member, ret, ...) ret (*member)(KOR_PP_MAP(KOR_UTILITY_S_, __VA_ARGS__));
#define KOR_UTILITY_OP(slot, member, ...) int (*member)(KOR_PP_MAP(KOR_UTILITY_S_, __VA_ARGS__));
#include "board/kor_utility_ops.def"
};

#define KOR_UTILITY_SLOT_SIZE sizeof(void (*)(void))
KOR_STATIC_ASSERT(sizeof(kor_utility_ops) == KOR_UTILITY_OPS_SLOTS * KOR_UTILITY_SLOT_SIZE,
                  "kor_utility_ops has 6 slots");
#define KOR_UTILITY_SLOT(slot, member, ret, ...) \
    KOR_STATIC_ASSERT(offsetof(kor_utility_ops, member) == (slot) * KOR_UTILITY_SLOT_SIZE, #member " is slot " #slot);
#define KOR_UTILITY_OP(slot, member, ...) KOR_UTILITY_SLOT(slot, member, int, __VA_ARGS__)
#include "board/kor_utility_ops.def"

/* Object model: a zero-filled utility with priv_size bytes of private part
 * (priv_size < 1: none), or NULL; the private part (no checks). */
KOR_API kor_utility_device *kor_alloc_utility_driver(int priv_size);
KOR_API void *kor_utility_driver_priv(kor_utility_device *utility);

/* Slot 0's result; "" for a NULL utility, a missing table or an empty slot 0.
 * No log lines. */
KOR_API const char *kor_utility_name(kor_utility_device *utility);

/* Dispatchers kor_utility_close ... kor_utility_context_ver_chk, slots 1-5.
 * close frees the object. */
#define KOR_UTILITY_OP(slot, member, ...) KOR_API int kor_utility_##member(KOR_PP_MAP(KOR_UTILITY_S_, __VA_ARGS__));
#include "board/kor_utility_ops.def"

/* The DSP utility: a new utility named name (up to 31 characters kept) for
 * dsp (not owned, not checked), or NULL: name NULL (3), allocation (101),
 * mutex (103). */
KOR_API kor_utility_device *kor_dsp_utility_driver_init(const char *name, kor_dsp_device *dsp);
/* Its slots 0 and 1: the stored name; close destroys the mutex and frees the
 * object (0), or returns 103 with the object kept when the mutex cannot be
 * destroyed, so a later close can still free it. The DSP device stays open.
 * Called with NULL or another kind of utility: "" and 3. */
KOR_API const char *kor_dsp_utility_name(kor_utility_device *utility);
KOR_API int kor_dsp_utility_close(kor_utility_device *utility);

KOR_C_END

#endif /* KOR_UTILITY_H */
