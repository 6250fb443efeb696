/*
 * Attribute value operations: allocate, free, deep copy and deep compare.
 *
 * Ownership: list memory comes from calloc and belongs to whoever called
 * alloc until free. Lists of lists (ATTRLIST, OBJMAPLIST) record in
 * _alloced how many elements their memory holds, so free and an in-place
 * regrow never walk past it even when count was raised by an overflow answer.
 * Capacity of a destination list is its count (zero when its pointer is null).
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "host_bool.h"
#include "meta_internal.h"

/* Gives the element size for the types in META_PLAIN_LISTS and 0 for the rest. Callers also use
   that 0 as the test for "not a plain list", which is how free, build and copy choose their
   branch. */
size_t meta_plain_elem_size(tai_attr_value_type_t type)
{
/* Expanded once per entry of META_PLAIN_LISTS, giving one case each. The member name m goes unused
   here; the macros below take the same three arguments so that one table drives them all. */
#define ELEM_SIZE(T, m, E) \
    case TAI_ATTR_VALUE_TYPE_##T: return sizeof(E);
    switch (type) {
        META_PLAIN_LISTS(ELEM_SIZE)
    default:
        return 0;
    }
#undef ELEM_SIZE
}

/* The count is returned as stored, without looking at the pointer. After an overflow answer it may
   exceed what the memory holds, so code about to index the list needs capacity() or _alloced as
   well. */
uint32_t meta_list_count(const tai_attribute_value_t *v, tai_attr_value_type_t type)
{
#define COUNT(T, m, E) \
    case TAI_ATTR_VALUE_TYPE_##T: return v->m.count;
    switch (type) {
        META_PLAIN_LISTS(COUNT)
    case TAI_ATTR_VALUE_TYPE_OBJMAPLIST:
        return v->objmaplist.count;
    case TAI_ATTR_VALUE_TYPE_ATTRLIST:
        return v->attrlist.count;
    default:
        return 0;
    }
#undef COUNT
}

/* The value is const but the returned memory is writable, because the same accessor serves copy
   destinations and free. NULL means either an unset list or a type that has no list. */
void *meta_list_ptr(const tai_attribute_value_t *v, tai_attr_value_type_t type)
{
#define PTR(T, m, E) \
    case TAI_ATTR_VALUE_TYPE_##T: return (void *)v->m.list;
    switch (type) {
        META_PLAIN_LISTS(PTR)
    case TAI_ATTR_VALUE_TYPE_OBJMAPLIST:
        return v->objmaplist.list;
    case TAI_ATTR_VALUE_TYPE_ATTRLIST:
        return v->attrlist.list;
    default:
        return NULL;
    }
#undef PTR
}

/* Replaces count and pointer together and frees nothing, so the old pointer must already be
   released or saved. It does not touch _alloced of the two list-of-lists types; code that changes
   their memory has to set that itself. */
void meta_list_set(tai_attribute_value_t *v, tai_attr_value_type_t type, uint32_t count, void *list)
{
#define SET(T, m, E)                \
    case TAI_ATTR_VALUE_TYPE_##T:   \
        v->m.count = count;         \
        v->m.list = (E *)list;      \
        break;
    switch (type) {
        META_PLAIN_LISTS(SET)
    case TAI_ATTR_VALUE_TYPE_OBJMAPLIST:
        v->objmaplist.count = count;
        v->objmaplist.list = (tai_object_map_t *)list;
        break;
    case TAI_ATTR_VALUE_TYPE_ATTRLIST:
        v->attrlist.count = count;
        v->attrlist.list = (tai_attribute_value_t *)list;
        break;
    default:
        break;
    }
#undef SET
}

/* Types whose value lies entirely inside the union. PTR and NOTIFICATION belong here too: their
   pointers are copied and compared as addresses, and what they point to is neither duplicated nor
   freed. */
