/* The platform driver class.
 *
 * A kor_platform_device stands for a chassis of up to eight transponder
 * boards: it builds the driver stack of every board and hands the objects
 * out by board index. Its operation table kor_platform_ops has 9 slots
 * (platform/kor_platform_ops.def, in slot order); an implementation fills
 * them with a static const designated-initialiser table.
 *
 * Every dispatcher but kor_platform_name logs "<dispatcher> start." and
 * "<dispatcher> end.(RET_value:<result>)" at level 6 under "non", answers 3
 * ("NULL pointer error") for a NULL platform or table and 6 ("Not supported
 * API") for an empty slot, and otherwise calls the slot with its index
 * arguments narrowed to 8 bits. kor_platform_name logs nothing and answers
 * "" when the platform, its table or slot 0 is missing.
 *
 * The class takes no lock; the objects handed out carry their own. */
#ifndef KOR_PLATFORM_H
#define KOR_PLATFORM_H

#include "dsp/dsp_pp.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_PLATFORM_OPS_SLOTS 9

/* Driver classes a platform hands out (defined by their own headers). */
typedef struct kor_board_device kor_board_device;
typedef struct kor_dsp_device kor_dsp_device;
typedef struct kor_line_device kor_line_device;
typedef struct kor_client_device kor_client_device;
typedef struct kor_utility_device kor_utility_device;

typedef struct kor_platform_ops kor_platform_ops;

typedef struct kor_platform_device {
    const kor_platform_ops *ops;
    /* the implementation's private part follows */
} kor_platform_device;

KOR_STATIC_ASSERT(offsetof(kor_platform_device, ops) == 0, "the ops table is the object's first word");

/* Parameter forms of the slot list: slot prototype (S), dispatcher
 * prototype (W: indexes come in as u32) and call argument (A: narrowed to
 * the slot's u8 at the call). */
#define KOR_PLATFORM_S_DEV kor_platform_device *platform
#define KOR_PLATFORM_S_U8(n) u8 n
#define KOR_PLATFORM_S_PTR(t, n) t *n
#define KOR_PLATFORM_W_DEV kor_platform_device *platform
#define KOR_PLATFORM_W_U8(n) u32 n
#define KOR_PLATFORM_W_PTR(t, n) t *n
#define KOR_PLATFORM_A_DEV platform
#define KOR_PLATFORM_A_U8(n) (u8)(n)
#define KOR_PLATFORM_A_PTR(t, n) n

struct kor_platform_ops {
#define KOR_PLATFORM_NAME(slot) const char *(*name)(kor_platform_device * platform);
#define KOR_PLATFORM_OP(slot, member, ...) int (*member)(KOR_PP_MAP(KOR_PLATFORM_S_, __VA_ARGS__));
#include "platform/kor_platform_ops.def"
};

/* Positions come from the list; pin each one and the count. */
#define KOR_PLATFORM_SLOT_SIZE sizeof(void (*)(void))
KOR_STATIC_ASSERT(sizeof(kor_platform_ops) == KOR_PLATFORM_OPS_SLOTS * KOR_PLATFORM_SLOT_SIZE,
                  "kor_platform_ops has 9 slots");
#define KOR_PLATFORM_NAME(slot) \
    KOR_STATIC_ASSERT(offsetof(kor_platform_ops, name) == (slot) * KOR_PLATFORM_SLOT_SIZE, "name is slot " #slot);
#define KOR_PLATFORM_OP(slot, member, ...) \
    KOR_STATIC_ASSERT(offsetof(kor_platform_ops, member) == (slot) * KOR_PLATFORM_SLOT_SIZE, #member " is slot " #slot);
#include "platform/kor_platform_ops.def"

/* Object model of the class (sys/kor_sys_mem.h). */
KOR_API kor_platform_device *kor_alloc_platform_driver(int priv_size);
KOR_API void *kor_platform_driver_priv(kor_platform_device *platform);

/* Slot 0's result, or "" (no log line). */
KOR_API const char *kor_platform_name(kor_platform_device *platform);

/* One dispatcher per slot 1-8:
 *   kor_platform_board_device_get(platform, u32 board, kor_board_device **)
 *   kor_platform_dsp_device_get(platform, u32 board, kor_dsp_device **)
 *   kor_platform_line_device_get(platform, u32 board, u32 line, kor_line_device **)
 *   kor_platform_client_device_get(platform, u32 board, u32 client, kor_client_device **)
 *   kor_platform_utility_device_get(platform, u32 board, kor_utility_device **)
 *   kor_platform_suspend_io(platform), kor_platform_resume_io(platform)
 *   kor_platform_close(platform): closes every object of the platform and
 *       frees it */
#define KOR_PLATFORM_OP(slot, member, ...) \
    KOR_API int kor_platform_##member(KOR_PP_MAP(KOR_PLATFORM_W_, __VA_ARGS__));
#include "platform/kor_platform_ops.def"

KOR_C_END

#endif /* KOR_PLATFORM_H */
