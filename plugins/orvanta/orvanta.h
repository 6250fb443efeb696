/*
 * libaco-orvanta: the CFP2-ACO module plug-in that the adapter's loader opens
 * for modules of the vendor words "quelix" and "orvanta".
 *
 * The shared object exports only the table `tai_aco_api`; everything in this
 * header is internal to it. Register access goes through the context's line
 * (module) and DSP devices with write_uint32 / read_uint32 / read_int16,
 * which pass no device result on: the plug-in's operations report no
 * register failure, and a failed read gives 0; each failed access prints one
 * line "[aco<index>] failed to read register 0x<address> (<code>)" (or
 * "write").
 *
 * Messages go to standard output, each beginning "[aco<index>] ".
 *
 * No locks: calls for one module from several threads, or an attribute call
 * during that module's post-bring-up, interleave their register accesses.
 */
#ifndef ORVANTA_H
#define ORVANTA_H

#include <stdbool.h>
#include <stdint.h>

#include "adapter/aco.h"

#ifdef __cplusplus
extern "C" {
#endif

/* This plug-in speaks revision 0.3.0 of the interface: it reads only the
 * context's line, dsp, fpga and index (and never uses fpga), so it runs
 * under any loader of major revision 0. */
#undef TAI_ACO_API_VERSION_MAJOR
#undef TAI_ACO_API_VERSION_MINOR
#undef TAI_ACO_API_VERSION_BUILD
#define TAI_ACO_API_VERSION_MAJOR 0
#define TAI_ACO_API_VERSION_MINOR 3
#define TAI_ACO_API_VERSION_BUILD 0

/* Payload of the module register command (command_id ACO_REG_ID). */
typedef struct ACO_REG {
    uint16_t address; /* module register */
    uint16_t value;   /* value to write, or the value read */
} ACO_REG;
#define ACO_REG_ID 0

/* Direction and lane indices of the skew rows. A lane's I/Q partner is the
 * lane with its lowest bit flipped. */
enum { TX = 0, RX = 1 };
enum { XI = 0, XQ = 1, YI = 2, YQ = 3 };

/* Channel and grid word, module register 0xB400. The channel field holds
 * n + 1 for the channel n grid steps above the first-channel frequency. */
#define CHANNEL_NUMBER_MASK 0x03FF
#define MIN_FREQ_TUNE_BIT 0x0400 /* first channel from 0xB490-0xB492, not the module's own */
#define GRID_SPACING_MASK 0xE000

enum {
    GRID_SPACING_100_GHZ = 0x0000,
    GRID_SPACING_50_GHZ = 0x2000,
    GRID_SPACING_33_GHZ = 0x4000,
    GRID_SPACING_25_GHZ = 0x6000,
    GRID_SPACING_12_5_GHZ = 0x8000,
    GRID_SPACING_6_25_GHZ = 0xA000,
};

/* Grid spacings in Hz, indexed by grid code >> 13 (codes 0xC000 and 0xE000
 * have no entry). */
#define GRID_SPACING_COUNT 6
extern const double GRID_SPACINGS[GRID_SPACING_COUNT];

/* One laser frequency taken apart. */
typedef struct FREQUENCY {
    double freq;   /* laser frequency, Hz */
    double ch1;    /* first-channel frequency, Hz */
    double fine;   /* fine tuning, Hz */
    uint16_t tuned; /* 0 or MIN_FREQ_TUNE_BIT */
    uint16_t grid;  /* grid code bits of 0xB400 */
    uint16_t B400;  /* the whole channel and grid word */
} FREQUENCY;

/* Register access; the device's result is not passed on, a failure only
 * printed. A device without the callback behaves as one whose access fails
 * (code -1). */
void write_uint32(tai_aco_device_t *dev, uint32_t addr, uint32_t value);
uint32_t read_uint32(tai_aco_device_t *dev, uint32_t addr);
int16_t read_int16(tai_aco_device_t *dev, uint32_t addr);

/* Frequency arithmetic on the module (line) registers. get_grid_support
 * fills a list whose storage holds GRID_SPACING_COUNT entries with the TAI
 * grid-spacing values the module supports. set_frequency tunes to f->freq
 * on the 6.25 GHz or the 33 GHz grid, using f->ch1, f->fine and f->tuned,
 * and sets f->grid and f->B400; it checks no range. */
void get_grid_support(tai_aco_device_t *line, tai_s32_list_t *grid_support);
void get_frequency(tai_aco_device_t *line, FREQUENCY *f);
void set_frequency(tai_aco_device_t *line, FREQUENCY *f);

/* The table's operations. */
tai_status_t orvanta_get_api_version(tai_aco_api_version_t *version);
tai_status_t orvanta_post_bringup(tai_aco_context_t *context);
tai_status_t orvanta_set_attribute(tai_aco_context_t *context, const tai_attribute_t *attr);
tai_status_t orvanta_get_attribute(tai_aco_context_t *context, tai_attribute_t *attr);

#ifdef __cplusplus
}
#endif

#endif /* ORVANTA_H */
