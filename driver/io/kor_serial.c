#include "io/kor_serial.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "io/kor_io_poll.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_serial.h"
#include "sys/kor_sys_thread.h"

#define SERIAL_LV KOR_LV_DEBUG

/* Wait after each command before its echo or reply is read (ms). */
#define SERIAL_SEND_WAIT_MS 18
/* Single-byte reads that may pass before the prompt; each waits at most
 * 0.2 s (the port's VTIME). */
#define SERIAL_PROMPT_TRIES 10
#define SERIAL_PROMPT '>'
/* A reply line is received into SERIAL_LINE_SIZE - 1 bytes and terminated. */
#define SERIAL_LINE_SIZE 64
/* Words per reply line of a block read and their stride in characters. */
#define SERIAL_WORDS_PER_LINE 4
#define SERIAL_WORD_STRIDE 9
#define SERIAL_WORD_DIGITS 8

typedef struct serial_priv {
    char path[KOR_SERIAL_PATH_SIZE];
    u32 baud_rate;
    u32 rx_rtn_code; /* the serial handle's line mode */
    u32 tx_rtn_code;
    u8 do_echo;
    kor_sys_serial_handle *handle; /* NULL while suspended */
} serial_priv;

static serial_priv *priv_of(kor_io_device *io)
{
    return (serial_priv *)kor_io_driver_priv(io);
}

