/* A C program that includes every public header of the runtime and the
 * register I/O class and links against libkor-dsp.so: the headers are C,
 * and the functions it calls are exported. */
#include "io/kor_io.h"
#include "sys/kor_dispatch.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_def.h"
#include "sys/kor_sys_i2c.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_pcie.h"
#include "sys/kor_sys_serial.h"
#include "sys/kor_sys_spi.h"
#include "sys/kor_sys_thread.h"

int main(void)
{
    u32 v = 0;
    u64 ms = 0;
    if (kor_io_read(NULL, 0, &v, NULL) != KOR_ERR_PARAM)
        return 1;
    kor_io_device *io = kor_alloc_io_driver(8);
    if (!io || kor_io_read(io, 0, &v, NULL) != KOR_ERR_PARAM) /* no table yet */
        return 2;
    kor_sys_free(io, "main");
    if (kor_sys_get_mtime(&ms) != 0 || kor_sys_diff_time(10, 4) != UINT64_MAX - 5)
        return 3;
    if (kor_sys_log_enable(KOR_LOG_STDOUT, NULL, KOR_LV_ERR, 0, 0) != 1)
        return 4;
    KOR_LOG_ERR_CODE(KOR_NAME_NONE, kor_err_msg_text(KOR_MSG_NOT_SUPPORTED), KOR_ERR_NOT_SUPPORTED);
    kor_sys_log_disable();
    return kor_sys_serial_create("/dev/null", 1200, 2) == NULL ? 0 : 5;
}
