/* The platform and board-access headers compile as C, and their functions
 * are exported by libkor-dsp.so. */
#include <string.h>

#include "io/kor_pcie.h"
#include "io/kor_serial.h"
#include "platform/halvik_tb3390_16ka.h"
#include "platform/platform.h"
#include "sys/kor_sys_mem.h"

/* Passes NULL or otherwise refusable arguments to the platform, PCIe and serial functions, and
   gives each group of checks its own exit code. A status of 1 to 7 therefore names the group that
   failed, and 0 means they all passed. */
int main(void)
{
    if (strcmp(kor_platform_name(NULL), "") != 0)
        return 1;
    if (kor_platform_close(NULL) != KOR_ERR_PARAM || kor_platform_board_device_get(NULL, 0, NULL) != KOR_ERR_PARAM)
        return 2;
    if (kor_pcie_driver_init(NULL, "/dev/null") != NULL)
        return 3;
    if (kor_serial_driver_init("s", "/dev/null", 1200, 1, 1, 0) != NULL)
        return 4;
    kor_platform_device *p = kor_alloc_platform_driver(0);
    if (!p || kor_platform_suspend_io(p) != KOR_ERR_PARAM) /* no table yet */
        return 5;
    /* With no table there is no close slot to go through, so the memory is released directly. */
    kor_sys_free(p, "main");
    if (halvik_tb3390_16ka_platform_init(NULL, NULL) != NULL || !halvik_tb3390_16ka_platform_ops.close)
        return 6;
    if (halvik_tb3390_16ka_platform_set_io_ops(NULL, 0, 0, NULL) != KOR_ERR_PARAM)
        return 7;
    return 0;
}