static void copy_path(char *dst, size_t size, const char *src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Sends cmd with the command terminator, waits, and drops the echo when the
 * monitor echoes. false when any step fails. */
static bool sendsys(kor_io_device *io, const char *cmd)
{
    serial_priv *p = priv_of(io);
    char text[48];
    size_t n = strlen(cmd);
    if (n + 2 >= sizeof(text))
        return false;
    memcpy(text, cmd, n);
    switch (p->tx_rtn_code) {
    case KOR_SERIAL_TERM_CR:
        text[n++] = '\r';
        break;
    case KOR_SERIAL_TERM_LF:
        text[n++] = '\n';
        break;
    case KOR_SERIAL_TERM_CRLF:
        text[n++] = '\r';
        text[n++] = '\n';
        break;
    default:
        return false;
    }
    if (!kor_sys_serial_send(p->handle, text, (int)n))
        return false;
    kor_sys_wait(SERIAL_SEND_WAIT_MS);
    if (p->do_echo == 1) {
        u8 echo[sizeof(text)];
        u16 received = 0;
        if (!kor_sys_serial_recv(p->handle, echo, (u16)n, &received))
            return false;
    }
    return true;
}

/* The prompt is one byte with no line terminator after it, so it is read as
 * raw single bytes, not as a line. */
static bool wait_prompt(kor_io_device *io)
{
    kor_sys_serial_handle *h = priv_of(io)->handle;
    if (!h)
        return false;
    for (int i = 0; i < SERIAL_PROMPT_TRIES; i++) {
        u8 byte;
        if (read(h->fd, &byte, 1) == 1 && byte == SERIAL_PROMPT)
            return true;
    }
    return false;
}

/* One reply line into line[0..SERIAL_LINE_SIZE-2], terminated; its length
 * without the line terminator in *len. */
static bool recv_line(kor_io_device *io, char line[SERIAL_LINE_SIZE], u16 *len)
{
    u16 received = 0;
    if (!kor_sys_serial_recv(priv_of(io)->handle, (u8 *)line, SERIAL_LINE_SIZE - 1, &received))
        return false;
    line[received] = '\0';
    while (received > 0 && (line[received - 1] == '\r' || line[received - 1] == '\n'))
        received--;
    *len = received;
    return true;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* The word of eight hexadecimal digits at line[off] within len characters:
 * 0, or 1011 after naming the first bad position at level 7. line still
 * holds the reply's terminator after its len characters, so a reply cut
 * short names the character that ended it (the carriage return). */
static int parse_word(kor_io_device *io, const char *line, u16 len, u32 off, u32 *value)
{
    u32 v = 0;
    for (u32 i = off; i < off + SERIAL_WORD_DIGITS; i++) {
        int d = i < len ? hex_digit(line[i]) : -1;
        if (d < 0) {
            /* The first bad position is at most len: a character of the
             * line, its terminator or the closing zero. */
            KOR_LOG(io->name, SERIAL_LV, "rs_buf[%u] = %x", i, (unsigned)(u8)line[i]);
            return KOR_ERR_REPORT(io->name, KOR_MSG_FORMAT);
        }
        v = (v << 4) | (u32)d;
    }
    *value = v;
    return 0;
}

static int serial_reg_read(kor_io_device *io, u32 addr, u32 *value)
{
    char cmd[32];
    char line[SERIAL_LINE_SIZE];
    u16 len = 0;
    kor_sys_serial_clear(priv_of(io)->handle);
    snprintf(cmd, sizeof(cmd), "d %08X 4", addr);
    if (!sendsys(io, cmd))
        return KOR_ERR_REPORT(io->name, KOR_MSG_SEND);
    if (!recv_line(io, line, &len))
        return KOR_ERR_REPORT(io->name, KOR_MSG_RECV);
    u32 v = 0;
    int ret = parse_word(io, line, len, 0, &v);
    if (ret != 0)
        return ret;
    if (!wait_prompt(io))
        return KOR_ERR_REPORT(io->name, KOR_MSG_PROMPT);
    *value = v;
    return 0;
}

static int serial_reg_write(kor_io_device *io, u32 addr, u32 value)
{
    char cmd[32];
    kor_sys_serial_clear(priv_of(io)->handle);
    snprintf(cmd, sizeof(cmd), "m %08X %08X", addr, value);
    if (!sendsys(io, cmd))
        return KOR_ERR_REPORT(io->name, KOR_MSG_SEND);
    if (!wait_prompt(io))
        return KOR_ERR_REPORT(io->name, KOR_MSG_PROMPT);
    return 0;
}

/* count words from addr in blocks of up to 128 words, one command each.
 * Words already stored stay in buf when a block fails. */
static int serial_reg_continuous_read(kor_io_device *io, u32 addr, u32 *buf, u32 count, const char *desc)
{
    u32 done = 0;
    while (done < count) {
        u32 n = count - done < KOR_SERIAL_BLOCK_WORDS ? count - done : KOR_SERIAL_BLOCK_WORDS;
        u32 block = addr + 4u * done;
        char cmd[32];
        kor_sys_serial_clear(priv_of(io)->handle);
        snprintf(cmd, sizeof(cmd), "d %08X 4 %X", block, n);
        if (!sendsys(io, cmd))
            return KOR_ERR_REPORT(io->name, KOR_MSG_SEND);
        u32 got = 0;
        while (got < n) {
            char line[SERIAL_LINE_SIZE];
            u16 len = 0;
            if (!recv_line(io, line, &len))
                return KOR_ERR_REPORT(io->name, KOR_MSG_RECV);
            /* A line holds one to four words; a line without a word is no
             * reply of this command. */
            for (u32 k = 0; k < SERIAL_WORDS_PER_LINE && got < n; k++) {
                u32 off = k * SERIAL_WORD_STRIDE;
                if (k > 0 && off >= len)
                    break;
                int ret = parse_word(io, line, len, off, &buf[done + got]);
                if (ret != 0)
                    return ret;
                got++;
            }
        }
        if (!wait_prompt(io))
            return KOR_ERR_REPORT(io->name, KOR_MSG_PROMPT);
        KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_CONT_READ, block, (int)n, KOR_STR(desc));
        done += n;
    }
    return 0;
}

/* The device lock is destroyed first: when that fails (the lock is held)
 * the device stays whole, port open, and 103 is returned. */
static int kor_serial_close(kor_io_device *io)
{
    serial_priv *p = priv_of(io);
    KOR_LOG(io->name, SERIAL_LV, "driver = %p", (void *)io);
    if (kor_sys_pthread_mutex_destroy(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_DESTROY);
    if (p->handle)
        kor_sys_serial_destroy(p->handle);
    p->handle = NULL;
    KOR_FREE(io);
    return 0;
}

static int kor_serial_read(kor_io_device *io, u32 addr, u32 *value, const char *desc)
{
    if (!value)
        return KOR_ERR_REPORT(io->name, KOR_MSG_VALUE_PARAM);
    u32 v = 0;
    int ret = serial_reg_read(io, addr, &v);
    if (ret == 0)
        *value = v;
    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_READ, addr, v, KOR_STR(desc));
    return ret;
}

static int kor_serial_write(kor_io_device *io, u32 addr, u32 value, const char *desc)
{
    int ret = serial_reg_write(io, addr, value);
    if (ret == 0)
        KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_WRITE, addr, value, KOR_STR(desc));
    return ret;
}

static int kor_serial_continuous_read(kor_io_device *io, u32 addr, u32 *buf, u32 count, u32 step, const char *desc)
{
    if (!buf || step != 4)
        return KOR_ERR_PARAM;
    int ret = serial_reg_continuous_read(io, addr, buf, count, desc);
    if (ret != 0)
        KOR_LOG_ERR_CODE(io->name, kor_err_msg_text(KOR_MSG_SERIAL_CONT_READ), ret);
    return ret;
}

static int kor_serial_continuous_write(kor_io_device *io, u32 addr, const u32 *buf, u32 count, u32 step,
                                       const char *desc)
{
    if (!buf || step % 4 != 0)
        return KOR_ERR_PARAM;
    for (u32 i = 0; i < count; i++) {
        int ret = kor_serial_write(io, addr + step * i, buf[i], desc);
        if (ret != 0)
            return ret;
    }
    return 0;
}

