#include "sys/kor_sys_serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"

/* Ten reads in a row without a byte end a line; with VTIME 2 (0.2 s per read)
 * that is about 2 s of silence. */
#define SERIAL_EMPTY_READS 10

const int kor_sys_serial_baud_table[11] = {200, 300, 600, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
static const speed_t baud_speeds[11] = {B200, B300, B600, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B230400};

kor_sys_serial_handle *kor_sys_serial_create(const char *path, int baud, u32 mode)
{
    int index = -1;
    for (int i = 0; i < 11; i++) {
        if (kor_sys_serial_baud_table[i] == baud) {
            index = i;
            break;
        }
    }
    if (index < 0 || !path)
        return NULL;
    kor_sys_serial_handle *h = KOR_MALLOC(sizeof(*h));
    if (!h)
        return NULL;
    h->fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (h->fd < 0) {
        KOR_FREE(h);
        return NULL;
    }
    /* 8 data bits, 1 stop bit, no parity, raw; a read waits at most 0.2 s.
     * A port that refuses these settings is used as it is. */
    struct termios tio;
    if (tcgetattr(h->fd, &tio) == 0) {
        cfsetispeed(&tio, baud_speeds[index]);
        cfsetospeed(&tio, baud_speeds[index]);
        tio.c_iflag = IGNPAR;
        tio.c_oflag = 0;
        tio.c_lflag = 0;
        tio.c_cflag &= ~(tcflag_t)(CSIZE | CSTOPB | PARENB);
        tio.c_cflag |= CS8 | CREAD | CLOCAL;
        tio.c_cc[VTIME] = 2;
        tio.c_cc[VMIN] = 0;
        tcsetattr(h->fd, TCSANOW, &tio);
    }
    h->mode = mode;
    return h;
}

void kor_sys_serial_destroy(kor_sys_serial_handle *handle)
{
    if (!handle)
        return;
    if (handle->fd >= 0)
        close(handle->fd);
    handle->fd = -1;
    KOR_FREE(handle);
}

bool kor_sys_serial_send(kor_sys_serial_handle *handle, const void *buf, int len)
{
    if (!handle || handle->fd == -1)
        return false;
    /* A length outside one 16-bit transfer is refused, not masked: masking
     * would send nothing for 65536 and read past the buffer for a negative
     * length. */
    if (len < 0 || len > KOR_SERIAL_SEND_MAX)
        return false;
    if (len > 0 && !buf)
        return false;
    ssize_t n = write(handle->fd, buf, (size_t)len);
    return n == (ssize_t)len;
}

/* Reads one byte; 1 with a byte, 0 when the read brought none. */
static int read_byte(int fd, u8 *byte)
{
    return read(fd, byte, 1) == 1 ? 1 : 0;
}

bool kor_sys_serial_recv(kor_sys_serial_handle *handle, u8 *buf, u16 size, u16 *received)
{
    if (!handle || !buf || size == 0 || !received)
        return false;
    u32 mode = handle->mode;
    if (mode < KOR_SERIAL_TERM_CR || mode > KOR_SERIAL_TERM_CRLF) {
        ssize_t n = read(handle->fd, buf, size);
        if (n != (ssize_t)size)
            return false;
        *received = size;
        return true;
    }
    u16 stored = 0;
    int empty = 0;
    while (stored < size) {
        u8 byte;
        if (!read_byte(handle->fd, &byte)) {
            if (++empty >= SERIAL_EMPTY_READS)
                break;
            continue;
        }
        empty = 0;
        buf[stored++] = byte;
        if (mode == KOR_SERIAL_TERM_CR && byte == 0x0D) {
            *received = stored;
            return true;
        }
        if (mode == KOR_SERIAL_TERM_LF && byte == 0x0A) {
            *received = stored;
            return true;
        }
        if (mode == KOR_SERIAL_TERM_CRLF && byte == 0x0D) {
            /* The line feed must come with the next read; anything else, or
             * nothing, fails the line (the byte read is dropped). A carriage
             * return on the buffer's last byte leaves no room for the line
             * feed: a failed line too, never a store past size. */
            if (stored >= size)
                break;
            u8 next;
            if (!read_byte(handle->fd, &next) || next != 0x0A)
                break;
            buf[stored++] = next;
            *received = stored;
            return true;
        }
    }
    *received = 0;
    return false;
}

bool kor_sys_serial_clear(kor_sys_serial_handle *handle)
{
    if (!handle)
        return false;
    if (tcflush(handle->fd, TCIOFLUSH) != 0) {
        KOR_LOG_ERR_CODE(KOR_NAME_NONE, "Library API Error : tcflush @ kor_sys_serial_clear()", 0);
        return false;
    }
    return true;
}
