#include "platform/halvik_tb3390_16ka_i2c.h"

#include <fcntl.h>
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sys/kor_err.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

#define BRIDGE_LV KOR_LV_DEBUG

KOR_STATIC_ASSERT(I2C_SLAVE == 0x0703, "I2C_SLAVE ioctl number");

/* The bridge state behind the device's private pointer. */
typedef struct i2c_bridge {
    int fd;
    pthread_mutex_t xfer; /* held for one whole register transaction */
} i2c_bridge;

typedef struct i2c_priv {
    i2c_bridge *bridge;
} i2c_priv;

static const kor_io_ops _i2c_ops;

static i2c_bridge *bridge_of(kor_io_device *io)
{
    return ((i2c_priv *)kor_io_driver_priv(io))->bridge;
}

/* Four byte writes of value to reg, reg + 1, ... most significant first. */
static bool put32(int fd, u8 reg, u32 value)
{
    for (int i = 0; i < 4; i++) {
        if (i2c_smbus_write_byte_data(fd, (u8)(reg + i), (u8)(value >> (24 - 8 * i))) < 0)
            return false;
    }
    return true;
}

static bool get32(int fd, u8 reg, u32 *value)
{
    u32 v = 0;
    for (int i = 0; i < 4; i++) {
        s32 b = i2c_smbus_read_byte_data(fd, (u8)(reg + i));
        if (b < 0)
            return false;
        v = (v << 8) | (u8)b;
    }
    *value = v;
    return true;
}

/* Reads the ready register until it shows 0; a failed read ends the wait
 * at once, so does the last of HALVIK_I2C_READY_READS busy reads. */
static bool wait_ready(int fd)
{
    for (u32 n = 0; n < HALVIK_I2C_READY_READS; n++) {
        s32 r = i2c_smbus_read_byte_data(fd, HALVIK_I2C_REG_READY);
        if (r < 0)
            return false;
        if (r == 0)
            return true;
        kor_sys_wait(HALVIK_I2C_READY_SLEEP_MS);
    }
    return false;
}

/* The caller holds b->xfer. */
static int __bridge_write(i2c_bridge *b, u32 addr, u32 value)
{
    if (!put32(b->fd, HALVIK_I2C_REG_ADDRESS, addr) || !put32(b->fd, HALVIK_I2C_REG_DATA, value) ||
        i2c_smbus_write_byte_data(b->fd, HALVIK_I2C_REG_COMMAND, HALVIK_I2C_CMD_WRITE) < 0 || !wait_ready(b->fd))
        return KOR_ERR_SEND;
    return 0;
}

/* The caller holds b->xfer. *value is written only on success. */
static int __bridge_read(i2c_bridge *b, u32 addr, u32 *value)
{
    if (!put32(b->fd, HALVIK_I2C_REG_ADDRESS, addr) ||
        i2c_smbus_write_byte_data(b->fd, HALVIK_I2C_REG_COMMAND, HALVIK_I2C_CMD_READ) < 0 || !wait_ready(b->fd) ||
        !get32(b->fd, HALVIK_I2C_REG_DATA, value))
        return KOR_ERR_RECV;
    return 0;
}

static int i2c_write(kor_io_device *io, u32 addr, u32 value, const char *desc)
{
    i2c_bridge *b = bridge_of(io);
    if (!b)
        return KOR_ERR_SEND;
    if (kor_sys_pthread_mutex_lock(&b->xfer) != 0)
        return KOR_ERR_SEND;
    int ret = __bridge_write(b, addr, value);
    kor_sys_pthread_mutex_unlock(&b->xfer);
    if (ret == 0)
        KOR_LOG(io->name, BRIDGE_LV, "I2C_WRITE addr=%08X data=%08X %s", addr, value, KOR_STR(desc));
    return ret;
}

static int i2c_read(kor_io_device *io, u32 addr, u32 *value, const char *desc)
{
    i2c_bridge *b = bridge_of(io);
    if (!b || !value)
        return KOR_ERR_RECV;
    *value = 0;
    if (kor_sys_pthread_mutex_lock(&b->xfer) != 0)
        return KOR_ERR_RECV;
    int ret = __bridge_read(b, addr, value);
    kor_sys_pthread_mutex_unlock(&b->xfer);
    if (ret == 0)
        KOR_LOG(io->name, BRIDGE_LV, "I2C_READ addr=%08X data=%08X %s", addr, *value, KOR_STR(desc));
    return ret;
}

/* Word k at addr + k * step, one transaction each. */
static int i2c_continuous_read(kor_io_device *io, u32 addr, u32 *buf, u32 count, u32 step, const char *desc)
{
    if (!buf)
        return KOR_ERR_PARAM;
    for (u32 k = 0; k < count; k++) {
        int ret = i2c_read(io, addr + k * step, &buf[k], desc);
        if (ret != 0)
            return ret;
    }
    return 0;
}

