/*
 * Runs single register accesses for the module drivers as pointer fetch, io lock, access and
 * unlock, and swaps the device underneath. The private mutex covers just the pointer while the
 * device's own lock covers the access, so a swap does not wait for an access in progress. Such an
 * access finishes on the previous device, which has to stay open until then.
 */
#include "device/kor_module_io.h"

#include <string.h>

#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_thread.h"

#define MODULE_LV KOR_LV_DEBUG

void kor_module_set_name(kor_module_priv *p, const char *name)
{
    /* A NULL name gives n = 0 and so an empty string; a 40-character name gives n = 31, the last
       index of the buffer, for the terminator. */
    size_t n = name ? strnlen(name, KOR_MODULE_NAME_SIZE - 1) : 0;
    memcpy(p->name, name ? name : "", n);
    p->name[n] = '\0';
}

kor_io_device *kor_module_io(kor_module_priv *p)
{
    kor_sys_pthread_mutex_lock(&p->mutex);
    kor_io_device *io = p->io;
    kor_sys_pthread_mutex_unlock(&p->mutex);
    return io;
}

int kor_module_lock(const kor_module_priv *p, kor_io_device *io)
{
    int ret = kor_io_get_lock(io);
    if (ret != 0)
        return KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_GET_LOCK, ret);
    KOR_LOG(p->name, MODULE_LV, "IO_LOCK_BREAK");
    return 0;
}

int kor_module_unlock(const kor_module_priv *p, kor_io_device *io, int ret)
{
    int rel = kor_io_release_lock(io);
    if (rel != 0)
        KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_GET_LOCK, rel);
    else
        KOR_LOG(p->name, MODULE_LV, "IO_UNLOCK_BREAK");
    return ret != 0 ? ret : rel;
}

int kor_module_io_chg(kor_module_priv *p, kor_io_device *io, kor_io_device **old)
{
    if (kor_sys_pthread_mutex_lock(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_LOCK);
    KOR_LOG(p->name, MODULE_LV, "MUTEX_LOCK(Get)");
    /* Reading and replacing under one hold of the mutex keeps two concurrent exchanges from both
       handing back the device that preceded them. */
    if (old)
        *old = p->io;
    p->io = io;
    /* The new device is already installed here, so an unlock error does not mean the old one is
       still in use. */
    if (kor_sys_pthread_mutex_unlock(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_UNLOCK);
    KOR_LOG(p->name, MODULE_LV, "MUTEX_LOCK(Release)");
    return 0;
}

int kor_module_reg_read(kor_module_priv *p, u32 addr, u32 *value, const char *desc)
{
    kor_io_device *io = kor_module_io(p);
    int ret = kor_module_lock(p, io);
    if (ret != 0)
        return ret;
    ret = kor_io_read(io, addr, value, desc);
    /* No return on failure: the io lock is held, and the code reaches the caller through
       kor_module_unlock. */
    if (ret != 0)
        KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_READ, ret);
    return kor_module_unlock(p, io, ret);
}

int kor_module_reg_write(kor_module_priv *p, u32 addr, u32 value, const char *desc)
{
    kor_io_device *io = kor_module_io(p);
    int ret = kor_module_lock(p, io);
    if (ret != 0)
        return ret;
    ret = kor_io_write(io, addr, value, desc);
    if (ret != 0)
        KOR_ERR_PASS_ON(p->name, KOR_MSG_IO_WRITE, ret);
    return kor_module_unlock(p, io, ret);
}