static bool is_scalar(tai_attr_value_type_t type)
{
    switch (type) {
    case TAI_ATTR_VALUE_TYPE_BOOLDATA:
    case TAI_ATTR_VALUE_TYPE_CHARDATA:
    case TAI_ATTR_VALUE_TYPE_U8:
    case TAI_ATTR_VALUE_TYPE_S8:
    case TAI_ATTR_VALUE_TYPE_U16:
    case TAI_ATTR_VALUE_TYPE_S16:
    case TAI_ATTR_VALUE_TYPE_U32:
    case TAI_ATTR_VALUE_TYPE_S32:
    case TAI_ATTR_VALUE_TYPE_U64:
    case TAI_ATTR_VALUE_TYPE_S64:
    case TAI_ATTR_VALUE_TYPE_FLT:
    case TAI_ATTR_VALUE_TYPE_PTR:
    case TAI_ATTR_VALUE_TYPE_OID:
    case TAI_ATTR_VALUE_TYPE_U32RANGE:
    case TAI_ATTR_VALUE_TYPE_S32RANGE:
    case TAI_ATTR_VALUE_TYPE_NOTIFICATION:
        return true;
    default:
        return false;
    }
}

/* Gatekeeper for the recursive functions below, which pass UNSPECIFIED as the element type one
   level down. Nesting is therefore limited: an ATTRLIST may hold scalars, plain lists or
   OBJMAPLISTs, but not another ATTRLIST. For any other outer type elem is ignored. */
bool meta_shape_valid(tai_attr_value_type_t type, tai_attr_value_type_t elem)
{
    if (is_scalar(type) || meta_plain_elem_size(type) || type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST)
        return true;
    if (type == TAI_ATTR_VALUE_TYPE_ATTRLIST)
        return elem != TAI_ATTR_VALUE_TYPE_ATTRLIST && meta_shape_valid(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED);
    return false;
}

/* ---- free ---- */

void meta_value_free(tai_attr_value_type_t type, tai_attr_value_type_t elem, tai_attribute_value_t *v)
{
    /* Plain lists own a single block. Clearing count and pointer afterwards makes a second free of
       the same value harmless, since free(NULL) does nothing. */
    if (meta_plain_elem_size(type)) {
        free(meta_list_ptr(v, type));
        meta_list_set(v, type, 0, NULL);
    } else if (type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
        tai_object_map_t *maps = v->objmaplist.list;
        if (maps) {
            /* Inner lists go first, as their pointers live in the block freed after the loop.
               Walking _alloced also covers a half-built value: if 4 maps were allocated and the
               third inner list failed, entries 2 and 3 are still NULL from calloc. */
            for (uint32_t i = 0; i < v->objmaplist._alloced; i++)
                free(maps[i].value.list);
            free(maps);
        }
        v->objmaplist.count = 0;
        v->objmaplist.list = NULL;
        v->objmaplist._alloced = 0;
    } else if (type == TAI_ATTR_VALUE_TYPE_ATTRLIST) {
        tai_attribute_value_t *items = v->attrlist.list;
        if (items) {
            /* Each item is freed as a value of type elem; for scalar elements the call does
               nothing and only the outer block is released. */
            for (uint32_t i = 0; i < v->attrlist._alloced; i++)
                meta_value_free(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &items[i]);
            free(items);
        }
        v->attrlist.count = 0;
        v->attrlist.list = NULL;
        v->attrlist._alloced = 0;
    }
}

/* ---- alloc ---- */

/* How many elements of ref's outer list may be read to size inner lists. */
static uint32_t readable_items(uint32_t count, uint32_t alloced, const void *list, bool in_place)
{
    /* A count without memory is a request for space, not something to read, so no inner sizes can
       be taken from it. */
    if (!list)
        return 0;
    /* In place, count may have been raised past the memory by an overflow
     * answer; _alloced is what the memory holds. */
    return in_place && alloced < count ? alloced : count;
}

/* Returns NULL both for n == 0 and for a failed allocation, which is why callers test "n && !p"
   before reporting NO_MEMORY. The memory is zeroed, and the cleanup of partly built lists relies
   on that. */
static void *alloc_elems(uint32_t n, size_t size, bool terminator)
{
    if (n == 0)
        return NULL;
    /* A spare zero byte after a char list lets C callers print it. */
    return calloc((size_t)n + (terminator ? 1 : 0), size);
}

