/*
 * Internal interface between the parts of libmetatai. Nothing here is
 * exported: the library is built with hidden visibility and only the
 * functions of taimetadata.h carry the export attribute.
 */
#ifndef META_INTERNAL_H
#define META_INTERNAL_H

#include <taimetadata.h>

/* The plain lists: {count, pointer to elements}, one row per value type. */
#define META_PLAIN_LISTS(X)                      \
    X(OBJLIST, objlist, tai_object_id_t)         \
    X(CHARLIST, charlist, char)                  \
    X(U8LIST, u8list, uint8_t)                   \
    X(S8LIST, s8list, int8_t)                    \
    X(U16LIST, u16list, uint16_t)                \
    X(S16LIST, s16list, int16_t)                 \
    X(U32LIST, u32list, uint32_t)                \
    X(S32LIST, s32list, int32_t)                 \
    X(U64LIST, u64list, uint64_t)                \
    X(S64LIST, s64list, int64_t)                 \
    X(FLOATLIST, floatlist, float)

/* Element size of a plain list type; 0 for every other type. */
size_t meta_plain_elem_size(tai_attr_value_type_t type);
uint32_t meta_list_count(const tai_attribute_value_t *v, tai_attr_value_type_t type);
void *meta_list_ptr(const tai_attribute_value_t *v, tai_attr_value_type_t type);
void meta_list_set(tai_attribute_value_t *v, tai_attr_value_type_t type, uint32_t count, void *list);

/* Whether (type, element type) is a value shape the library handles:
 * elem matters only for ATTRLIST, whose elements may be any type but
 * ATTRLIST itself. */
bool meta_shape_valid(tai_attr_value_type_t type, tai_attr_value_type_t elem);

/*
 * Value operations on (type, element type) shapes; each returns a TAI
 * status. alloc sizes v's lists from ref (list_size 0) or list_size; with
 * in_place, ref is v itself and v's old lists are released after sizing.
 */
tai_status_t meta_value_alloc(tai_attr_value_type_t type, tai_attr_value_type_t elem, tai_attribute_value_t *v,
                              const tai_attribute_value_t *ref, uint32_t list_size, bool in_place);
void meta_value_free(tai_attr_value_type_t type, tai_attr_value_type_t elem, tai_attribute_value_t *v);
tai_status_t meta_value_copy(tai_attr_value_type_t type, tai_attr_value_type_t elem,
                             const tai_attribute_value_t *src, tai_attribute_value_t *dst);
tai_status_t meta_value_equal(tai_attr_value_type_t type, tai_attr_value_type_t elem, const tai_attribute_value_t *a,
                              const tai_attribute_value_t *b, bool *equal);

#endif /* META_INTERNAL_H */
