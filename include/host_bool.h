/* A boolean that a TAI host wrote into an attribute value.
 *
 * The host fills tai_attribute_value_t through whichever member it likes: a
 * booldata byte may hold any of 256 values (7 from a host that wrote the
 * union through u8 or s32, say). Loading such a byte through the bool type
 * is undefined behaviour, so every read of a host-provided bool goes through
 * host_bool, which reads the byte as the unsigned char it is: non-zero is
 * true. Values the system writes itself may be read directly. */
#ifndef HOST_BOOL_H
#define HOST_BOOL_H

#include <stdbool.h>
#include <string.h>

#include <taitypes.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline bool host_bool(const tai_attribute_value_t *value)
{
    unsigned char byte;
    memcpy(&byte, &value->booldata, 1);
    return byte != 0;
}

#ifdef __cplusplus
}
#endif

#endif /* HOST_BOOL_H */