/* Builds freshly allocated lists into out (which holds nothing yet). */
static tai_status_t build(tai_attr_value_type_t type, tai_attr_value_type_t elem, tai_attribute_value_t *out,
                          const tai_attribute_value_t *ref, uint32_t list_size, bool in_place)
{
    /* Only sizes are taken from ref, never contents: the new elements are all zero. On failure out
       may be partly built, and the caller must pass it to meta_value_free. */
    size_t esize = meta_plain_elem_size(type);
    if (esize) {
        /* A non-zero list_size overrides the reference. For a char list of 5 the block has 6 bytes
           while count stays 5, so the spare byte is never counted, copied or compared. */
        uint32_t n = list_size ? list_size : (ref ? meta_list_count(ref, type) : 0);
        void *p = alloc_elems(n, esize, type == TAI_ATTR_VALUE_TYPE_CHARLIST);
        if (n && !p)
            return TAI_STATUS_NO_MEMORY;
        meta_list_set(out, type, n, p);
        return TAI_STATUS_SUCCESS;
    }
    if (type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
        const tai_object_map_list_t *r = ref ? &ref->objmaplist : NULL;
        uint32_t n = list_size ? list_size : (r ? r->count : 0);
        uint32_t readable = r ? readable_items(r->count, r->_alloced, r->list, in_place) : 0;
        tai_object_map_t *maps = alloc_elems(n, sizeof(*maps), false);
        if (n && !maps)
            return TAI_STATUS_NO_MEMORY;
        /* Count, pointer and _alloced are recorded before the inner lists are allocated, so that a
           failure inside the loop leaves a value meta_value_free can walk. */
        out->objmaplist.count = n;
        out->objmaplist.list = maps;
        out->objmaplist._alloced = n;
        for (uint32_t i = 0; i < n; i++) {
            /* list_size applies to both levels: 4 gives 4 maps with room for 4 object ids each.
               Without it each inner list takes the size of its counterpart in ref, and maps past
               the readable part get an empty list. */
            uint32_t m = list_size ? list_size : (i < readable ? r->list[i].value.count : 0);
            maps[i].value.list = alloc_elems(m, sizeof(tai_object_id_t), false);
            if (m && !maps[i].value.list)
                return TAI_STATUS_NO_MEMORY; /* caller frees what was built */
            maps[i].value.count = m;
        }
        return TAI_STATUS_SUCCESS;
    }
    if (type == TAI_ATTR_VALUE_TYPE_ATTRLIST) {
        const tai_attr_value_list_t *r = ref ? &ref->attrlist : NULL;
        uint32_t n = list_size ? list_size : (r ? r->count : 0);
        uint32_t readable = r ? readable_items(r->count, r->_alloced, r->list, in_place) : 0;
        tai_attribute_value_t *items = alloc_elems(n, sizeof(*items), false);
        if (n && !items)
            return TAI_STATUS_NO_MEMORY;
        out->attrlist.count = n;
        out->attrlist.list = items;
        out->attrlist._alloced = n;
        for (uint32_t i = 0; i < n; i++) {
            /* Items beyond the readable part get a NULL ref and so start empty. If an in-place ref
               has count 10 but _alloced 4, ten items are made and only the first four take inner
               sizes from the old ones. */
            tai_status_t st = build(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &items[i],
                                    i < readable ? &r->list[i] : NULL, list_size, in_place);
            if (st != TAI_STATUS_SUCCESS)
                return st;
        }
        return TAI_STATUS_SUCCESS;
    }
    return TAI_STATUS_SUCCESS; /* scalars own no memory */
}

/* Builds the new value aside and installs it only when complete, so on NO_MEMORY v is unchanged.
   Without in_place the former content of v is overwritten, not freed, so v must not be the last
   holder of a list. Scalars are left as they are. */
