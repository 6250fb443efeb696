/*
 * Transmit pulse shaper of the DSP: a 39-tap filter (19 symbols, 2 samples
 * per symbol) whose coefficients the plug-in computes itself.
 *
 * DSP registers: 0x6914 + 4k (k = 0 to 18) hold tap 2k + 1 in bits 16-24 and
 * tap 2k in bits 0-8; 0x6960 holds tap 38 alone; writing 1 to 0x6910 commits
 * the taps. A tap code is 9-bit two's complement in 1/256 steps (256 is
 * -1.0, 255 is 255/256).
 */
#ifndef ORVANTA_PULSE_SHAPE_H
#define ORVANTA_PULSE_SHAPE_H

#include <stdint.h>

#include "orvanta.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PULSE_SHAPE_SPAN 19u /* symbols */
#define PULSE_SHAPE_SPS 2u   /* samples per symbol */
#define PULSE_SHAPE_TAPS (2u * ((PULSE_SHAPE_SPAN * PULSE_SHAPE_SPS) / 2u) + 1u)

/* Samples of a unit-energy pulse, shape "normal" the raised cosine and any
 * other text the root raised cosine, roll-off beta. taps receives
 * 2 * tail + 1 values, tail = span * sps / 2 (integer division). */
void pulse_shape(const double beta, const uint32_t span, const uint32_t sps, const char *shape,
                 double *taps);

/* One coefficient as a 9-bit tap code, 0 to 0x1FF, rounded to 1/256 steps
 * and held within the code's range: values from 255.5/256 up give 0x0FF
 * (255/256), -1.0 and below 0x100, a NaN 0. */
int16_t flt2tap(const double d);

/* Computes the 39 taps for beta and shape, scales them to a DC gain of
 * 0.859375 (220/256), writes them to the DSP and commits them. */
void write_tx_pulse_shaper(tai_aco_device_t *dsp, const float beta, const char *shape);

#ifdef __cplusplus
}
#endif

#endif /* ORVANTA_PULSE_SHAPE_H */
