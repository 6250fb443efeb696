/* A C program built only with the installed kor-dsp.pc's flags: a register
 * I/O device over caller callbacks, one write and one read through the
 * class dispatchers, and a CFP2-ACO driver on an address window of it. */
#include <stdio.h>

#include "device/kor_cfp2aco.h"
#include "io/kor_generic.h"
#include "io/kor_io.h"
#include "io/kor_offset.h"

static u32 regs[16];

static int reg_read(u64 handle, u32 addr, u32 *value)
{
    (void)handle;
    *value = regs[addr % 16];
    return 0;
}

static int reg_write(u64 handle, u32 addr, u32 value)
{
    (void)handle;
    regs[addr % 16] = value;
    return 0;
}

int main(void)
{
    kor_generic_io_callbacks cb = {reg_read, reg_write, NULL, NULL, NULL};
    kor_io_device *io = kor_generic_driver_init("installed", 0, &cb);
    if (!io) {
        fprintf(stderr, "kor_generic_driver_init failed\n");
        return 1;
    }
    u32 value = 0;
    if (kor_io_write(io, 3, 0x12345678, "") != 0 || kor_io_read(io, 3, &value, "") != 0 || value != 0x12345678) {
        fprintf(stderr, "register round trip failed: 0x%x\n", (unsigned)value);
        return 2;
    }
    kor_io_device *window = kor_offset_driver_init("window", io, 0x40000000);
    kor_line_device *line = window ? kor_cfp2aco_driver_init("cfp2aco", window) : NULL;
    if (!line) {
        fprintf(stderr, "module driver stack failed\n");
        return 3;
    }
    kor_line_close(line);
    kor_io_close(window);
    kor_io_close(io);
    printf("driver library: ok\n");
    return 0;
}