tai_status_t meta_value_alloc(tai_attr_value_type_t type, tai_attr_value_type_t elem, tai_attribute_value_t *v,
                              const tai_attribute_value_t *ref, uint32_t list_size, bool in_place)
{
    if (is_scalar(type))
        return TAI_STATUS_SUCCESS;
    tai_attribute_value_t fresh;
    /* Zeroing matters for the failure path: meta_value_free reads the pointers and _alloced of
       fresh even when build stopped before setting them. */
    memset(&fresh, 0, sizeof(fresh));
    tai_status_t st = build(type, elem, &fresh, ref, list_size, in_place);
    if (st != TAI_STATUS_SUCCESS) {
        meta_value_free(type, elem, &fresh);
        return st;
    }
    /* In place, ref and v are the same value, so the old lists may be released only after build
       has read their sizes. Their contents are not carried over. */
    if (in_place)
        meta_value_free(type, elem, v);
    *v = fresh;
    return TAI_STATUS_SUCCESS;
}

/* ---- copy ---- */

static uint32_t capacity(const tai_attribute_value_t *v, tai_attr_value_type_t type)
{
    /* A list without memory has room for nothing, whatever its count says; such a count is what
       write_needed leaves in an empty destination. */
    return meta_list_ptr(v, type) ? meta_list_count(v, type) : 0;
}

/* Whether src is well formed: no non-empty list without memory. */
static bool source_valid(tai_attr_value_type_t type, tai_attr_value_type_t elem, const tai_attribute_value_t *src)
{
    if (is_scalar(type))
        return true;
    uint32_t n = meta_list_count(src, type);
    /* Checked before the loops below, which index the list up to n. */
    if (n && !meta_list_ptr(src, type))
        return false;
    if (type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
        for (uint32_t i = 0; i < n; i++)
            if (src->objmaplist.list[i].value.count && !src->objmaplist.list[i].value.list)
                return false;
    } else if (type == TAI_ATTR_VALUE_TYPE_ATTRLIST) {
        for (uint32_t i = 0; i < n; i++)
            if (!source_valid(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &src->attrlist.list[i]))
                return false;
    }
    return true;
}

/* Whether dst has room for src, lists of lists included. */
static bool fits(tai_attr_value_type_t type, tai_attr_value_type_t elem, const tai_attribute_value_t *src,
                 const tai_attribute_value_t *dst)
{
    if (is_scalar(type))
        return true;
    uint32_t n = meta_list_count(src, type);
    /* The outer list must be known to have n elements before the loops look at dst's inner lists,
       otherwise they would index past its memory. */
    if (capacity(dst, type) < n)
        return false;
    if (type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
        for (uint32_t i = 0; i < n; i++) {
            const tai_object_list_t *d = &dst->objmaplist.list[i].value;
            /* The same capacity rule applied to an inner list: a null pointer counts as room for
               0, even if an earlier overflow answer raised the count. */
            if ((d->list ? d->count : 0) < src->objmaplist.list[i].value.count)
                return false;
        }
    } else if (type == TAI_ATTR_VALUE_TYPE_ATTRLIST) {
        for (uint32_t i = 0; i < n; i++)
            if (!fits(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &src->attrlist.list[i], &dst->attrlist.list[i]))
                return false;
    }
    return true;
}

/* Writes the counts dst needs to hold src: the outer count, and the inner
 * counts of the elements dst's memory has. */
static void write_needed(tai_attr_value_type_t type, tai_attr_value_type_t elem, const tai_attribute_value_t *src,
                         tai_attribute_value_t *dst)
{
    if (is_scalar(type))
        return;
    uint32_t n = meta_list_count(src, type);
    uint32_t room = capacity(dst, type);
    /* Only elements present on both sides can be visited. With 5 maps in src and room for 3 in
       dst, the first three inner counts are written and the outer count becomes 5. The other two
       inner sizes have to wait until dst has grown. */
    uint32_t common = room < n ? room : n;
    if (type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
        for (uint32_t i = 0; i < common; i++)
            dst->objmaplist.list[i].value.count = src->objmaplist.list[i].value.count;
        dst->objmaplist.count = n;
    } else if (type == TAI_ATTR_VALUE_TYPE_ATTRLIST) {
        for (uint32_t i = 0; i < common; i++)
            write_needed(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &src->attrlist.list[i], &dst->attrlist.list[i]);
        dst->attrlist.count = n;
    } else {
        /* The pointer stays, so the destination keeps its memory for a later regrow or free. From
           here on count states a need, not a capacity, until the list is reallocated. */
        meta_list_set(dst, type, n, meta_list_ptr(dst, type));
    }
}

