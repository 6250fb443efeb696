/*
 * Turns each entry of kor_client_ops.def into a dispatcher body, from the same list that lays out
 * the operation table and the prototypes, so the three cannot drift apart.
 */
#include "device/kor_client.h"

#include "sys/kor_dispatch.h"
#include "sys/kor_sys_mem.h"

KOR_DRIVER_CLASS_FUNCS(kor_client_device, kor_alloc_client_driver, kor_client_driver_priv)

#define KOR_CLIENT_OP(name, params, args)                                      \
    int kor_client_##name params                                               \
    {                                                                          \
        KOR_DISPATCH(KOR_LV_INFO, client, name, client->ops->name args, KOR_DISPATCH_NOT_SUPPORTED); \
    }
#include "device/kor_client_ops.def"
#undef KOR_CLIENT_OP