static int i2c_continuous_write(kor_io_device *io, u32 addr, const u32 *buf, u32 count, u32 step, const char *desc)
{
    if (!buf)
        return KOR_ERR_PARAM;
    for (u32 k = 0; k < count; k++) {
        int ret = i2c_write(io, addr + k * step, buf[k], desc);
        if (ret != 0)
            return ret;
    }
    return 0;
}

/* Read-modify-write under one hold of the transaction mutex, so no other
 * caller's write lands between the read and the write. */
static int i2c_mask_write(kor_io_device *io, u32 addr, u32 data, u32 mask, const char *desc)
{
    (void)desc;
    i2c_bridge *b = bridge_of(io);
    u32 old = 0;
    int ret;
    if (!b || kor_sys_pthread_mutex_lock(&b->xfer) != 0) {
        KOR_LOG_ERR_CODE(io->name, "register read error", KOR_ERR_RECV);
        return KOR_ERR_RECV;
    }
    ret = __bridge_read(b, addr, &old);
    if (ret != 0) {
        kor_sys_pthread_mutex_unlock(&b->xfer);
        KOR_LOG_ERR_CODE(io->name, "register read error", ret);
        return ret;
    }
    /* Each access is traced as it succeeds: the read also when the write
     * then fails. */
    KOR_LOG(io->name, BRIDGE_LV, "I2C_READ addr=%08X data=%08X %s", addr, old, "");
    u32 value = (old & ~mask) | (data & mask);
    ret = __bridge_write(b, addr, value);
    kor_sys_pthread_mutex_unlock(&b->xfer);
    if (ret != 0)
        return KOR_ERR_PASS_ON(io->name, KOR_MSG_REGISTER_WRITE, ret);
    KOR_LOG(io->name, BRIDGE_LV, "I2C_WRITE addr=%08X data=%08X %s", addr, value, "");
    return 0;
}

/* The device lock is destroyed first: when that fails the device stays
 * whole (descriptor open) and 103 is returned. */
static int i2c_close(kor_io_device *io)
{
    if (!io)
        return 0;
    KOR_LOG(io->name, BRIDGE_LV, "driver = %p", (void *)io);
    if (kor_sys_pthread_mutex_destroy(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_DESTROY);
    i2c_bridge *b = bridge_of(io);
    if (b) {
        close(b->fd);
        kor_sys_pthread_mutex_destroy(&b->xfer);
        KOR_FREE(b);
    }
    KOR_FREE(io);
    return 0;
}

static const kor_io_ops _i2c_ops = {
    .close = i2c_close,
    .read = i2c_read,
    .continuous_read = i2c_continuous_read,
    .write = i2c_write,
    .continuous_write = i2c_continuous_write,
    .mask_write = i2c_mask_write,
};

bool halvik_i2c_is_bridge(const kor_io_device *io)
{
    return io && io->ops == &_i2c_ops;
}

kor_io_device *halvik_i2c_driver_init(const char *name, const char *path)
{
    KOR_LOG_START(BRIDGE_LV);
    int ret = 0;
    kor_io_device *io = NULL;
    i2c_bridge *b = NULL;
    if (!name || !path) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_PATH_POINTER);
        goto out;
    }
    io = kor_alloc_io_driver((int)sizeof(i2c_priv));
    if (!io) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    io->ops = &_i2c_ops;
    b = kor_sys_zalloc(sizeof(*b), "_sys_i2c_create");
    if (!b) {
        ret = KOR_ERR_MEMORY;
        goto fail;
    }
    b->fd = open(path, O_RDWR | O_CLOEXEC);
    if (b->fd < 0) {
        printf("failed to open %s\n", path);
        fflush(stdout);
        ret = KOR_ERR_DEVICE;
        goto fail;
    }
    if (ioctl(b->fd, I2C_SLAVE, HALVIK_I2C_SLAVE) < 0) {
        printf("failed to ioctl\n");
        fflush(stdout);
        ret = KOR_ERR_DEVICE;
        goto fail_fd;
    }
    if (kor_sys_pthread_mutex_init(&b->xfer, NULL) != 0) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MUTEX_INIT);
        goto fail_fd;
    }
    ((i2c_priv *)kor_io_driver_priv(io))->bridge = b;
    kor_io_set_name(io, name);
    /* A device without its default lock could not serialise the register
     * sequences of the drivers above it: it is not handed out. */
    if (kor_sys_pthread_mutex_init(&io->lock, NULL) != 0) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_INIT);
        kor_sys_pthread_mutex_destroy(&b->xfer);
        goto fail_fd;
    }
    KOR_LOG(io->name, BRIDGE_LV, "driver = %p", (void *)io);
    goto out;

fail_fd:
    close(b->fd);
fail:
    if (b)
        KOR_FREE(b);
    KOR_FREE(io);
    io = NULL;
out:
    KOR_LOG_END(BRIDGE_LV, ret);
    return io;
}