/* Copies src into dst, which fits it. */
static void copy_fitting(tai_attr_value_type_t type, tai_attr_value_type_t elem, const tai_attribute_value_t *src,
                         tai_attribute_value_t *dst)
{
    /* Relies on fits having succeeded for the same pair: no size is checked again here or in the
       nested calls. */
    size_t esize = meta_plain_elem_size(type);
    if (is_scalar(type)) {
        *dst = *src;
    } else if (esize) {
        uint32_t n = meta_list_count(src, type);
        void *d = meta_list_ptr(dst, type);
        /* An empty list may have a null pointer, and memcpy must not be given one even for zero
           bytes. */
        if (n)
            memcpy(d, meta_list_ptr(src, type), (size_t)n * esize);
        /* Count shrinks to the copied length, and count is also the capacity for the next copy. A
           destination with room for 8 that received 3 elements answers overflow to a later source
           of 5, unless its count is restored first. */
        meta_list_set(dst, type, n, d);
    } else if (type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
        uint32_t n = src->objmaplist.count;
        for (uint32_t i = 0; i < n; i++) {
            const tai_object_map_t *s = &src->objmaplist.list[i];
            tai_object_map_t *d = &dst->objmaplist.list[i];
            d->key = s->key;
            if (s->value.count)
                memcpy(d->value.list, s->value.list, (size_t)s->value.count * sizeof(tai_object_id_t));
            d->value.count = s->value.count;
        }
        /* _alloced is left alone: it describes dst's memory, which did not change, and free still
           needs it to reach the elements beyond n. */
        dst->objmaplist.count = n;
    } else if (type == TAI_ATTR_VALUE_TYPE_ATTRLIST) {
        uint32_t n = src->attrlist.count;
        for (uint32_t i = 0; i < n; i++)
            copy_fitting(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &src->attrlist.list[i], &dst->attrlist.list[i]);
        dst->attrlist.count = n;
    }
}

/* Validates, then measures, then writes, so dst never ends up with part of the elements. On
   INVALID_PARAMETER it is untouched; on BUFFER_OVERFLOW only its counts change, telling the caller
   what to allocate before trying again. */
