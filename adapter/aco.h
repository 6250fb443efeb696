/*
 * CFP2-ACO module plug-in interface: the contract between the adapter's
 * plug-in loader and a vendor plug-in ("libaco-<vendor>.so").
 *
 * A plug-in is a shared object that exports one table, `tai_aco_api`. The
 * loader opens it with RTLD_NOW | RTLD_DEEPBIND, asks for its version
 * (only the major revision must match) and then hands every other operation
 * a context with the module's line and DSP register devices. Both sides are
 * plain data and function pointers: a plug-in links against neither the
 * adapter nor the driver library and reaches the hardware only through the
 * context's devices.
 *
 * Lifetime: the context, its devices and the table stay valid until the
 * loader is destroyed; the shared object is closed after that. A plug-in
 * keeps state that must outlive a call in its own storage, keyed by the
 * context's index.
 *
 * Threads: there is no lock in the interface. post_bringup runs in the
 * module's state-machine thread and may block for many seconds;
 * set_attribute and get_attribute run in the TAI host's threads and may
 * overlap a running post_bringup of the same module.
 *
 * Status codes (published TAI values): 0 success; TAI_STATUS_FAILURE a
 * procedure step failed; TAI_STATUS_INVALID_PARAMETER a null context, null
 * line or DSP device, null version pointer, null command or a command
 * payload too small; TAI_STATUS_BUFFER_OVERFLOW a list value too short (its
 * count then holds the count needed); TAI_STATUS_ATTR_NOT_SUPPORTED_0 an
 * attribute or command the plug-in does not serve.
 *
 * The plug-in's network-interface attributes
 * (TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_*, 0x10018000 and
 * up) are defined by <tai.h>.
 */
#ifndef KOR_ADAPTER_ACO_H
#define KOR_ADAPTER_ACO_H

#include <stddef.h>
#include <stdint.h>

#include <tai.h>

#ifdef __cplusplus
extern "C" {
#endif

/* This header's revision. A 0.3.0 plug-in's context ends at `index`; 0.4.0
 * appends `param`, so a 0.3.0 plug-in reads a 0.4.0 context unchanged. */
#define TAI_ACO_API_VERSION_MAJOR 0
#define TAI_ACO_API_VERSION_MINOR 4
#define TAI_ACO_API_VERSION_BUILD 0

/* Name of the one symbol a plug-in exports (a `tai_aco_api_t`). */
#define TAI_ACO_API_SYMBOL "tai_aco_api"

typedef struct _tai_aco_api_version_t {
    uint8_t major; /* the only part the loader compares */
    uint8_t minor;
    uint8_t build;
} tai_aco_api_version_t;

/* One register device. Each call is one register transaction; 0 is success,
 * anything else a code of the device. A plug-in may ignore the results. */
typedef struct _tai_aco_device_t {
    void *handler; /* opaque, passed back to both callbacks */
    int (*read)(void *handler, uint32_t address, uint32_t *value);
    int (*write)(void *handler, uint32_t address, uint32_t value);
} tai_aco_device_t;

/* The DSP parameter record of the driver library ("dsp/tarnwave_200.h");
 * only the loader needs its layout. */
struct kor_tarnwave_200_param;

typedef struct _tai_aco_context_t {
    /* The CFP2-ACO module's management registers: 16-bit addresses (0x8000
     * and up), the content in the low bits of the value. Values spread over
     * byte-wide consecutive registers join as (first << 8) | second. */
    tai_aco_device_t *line;
    /* The DSP's registers: 32-bit addresses and values. */
    tai_aco_device_t *dsp;
    /* A third device; the adapter leaves it null and no operation may rely
     * on it. */
    tai_aco_device_t *fpga;
    /* The module's location number, 1 to 8. */
    uint8_t index;
    /* Revision 0.4.0: the DSP parameter record of the module's current
     * configuration, valid for as long as the loader lives. */
    const struct kor_tarnwave_200_param *param;
} tai_aco_context_t;

#ifdef __cplusplus
#define TAI_ACO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TAI_ACO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The layout crosses a dlopen boundary: pin it. */
TAI_ACO_STATIC_ASSERT(sizeof(tai_aco_api_version_t) == 3, "version record is three bytes");
TAI_ACO_STATIC_ASSERT(offsetof(tai_aco_device_t, read) == sizeof(void *), "read follows handler");
TAI_ACO_STATIC_ASSERT(offsetof(tai_aco_device_t, write) == 2 * sizeof(void *), "write follows read");
TAI_ACO_STATIC_ASSERT(offsetof(tai_aco_context_t, dsp) == sizeof(void *), "dsp follows line");
TAI_ACO_STATIC_ASSERT(offsetof(tai_aco_context_t, fpga) == 2 * sizeof(void *), "fpga follows dsp");
TAI_ACO_STATIC_ASSERT(offsetof(tai_aco_context_t, index) == 3 * sizeof(void *), "index follows fpga");
TAI_ACO_STATIC_ASSERT(offsetof(tai_aco_context_t, param) > offsetof(tai_aco_context_t, index),
                      "the 0.4.0 member comes after the 0.3.0 ones");

typedef tai_status_t (*tai_aco_get_api_version_fn)(tai_aco_api_version_t *version);
typedef tai_status_t (*tai_aco_post_bringup_fn)(tai_aco_context_t *context);
typedef tai_status_t (*tai_aco_set_attribute_fn)(tai_aco_context_t *context, const tai_attribute_t *attr);
typedef tai_status_t (*tai_aco_get_attribute_fn)(tai_aco_context_t *context, tai_attribute_t *attr);

/* The plug-in's table. Any member may be null; the loader tests each one
 * before calling it. */
typedef struct _tai_aco_api_t {
    tai_aco_get_api_version_fn get_api_version;
    tai_aco_post_bringup_fn post_bringup;
    tai_aco_set_attribute_fn set_attribute;
    tai_aco_get_attribute_fn get_attribute;
} tai_aco_api_t;

/* A vendor command, carried by pointer in the `ptr` member of the value of
 * TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD: a set executes
 * it, a get executes it and fills the payload. */
typedef struct _tai_aco_command_t {
    uint32_t vendor_id;  /* vendor of the command set */
    uint32_t command_id; /* which command of that vendor */
    uint32_t size;       /* payload size in bytes */
    void *command;       /* payload; its layout is the vendor's */
} tai_aco_command_t;

/* The table a plug-in defines with external linkage; the loader finds it by
 * name (TAI_ACO_API_SYMBOL) with dlsym. */
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
extern const tai_aco_api_t tai_aco_api;

#ifdef __cplusplus
}
#endif

#endif /* KOR_ADAPTER_ACO_H */
