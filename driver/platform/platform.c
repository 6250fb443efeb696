/*
 * Turns calls on a platform object into calls through its ops table. The int dispatchers are
 * generated by expanding one macro over kor_platform_ops.def, the list that also yields the table
 * and the prototypes, so the three stay in step.
 */
#include "platform/platform.h"

#include "sys/kor_dispatch.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"

#define PLATFORM_LV KOR_LV_INFO

KOR_DRIVER_CLASS_FUNCS(kor_platform_device, kor_alloc_platform_driver, kor_platform_driver_priv)

const char *kor_platform_name(kor_platform_device *platform)
{
    /* Written out by hand because KOR_DISPATCH returns an int; the tests run left to right, so no
       pointer is followed before it is checked. */
    if (!platform || !platform->ops || !platform->ops->name)
        return "";
    return platform->ops->name(platform);
}

/* Every table dispatcher is the class's shape over its row. */
#define KOR_PLATFORM_OP(slot, member, ...)                                                         \
    int kor_platform_##member(KOR_PP_MAP(KOR_PLATFORM_W_, __VA_ARGS__))                            \
    {                                                                                              \
        KOR_DISPATCH(PLATFORM_LV, platform, member,                                                \
                     platform->ops->member(KOR_PP_MAP(KOR_PLATFORM_A_, __VA_ARGS__)),              \
                     KOR_DISPATCH_NOT_SUPPORTED);                                                  \
    }
#include "platform/kor_platform_ops.def"
