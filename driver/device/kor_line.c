/*
 * Expands kor_line_ops.def into one dispatcher body per entry; the macro body refers to line
 * directly, so each entry has to call its device parameter line.
 */
#include "device/kor_line.h"

#include "sys/kor_dispatch.h"
#include "sys/kor_sys_mem.h"

KOR_DRIVER_CLASS_FUNCS(kor_line_device, kor_alloc_line_driver, kor_line_driver_priv)

#define KOR_LINE_OP(name, params, args)                                        \
    int kor_line_##name params                                                 \
    {                                                                          \
        KOR_DISPATCH(KOR_LV_INFO, line, name, line->ops->name args, KOR_DISPATCH_NOT_SUPPORTED); \
    }
#include "device/kor_line_ops.def"
#undef KOR_LINE_OP