static const kor_io_poll_kind serial_poll = {
    .tag = "SERIAL",
    .read = serial_reg_read,
    .value_format = "R%08X;           // value=%08X : ",
    .timeout_msg = KOR_MSG_SERIAL_COND_WAIT_TIMEOUT,
};

static int kor_serial_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                                u32 expected)
{
    return kor_io_poll_run(io, &serial_poll, interval_ms, timeout_ms, addr, mask, expected, NULL);
}

static int kor_serial_cond_wait_detail(kor_io_device *io, kor_cond_wait_detail *detail)
{
    if (!detail)
        return KOR_ERR_REPORT(io->name, KOR_MSG_SERIAL_COND_WAIT_NULL);
    return kor_io_poll_run(io, &serial_poll, detail->interval_ms, detail->timeout_ms, detail->addr, detail->mask,
                           detail->expected, detail);
}

/* Suspend and resume run under the device lock: a register sequence that
 * holds it finishes before the port is closed. */
static int kor_serial_suspend(kor_io_device *io)
{
    serial_priv *p = priv_of(io);
    int ret;
    if (kor_sys_pthread_mutex_lock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_LOCK);
    if (!p->handle) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_SERIAL_SUSPENDED);
    } else {
        kor_sys_serial_destroy(p->handle);
        p->handle = NULL;
        KOR_LOG(io->name, SERIAL_LV, "SERIAL_SUSPEND success");
        ret = 0;
    }
    if (kor_sys_pthread_mutex_unlock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_UNLOCK);
    return ret;
}

static int kor_serial_resume(kor_io_device *io)
{
    serial_priv *p = priv_of(io);
    int ret;
    if (kor_sys_pthread_mutex_lock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_LOCK);
    if (p->handle) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_SERIAL_RESUMED);
    } else if (!(p->handle = kor_sys_serial_create(p->path, (int)p->baud_rate, p->rx_rtn_code))) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_SERIAL_RESUME_CREATE);
    } else {
        KOR_LOG(io->name, SERIAL_LV, "SERIAL_RESUME success");
        ret = 0;
    }
    if (kor_sys_pthread_mutex_unlock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_UNLOCK);
    return ret;
}

static const kor_io_ops serial_ops = {
    .close = kor_serial_close,
    .read = kor_serial_read,
    .continuous_read = kor_serial_continuous_read,
    .write = kor_serial_write,
    .continuous_write = kor_serial_continuous_write,
    .cond_wait = kor_serial_cond_wait,
    .cond_wait_detail = kor_serial_cond_wait_detail,
    .suspend = kor_serial_suspend,
    .resume = kor_serial_resume,
};

static bool valid_rtn_code(u32 code)
{
    return code >= KOR_SERIAL_TERM_CR && code <= KOR_SERIAL_TERM_CRLF;
}

kor_io_device *kor_serial_driver_init(const char *name, const char *path, u32 baud_rate, u32 tx_rtn_code,
                                      u32 rx_rtn_code, u8 do_echo)
{
    KOR_LOG_START(SERIAL_LV);
    kor_io_device *io = NULL;
    int ret = 0;
    if (!name || !path) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_PATH_POINTER);
        goto out;
    }
    /* A terminator code outside 1-3 would make every command fail to send
     * and the port read fixed-length blocks instead of lines. */
    if (baud_rate == 0 || !valid_rtn_code(tx_rtn_code) || !valid_rtn_code(rx_rtn_code)) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_SERIAL_PARAM);
        goto out;
    }
    if (do_echo > 1) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_ECHO_PARAM);
        goto out;
    }
    io = kor_alloc_io_driver((int)sizeof(serial_priv));
    if (!io) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    serial_priv *p = priv_of(io);
    p->handle = kor_sys_serial_create(path, baud_rate > 0x7FFFFFFFu ? 0 : (int)baud_rate, rx_rtn_code);
    if (!p->handle) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_SERIAL_CREATE);
        KOR_FREE(io);
        io = NULL;
        goto out;
    }
    kor_io_set_name(io, name);
    copy_path(p->path, sizeof(p->path), path);
    p->baud_rate = baud_rate;
    p->tx_rtn_code = tx_rtn_code;
    p->rx_rtn_code = rx_rtn_code;
    p->do_echo = do_echo;
    if (kor_sys_pthread_mutex_init(&io->lock, NULL) != 0) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_INIT);
        kor_sys_serial_destroy(p->handle);
        KOR_FREE(io);
        io = NULL;
        goto out;
    }
    io->ops = &serial_ops;
    KOR_LOG(io->name, SERIAL_LV, "driver = %p", (void *)io);
out:
    KOR_LOG_END(SERIAL_LV, ret);
    return io;
}
