/* Internal to the module drivers (CFP2-ACO, QSFP28): their common private
 * part and the locked-access frame of every register sequence.
 *
 * Frame: take the device pointer once (under the exchange mutex), take that
 * device's io lock, run the accesses on it, release the lock of the same
 * device, so that an exchange of the device in between can never make a
 * sequence release a lock it did not take. */
#ifndef KOR_MODULE_IO_H
#define KOR_MODULE_IO_H

#include <pthread.h>

#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

#define KOR_MODULE_NAME_SIZE 32

typedef struct kor_module_priv {
    char name[KOR_MODULE_NAME_SIZE]; /* the driver's log name */
    kor_io_device *io;               /* the register I/O device below */
    pthread_mutex_t mutex;           /* guards only the exchange of io */
} kor_module_priv;

/* Copies up to 31 characters of name and terminates. */
void kor_module_set_name(kor_module_priv *p, const char *name);
/* The current device below, read under the exchange mutex. */
kor_io_device *kor_module_io(kor_module_priv *p);
/* Takes io's lock: 0, or its code after "io get lock error". */
int kor_module_lock(const kor_module_priv *p, kor_io_device *io);
/* Releases io's lock: ret when it is a failure, else the release's result. */
int kor_module_unlock(const kor_module_priv *p, kor_io_device *io, int ret);
/* Exchanges the device below under the mutex; *old (when given) gets the
 * previous one. 0 or 103. */
int kor_module_io_chg(kor_module_priv *p, kor_io_device *io, kor_io_device **old);
/* One locked read or write with the caller's arguments, failures logged as
 * "io read error" / "io write error". */
int kor_module_reg_read(kor_module_priv *p, u32 addr, u32 *value, const char *desc);
int kor_module_reg_write(kor_module_priv *p, u32 addr, u32 value, const char *desc);

#endif /* KOR_MODULE_IO_H */
