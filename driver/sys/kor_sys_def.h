/* Common definitions of the driver library: export macro, C linkage guards
 * and the fixed-width integer names every driver header uses. */
#ifndef KOR_SYS_DEF_H
#define KOR_SYS_DEF_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Public driver functions and data are exported from libkor-dsp.so; the build
 * hides everything else (visibility preset "hidden"). */
#if defined(__GNUC__)
#define KOR_API __attribute__((visibility("default")))
#else
#define KOR_API
#endif

#ifdef __cplusplus
#define KOR_C_BEGIN extern "C" {
#define KOR_C_END }
#else
#define KOR_C_BEGIN
#define KOR_C_END
#endif

/* printf-style argument checking for the logging functions. */
#if defined(__GNUC__)
#define KOR_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define KOR_PRINTF(fmt_index, first_arg)
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

/* Compile-time checks usable from C and C++ headers. */
#ifdef __cplusplus
#define KOR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KOR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Log name of every function that has no driver object of its own. */
#define KOR_NAME_NONE "non"

#endif /* KOR_SYS_DEF_H */
