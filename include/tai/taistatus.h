/*
 * TAI status codes. A code is the negative of its number. The attribute-
 * indexed families carry the failing attribute's 0-based position added to
 * the family base: ATTR_NOT_SUPPORTED_0 + 3 is -0x4FFFD.
 */
#ifndef TAI_STATUS_H
#define TAI_STATUS_H

#include "taitypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAI_STATUS_SUCCESS                     ((tai_status_t)0)
#define TAI_STATUS_FAILURE                     ((tai_status_t)-1)
#define TAI_STATUS_NOT_SUPPORTED               ((tai_status_t)-2)
#define TAI_STATUS_NO_MEMORY                   ((tai_status_t)-3)
#define TAI_STATUS_INSUFFICIENT_RESOURCES      ((tai_status_t)-4)
#define TAI_STATUS_INVALID_PARAMETER           ((tai_status_t)-5)
#define TAI_STATUS_ITEM_ALREADY_EXISTS         ((tai_status_t)-6)
#define TAI_STATUS_ITEM_NOT_FOUND              ((tai_status_t)-7)
#define TAI_STATUS_BUFFER_OVERFLOW             ((tai_status_t)-8)
#define TAI_STATUS_INVALID_PORT_NUMBER         ((tai_status_t)-9)
#define TAI_STATUS_INVALID_PORT_MEMBER         ((tai_status_t)-10)
/* -11 is not used */
#define TAI_STATUS_UNINITIALIZED               ((tai_status_t)-12)
#define TAI_STATUS_TABLE_FULL                  ((tai_status_t)-13)
#define TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING ((tai_status_t)-14)
#define TAI_STATUS_NOT_IMPLEMENTED             ((tai_status_t)-15)
#define TAI_STATUS_ADDR_NOT_FOUND              ((tai_status_t)-16)
#define TAI_STATUS_OBJECT_IN_USE               ((tai_status_t)-17)
#define TAI_STATUS_INVALID_OBJECT_TYPE         ((tai_status_t)-18)
#define TAI_STATUS_INVALID_OBJECT_ID           ((tai_status_t)-19)
#define TAI_STATUS_INVALID_NV_STORAGE          ((tai_status_t)-20)
#define TAI_STATUS_NV_STORAGE_FULL             ((tai_status_t)-21)
#define TAI_STATUS_SW_UPGRADE_VERSION_MISMATCH ((tai_status_t)-22)
#define TAI_STATUS_NOT_EXECUTED                ((tai_status_t)-23)

#define TAI_STATUS_INVALID_ATTRIBUTE_0         ((tai_status_t)-0x00010000)
#define TAI_STATUS_INVALID_ATTRIBUTE_MAX       ((tai_status_t)-0x0001FFFF)
#define TAI_STATUS_INVALID_ATTR_VALUE_0        ((tai_status_t)-0x00020000)
#define TAI_STATUS_INVALID_ATTR_VALUE_MAX      ((tai_status_t)-0x0002FFFF)
#define TAI_STATUS_ATTR_NOT_IMPLEMENTED_0      ((tai_status_t)-0x00030000)
#define TAI_STATUS_ATTR_NOT_IMPLEMENTED_MAX    ((tai_status_t)-0x0003FFFF)
#define TAI_STATUS_UNKNOWN_ATTRIBUTE_0         ((tai_status_t)-0x00040000)
#define TAI_STATUS_UNKNOWN_ATTRIBUTE_MAX       ((tai_status_t)-0x0004FFFF)
#define TAI_STATUS_ATTR_NOT_SUPPORTED_0        ((tai_status_t)-0x00050000)
#define TAI_STATUS_ATTR_NOT_SUPPORTED_MAX      ((tai_status_t)-0x0005FFFF)

/*
 * Family tests: the low 16 bits hold the position, the rest the family.
 * INVALID_ATTRIBUTE_0 plus a position overlaps the plain codes (-1 tests as
 * that family), so a caller that adds positions treats that family's base
 * alone as indexed.
 */
#define TAI_STATUS_FAMILY_(x) ((uint32_t)(tai_status_t)(x) & 0xFFFF0000u)
#define TAI_STATUS_IS_INVALID_ATTRIBUTE(x) \
    (TAI_STATUS_FAMILY_(x) == (uint32_t)TAI_STATUS_INVALID_ATTRIBUTE_0)
#define TAI_STATUS_IS_INVALID_ATTR_VALUE(x) \
    (TAI_STATUS_FAMILY_(x) == (uint32_t)TAI_STATUS_INVALID_ATTR_VALUE_0)
#define TAI_STATUS_IS_ATTR_NOT_IMPLEMENTED(x) \
    (TAI_STATUS_FAMILY_(x) == (uint32_t)TAI_STATUS_ATTR_NOT_IMPLEMENTED_0)
#define TAI_STATUS_IS_UNKNOWN_ATTRIBUTE(x) \
    (TAI_STATUS_FAMILY_(x) == (uint32_t)TAI_STATUS_UNKNOWN_ATTRIBUTE_0)
#define TAI_STATUS_IS_ATTR_NOT_SUPPORTED(x) \
    (TAI_STATUS_FAMILY_(x) == (uint32_t)TAI_STATUS_ATTR_NOT_SUPPORTED_0)

#ifdef __cplusplus
}
#endif

#endif /* TAI_STATUS_H */