tai_status_t meta_value_copy(tai_attr_value_type_t type, tai_attr_value_type_t elem,
                             const tai_attribute_value_t *src, tai_attribute_value_t *dst)
{
    if (!meta_shape_valid(type, elem) || !source_valid(type, elem, src))
        return TAI_STATUS_INVALID_PARAMETER;
    /* Copying a value onto itself would hand memcpy overlapping blocks. The test comes after
       validation, so a malformed value is rejected here too. */
    if (src == dst)
        return TAI_STATUS_SUCCESS;
    if (!fits(type, elem, src, dst)) {
        write_needed(type, elem, src, dst);
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    copy_fitting(type, elem, src, dst);
    return TAI_STATUS_SUCCESS;
}

/* ---- equal ---- */

/* Floats are equal when they compare equal, or are both NaN: a stored NaN
 * must not count as changed on every write of the same NaN. */
static bool float_equal(float a, float b)
{
    return a == b || (isnan(a) && isnan(b));
}

static bool plain_equal(tai_attr_value_type_t type, const tai_attribute_value_t *a, const tai_attribute_value_t *b)
{
    uint32_t n = meta_list_count(a, type);
    if (n != meta_list_count(b, type))
        return false;
    /* Decided before the pointers are looked at, so an empty list with memory equals an empty list
       without. */
    if (n == 0)
        return true;
    const void *pa = meta_list_ptr(a, type), *pb = meta_list_ptr(b, type);
    if (!pa || !pb)
        return pa == pb;
    /* Bytes would give the wrong answer for floats: 0.0 and -0.0 compare equal but differ in
       memory, and two NaNs may have different bits. */
    if (type == TAI_ATTR_VALUE_TYPE_FLOATLIST) {
        for (uint32_t i = 0; i < n; i++)
            if (!float_equal(a->floatlist.list[i], b->floatlist.list[i]))
                return false;
        return true;
    }
    return memcmp(pa, pb, (size_t)n * meta_plain_elem_size(type)) == 0;
}

static bool equal(tai_attr_value_type_t type, tai_attr_value_type_t elem, const tai_attribute_value_t *a,
                  const tai_attribute_value_t *b)
{
    switch (type) {
    case TAI_ATTR_VALUE_TYPE_BOOLDATA: return host_bool(a) == host_bool(b);
    /* Text comparison: bytes after the first NUL do not count, and the size limit covers an array
       filled to the end without a NUL. */
    case TAI_ATTR_VALUE_TYPE_CHARDATA: return strncmp(a->chardata, b->chardata, sizeof(a->chardata)) == 0;
    case TAI_ATTR_VALUE_TYPE_U8: return a->u8 == b->u8;
    case TAI_ATTR_VALUE_TYPE_S8: return a->s8 == b->s8;
    case TAI_ATTR_VALUE_TYPE_U16: return a->u16 == b->u16;
    case TAI_ATTR_VALUE_TYPE_S16: return a->s16 == b->s16;
    case TAI_ATTR_VALUE_TYPE_U32: return a->u32 == b->u32;
    case TAI_ATTR_VALUE_TYPE_S32: return a->s32 == b->s32;
    case TAI_ATTR_VALUE_TYPE_U64: return a->u64 == b->u64;
    case TAI_ATTR_VALUE_TYPE_S64: return a->s64 == b->s64;
    case TAI_ATTR_VALUE_TYPE_FLT: return float_equal(a->flt, b->flt);
    case TAI_ATTR_VALUE_TYPE_PTR: return a->ptr == b->ptr;
    case TAI_ATTR_VALUE_TYPE_OID: return a->oid == b->oid;
    case TAI_ATTR_VALUE_TYPE_U32RANGE:
        return a->u32range.min == b->u32range.min && a->u32range.max == b->u32range.max;
    case TAI_ATTR_VALUE_TYPE_S32RANGE:
        return a->s32range.min == b->s32range.min && a->s32range.max == b->s32range.max;
    case TAI_ATTR_VALUE_TYPE_NOTIFICATION:
        return a->notification.context == b->notification.context &&
               a->notification.notify == b->notification.notify;
    /* Position matters: the same keys and lists in another order are unequal. */
    case TAI_ATTR_VALUE_TYPE_OBJMAPLIST: {
        uint32_t n = a->objmaplist.count;
        if (n != b->objmaplist.count)
            return false;
        for (uint32_t i = 0; i < n; i++) {
            const tai_object_map_t *ma = &a->objmaplist.list[i], *mb = &b->objmaplist.list[i];
            /* Wrappers that let plain_equal handle the inner lists. Only the objlist member is
               set, which is all that is read when the type is OBJLIST. */
            tai_attribute_value_t va, vb;
            if (ma->key != mb->key)
                return false;
            va.objlist = ma->value;
            vb.objlist = mb->value;
            if (!plain_equal(TAI_ATTR_VALUE_TYPE_OBJLIST, &va, &vb))
                return false;
        }
        return true;
    }
    case TAI_ATTR_VALUE_TYPE_ATTRLIST: {
        uint32_t n = a->attrlist.count;
        if (n != b->attrlist.count)
            return false;
        for (uint32_t i = 0; i < n; i++)
            if (!equal(elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &a->attrlist.list[i], &b->attrlist.list[i]))
                return false;
        return true;
    }
    /* Plain lists end up here; other types were refused by meta_shape_valid in meta_value_equal. */
    default:
        return plain_equal(type, a, b);
    }
}

/* Expects a non-null result, which the exported wrapper checks. It is set to false first, so an
   error status never comes with a stale or true answer. */
tai_status_t meta_value_equal(tai_attr_value_type_t type, tai_attr_value_type_t elem, const tai_attribute_value_t *a,
                              const tai_attribute_value_t *b, bool *result)
{
    *result = false;
    if (!meta_shape_valid(type, elem) || !source_valid(type, elem, a) || !source_valid(type, elem, b))
        return TAI_STATUS_INVALID_PARAMETER;
    *result = equal(type, elem, a, b);
    return TAI_STATUS_SUCCESS;
}

/* ---- exported ---- */

static tai_attr_value_type_t elem_of(const tai_attr_metadata_t *meta)
{
    /* attrlistvaluetype is consulted only for ATTRLIST; for other types UNSPECIFIED is passed, so
       the field's content has no influence. */
    return meta->attrvaluetype == TAI_ATTR_VALUE_TYPE_ATTRLIST ? meta->attrlistvaluetype
                                                               : TAI_ATTR_VALUE_TYPE_UNSPECIFIED;
}

TAI_METADATA_API tai_status_t tai_metadata_alloc_attr_value(const tai_attr_metadata_t *meta, tai_attribute_t *attr,
                                                            const tai_alloc_info_t *info)
{
    /* The null tests must stay first, because elem_of reads meta. */
    if (!meta || !attr || !info || !meta_shape_valid(meta->attrvaluetype, elem_of(meta)))
        return TAI_STATUS_INVALID_PARAMETER;
    const tai_attribute_value_t *ref = info->reference ? &info->reference->value : NULL;
    /* In-place mode is recognised by address: the reference has to be attr itself, not a copy of
       it. A copy would be taken as a separate source, and attr's old lists would not be freed. */
    bool in_place = info->reference == attr;
    /* An in-place reference skips this check because a count without memory is legitimate there.
       Copying 5 maps into an empty value answers count 5 with a null list; allocating in place
       then gives 5 maps with empty inner lists. The next copy reports the inner counts, a second
       in-place allocation supplies them, and the third copy succeeds. */
    if (ref && !in_place && !source_valid(meta->attrvaluetype, elem_of(meta), ref))
        return TAI_STATUS_INVALID_PARAMETER;
    return meta_value_alloc(meta->attrvaluetype, elem_of(meta), &attr->value, ref, info->list_size, in_place);
}

TAI_METADATA_API tai_status_t tai_metadata_free_attr_value(const tai_attr_metadata_t *meta, tai_attribute_t *attr,
                                                           const tai_alloc_info_t *info)
{
    (void)info; /* everything alloc gave is recorded in the value itself */
    if (!meta || !attr || !meta_shape_valid(meta->attrvaluetype, elem_of(meta)))
        return TAI_STATUS_INVALID_PARAMETER;
    /* Leaves the lists empty, so the attribute can be freed again or used for a new allocation.
       For lists of lists, _alloced must match the memory held, as it decides how many inner lists
       are released. */
    meta_value_free(meta->attrvaluetype, elem_of(meta), &attr->value);
    return TAI_STATUS_SUCCESS;
}

TAI_METADATA_API tai_status_t tai_metadata_deepcopy_attr_value(const tai_attr_metadata_t *meta,
                                                               const tai_attribute_t *in, tai_attribute_t *out)
{
    if (!meta || !in || !out)
        return TAI_STATUS_INVALID_PARAMETER;
    /* The shape of the type is checked inside meta_value_copy, so only the null tests are needed
       here. */
    return meta_value_copy(meta->attrvaluetype, elem_of(meta), &in->value, &out->value);
}

TAI_METADATA_API tai_status_t tai_metadata_deepequal_attr_value(const tai_attr_metadata_t *meta,
                                                                const tai_attribute_t *lhs,
                                                                const tai_attribute_t *rhs, bool *result)
{
    /* Tested on its own, ahead of the other arguments, because the answer is preset to false even
       when one of those is missing. */
    if (!result)
        return TAI_STATUS_INVALID_PARAMETER;
    *result = false;
    if (!meta || !lhs || !rhs)
        return TAI_STATUS_INVALID_PARAMETER;
    return meta_value_equal(meta->attrvaluetype, elem_of(meta), &lhs->value, &rhs->value, result);
}
