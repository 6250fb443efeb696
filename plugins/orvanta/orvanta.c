/* The plug-in table, register access and module caches, the attribute
 * service, the laser frequency arithmetic and the post-bring-up procedure. */
#include "orvanta.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "pulse_shape.h"
#include "host_bool.h"

/* ------------------------------------------------------------------------ */
/* Time. The post-bring-up sleeps and polls with the system's own sleep and
 * monotonic clock. */

static void sleep_seconds(unsigned seconds)
{
    struct timespec left = {.tv_sec = (time_t)seconds, .tv_nsec = 0};
    /* A signal cuts the sleep short: sleep the rest. */
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* Whole seconds of a clock that does not jump when the wall clock is set. */
static long long now_seconds(void)
{
    struct timespec ts = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec;
}

/* ------------------------------------------------------------------------ */
/* Register access. */

__attribute__((format(printf, 2, 3))) static void aco_log(int index, const char *fmt, ...);

/* The module index of the table operation running on this thread, for the
 * register access's messages: the devices do not know their module. Each
 * operation sets it on entry and runs to its end on the caller's thread.
 * Initial-exec: the variable sits in the static TLS block that a dlopen'd
 * object may use (four bytes of the C library's reserve), so the plug-in
 * needs no TLS resolver of the dynamic loader. */
static _Thread_local int access_index __attribute__((tls_model("initial-exec")));

static void bind_access_index(const tai_aco_context_t *context) { access_index = context->index; }

/* A failed access does not stop the procedure (its result is not passed
 * on), but it shows: one line per access. A device without the callback
 * fails as a device whose access fails. */
void write_uint32(tai_aco_device_t *dev, uint32_t addr, uint32_t value)
{
    const int ret = dev && dev->write ? dev->write(dev->handler, addr, value) : -1;
    if (ret != 0)
        aco_log(access_index, "failed to write register 0x%08x (%d)", addr, ret);
}

uint32_t read_uint32(tai_aco_device_t *dev, uint32_t addr)
{
    uint32_t value = 0;
    const int ret = dev && dev->read ? dev->read(dev->handler, addr, &value) : -1;
    if (ret != 0)
        aco_log(access_index, "failed to read register 0x%08x (%d)", addr, ret);
    return value;
}

int16_t read_int16(tai_aco_device_t *dev, uint32_t addr)
{
    return (int16_t)(uint16_t)read_uint32(dev, addr);
}

/* A module value spread over two byte-wide registers, high byte first. The
 * high byte is read first: a module may latch the pair on that read. */
static uint32_t read_pair(tai_aco_device_t *line, uint32_t first)
{
    const uint32_t hi = read_uint32(line, first);
    const uint32_t lo = read_uint32(line, first + 1);
    return (hi << 8) | lo;
}

/* The same from two signed 16-bit reads, joined in 32 bits. */
static int32_t read_pair_int16(tai_aco_device_t *line, uint32_t first)
{
    const uint32_t hi = (uint32_t)(int32_t)read_int16(line, first);
    const uint32_t lo = (uint32_t)(int32_t)read_int16(line, first + 1);
    return (int32_t)((hi << 8) | lo);
}

/* ------------------------------------------------------------------------ */
/* Module caches: process-wide, shared by every module whose loader opened
 * the plug-in, zero at load. One entry per possible index, so every module
 * index (the adapter passes 1 to 8) keeps its own entries. The entries are
 * read and written with relaxed atomics: a host thread may read one while
 * the module's bring-up writes it. */
#define ORVANTA_MODULES (UINT8_MAX + 1)
static uint64_t frequency_set[ORVANTA_MODULES];
static float tss_beta_set[ORVANTA_MODULES];

static uint64_t frequency_set_get(uint8_t i) { return __atomic_load_n(&frequency_set[i], __ATOMIC_RELAXED); }
static void frequency_set_put(uint8_t i, uint64_t v) { __atomic_store_n(&frequency_set[i], v, __ATOMIC_RELAXED); }
static float tss_beta_set_get(uint8_t i)
{
    float v;
    __atomic_load(&tss_beta_set[i], &v, __ATOMIC_RELAXED);
    return v;
}
static void tss_beta_set_put(uint8_t i, float v) { __atomic_store(&tss_beta_set[i], &v, __ATOMIC_RELAXED); }

/* ------------------------------------------------------------------------ */
/* Log: standard output, "[aco<index>] " and the message, one line (or the
 * two lines of a skew report) written whole. */

/* The second line of a skew report sits under the first line's "TX". */
#define SKEW_INDENT "                    "
_Static_assert(sizeof(SKEW_INDENT) == 21, "20 blanks");

static void aco_log(int index, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    flockfile(stdout);
    printf("[aco%d] ", index);
    vprintf(fmt, ap);
    putchar('\n');
    fflush(stdout);
    funlockfile(stdout);
    va_end(ap);
}

static void log_skews(int index, const char *title, const double s[2][4])
{
    aco_log(index,
            "%sTX XI = %+5.2f, TX XQ = %+5.2f, TX YI = %+5.2f, TX YQ = %+5.2f\n" SKEW_INDENT
            "RX XI = %+5.2f, RX XQ = %+5.2f, RX YI = %+5.2f, RX YQ = %+5.2f",
            title, s[TX][XI], s[TX][XQ], s[TX][YI], s[TX][YQ], s[RX][XI], s[RX][XQ], s[RX][YI],
            s[RX][YQ]);
}

/* ------------------------------------------------------------------------ */
/* Rounding. Halves go away from zero (round). */

/* round(d) as a 64-bit integer; false when it has none (NaN, infinite, or
 * beyond the 64-bit range). */
static bool round_i64(double d, int64_t *out)
{
    const double r = round(d);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return false;
    *out = (int64_t)r;
    return true;
}

/* round(d) for values that fit by construction; 0 otherwise. */
static int64_t round_or_zero(double d)
{
    int64_t v = 0;
    return round_i64(d, &v) ? v : 0;
}

/* d truncated toward zero, for values that fit by construction; 0
 * otherwise. */
static int64_t trunc_or_zero(double d)
{
    const double r = trunc(d);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return 0;
    return (int64_t)r;
}

/* A frequency in Hz as uint64 with the fraction dropped; a negative or
 * non-finite value gives 0. */
static uint64_t hz_to_u64(double hz)
{
    if (!(hz >= 0.0))
        return 0;
    if (hz >= 18446744073709551616.0)
        return UINT64_MAX;
    return (uint64_t)hz;
}

/* round(d) as a register's low 32 bits when that integer fits the
 * register's field [min, max]; false otherwise (NaN and infinities
 * included), and nothing is to be written: a value that does not fit would
 * wrap into another one. */
static bool field_code(double d, int64_t min, int64_t max, uint32_t *code)
{
    int64_t v;
    if (!round_i64(d, &v) || v < min || v > max)
        return false;
    *code = (uint32_t)(uint64_t)v;
    return true;
}

/* A float attribute value scaled in single precision (value * scale),
 * widened, then as field_code. */
static bool scaled_code(float value, float scale, int64_t min, int64_t max, uint32_t *code)
{
    const float product = value * scale;
    return field_code((double)product, min, max, code);
}

/* ------------------------------------------------------------------------ */
/* Laser frequency and grid. */

/* Module registers (line device). */
#define REG_CONTROL 0xB010u      /* module control word */
#define REG_CHANNEL 0xB400u      /* channel and grid word */
#define REG_CH1_THZ 0xB490u      /* programmed first channel, whole THz */
#define REG_CH1_50MHZ 0xB491u    /* ... the rest in 50 MHz steps */
#define REG_CH1_1MHZ 0xB492u     /* ... the rest in 1 MHz steps */
#define REG_FINE_TUNE 0xB430u    /* signed 16-bit, MHz */
#define REG_OWN_CH1_THZ 0x818Au  /* module's own first channel, THz, 2 bytes */
#define REG_OWN_CH1_50MHZ 0x818Cu /* ... the rest in 50 MHz steps, 2 bytes */
#define REG_GRID_CAPS 0x8196u    /* grid capability word, 2 bytes */
#define REG_WL_SHORTEST 0x8012u  /* shortest wavelength, 0.025 nm steps, 2 bytes */
#define REG_WL_LONGEST 0x8014u   /* longest wavelength, 2 bytes */

#define CONTROL_CH1_CHANGE 0x4000u /* held in 0xB010 while the first channel changes */
#define CONTROL_TX_DISABLE 0x2000u /* transmitter off */

const double GRID_SPACINGS[GRID_SPACING_COUNT] = {100e9, 50e9, 33e9, 25e9, 12.5e9, 6.25e9};

/* Spacing of a grid code; codes without a table entry (0xC000, 0xE000)
 * count as no step at all. */
static double grid_spacing_of(uint16_t grid)
{
    const unsigned i = (unsigned)(grid >> 13);
    return i < GRID_SPACING_COUNT ? GRID_SPACINGS[i] : 0.0;
}

/* The module's own first-channel frequency, Hz. */
static double own_ch1(tai_aco_device_t *line)
{
    const uint32_t thz = read_pair(line, REG_OWN_CH1_THZ);
    const uint32_t mhz50 = read_pair(line, REG_OWN_CH1_50MHZ);
    return thz * 1e12 + mhz50 * 50e6;
}

void get_grid_support(tai_aco_device_t *line, tai_s32_list_t *grid_support)
{
    if (!grid_support || !grid_support->list)
        return;
    const uint32_t caps = read_pair(line, REG_GRID_CAPS);
    grid_support->count = 0;
    /* Capability bits 10 to 15 are 100, 50, 33, 25, 12.5 and 6.25 GHz: the
     * TAI values 1 to 6. */
    for (int32_t g = 0; g < GRID_SPACING_COUNT; ++g) {
        if (caps & (1u << (10 + g)))
            grid_support->list[grid_support->count++] = g + 1;
    }
}

void get_frequency(tai_aco_device_t *line, FREQUENCY *f)
{
    f->B400 = (uint16_t)read_uint32(line, REG_CHANNEL);
    f->grid = f->B400 & GRID_SPACING_MASK;
    f->tuned = f->B400 & MIN_FREQ_TUNE_BIT;
    if (f->tuned == 0) {
        f->ch1 = own_ch1(line);
    } else {
        const uint32_t thz = read_uint32(line, REG_CH1_THZ);
        const uint32_t mhz50 = read_uint32(line, REG_CH1_50MHZ);
        const uint32_t mhz1 = read_uint32(line, REG_CH1_1MHZ);
        f->ch1 = thz * 1e12 + mhz50 * 50e6 + mhz1 * 1e6;
    }
    f->fine = read_int16(line, REG_FINE_TUNE) * 1e6;
    /* A channel field of 0 is one step below the first channel. */
    const int32_t n = (int32_t)(f->B400 & CHANNEL_NUMBER_MASK) - 1;
    f->freq = grid_spacing_of(f->grid) * n + f->ch1 + f->fine;
}

void set_frequency(tai_aco_device_t *line, FREQUENCY *f)
{
    static const uint16_t candidates[2] = {GRID_SPACING_6_25_GHZ, GRID_SPACING_33_GHZ};
    const double delta = f->freq - f->ch1 - f->fine;
    uint16_t channel[2];
    double residual[2];
    for (int c = 0; c < 2; ++c) {
        const double spacing = grid_spacing_of(candidates[c]);
        channel[c] = (uint16_t)(uint64_t)round_or_zero(delta / spacing);
        residual[c] = delta - channel[c] * spacing;
    }
    /* Ties go to the finer grid. */
    const int pick = fabs(residual[0]) > fabs(residual[1]) ? 1 : 0;
    f->grid = candidates[pick];
    f->B400 = (uint16_t)((((unsigned)channel[pick] + 1u) & CHANNEL_NUMBER_MASK) | f->tuned | f->grid);
    write_uint32(line, REG_CHANNEL, f->B400);
}

/* Move the first-channel frequency to v Hz (0: back to the module's own),
 * keeping the laser where it was as far as the new grid allows. */
static void set_ch1_frequency(tai_aco_device_t *line, uint64_t value)
{
    const double v = (double)value;
    FREQUENCY f;
    get_frequency(line, &f);
    if (v == 0.0) {
        f.ch1 = own_ch1(line);
        f.tuned = 0;
        set_frequency(line, &f);
        return;
    }
    const uint16_t thz = (uint16_t)(uint64_t)trunc_or_zero(v / 1e12);
    f.ch1 = thz * 1e12;
    const uint16_t mhz50 = (uint16_t)(uint64_t)trunc_or_zero((v - f.ch1) / 50e6);
    f.ch1 += mhz50 * 50e6;
    const uint16_t mhz1 = (uint16_t)(uint64_t)round_or_zero((v - f.ch1) / 1e6);
    f.ch1 += mhz1 * 1e6;
    f.tuned = MIN_FREQ_TUNE_BIT;

    /* A disabled transmitter stays disabled through the change and after
     * it. */
    const uint32_t tx_disable = read_uint32(line, REG_CONTROL) & CONTROL_TX_DISABLE;
    write_uint32(line, REG_CONTROL, CONTROL_CH1_CHANGE | tx_disable);
    write_uint32(line, REG_CH1_THZ, thz);
    write_uint32(line, REG_CH1_50MHZ, mhz50);
    write_uint32(line, REG_CH1_1MHZ, mhz1);
    set_frequency(line, &f);
    write_uint32(line, REG_CONTROL, tx_disable);
}

/* Laser limit from a wavelength register pair (0.025 nm steps); a pair
 * that reads 0 has no limit to report and gives 0. */
static uint64_t wavelength_limit_hz(tai_aco_device_t *line, uint32_t first)
{
    const uint32_t w = read_pair(line, first);
    if (w == 0)
        return 0;
    return hz_to_u64(round(299792458.0 / (w * 2.5e-11)));
}

/* ------------------------------------------------------------------------ */
/* Attribute service. */

/* Module registers of the attribute service. */
#define REG_OUTPUT_POWER 0xB410u        /* int16, 0.01 dBm */
#define REG_CURRENT_OUTPUT_POWER 0xB4A0u
#define REG_CURRENT_INPUT_POWER 0xB4E0u
#define REG_POST_VOA_TOTAL_POWER 0x9015u
#define REG_POST_VOA_CHANNEL_POWER 0x9014u
#define REG_PROVISIONED_CHANNEL_POWER 0xBBF4u
#define REG_VOA_CONTROL 0xBB8Du         /* bit 0x400 open for the attenuator write */
#define REG_VOA_RX 0xBB93u              /* unsigned, 0.01 dB */
#define REG_RX_LOS 0xB01Du              /* bit 0x20 loss of signal */
#define REG_RX_LOW_WARNING 0x80C4u      /* 0.1 uW, 2 bytes */
#define REG_RX_LOW_ALARM 0x80C6u        /* 0.1 uW, 2 bytes */
#define VOA_CONTROL_OPEN 0x400u
#define RX_LOS_BIT 0x20u

/* DSP registers of the attribute service. */
#define DSP_TX_PULSE_SHAPING 0x6814u    /* bit 0 set: transmit pulse shaping off */
#define DSP_RX_PULSE_SHAPING 0x3A80u    /* 0 off */
#define DSP_RX_ROLL_OFF 0x3A88u         /* bits 0-8 roll-off x 1024, bit 16 enable */
#define RX_ROLL_OFF_MAX 0x1FFu
#define RX_ROLL_OFF_ENABLE 0x10000u

static bool context_ok(const tai_aco_context_t *context)
{
    return context && context->line && context->dsp;
}

/* Checks a register command; the payload, or NULL with *status set. */
static ACO_REG *aco_reg_command(const tai_attribute_t *attr, tai_status_t *status)
{
    tai_aco_command_t *cmd = (tai_aco_command_t *)attr->value.ptr;
    if (!cmd) {
        *status = TAI_STATUS_INVALID_PARAMETER;
        return NULL;
    }
    if (cmd->command_id != ACO_REG_ID) {
        *status = TAI_STATUS_ATTR_NOT_SUPPORTED_0;
        return NULL;
    }
    if (cmd->size < sizeof(ACO_REG) || !cmd->command) {
        *status = TAI_STATUS_INVALID_PARAMETER;
        return NULL;
    }
    *status = TAI_STATUS_SUCCESS;
    return (ACO_REG *)cmd->command;
}

/* int16 module register in 0.01 steps, in double, narrowed. */
static float centi_int16(tai_aco_device_t *line, uint32_t reg)
{
    return (float)(read_int16(line, reg) * 0.01);
}

/* Receive power threshold pair (0.1 uW) in dBm; a pair that reads 0 gives
 * negative infinity. */
static float rx_threshold_dbm(tai_aco_device_t *line, uint32_t first)
{
    const float p = (float)(read_pair_int16(line, first) * 0.0001);
    return 10.0f * log10f(p);
}

tai_status_t orvanta_get_api_version(tai_aco_api_version_t *version)
{
    if (!version)
        return TAI_STATUS_INVALID_PARAMETER;
    version->major = TAI_ACO_API_VERSION_MAJOR;
    version->minor = TAI_ACO_API_VERSION_MINOR;
    version->build = TAI_ACO_API_VERSION_BUILD;
    return TAI_STATUS_SUCCESS;
}

tai_status_t orvanta_set_attribute(tai_aco_context_t *context, const tai_attribute_t *attr)
{
    if (!context_ok(context) || !attr)
        return TAI_STATUS_INVALID_PARAMETER;
    bind_access_index(context);
    tai_aco_device_t *line = context->line;
    tai_aco_device_t *dsp = context->dsp;
    const uint8_t i = context->index;
    const tai_attribute_value_t *v = &attr->value;
    uint32_t code;

    switch (attr->id) {
    case TAI_NETWORK_INTERFACE_ATTR_TX_DIS:
        /* Enabling clears the whole control word, not just the bit. */
        write_uint32(line, REG_CONTROL,
                     host_bool(v) ? read_uint32(line, REG_CONTROL) | CONTROL_TX_DISABLE : 0);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER:
        if (!scaled_code(v->flt, 100.0f, INT16_MIN, INT16_MAX, &code))
            return TAI_STATUS_INVALID_ATTR_VALUE_0;
        write_uint32(line, REG_OUTPUT_POWER, code);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ: {
        FREQUENCY f;
        get_frequency(line, &f);
        frequency_set_put(i, v->u64);
        f.freq = (double)v->u64;
        set_frequency(line, &f);
        return TAI_STATUS_SUCCESS;
    }

    case TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ:
        if (!field_code((double)v->s64 / 1e6, INT16_MIN, INT16_MAX, &code))
            return TAI_STATUS_INVALID_ATTR_VALUE_0;
        write_uint32(line, REG_FINE_TUNE, code);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX:
        if (host_bool(v))
            write_uint32(dsp, DSP_TX_PULSE_SHAPING, read_uint32(dsp, DSP_TX_PULSE_SHAPING) & 0xEu);
        else
            write_uint32(dsp, DSP_TX_PULSE_SHAPING, read_uint32(dsp, DSP_TX_PULSE_SHAPING) | 1u);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX:
        write_uint32(dsp, DSP_RX_PULSE_SHAPING, host_bool(v) ? 1u : 0u);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA:
        if (!isfinite(v->flt))
            return TAI_STATUS_INVALID_ATTR_VALUE_0;
        /* The transmit shape follows the receive pulse-shaping switch. */
        write_tx_pulse_shaper(dsp, v->flt, read_uint32(dsp, DSP_RX_PULSE_SHAPING) == 0 ? "normal" : "sqrt");
        tss_beta_set_put(i, v->flt);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA: {
        if (isnan(v->flt))
            return TAI_STATUS_INVALID_ATTR_VALUE_0;
        uint32_t roll_off;
        if (v->flt >= 0.5f)
            roll_off = RX_ROLL_OFF_MAX;
        else if (v->flt < 0.0f)
            roll_off = 0;
        else if (scaled_code(v->flt, 1024.0f, 0, INT32_MAX, &code))
            /* Values just below 0.5 round to 512: the top of the field. */
            roll_off = code < RX_ROLL_OFF_MAX ? code : RX_ROLL_OFF_MAX;
        else
            return TAI_STATUS_INVALID_ATTR_VALUE_0;
        write_uint32(dsp, DSP_RX_ROLL_OFF, roll_off | RX_ROLL_OFF_ENABLE);
        return TAI_STATUS_SUCCESS;
    }

    case TAI_NETWORK_INTERFACE_ATTR_VOA_RX:
        if (!scaled_code(v->flt, 100.0f, 0, UINT16_MAX, &code))
            return TAI_STATUS_INVALID_ATTR_VALUE_0;
        write_uint32(line, REG_VOA_CONTROL, read_uint32(line, REG_VOA_CONTROL) | VOA_CONTROL_OPEN);
        write_uint32(line, REG_VOA_RX, code);
        write_uint32(line, REG_VOA_CONTROL, 0);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ:
        set_ch1_frequency(line, v->u64);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD: {
        tai_status_t status;
        ACO_REG *reg = aco_reg_command(attr, &status);
        if (reg)
            write_uint32(line, reg->address, reg->value);
        return status;
    }

    default:
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
}

tai_status_t orvanta_get_attribute(tai_aco_context_t *context, tai_attribute_t *attr)
{
    if (!context_ok(context) || !attr)
        return TAI_STATUS_INVALID_PARAMETER;
    bind_access_index(context);
    tai_aco_device_t *line = context->line;
    tai_aco_device_t *dsp = context->dsp;
    const uint8_t i = context->index;
    tai_attribute_value_t *v = &attr->value;
    FREQUENCY f;

    switch (attr->id) {
    case TAI_NETWORK_INTERFACE_ATTR_TX_DIS:
        v->booldata = (read_uint32(line, REG_CONTROL) & CONTROL_TX_DISABLE) != 0;
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING: {
        const unsigned g = (read_uint32(line, REG_CHANNEL) & GRID_SPACING_MASK) >> 13;
        if (g >= GRID_SPACING_COUNT)
            return TAI_STATUS_FAILURE;
        v->s32 = (int32_t)g + TAI_NETWORK_INTERFACE_TX_GRID_SPACING_100_GHZ;
        return TAI_STATUS_SUCCESS;
    }

    case TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER:
        v->flt = centi_int16(line, REG_OUTPUT_POWER);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER:
        v->flt = centi_int16(line, REG_CURRENT_OUTPUT_POWER);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ:
        v->u64 = frequency_set_get(i);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ:
        v->s64 = (int64_t)read_int16(line, REG_FINE_TUNE) * 1000000;
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ:
        /* The lowest frequency is that of the longest wavelength. */
        v->u64 = wavelength_limit_hz(line, REG_WL_LONGEST);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ:
        v->u64 = wavelength_limit_hz(line, REG_WL_SHORTEST);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT: {
        int32_t found[GRID_SPACING_COUNT];
        tai_s32_list_t grids = {.count = GRID_SPACING_COUNT, .list = found};
        get_grid_support(line, &grids);
        if (v->s32list.count < grids.count) {
            v->s32list.count = grids.count;
            return TAI_STATUS_BUFFER_OVERFLOW;
        }
        if (grids.count > 0 && !v->s32list.list)
            return TAI_STATUS_INVALID_PARAMETER;
        v->s32list.count = grids.count;
        for (uint32_t k = 0; k < grids.count; ++k)
            v->s32list.list[k] = found[k];
        return TAI_STATUS_SUCCESS;
    }

    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER:
        v->flt = centi_int16(line, REG_CURRENT_INPUT_POWER);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER:
        v->flt = centi_int16(line, REG_POST_VOA_TOTAL_POWER);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER:
        v->flt = centi_int16(line, REG_PROVISIONED_CHANNEL_POWER);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_PROVISIONED_CHANNEL_POWER:
        v->flt = centi_int16(line, REG_POST_VOA_CHANNEL_POWER);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX:
        v->booldata = (read_uint32(dsp, DSP_TX_PULSE_SHAPING) & 1u) == 0;
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX:
        v->booldata = read_uint32(dsp, DSP_RX_PULSE_SHAPING) != 0;
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA:
        v->flt = tss_beta_set_get(i);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA:
        v->flt = (float)((read_uint32(dsp, DSP_RX_ROLL_OFF) & RX_ROLL_OFF_MAX) / 1024.0);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_VOA_RX:
        v->flt = (float)(read_uint32(line, REG_VOA_RX) * 0.01);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ:
        get_frequency(line, &f);
        v->u64 = hz_to_u64(f.freq);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ:
        get_frequency(line, &f);
        v->u64 = hz_to_u64(f.ch1);
        return TAI_STATUS_SUCCESS;

    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD: {
        tai_status_t status;
        ACO_REG *reg = aco_reg_command(attr, &status);
        if (reg)
            reg->value = (uint16_t)read_uint32(line, reg->address);
        return status;
    }

    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_WARNING_THRESHOLD:
        v->flt = rx_threshold_dbm(line, REG_RX_LOW_WARNING);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_ALARM_THRESHOLD:
        v->flt = rx_threshold_dbm(line, REG_RX_LOW_ALARM);
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS:
        v->booldata = (read_uint32(line, REG_RX_LOS) & RX_LOS_BIT) != 0;
        return TAI_STATUS_SUCCESS;

    default:
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
}

/* ------------------------------------------------------------------------ */
/* Post-bring-up. */

/* Transmit fine-skew codes: row 0 the skew in 0.1 ps, row 1 the 4-bit delay
 * code of DSP 0x2420 (A), row 2 that of 0x2424 (B). A skips 7 to 9, B 8 to
 * 10. The chip driver holds the same numbers. */
#define TX_FINE_SKEW_ROWS 25
static const int8_t tx_fine_skew_table[3][TX_FINE_SKEW_ROWS] = {
    {-60, -55, -50, -45, -40, -35, -30, -25, -20, -15, -10, -5, 0,
     5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60},
    {0, 1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 10, 11, 12, 13, 14, 15},
    {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15},
};

/* Equaliser default taps, the same for each lane, tap 0 to 8. */
static const uint32_t eql_default_taps[9] = {0xF9, 0x16, 0xDD, 0xF9, 0x6F, 0xF9, 0xDD, 0x16, 0xF9};

/* Skews of the board's own traces, ps, [TX/RX][lane]. */
static const double board_skews[2][4] = {
    {-0.786833, -1.352876, 2.213167, -2.213167},
    {-1.17808, 5.557996, -5.557996, -4.650224},
};

/* DSP registers of the bring-up. */
#define DSP_PS_MODE 0x6844u
#define DSP_EQL_TAP_FIRST 0x6B2Cu     /* 9 taps per lane, 36 bytes a lane */
#define DSP_TX_FINE_SKEW_A 0x2420u
#define DSP_TX_FINE_SKEW_B 0x2424u
#define DSP_RX_FINE_SKEW_FIRST 0x3540u /* one per lane */
#define DSP_CHIP_VERSION 0x234Cu      /* bits 0-7 */
#define DSP_RX_SKEW_STEP 0xD18u       /* bits 0-15: delay codes per ps - 1, in 0.1122 steps */
#define DSP_MODULATION 0xD30u         /* bit 0: 16QAM */
#define DSP_RX_START 0x3B60u
#define RX_SKEW_UNIT 0.11224844402688

/* Module registers of the bring-up. */
#define REG_TX_MZ_FIRST 0x8480u       /* tx_mz[1..3], 2 bytes each */
#define REG_RX_SKEW_YQ 0x9124u        /* rx skews YQ, YI, XQ, XI at 0x9124-0x9127 */
#define REG_MOD_DEPTH 0xBB06u         /* 3 16QAM, 0 QPSK */
#define REG_MOD_DEPTH_START 0xBB54u
#define REG_MOD_DEPTH_STATUS 0x9061u  /* 0 when the setting is done */
#define REG_TIA_AGC_FIRST 0xBBCCu     /* four receiver gains */
#define TIA_AGC 10000
#define MOD_DEPTH_POLL_SECONDS 5

static int partner(int lane) { return lane ^ 1; }

/* Moves the pair (a, b) so that the lane with the smaller rounding residual
 * lands on the grid; the pair's difference is kept. res holds each lane's
 * residual. */
static void align_pair(double *skew, const double *res, int a, int b)
{
    const int ref = fabs(res[a]) >= fabs(res[b]) ? b : a;
    const double r = res[ref];
    skew[a] -= r;
    skew[b] -= r;
}

tai_status_t orvanta_post_bringup(tai_aco_context_t *context)
{
    if (!context_ok(context))
        return TAI_STATUS_INVALID_PARAMETER;
    bind_access_index(context);
    tai_aco_device_t *line = context->line;
    tai_aco_device_t *dsp = context->dsp;
    const int idx = context->index;

    /* Pulse shaping and DSP defaults. */
    write_uint32(dsp, DSP_PS_MODE, 0x43);
    aco_log(idx, "Setting Pulse Shaping to RRC with Beta = 0.2, then switching off.");
    write_tx_pulse_shaper(dsp, 0.2f, "sqrt");
    write_uint32(dsp, DSP_TX_PULSE_SHAPING, read_uint32(dsp, DSP_TX_PULSE_SHAPING) | 1u);
    write_uint32(dsp, DSP_RX_ROLL_OFF, 0x100CD); /* roll-off 205/1024, enabled */
    write_uint32(dsp, DSP_RX_PULSE_SHAPING, 0);
    for (uint32_t a = 0x6B1C; a <= 0x6B28; a += 4)
        write_uint32(dsp, a, 0);
    for (uint32_t lane = 0; lane < 4; ++lane)
        for (uint32_t k = 0; k < 9; ++k)
            write_uint32(dsp, DSP_EQL_TAP_FIRST + 36u * lane + 4u * k, eql_default_taps[k]);
    for (uint32_t a = 0x6BBC; a <= 0x6BC8; a += 4)
        write_uint32(dsp, a, 0x0E);
    for (uint32_t a = 0x6BCC; a <= 0x6BD8; a += 4)
        write_uint32(dsp, a, 0);
    write_uint32(dsp, 0x6B18, 0xFFF);
    static const uint32_t path_defaults[8][2] = {
        {0x2020, 1}, {0x2024, 1}, {0x2028, 0}, {0x202C, 0},
        {0x2520, 0}, {0x2524, 0}, {0x2528, 1}, {0x252C, 1},
    };
    for (int k = 0; k < 8; ++k)
        write_uint32(dsp, path_defaults[k][0], path_defaults[k][1]);

    /* Skews: board plus module, ps. */
    log_skews(idx, "Board Skews: ", board_skews);
    int16_t tx_mz[4] = {0, 0, 0, 0};
    for (int k = 1; k <= 3; ++k)
        tx_mz[k] = (int16_t)(uint16_t)read_pair_int16(line, REG_TX_MZ_FIRST + 2u * (uint32_t)(k - 1));
    int16_t rx[4];
    for (int lane = 0; lane < 4; ++lane)
        rx[lane] = read_int16(line, REG_RX_SKEW_YQ + 3u - (uint32_t)lane);
    double module[2][4];
    /* -0.1 x (tx_mz[3] - tx_mz[lane]) and -0.1 x rx, ps: a zero skew is
     * -0.0 (TX YQ always) and is reported as "-0.00". */
    for (int lane = 0; lane < 4; ++lane) {
        module[TX][lane] = -0.1 * (tx_mz[3] - tx_mz[lane]);
        module[RX][lane] = -0.1 * rx[lane];
    }
    log_skews(idx, "ACO Skews:   ", module);
    double skew[2][4];
    for (int d = 0; d < 2; ++d)
        for (int lane = 0; lane < 4; ++lane)
            skew[d][lane] = board_skews[d][lane] + module[d][lane];

    double lo[2], hi[2];
    const uint32_t chip = read_uint32(dsp, DSP_CHIP_VERSION) & 0xFFu;
    if (chip == 0xA0) {
        lo[TX] = -3.0;
        hi[TX] = 3.0;
    } else if (chip == 0xA1) {
        lo[TX] = -6.0;
        hi[TX] = 6.0;
    } else {
        aco_log(idx, "Undefined chip version.");
        return TAI_STATUS_FAILURE;
    }
    const double scale = ((read_uint32(dsp, DSP_RX_SKEW_STEP) & 0xFFFFu) + 1u) * RX_SKEW_UNIT;
    lo[RX] = -512.0 / scale;
    hi[RX] = 511.0 / scale;

    /* Residuals against each direction's grid: 0.5 ps on TX, 1 / scale on
     * RX. */
    double res[2][4];
    for (int lane = 0; lane < 4; ++lane) {
        res[TX][lane] = skew[TX][lane] - round(2.0 * skew[TX][lane]) / 2.0;
        res[RX][lane] = skew[RX][lane] - round(skew[RX][lane] * scale) / scale;
    }
    for (int d = 0; d < 2; ++d) {
        align_pair(skew[d], res[d], XI, XQ);
        align_pair(skew[d], res[d], YI, YQ);
    }

    /* Clamp to the limits, moving the excess to the I/Q partner; a partner
     * pushed out is clamped in its own turn when it comes later. */
    for (int d = 0; d < 2; ++d) {
        for (int lane = 0; lane < 4; ++lane) {
            if (skew[d][lane] < lo[d]) {
                skew[d][partner(lane)] += lo[d] - skew[d][lane];
                skew[d][lane] = lo[d];
            }
            if (skew[d][lane] > hi[d]) {
                skew[d][partner(lane)] += hi[d] - skew[d][lane];
                skew[d][lane] = hi[d];
            }
        }
    }
    for (int d = 0; d < 2; ++d) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!(skew[d][lane] >= lo[d] && skew[d][lane] <= hi[d])) {
                aco_log(idx, "Skews too big.");
                return TAI_STATUS_FAILURE;
            }
        }
    }

    /* Transmit fine skews: one 4-bit code per lane in each word, XI in bits
     * 16-19 down to YQ in bits 4-7; bit 0 is always set. */
    uint32_t word_a = 1, word_b = 1;
    double total[2][4];
    for (int lane = 0; lane < 4; ++lane) {
        const int64_t v = 5 * round_or_zero(2.0 * skew[TX][lane]); /* 0.1 ps */
        int n = -1;
        for (int k = 0; k < TX_FINE_SKEW_ROWS; ++k) {
            if (tx_fine_skew_table[0][k] == v) {
                n = k;
                break;
            }
        }
        if (n < 0) { /* cannot happen within the TX limits */
            aco_log(idx, "Skews too big.");
            return TAI_STATUS_FAILURE;
        }
        const unsigned shift = 4u * (4u - (unsigned)lane);
        word_a |= (uint32_t)tx_fine_skew_table[1][n] << shift;
        word_b |= (uint32_t)tx_fine_skew_table[2][n] << shift;
        total[TX][lane] = (double)v * 0.1;
    }
    write_uint32(dsp, DSP_TX_FINE_SKEW_A, word_a);
    write_uint32(dsp, DSP_TX_FINE_SKEW_B, word_b);
    for (int lane = 0; lane < 4; ++lane) {
        const int64_t code = round_or_zero(skew[RX][lane] * scale);
        write_uint32(dsp, DSP_RX_FINE_SKEW_FIRST + 4u * (uint32_t)lane, (uint32_t)(uint64_t)code);
        total[RX][lane] = (double)code / scale;
    }
    log_skews(idx, "Total Skews: ", total);

    /* Modulation depth. */
    if (read_uint32(dsp, DSP_MODULATION) & 1u) {
        aco_log(idx, "Setting modulation depth for 16QAM.");
        write_uint32(line, REG_MOD_DEPTH, 3);
    } else {
        aco_log(idx, "Setting modulation depth for QPSK.");
        write_uint32(line, REG_MOD_DEPTH, 0);
    }
    write_uint32(line, REG_MOD_DEPTH_START, 0xF000);
    sleep_seconds(1);
    /* Back-to-back reads: each one is a bus transaction. */
    uint16_t status = (uint16_t)read_uint32(line, REG_MOD_DEPTH_STATUS);
    const long long start = now_seconds();
    while (status != 0 && now_seconds() - start <= MOD_DEPTH_POLL_SECONDS)
        status = (uint16_t)read_uint32(line, REG_MOD_DEPTH_STATUS);
    if (status == 0)
        aco_log(idx, "Modulation depth set successfully.");
    else
        aco_log(idx, "Modulation depth setting error."); /* not a failure of the bring-up */

    /* Light, receiver and frequency. */
    aco_log(idx, "Waiting 6 seconds for light to transmit.");
    sleep_seconds(6);
    aco_log(idx, "Setting TIA AGC to: %d", TIA_AGC);
    for (uint32_t k = 0; k < 4; ++k)
        write_uint32(line, REG_TIA_AGC_FIRST + k, TIA_AGC);
    write_uint32(dsp, DSP_RX_START, 1);
    FREQUENCY f;
    get_frequency(line, &f);
    frequency_set_put(context->index, hz_to_u64(f.freq));
    aco_log(idx, "Done.");
    return TAI_STATUS_SUCCESS;
}

/* ------------------------------------------------------------------------ */

const tai_aco_api_t tai_aco_api = {
    .get_api_version = orvanta_get_api_version,
    .post_bringup = orvanta_post_bringup,
    .set_attribute = orvanta_set_attribute,
    .get_attribute = orvanta_get_attribute,
};
