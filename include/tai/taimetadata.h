/*
 * Our TAI metadata library (libmetatai): attribute metadata lookup and the
 * operations on attribute values (allocate, free, deep copy, deep compare,
 * text form).
 *
 * List capacity: a list's count is the number of elements its memory holds
 * when it is handed in as a destination. Where a destination list is too
 * short, the call writes the counts it needs (inner counts too) and answers
 * TAI_STATUS_BUFFER_OVERFLOW (-8).
 */
#ifndef TAI_METADATA_H
#define TAI_METADATA_H

#include "taimetadatatypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TAI_METADATA_API __attribute__((visibility("default")))
#else
#define TAI_METADATA_API
#endif

/* Metadata of (object type, attribute id), valid for the life of the
 * process; null for an attribute the library does not know. */
TAI_METADATA_API const tai_attr_metadata_t *tai_metadata_get_attr_metadata(tai_object_type_t objecttype,
                                                                           tai_attr_id_t attrid);

/*
 * Allocates the list memory of attr's value as info says (every list
 * zero-filled, its count set to the number of elements allocated; _alloced
 * records the size of lists of lists). attr's lists are taken as holding no
 * memory of their own, except when info->reference is attr itself: then the
 * lists an earlier allocation gave it are released once their counts are read
 * (so an attribute can be regrown in place after an overflow answer).
 */
TAI_METADATA_API tai_status_t tai_metadata_alloc_attr_value(const tai_attr_metadata_t *meta, tai_attribute_t *attr,
                                                            const tai_alloc_info_t *info);

/* Frees the list memory that tai_metadata_alloc_attr_value gave attr's value
 * and leaves the lists empty. info may be null. */
TAI_METADATA_API tai_status_t tai_metadata_free_attr_value(const tai_attr_metadata_t *meta, tai_attribute_t *attr,
                                                           const tai_alloc_info_t *info);

/* Copies in's value into out, list contents into out's lists (capacity: their
 * counts). Too short: -8 with the needed counts written into out. */
TAI_METADATA_API tai_status_t tai_metadata_deepcopy_attr_value(const tai_attr_metadata_t *meta,
                                                               const tai_attribute_t *in, tai_attribute_t *out);

/* *result := whether the values of lhs and rhs are equal, lists element by
 * element (floats compare by value). */
TAI_METADATA_API tai_status_t tai_metadata_deepequal_attr_value(const tai_attr_metadata_t *meta,
                                                                const tai_attribute_t *lhs,
                                                                const tai_attribute_t *rhs, bool *result);

/*
 * Text forms, snprintf-style: at most n characters including the terminator
 * are written; the result is the length of the whole text (also with a null
 * buffer of size 0), negative on failure.
 */
TAI_METADATA_API int tai_serialize_status(char *buffer, size_t n, tai_status_t status,
                                          const tai_serialize_option_t *option);
TAI_METADATA_API int tai_serialize_attribute(char *buffer, size_t n, const tai_attr_metadata_t *meta,
                                             const tai_attribute_t *attr, const tai_serialize_option_t *option);

/*
 * Parses a value text (any form tai_serialize_attribute writes with
 * valueonly, human or not, JSON or not) into *value. Lists are filled into
 * value's list memory; where one has no room the needed counts are written
 * and the result is -8. 0 on success; another negative status on a text that
 * does not parse (-5) or a null argument (-5).
 */
TAI_METADATA_API int tai_deserialize_attribute_value(const char *buffer, const tai_attr_metadata_t *meta,
                                                     tai_attribute_value_t *value,
                                                     const tai_serialize_option_t *option);

#ifdef __cplusplus
}
#endif

#endif /* TAI_METADATA_H */
