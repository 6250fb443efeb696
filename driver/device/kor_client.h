/* The client module class: client-side pluggable modules (QSFP28).
 * Same object model and dispatcher shape as the line class (level 6). */
#ifndef KOR_CLIENT_H
#define KOR_CLIENT_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

typedef struct kor_client_ops kor_client_ops;

typedef struct kor_client_device {
    const kor_client_ops *ops;
    /* the implementation's private part follows */
} kor_client_device;

#define KOR_CLIENT_OP(name, params, args) int(*name) params;
struct kor_client_ops {
#include "device/kor_client_ops.def"
};
#undef KOR_CLIENT_OP

#define KOR_CLIENT_OPS_SLOTS 3
KOR_STATIC_ASSERT(sizeof(kor_client_ops) == KOR_CLIENT_OPS_SLOTS * sizeof(void (*)(void)), "kor_client_ops has 3 slots");
KOR_STATIC_ASSERT(offsetof(kor_client_ops, close) == 0, "close is slot 0");
KOR_STATIC_ASSERT(offsetof(kor_client_ops, reg_write) == 2 * sizeof(void (*)(void)), "reg_write is slot 2");

KOR_API kor_client_device *kor_alloc_client_driver(int priv_size);
KOR_API void *kor_client_driver_priv(kor_client_device *client);

/* Dispatchers kor_client_close, kor_client_reg_read, kor_client_reg_write. */
#define KOR_CLIENT_OP(name, params, args) KOR_API int kor_client_##name params;
#include "device/kor_client_ops.def"
#undef KOR_CLIENT_OP

KOR_C_END

#endif /* KOR_CLIENT_H */
