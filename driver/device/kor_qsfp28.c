/*
 * Fills the client operation table with close, read and write, both accesses delegated to the
 * shared module frame. Init sets up name, mutex, io and finally the table pointer, and close
 * destroys the mutex before freeing the object, after which the handle is dead. The address of
 * qsfp_ops also serves as the type tag by which an exchange recognises this driver's devices.
 */
#include "device/kor_qsfp28.h"

#include "device/kor_module_io.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

#define QSFP28_LV KOR_LV_DEBUG

static const kor_client_ops qsfp_ops;

static kor_module_priv *priv_of(kor_client_device *client)
{
    return (kor_module_priv *)kor_client_driver_priv(client);
}

static int kor_qsfp28_close(kor_client_device *client)
{
    kor_module_priv *p = priv_of(client);
    /* When this fails the object is not freed, so the caller still holds an allocated device. */
    if (kor_sys_pthread_mutex_destroy(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_DESTROY);
    /* Logged before the free because the name lives in the private part of the object. */
    KOR_LOG(p->name, QSFP28_LV, "driver = %p", (void *)client);
    KOR_FREE(client);
    return 0;
}

static int qsfp28_reg_read(kor_client_device *client, u32 addr, u32 *value, const char *desc)
{
    kor_module_priv *p = priv_of(client);
    if (!value) {
        KOR_LOG_INVALID_PARAM(p->name, "value");
        return KOR_ERR_PARAM;
    }
    return kor_module_reg_read(p, addr, value, desc);
}

static int qsfp28_reg_write(kor_client_device *client, u32 addr, u32 value, const char *desc)
{
    return kor_module_reg_write(priv_of(client), addr, value, desc);
}

static const kor_client_ops qsfp_ops = {
    .close = kor_qsfp28_close,
    .reg_read = qsfp28_reg_read,
    .reg_write = qsfp28_reg_write,
};

kor_client_device *kor_qsfp28_driver_init(const char *name, kor_io_device *io)
{
    KOR_LOG_START(QSFP28_LV);
    kor_client_device *client = NULL;
    int ret = 0;
    if (!name) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_POINTER);
        goto out;
    }
    client = kor_alloc_client_driver((int)sizeof(kor_module_priv));
    if (!client) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    kor_module_priv *p = priv_of(client);
    /* Set ahead of the mutex so that a failed mutex init is reported under the device's name. */
    kor_module_set_name(p, name);
    if (kor_sys_pthread_mutex_init(&p->mutex, NULL) != 0) {
        ret = KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_INIT);
        /* Freed directly, since the close slot would destroy a mutex that was never initialised. */
        KOR_FREE(client);
        client = NULL;
        goto out;
    }
    p->io = io;
    client->ops = &qsfp_ops;
    KOR_LOG(p->name, QSFP28_LV, "driver = %p", (void *)client);
out:
    KOR_LOG_END(QSFP28_LV, ret);
    return client;
}

int kor_qsfp28_driver_io_chg(kor_client_device *client, kor_io_device *io, kor_io_device **old)
{
    /* The table comparison has to precede priv_of: another client driver's private part need not
       be a kor_module_priv. */
    if (!client || client->ops != &qsfp_ops || !io)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    return kor_module_io_chg(priv_of(client), io, old);
}
