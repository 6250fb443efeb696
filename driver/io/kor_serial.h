/* Register I/O over a serial board monitor (unit "serial").
 *
 * The monitor speaks a small text protocol; every command ends with the
 * terminator of tx_rtn_code, every reply line with that of rx_rtn_code
 * (1 carriage return, 2 line feed, 3 both), and the monitor ends each answer
 * with the prompt character '>':
 *   "d %08X 4"        read one register: a line starting with 8 hex digits
 *   "d %08X 4 %X"     read 1-128 words: lines of up to four words, each word
 *                     8 hex digits and one separator (a stride of 9)
 *   "m %08X %08X"     write one register: the prompt only
 * With do_echo 1 the monitor echoes each command, which is read back and
 * dropped. Every command costs at least 18 ms (the wait after sending).
 *
 * Slots: close, read, continuous_read (step 4 only, up to 128 words per
 * command), write, continuous_write (step a multiple of 4), cond_wait,
 * cond_wait_detail, suspend, resume. The lock slots are empty, so the
 * class's default device lock serves register sequences; the driver takes
 * no lock for a single command.
 *
 * Codes: 1008 the command could not be sent (also while suspended), 1009 no
 * reply line, 1010 no prompt, 1011 a reply that is not hexadecimal words.
 * Suspend and resume take the device lock: call them without holding it. */
#ifndef KOR_SERIAL_H
#define KOR_SERIAL_H

#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_SERIAL_PATH_SIZE 4096
/* Words of one block-read command. */
#define KOR_SERIAL_BLOCK_WORDS 128

/* A board-monitor device named name (up to 31 characters kept) on the
 * serial port at path. baud_rate must be one of the port's rates
 * (sys/kor_sys_serial.h), tx_rtn_code and rx_rtn_code 1 to 3, do_echo 0 or
 * 1. NULL when name or path is NULL or an argument is out of range (3), the
 * allocation fails (101), the port cannot be opened (9) or the device lock
 * cannot be initialised (103). */
KOR_API kor_io_device *kor_serial_driver_init(const char *name, const char *path, u32 baud_rate, u32 tx_rtn_code,
                                              u32 rx_rtn_code, u8 do_echo);

KOR_C_END

#endif /* KOR_SERIAL_H */
