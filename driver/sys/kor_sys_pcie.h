/* The PCIe register character device: 32-bit register reads and writes
 * through two ioctls on an address/value record. */
#ifndef KOR_SYS_PCIE_H
#define KOR_SYS_PCIE_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* The ioctl argument (kernel interface format, 8 bytes). */
typedef struct kor_sys_pcie_reg {
    u32 addr;
    u32 data;
} kor_sys_pcie_reg;

/* _IOR('d', 0, 8 bytes) and _IOW('d', 1, 8 bytes). */
#define KOR_SYS_PCIE_IOCTL_READ 0x80086400u
#define KOR_SYS_PCIE_IOCTL_WRITE 0x40086401u

typedef struct kor_sys_pcie_handle {
    int fd; /* -1 once destroyed */
} kor_sys_pcie_handle;

/* Opens path read-write; NULL when the allocation or the open fails. */
KOR_API kor_sys_pcie_handle *kor_sys_pcie_create(const char *path);
/* Closes and frees; NULL is ignored. */
KOR_API void kor_sys_pcie_destroy(kor_sys_pcie_handle *handle);
/* NULL handle or value -> 3; ioctl failure -> 2. */
KOR_API int kor_sys_pcie_read(kor_sys_pcie_handle *handle, u32 addr, u32 *value);
/* NULL handle -> 3; ioctl failure -> 2. */
KOR_API int kor_sys_pcie_write(kor_sys_pcie_handle *handle, u32 addr, u32 value);
/* count single reads at addr, addr + 4, ... into buf; count 0 -> 0 without
 * touching the device; first failing ioctl -> 2 (words read so far stay). */
KOR_API int kor_sys_pcie_buf_read(kor_sys_pcie_handle *handle, u32 *buf, u32 addr, u32 count);

KOR_C_END

#endif /* KOR_SYS_PCIE_H */
