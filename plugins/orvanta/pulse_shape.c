/* Raised-cosine and root-raised-cosine pulses and the DSP's transmit
 * pulse-shaping filter. */
#include "pulse_shape.h"

#include <math.h>
#include <string.h>

/* Ties the 39 that the register layout below assumes to the value the header derives: 2 * ((19 *
   2) / 2) + 1. Changing span or rate stops the build here. */
_Static_assert(PULSE_SHAPE_TAPS == 39, "the DSP filter has 39 taps");

#define TX_PS_COMMIT 0x6910u
#define TX_PS_TAP_FIRST 0x6914u /* two taps per register, k = 0 to 18 */
#define TX_PS_TAP_LAST 0x6960u  /* tap 38 alone */
_Static_assert(TX_PS_TAP_FIRST + 4u * (PULSE_SHAPE_TAPS / 2u) == TX_PS_TAP_LAST,
               "19 pair registers, then the last tap's");

/* DC gain of the written filter, in 1/256 steps: 220/256. */
#define TX_PS_TAP_SCALE 0.859375

#define FOUR_OVER_PI_MINUS_1 0.27323954473516276
#define ONE_PLUS_2_OVER_PI 1.6366197723675815
#define ONE_MINUS_2_OVER_PI 0.3633802276324186
#define SQRT_2 1.4142135623730951

void pulse_shape(const double beta, const uint32_t span, const uint32_t sps, const char *shape,
                 double *taps)
{
    /* Returns with taps untouched; a zero sps would otherwise divide by zero below. */
    if (!taps || sps == 0)
        return;
    const uint32_t tail = (span * sps) / 2u;
    /* Index of the centre tap. Span 19 at 2 samples gives 19, so the tails fill 0 to 18 and 20 to
       38. */
    const uint32_t c = tail;
    /* Below this |d| the formula is 0/0 and the limit value is used. */
    const double sqrt_eps = sqrt(nextafter(1.0, 2.0) - 1.0);
    double energy;

    /* The match is exact and case-sensitive; a null shape also takes the root-raised-cosine
       branch. */
    if (shape && strcmp(shape, "normal") == 0) {
        taps[c] = 1.0 / sps;
        energy = taps[c] * taps[c];
        /* The limit divides by beta; it is needed only at a singular
         * point, which a roll-off of 0 never meets. */
        const double z = beta != 0.0 ? sin(M_PI / (2.0 * beta)) * taps[c] * beta / 2.0 : 0.0;
        for (uint32_t k = 1; k <= tail; ++k) {
            const double t = k * taps[c];
            /* Zero where 2 * beta * t is 1: with beta 1 and sps 2 that is k = 1, and z gives 0.25. */
            const double d = 1.0 - (2.0 * beta * t) * (2.0 * beta * t);
            const double h = fabs(d) > sqrt_eps
                                 ? sin(M_PI * t) * taps[c] * cos(M_PI * t * beta) / (M_PI * t * d)
                                 : z;
            taps[c + k] = h;
            energy += 2.0 * h * h;
        }
    } else {
        /* Limit of the formula at t = 0, where it would be 0/0; hence the loop starts at k = 1. */
        taps[c] = (1.0 + beta * FOUR_OVER_PI_MINUS_1) / sps;
        energy = taps[c] * taps[c];
        const double z = beta != 0.0 ? (ONE_PLUS_2_OVER_PI * sin(M_PI / (4.0 * beta)) +
                                        ONE_MINUS_2_OVER_PI * cos(M_PI / (4.0 * beta))) *
                                           beta / (sps * SQRT_2)
                                     : 0.0;
        for (uint32_t k = 1; k <= tail; ++k) {
            const double t = (double)k / sps;
            /* Zero at t = 1 / (4 * beta), for example at k = 2 for beta 0.25 and sps 2. */
            const double d = 1.0 - (4.0 * beta * t) * (4.0 * beta * t);
            const double h = fabs(d) > sqrt_eps ? (sin(M_PI * t * (1.0 - beta)) +
                                                   4.0 * beta * t * cos(M_PI * t * (1.0 + beta))) /
                                                      (sps * M_PI * t * d)
                                                : z;
            taps[c + k] = h;
            energy += 2.0 * h * h;
        }
    }

    /* The energy counts each tail tap twice, for its mirror image, so dividing by the root makes
       the squares of all taps sum to 1. */
    const double n = sqrt(energy);
    taps[c] /= n;
    for (uint32_t k = 1; k <= tail; ++k) {
        taps[c + k] /= n;
        /* The lower half is filled only here, after the upper tap has been normalised. */
        taps[c - k] = taps[c + k];
    }
}

int16_t flt2tap(const double d)
{
    if (d >= 1.0)
        return 0x0FF;
    if (d < -1.0)
        return 0x100;
    /* A NaN fails both comparisons above and must be caught before the integer conversion, which
       is undefined for it. */
    if (isnan(d))
        return 0;
    /* -256 <= round(d * 256) <= 256 here; values just below 1.0 round to
     * 256, which as 9 bits would be -1.0: they take the top code. */
    const int32_t code = (int32_t)round(d * 256.0);
    /* Clamp first, then mask to 9 bits: 0.5 gives 0x080, -0.5 gives -128 and so 0x180. */
    return (int16_t)((code < 0x0FF ? code : 0x0FF) & 0x1FF);
}

void write_tx_pulse_shaper(tai_aco_device_t *dsp, const float beta, const char *shape)
{
    double taps[PULSE_SHAPE_TAPS];
    pulse_shape((double)beta, PULSE_SHAPE_SPAN, PULSE_SHAPE_SPS, shape, taps);

    /* Unit energy does not mean unit sum. Dividing by this sum makes the taps add up to
       TX_PS_TAP_SCALE before each is rounded. */
    double sum = 0.0;
    for (uint32_t j = 0; j < PULSE_SHAPE_TAPS; ++j)
        sum += taps[j];

    /* The last pass, k = 18, writes taps 37 and 36 to 0x695C. */
    for (uint32_t k = 0; k < PULSE_SHAPE_TAPS / 2u; ++k) {
        const uint32_t odd = (uint16_t)flt2tap(taps[2 * k + 1] * TX_PS_TAP_SCALE / sum);
        const uint32_t even = (uint16_t)flt2tap(taps[2 * k] * TX_PS_TAP_SCALE / sum);
        write_uint32(dsp, TX_PS_TAP_FIRST + 4u * k, (odd << 16) | even);
    }
    write_uint32(dsp, TX_PS_TAP_LAST,
                 (uint16_t)flt2tap(taps[PULSE_SHAPE_TAPS - 1] * TX_PS_TAP_SCALE / sum));
    /* Must follow all 20 tap writes, so that the commit covers the complete set. */
    write_uint32(dsp, TX_PS_COMMIT, 1);
}
