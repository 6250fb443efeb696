/* A termios serial port (8N1, raw) with line reception by terminator. */
#ifndef KOR_SYS_SERIAL_H
#define KOR_SYS_SERIAL_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* Line-terminator modes; any other value means fixed-length reads. */
#define KOR_SERIAL_TERM_CR 1u   /* carriage return */
#define KOR_SERIAL_TERM_LF 2u   /* line feed */
#define KOR_SERIAL_TERM_CRLF 3u /* carriage return then line feed */

/* Longest send; longer (or negative) lengths are refused. */
#define KOR_SERIAL_SEND_MAX 0xFFFF

typedef struct kor_sys_serial_handle {
    int fd;
    u32 mode;
} kor_sys_serial_handle;

/* The accepted baud rates, in table order (1200 is not among them). */
KOR_API extern const int kor_sys_serial_baud_table[11];

/* NULL when baud is not in the table (tested first), path is NULL, or the
 * allocation or open fails. */
KOR_API kor_sys_serial_handle *kor_sys_serial_create(const char *path, int baud, u32 mode);
KOR_API void kor_sys_serial_destroy(kor_sys_serial_handle *handle);
/* One write of len bytes; true only when all were written. len outside
 * 0..KOR_SERIAL_SEND_MAX -> false. */
KOR_API bool kor_sys_serial_send(kor_sys_serial_handle *handle, const void *buf, int len);
/* Reads one line (terminator included) into buf[0..size-1]; true with
 * *received = bytes stored, false with *received = 0 on a failed line. */
KOR_API bool kor_sys_serial_recv(kor_sys_serial_handle *handle, u8 *buf, u16 size, u16 *received);
/* Discards pending input and output. */
KOR_API bool kor_sys_serial_clear(kor_sys_serial_handle *handle);

KOR_C_END

#endif /* KOR_SYS_SERIAL_H */
