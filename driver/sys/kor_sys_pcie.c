/*
 * Transfers 32-bit registers through ioctl calls on a device file. Create opens the file and keeps
 * its descriptor in a heap handle that the transfers use, until destroy closes it and frees the
 * handle.
 */
#include "sys/kor_sys_pcie.h"

#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sys/kor_sys_mem.h"

KOR_STATIC_ASSERT(sizeof(kor_sys_pcie_reg) == 8, "the ioctl record is 8 bytes");
/* The ioctl number encodes direction and record size, so a mismatch with the header's constants
   stops the build. */
KOR_STATIC_ASSERT(KOR_SYS_PCIE_IOCTL_READ == _IOR('d', 0, kor_sys_pcie_reg), "read ioctl number");
KOR_STATIC_ASSERT(KOR_SYS_PCIE_IOCTL_WRITE == _IOW('d', 1, kor_sys_pcie_reg), "write ioctl number");

kor_sys_pcie_handle *kor_sys_pcie_create(const char *path)
{
    if (!path)
        return NULL;
    kor_sys_pcie_handle *h = KOR_MALLOC(sizeof(*h));
    if (!h)
        return NULL;
    h->fd = open(path, O_RDWR | O_CLOEXEC);
    if (h->fd < 0) {
        KOR_FREE(h);
        return NULL;
    }
    return h;
}

void kor_sys_pcie_destroy(kor_sys_pcie_handle *handle)
{
    if (!handle)
        return;
    if (handle->fd >= 0)
        close(handle->fd);
    handle->fd = -1;
    KOR_FREE(handle);
}

int kor_sys_pcie_read(kor_sys_pcie_handle *handle, u32 addr, u32 *value)
{
    if (!handle || !value)
        return 3;
    kor_sys_pcie_reg reg;
    /* Clears the whole record so no leftover stack bytes go to the kernel. */
    memset(&reg, 0, sizeof(reg));
    reg.addr = addr;
    if (ioctl(handle->fd, KOR_SYS_PCIE_IOCTL_READ, &reg) < 0)
        return 2;
    *value = reg.data;
    return 0;
}

int kor_sys_pcie_write(kor_sys_pcie_handle *handle, u32 addr, u32 value)
{
    if (!handle)
        return 3;
    kor_sys_pcie_reg reg;
    memset(&reg, 0, sizeof(reg));
    reg.addr = addr;
    reg.data = value;
    if (ioctl(handle->fd, KOR_SYS_PCIE_IOCTL_WRITE, &reg) < 0)
        return 2;
    return 0;
}

/* Issues one ioctl per word: addr 0x100 with count 3 reads 0x100, 0x104 and 0x108. The first
   failure ends the loop, leaving earlier words in buf; a count of 0 succeeds. */
int kor_sys_pcie_buf_read(kor_sys_pcie_handle *handle, u32 *buf, u32 addr, u32 count)
{
    if (!handle || !buf)
        return 3;
    for (u32 i = 0; i < count; i++) {
        int ret = kor_sys_pcie_read(handle, addr + i * 4u, &buf[i]);
        if (ret != 0)
            return ret;
    }
    return 0;
}
