/*
 * Text forms of statuses and attribute values.
 *
 * Value text, by option:
 *   plain (not JSON): scalars bare (true, 42, 0.5, 0x1f, enum numbers or,
 *     human-readable, enum short names); a top-level list is its elements
 *     joined by "," (", " human-readable) without brackets, lists inside a
 *     list in brackets; character data raw at top level (a character list
 *     holding a NUL byte has no plain form), quoted inside a list;
 *     ranges "min..max"; handlers "{context:0x..,notify:0x..}"; object map
 *     entries "{key:0x..,value:[0x..,..]}".
 *   JSON: arrays, objects and strings as JSON; object ids, pointers,
 *     non-finite floats and human-readable enum names are strings.
 * Without valueonly, plain text is "NAME | value" and JSON {"NAME": value};
 * human-readable uses the attribute's short name.
 * Floats print with the fewest digits that read back to the same float, with
 * a decimal point whatever LC_NUMERIC the host process has set.
 */
#include <errno.h>
#include <inttypes.h>
#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_bool.h"
#include "meta_internal.h"

/* ---- locale-independent floats ---- */

/* The host may run under a locale whose decimal separator is ',' (our list
 * separator). Float text is written and read under the C numeric locale,
 * switched in for the calling thread only. */
static locale_t c_numeric;
/* Guards newlocale so that threads formatting or parsing their first float at the same time create
   one shared locale object between them. */
static pthread_once_t c_numeric_once = PTHREAD_ONCE_INIT;

/* Replaces just the LC_NUMERIC category. If newlocale fails, c_numeric stays 0, and
   enter_c_numeric then leaves the thread's locale as it is. */
static void c_numeric_init(void) { c_numeric = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0); }

/* Runs at process exit or when the library is unloaded. It frees the locale if it was ever
   created; c_numeric is still 0 when no float was handled. */
__attribute__((destructor)) static void c_numeric_fini(void)
{
    if (c_numeric)
        freelocale(c_numeric);
}

/* Returns the thread's previous locale, or 0 when nothing was switched. */
static locale_t enter_c_numeric(void)
{
    /* Must come before c_numeric is read: pthread_once returns after the initialisation has
       finished, even when another thread is the one running it. */
    pthread_once(&c_numeric_once, c_numeric_init);
    /* uselocale affects the calling thread alone and returns what was in force before, which may
       be the special global-locale handle. The caller has to pass that result to leave_c_numeric,
       or the host's thread would stay on the C numeric locale. */
    return c_numeric ? uselocale(c_numeric) : (locale_t)0;
}

static void leave_c_numeric(locale_t previous)
{
    /* A zero handle means that enter_c_numeric switched nothing, so there is nothing to restore. */
    if (previous)
        uselocale(previous);
}

/* ---- growing text buffer ---- */

typedef struct {
    /* NULL until the first append; after that the text is kept NUL-terminated at buf[len].
       text_finish frees it, and a caller that gives up before text_finish must free it itself. */
    char *buf;
    /* len leaves out the terminator, while cap counts the whole allocation including the byte for
       it. */
    size_t len, cap;
    /* Sticky: once set, later appends do nothing, so the writers can append without checking and
       text_finish reports the failure once. */
    bool failed;
} text_t;

/* Makes room for more bytes plus the terminator by doubling the capacity from 64. With len 60 and
   more 10, 71 bytes are needed, so cap goes from 64 to 128. Callers must test failed afterwards,
   because the function returns nothing. */
static void text_reserve(text_t *t, size_t more)
{
    if (t->failed || t->len + more + 1 <= t->cap)
        return;
    size_t cap = t->cap ? t->cap : 64;
    while (cap < t->len + more + 1)
        cap *= 2;
    char *b = realloc(t->buf, cap);
    if (!b) {
        /* realloc leaves the old block valid on failure, so buf still points to it and it is freed
           later with the rest. */
        t->failed = true;
        return;
    }
    t->buf = b;
    t->cap = cap;
}

/* Appends n bytes that need not be NUL-terminated and may contain NUL bytes. An append of zero
   bytes still allocates and terminates the buffer. */
static void text_add(text_t *t, const char *s, size_t n)
{
    text_reserve(t, n);
    if (t->failed)
        return;
    memcpy(t->buf + t->len, s, n);
    t->len += n;
    t->buf[t->len] = '\0';
}

static void text_str(text_t *t, const char *s) { text_add(t, s, strlen(s)); }

/* Formats into a small stack buffer first and appends from there. Only a result of 64 characters
   or more is formatted a second time, straight into the growing buffer; the format attribute lets
   the compiler check the arguments against fmt. */
__attribute__((format(printf, 2, 3))) static void text_fmt(text_t *t, const char *fmt, ...)
{
    char small[64];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof(small), fmt, ap);
    va_end(ap);
    if (n < 0) {
        t->failed = true;
        return;
    }
    if ((size_t)n < sizeof(small)) {
        text_add(t, small, (size_t)n);
        return;
    }
    /* n is now the exact length vsnprintf asked for, so the second pass cannot be truncated. */
    text_reserve(t, (size_t)n);
    if (t->failed)
        return;
    /* The first vsnprintf consumed the argument list, so it has to be started again before the
       arguments can be read a second time. */
    va_start(ap, fmt);
    vsnprintf(t->buf + t->len, (size_t)n + 1, fmt, ap);
    va_end(ap);
    t->len += (size_t)n;
}

/* Hands the text out snprintf-style: the whole length, at most n bytes
 * written including the terminator. */
static int text_finish(text_t *t, char *buffer, size_t n)
{
    int result;
    /* The length is returned as an int, so text longer than INT32_MAX cannot be reported and takes
       the same path as a failed allocation. */
    if (t->failed || t->len > (size_t)INT32_MAX) {
        result = TAI_STATUS_NO_MEMORY;
    } else {
        result = (int)t->len;
        if (buffer && n > 0) {
            /* Keeps one byte for the terminator: for "true" with n = 4, "tru" is written and 4 is
               returned, which tells the caller that the text was cut. A NULL buffer or n = 0 just
               measures the length. */
            size_t k = t->len < n - 1 ? t->len : n - 1;
            /* Empty text may never have allocated, leaving t->buf NULL, and memcpy must not be
               given a null pointer even for zero bytes. */
            if (k)
                memcpy(buffer, t->buf, k);
            buffer[k] = '\0';
        }
    }
    /* Ends the life of the text on both paths; t must not be appended to after this. */
    free(t->buf);
    return result;
}

/* ---- statuses ---- */

static const struct {
    /* The S macro builds both members from one word, so a code and its printed name cannot drift
       apart. */
    tai_status_t status;
    const char *name;
} status_names[] = {
#define S(x) {TAI_STATUS_##x, "TAI_STATUS_" #x}
    S(SUCCESS),
    S(FAILURE),
    S(NOT_SUPPORTED),
    S(NO_MEMORY),
    S(INSUFFICIENT_RESOURCES),
    S(INVALID_PARAMETER),
    S(ITEM_ALREADY_EXISTS),
    S(ITEM_NOT_FOUND),
    S(BUFFER_OVERFLOW),
    S(INVALID_PORT_NUMBER),
    S(INVALID_PORT_MEMBER),
    S(UNINITIALIZED),
    S(TABLE_FULL),
    S(MANDATORY_ATTRIBUTE_MISSING),
    S(NOT_IMPLEMENTED),
    S(ADDR_NOT_FOUND),
    S(OBJECT_IN_USE),
    S(INVALID_OBJECT_TYPE),
    S(INVALID_OBJECT_ID),
    S(INVALID_NV_STORAGE),
    S(NV_STORAGE_FULL),
    S(SW_UPGRADE_VERSION_MISMATCH),
    S(NOT_EXECUTED),
#undef S
};

/* The attribute-indexed families: base - position ... base + 0xFFFF. */
static const struct {
    /* The position is appended in decimal to name, which is why the names end in an underscore. */
    tai_status_t base;
    const char *name;
} family_names[] = {
    {TAI_STATUS_INVALID_ATTRIBUTE_0, "TAI_STATUS_INVALID_ATTRIBUTE_"},
    {TAI_STATUS_INVALID_ATTR_VALUE_0, "TAI_STATUS_INVALID_ATTR_VALUE_"},
    {TAI_STATUS_ATTR_NOT_IMPLEMENTED_0, "TAI_STATUS_ATTR_NOT_IMPLEMENTED_"},
    {TAI_STATUS_UNKNOWN_ATTRIBUTE_0, "TAI_STATUS_UNKNOWN_ATTRIBUTE_"},
    {TAI_STATUS_ATTR_NOT_SUPPORTED_0, "TAI_STATUS_ATTR_NOT_SUPPORTED_"},
};

/* Looks for an exact code first, then for a family, and finally prints the number itself. The
   order matters because a plain code can also fall inside a family's span, and its own name has to
   win. */
static void status_text(text_t *t, tai_status_t status)
{
    for (size_t i = 0; i < sizeof(status_names) / sizeof(status_names[0]); i++)
        if (status_names[i].status == status) {
            text_str(t, status_names[i].name);
            return;
        }
    /* A family member is its base plus the position. The INVALID_ATTRIBUTE
     * family above its base overlaps the plain codes; only positions from
     * 0x100 on are read as positions there, so -11 stays unknown. */
    for (size_t i = 0; i < sizeof(family_names) / sizeof(family_names[0]); i++) {
        /* Widened to 64 bits so that the subtraction cannot overflow for statuses at the ends of
           the 32-bit range. */
        int64_t pos = (int64_t)status - family_names[i].base;
        if (pos >= 0 && pos <= 0xFFFF && (i > 0 || pos <= 0xFF00)) {
            text_fmt(t, "%s%" PRId64, family_names[i].name, pos);
            return;
        }
    }
    text_fmt(t, "TAI_STATUS_UNKNOWN(%" PRId32 ")", status);
}

/* Returns the full length without the terminator, or a status if building the text failed. For
   TAI_STATUS_SUCCESS that is 18 in plain form and 20 as JSON, where the quotes count. A NULL
   option means plain text. */
TAI_METADATA_API int tai_serialize_status(char *buffer, size_t n, tai_status_t status,
                                          const tai_serialize_option_t *option)
{
    text_t t = {0};
    bool json = option && option->json;
    /* The quotes are added without going through quoted(), since the names and the unknown form
       hold no character that needs escaping. */
    if (json)
        text_str(&t, "\"");
    status_text(&t, status);
    if (json)
        text_str(&t, "\"");
    return text_finish(&t, buffer, n);
}

/* ---- values to text ---- */

typedef struct {
    /* Gives enum_text and enum_value the enum's names; the same style is passed unchanged to the
       elements of nested lists. */
    const tai_attr_metadata_t *meta;
    /* human selects short enum names and a space after separators and keys; json selects quoting
       and brackets. The two are independent of each other. */
    bool human, json;
} style_t;

static const char *sep(const style_t *s) { return s->human ? ", " : ","; }

static void quoted(text_t *t, const char *s, size_t n)
{
    text_str(t, "\"");
    for (size_t i = 0; i < n; i++) {
        /* Taken as unsigned so that bytes from 0x80 up do not turn negative where char is signed
           and get caught by the control-character test below. */
        unsigned char c = (unsigned char)s[i];
        switch (c) {
        case '"': text_str(t, "\\\""); break;
        case '\\': text_str(t, "\\\\"); break;
        case '\n': text_str(t, "\\n"); break;
        case '\r': text_str(t, "\\r"); break;
        case '\t': text_str(t, "\\t"); break;
        default:
            if (c < 0x20 || c == 0x7F)
                text_fmt(t, "\\u%04x", c);
            else
                text_add(t, (const char *)&s[i], 1);
        }
    }
    text_str(t, "\"");
}

/* Raw output is possible only at the top level of plain text, where the characters run to the end
   of the text. Inside a list a comma or bracket in the data would be taken for structure, hence
   the quotes. */
static void chars(text_t *t, const style_t *s, const char *p, size_t n, bool nested)
{
    if (s->json || nested)
        quoted(t, p, n);
    else
        text_add(t, p, n);
}

static void float_text(text_t *t, const style_t *s, float f)
{
    /* Handled apart because NaN never compares equal to itself, so the round-trip test below could
       not succeed for it, and because JSON has no number form for these values. */
    if (!isfinite(f)) {
        const char *w = isnan(f) ? "nan" : (f > 0 ? "inf" : "-inf");
        if (s->json)
            quoted(t, w, strlen(w));
        else
            text_str(t, w);
        return;
    }
    char b[32];
    locale_t previous = enter_c_numeric();
    /* Tries 6 to 9 significant digits and stops at the first text that reads back exactly; 9 are
       enough for a 32-bit float. 0.1f stops at 6 with "0.1", while 16777216 needs 8, since 7
       digits give 1.677722e+07, which is 16777220. */
    for (int prec = 6; prec <= 9; prec++) {
        snprintf(b, sizeof(b), "%.*g", prec, (double)f);
        if (strtof(b, NULL) == f)
            break;
    }
    /* The locale has to cover both snprintf and strtof above, so it is restored after the loop and
       not inside it. */
    leave_c_numeric(previous);
    text_str(t, b);
}

/* Ids and pointers share this form. parse_u64 reads the 0x prefix back, and token strips the JSON
   quotes first. */
static void hex_text(text_t *t, const style_t *s, uint64_t v)
{
    text_fmt(t, s->json ? "\"0x%" PRIx64 "\"" : "0x%" PRIx64, v);
}

/* Prints the short name only in human-readable style and only for a value the enum lists. Other
   values fall through to the decimal number, which enum_value also reads back. */
static void enum_text(text_t *t, const style_t *s, int32_t v)
{
    const tai_enum_metadata_t *e = s->meta->isenum ? s->meta->enummetadata : NULL;
    if (s->human && e)
        for (size_t i = 0; i < e->valuescount; i++)
            if (e->values[i] == v) {
                if (s->json)
                    quoted(t, e->valuesshortnames[i], strlen(e->valuesshortnames[i]));
                else
                    text_str(t, e->valuesshortnames[i]);
                return;
            }
    text_fmt(t, "%" PRId32, v);
}

/* Keys are quoted in JSON and bare in plain text. The parser's token accepts both, so object()
   needs no separate handling for the two styles. */
static void key_text(text_t *t, const style_t *s, const char *key)
{
    if (s->json)
        text_fmt(t, s->human ? "\"%s\": " : "\"%s\":", key);
    else
        text_fmt(t, s->human ? "%s: " : "%s:", key);
}

/* Writes the brackets in both styles, since this list sits inside an object map entry. It does not
   check l->list; value_text has refused a NULL list with a nonzero count before calling. */
static void object_list_text(text_t *t, const style_t *s, const tai_object_list_t *l)
{
    text_str(t, "[");
    for (uint32_t i = 0; i < l->count; i++) {
        if (i)
            text_str(t, sep(s));
        hex_text(t, s, l->list[i]);
    }
    text_str(t, "]");
}

/* A plain list element i of type (list type). */
static void elem_text(text_t *t, const style_t *s, tai_attr_value_type_t type, const tai_attribute_value_t *v,
                      uint32_t i)
{
    /* Each list type has its own element width, so the index must go through the matching union
       member. Signed 32-bit elements go through enum_text, because a list may hold enum values
       too. */
    switch (type) {
    case TAI_ATTR_VALUE_TYPE_OBJLIST: hex_text(t, s, v->objlist.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_U8LIST: text_fmt(t, "%" PRIu8, v->u8list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_S8LIST: text_fmt(t, "%" PRId8, v->s8list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_U16LIST: text_fmt(t, "%" PRIu16, v->u16list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_S16LIST: text_fmt(t, "%" PRId16, v->s16list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_U32LIST: text_fmt(t, "%" PRIu32, v->u32list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_S32LIST: enum_text(t, s, v->s32list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_U64LIST: text_fmt(t, "%" PRIu64, v->u64list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_S64LIST: text_fmt(t, "%" PRId64, v->s64list.list[i]); break;
    case TAI_ATTR_VALUE_TYPE_FLOATLIST: float_text(t, s, v->floatlist.list[i]); break;
    default: break;
    }
}

/* Appends v's text, with elem giving the element type when type is an attribute list. It calls
   itself only for attribute list elements, with nested set, and refuses an attribute list there,
   so the depth is bounded. On an error status t may hold partial text that the caller must
   discard. */
static tai_status_t value_text(text_t *t, const style_t *s, tai_attr_value_type_t type, tai_attr_value_type_t elem,
                               const tai_attribute_value_t *v, bool nested)
{
    /* At the top level of plain text a list has no brackets, so an empty list is empty text;
       list_end accepts that form when reading. */
    bool brackets = s->json || nested;
    switch (type) {
    case TAI_ATTR_VALUE_TYPE_BOOLDATA: text_str(t, host_bool(v) ? "true" : "false"); break;
    /* strnlen bounds the read because an array filled to its last byte has no terminator. */
    case TAI_ATTR_VALUE_TYPE_CHARDATA: chars(t, s, v->chardata, strnlen(v->chardata, sizeof(v->chardata)), nested); break;
    case TAI_ATTR_VALUE_TYPE_U8: text_fmt(t, "%" PRIu8, v->u8); break;
    case TAI_ATTR_VALUE_TYPE_S8: text_fmt(t, "%" PRId8, v->s8); break;
    case TAI_ATTR_VALUE_TYPE_U16: text_fmt(t, "%" PRIu16, v->u16); break;
    case TAI_ATTR_VALUE_TYPE_S16: text_fmt(t, "%" PRId16, v->s16); break;
    case TAI_ATTR_VALUE_TYPE_U32: text_fmt(t, "%" PRIu32, v->u32); break;
    case TAI_ATTR_VALUE_TYPE_S32: enum_text(t, s, v->s32); break;
    case TAI_ATTR_VALUE_TYPE_U64: text_fmt(t, "%" PRIu64, v->u64); break;
    case TAI_ATTR_VALUE_TYPE_S64: text_fmt(t, "%" PRId64, v->s64); break;
    case TAI_ATTR_VALUE_TYPE_FLT: float_text(t, s, v->flt); break;
    case TAI_ATTR_VALUE_TYPE_PTR: hex_text(t, s, (uint64_t)(uintptr_t)v->ptr); break;
    case TAI_ATTR_VALUE_TYPE_OID: hex_text(t, s, v->oid); break;
    case TAI_ATTR_VALUE_TYPE_U32RANGE:
    case TAI_ATTR_VALUE_TYPE_S32RANGE: {
        bool u = type == TAI_ATTR_VALUE_TYPE_U32RANGE;
        /* Both range types are widened to int64_t so that one format serves them: 4294967295 and
           -5 both fit. */
        int64_t lo = u ? (int64_t)v->u32range.min : (int64_t)v->s32range.min;
        int64_t hi = u ? (int64_t)v->u32range.max : (int64_t)v->s32range.max;
        if (s->json) {
            text_str(t, "{");
            key_text(t, s, "min");
            text_fmt(t, "%" PRId64, lo);
            text_str(t, sep(s));
            key_text(t, s, "max");
            text_fmt(t, "%" PRId64 "}", hi);
        } else {
            text_fmt(t, "%" PRId64 "..%" PRId64, lo, hi);
        }
        break;
    }
    case TAI_ATTR_VALUE_TYPE_NOTIFICATION:
        text_str(t, "{");
        key_text(t, s, "context");
        hex_text(t, s, (uint64_t)(uintptr_t)v->notification.context);
        text_str(t, sep(s));
        key_text(t, s, "notify");
        hex_text(t, s, (uint64_t)(uintptr_t)v->notification.notify);
        text_str(t, "}");
        break;
    case TAI_ATTR_VALUE_TYPE_CHARLIST:
        /* A nonzero count with no list is refused here and for the other list types, since the
           loops would read through NULL. A zero count with a NULL list is a valid empty list. */
        if (v->charlist.count && !v->charlist.list)
            return TAI_STATUS_INVALID_PARAMETER;
        /* Raw top-level characters end at a NUL byte when read back: a list
         * holding one has no plain form (the quoted forms escape it). */
        if (!s->json && !nested && v->charlist.count && memchr(v->charlist.list, '\0', v->charlist.count))
            return TAI_STATUS_NOT_SUPPORTED;
        chars(t, s, v->charlist.list ? v->charlist.list : "", v->charlist.count, nested);
        break;
    case TAI_ATTR_VALUE_TYPE_OBJMAPLIST:
        if (v->objmaplist.count && !v->objmaplist.list)
            return TAI_STATUS_INVALID_PARAMETER;
        if (brackets)
            text_str(t, "[");
        for (uint32_t i = 0; i < v->objmaplist.count; i++) {
            const tai_object_map_t *m = &v->objmaplist.list[i];
            if (m->value.count && !m->value.list)
                return TAI_STATUS_INVALID_PARAMETER;
            if (i)
                text_str(t, sep(s));
            text_str(t, "{");
            key_text(t, s, "key");
            hex_text(t, s, m->key);
            text_str(t, sep(s));
            key_text(t, s, "value");
            object_list_text(t, s, &m->value);
            text_str(t, "}");
        }
        if (brackets)
            text_str(t, "]");
        break;
    case TAI_ATTR_VALUE_TYPE_ATTRLIST:
        if (v->attrlist.count && !v->attrlist.list)
            return TAI_STATUS_INVALID_PARAMETER;
        /* Without the shape check, an element type that does not fit an attribute list would reach
           the recursive call. */
        if (nested || !meta_shape_valid(type, elem))
            return TAI_STATUS_INVALID_PARAMETER;
        if (brackets)
            text_str(t, "[");
        for (uint32_t i = 0; i < v->attrlist.count; i++) {
            if (i)
                text_str(t, sep(s));
            /* The elements are complete values, so the same function writes them; nested = true
               gives inner lists their brackets and quotes character data. The output [1,2],[3] is
               thus a plain attribute list with two elements. */
            tai_status_t st = value_text(t, s, elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &v->attrlist.list[i], true);
            if (st != TAI_STATUS_SUCCESS)
                return st;
        }
        if (brackets)
            text_str(t, "]");
        break;
    default:
        /* A zero element size marks a type that is neither handled above nor a plain list, so
           unknown type values end here. */
        if (!meta_plain_elem_size(type))
            return TAI_STATUS_INVALID_PARAMETER;
        if (meta_list_count(v, type) && !meta_list_ptr(v, type))
            return TAI_STATUS_INVALID_PARAMETER;
        if (brackets)
            text_str(t, "[");
        for (uint32_t i = 0; i < meta_list_count(v, type); i++) {
            if (i)
                text_str(t, sep(s));
            elem_text(t, s, type, v, i);
        }
        if (brackets)
            text_str(t, "]");
        break;
    }
    return TAI_STATUS_SUCCESS;
}

/* Builds the optional name prefix, the value and the closing brace in one buffer. For a boolean
   true named NAME the results are "NAME | true", {"NAME":true}, or {"NAME": true} when
   human-readable. The return value is the text length, or a status if the value cannot be written. */
TAI_METADATA_API int tai_serialize_attribute(char *buffer, size_t n, const tai_attr_metadata_t *meta,
                                             const tai_attribute_t *attr, const tai_serialize_option_t *option)
{
    if (!meta || !attr)
        return TAI_STATUS_INVALID_PARAMETER;
    /* A NULL option gives plain text that is not human-readable and carries the name. */
    style_t s = {meta, option && option->human, option && option->json};
    bool valueonly = option && option->valueonly;
    const char *name = s.human ? meta->attridshortname : meta->attridname;
    text_t t = {0};
    if (!valueonly) {
        if (s.json)
            text_fmt(&t, s.human ? "{\"%s\": " : "{\"%s\":", name);
        else
            text_fmt(&t, "%s | ", name);
    }
    tai_status_t st = value_text(&t, &s, meta->attrvaluetype, meta->attrlistvaluetype, &attr->value, false);
    if (!valueonly && s.json)
        text_str(&t, "}");
    if (st != TAI_STATUS_SUCCESS) {
        /* text_finish is skipped on this path, so the partial text has to be freed here and the
           caller's buffer stays untouched. */
        free(t.buf);
        return st;
    }
    return text_finish(&t, buffer, n);
}

/* ---- text to values ---- */

typedef struct {
    /* The cursor into the caller's NUL-terminated text; it only moves forward and is not owned. */
    const char *p;
    const style_t *s;
    tai_status_t error; /* first failure; parsing stops there */
} parser_t;

/* Records st unless an error is already set, so an out-of-memory status is not overwritten by an
   INVALID_PARAMETER reported further up. It returns false so that callers can fail with a single
   return statement. */
static bool failed(parser_t *ps, tai_status_t st)
{
    if (ps->error == TAI_STATUS_SUCCESS)
        ps->error = st;
    return false;
}

static void skip_ws(parser_t *ps)
{
    while (*ps->p == ' ' || *ps->p == '\t' || *ps->p == '\n' || *ps->p == '\r')
        ps->p++;
}

/* Takes c if it is the next character after white space. On a mismatch the white space is still
   consumed but no error is set, which makes it usable for optional characters such as a list's
   comma. */
static bool accept(parser_t *ps, char c)
{
    skip_ws(ps);
    if (*ps->p != c)
        return false;
    ps->p++;
    return true;
}

static bool expect(parser_t *ps, char c)
{
    return accept(ps, c) || failed(ps, TAI_STATUS_INVALID_PARAMETER);
}

/* A growing byte string. */
typedef struct {
    /* Owned by whoever declared the bytes_t, also after a failed append. It serves for text as
       well as for arrays of fixed-size records, for which realloc's alignment is sufficient. */
    char *b;
    size_t len, cap;
} bytes_t;

/* Appends n bytes and a NUL that len does not count. After success b is non-NULL even when n is 0,
   and the callers rely on this when they pass an empty string to strcmp or a number parser. */
static bool bytes_add(parser_t *ps, bytes_t *v, const void *p, size_t n)
{
    if (v->len + n + 1 > v->cap) {
        size_t cap = v->cap ? v->cap * 2 : 32;
        while (cap < v->len + n + 1)
            cap *= 2;
        char *b = realloc(v->b, cap);
        if (!b)
            return failed(ps, TAI_STATUS_NO_MEMORY);
        v->b = b;
        v->cap = cap;
    }
    memcpy(v->b + v->len, p, n);
    v->len += n;
    v->b[v->len] = '\0';
    return true;
}

/* Encodes one code point of at most 0xFFFF, the largest that four hex digits can give, so three
   bytes are enough. 0x20AC becomes E2 82 AC. Failure is reported only through ps->error. */
static void utf8_add(parser_t *ps, bytes_t *out, unsigned cp)
{
    unsigned char u[4];
    size_t n;
    if (cp < 0x80) {
        u[0] = (unsigned char)cp;
        n = 1;
    } else if (cp < 0x800) {
        u[0] = (unsigned char)(0xC0 | (cp >> 6));
        u[1] = (unsigned char)(0x80 | (cp & 0x3F));
        n = 2;
    } else {
        u[0] = (unsigned char)(0xE0 | (cp >> 12));
        u[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        u[2] = (unsigned char)(0x80 | (cp & 0x3F));
        n = 3;
    }
    bytes_add(ps, out, u, n);
}

/* A JSON string at the cursor, its opening quote already seen. Code points
 * below 0x100 become one byte (so every char round-trips), others UTF-8. */
static bool quoted_string(parser_t *ps, bytes_t *out)
{
    for (;;) {
        char c = *ps->p++;
        /* Each byte taken from the text is tested before the next one is read, here and in the
           escapes below. Text that ends inside a string is therefore refused without reading past
           its terminator. */
        if (c == '\0')
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
        /* Adding zero bytes makes sure that "" still yields an allocated, terminated string. */
        if (c == '"')
            return bytes_add(ps, out, "", 0);
        if (c != '\\') {
            if (!bytes_add(ps, out, &c, 1))
                return false;
            continue;
        }
        char e = *ps->p++, ch;
        switch (e) {
        case '"': ch = '"'; break;
        case '\\': ch = '\\'; break;
        case '/': ch = '/'; break;
        case 'b': ch = '\b'; break;
        case 'f': ch = '\f'; break;
        case 'n': ch = '\n'; break;
        case 'r': ch = '\r'; break;
        case 't': ch = '\t'; break;
        case 'u': {
            unsigned cp = 0;
            for (int i = 0; i < 4; i++) {
                char h = *ps->p++;
                unsigned d = (h >= '0' && h <= '9')   ? (unsigned)(h - '0')
                             : (h >= 'a' && h <= 'f') ? (unsigned)(h - 'a' + 10)
                             : (h >= 'A' && h <= 'F') ? (unsigned)(h - 'A' + 10)
                                                      : 16u;
                if (d == 16)
                    return failed(ps, TAI_STATUS_INVALID_PARAMETER);
                cp = cp * 16 + d;
            }
            if (cp < 0x100) {
                ch = (char)cp;
                break;
            }
            utf8_add(ps, out, cp);
            if (ps->error)
                return false;
            /* The UTF-8 bytes are already in out, so the loop goes on without the append of ch
               below. */
            continue;
        }
        default:
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
        }
        if (!bytes_add(ps, out, &ch, 1))
            return false;
    }
}

/* A scalar token: a JSON string, or a bare run up to a delimiter. */
static bool token(parser_t *ps, bytes_t *out)
{
    skip_ws(ps);
    if (*ps->p == '"') {
        ps->p++;
        return quoted_string(ps, out);
    }
    const char *start = ps->p;
    /* The period is not a delimiter, so a range such as 1..5 arrives as one token, while the colon
       ends a bare key. */
    while (*ps->p && !strchr(",[]{}: \t\r\n\"", *ps->p))
        ps->p++;
    /* An empty run means that a value is missing, so "1,,2" and "1," are refused here. */
    if (ps->p == start)
        return failed(ps, TAI_STATUS_INVALID_PARAMETER);
    return bytes_add(ps, out, start, (size_t)(ps->p - start));
}

/* Parses a complete unsigned number, decimal or with a 0x prefix, up to max. A leading zero does
   not mean octal: "010" is 10. For an 8-bit target "256" exceeds max and is refused. */
static bool parse_u64(const char *s, uint64_t max, uint64_t *out)
{
    /* strtoull itself would skip a leading space and accept a sign, turning "-1" into the largest
       value. */
    if (*s == '-' || *s == '+' || *s == '\0' || *s == ' ')
        return false;
    bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    char *end;
    /* strtoull sets errno on overflow but does not clear it on success, so an old value would look
       like a failure. */
    errno = 0;
    unsigned long long v = strtoull(s, &end, hex ? 16 : 10);
    if (errno || *end || end == s || v > max || (hex && s[2] == '\0'))
        return false;
    *out = v;
    return true;
}

/* The signed counterpart, which takes decimal only: "0x10" stops at the x and is refused. */
static bool parse_s64(const char *s, int64_t min, int64_t max, int64_t *out)
{
    if (*s == '\0' || *s == ' ' || *s == '+')
        return false;
    char *end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno || *end || end == s || v < min || v > max)
        return false;
    *out = v;
    return true;
}

/* Accepts the full name, the short name or a decimal number, whatever the style's human flag says.
   A number the enum does not list is accepted too, so values that enum_text had to print as
   numbers can be read back. */
static bool enum_value(const style_t *s, const char *text, int32_t *out)
{
    const tai_enum_metadata_t *e = s->meta->isenum ? s->meta->enummetadata : NULL;
    if (e)
        for (size_t i = 0; i < e->valuescount; i++)
            if (strcmp(text, e->valuesnames[i]) == 0 || strcmp(text, e->valuesshortnames[i]) == 0) {
                *out = e->values[i];
                return true;
            }
    int64_t v;
    if (!parse_s64(text, INT32_MIN, INT32_MAX, &v))
        return false;
    *out = (int32_t)v;
    return true;
}

/* Converts a scalar token text into v's member of type. */
static bool scalar_from(parser_t *ps, tai_attr_value_type_t type, const char *text, tai_attribute_value_t *v)
{
    uint64_t u;
    int64_t i;
    bool ok = false;
    switch (type) {
    case TAI_ATTR_VALUE_TYPE_BOOLDATA:
        ok = strcmp(text, "true") == 0 || strcmp(text, "false") == 0;
        /* Set even when the text is neither word; ok then makes the function fail, and the value
           is not used. */
        v->booldata = text[0] == 't';
        break;
    case TAI_ATTR_VALUE_TYPE_U8: ok = parse_u64(text, UINT8_MAX, &u); v->u8 = (uint8_t)u; break;
    case TAI_ATTR_VALUE_TYPE_U16: ok = parse_u64(text, UINT16_MAX, &u); v->u16 = (uint16_t)u; break;
    case TAI_ATTR_VALUE_TYPE_U32: ok = parse_u64(text, UINT32_MAX, &u); v->u32 = (uint32_t)u; break;
    case TAI_ATTR_VALUE_TYPE_U64: ok = parse_u64(text, UINT64_MAX, &u); v->u64 = u; break;
    case TAI_ATTR_VALUE_TYPE_OID: ok = parse_u64(text, UINT64_MAX, &u); v->oid = u; break;
    case TAI_ATTR_VALUE_TYPE_PTR:
        ok = parse_u64(text, UINTPTR_MAX, &u);
        v->ptr = (void *)(uintptr_t)u;
        break;
    case TAI_ATTR_VALUE_TYPE_S8: ok = parse_s64(text, INT8_MIN, INT8_MAX, &i); v->s8 = (int8_t)i; break;
    case TAI_ATTR_VALUE_TYPE_S16: ok = parse_s64(text, INT16_MIN, INT16_MAX, &i); v->s16 = (int16_t)i; break;
    case TAI_ATTR_VALUE_TYPE_S32: ok = enum_value(ps->s, text, &v->s32); break;
    case TAI_ATTR_VALUE_TYPE_S64: ok = parse_s64(text, INT64_MIN, INT64_MAX, &i); v->s64 = i; break;
    case TAI_ATTR_VALUE_TYPE_FLT: {
        char *end;
        /* strtof would skip a leading space, and on empty text it would convert nothing yet leave
           *end at the terminator, which looks like success. Both are refused first. */
        if (*text == '\0' || *text == ' ')
            break;
        errno = 0;
        locale_t previous = enter_c_numeric();
        v->flt = strtof(text, &end);
        leave_c_numeric(previous);
        /* ERANGE on underflow still gives the nearest float; only overflow of
         * a finite text is refused. */
        ok = *end == '\0' && !(errno == ERANGE && isinf(v->flt));
        break;
    }
    default:
        break;
    }
    return ok || failed(ps, TAI_STATUS_INVALID_PARAMETER);
}

/* Reads one token and converts it. The token's memory is freed on both paths, since token may have
   allocated before it failed. */
static bool scalar(parser_t *ps, tai_attr_value_type_t type, tai_attribute_value_t *v)
{
    bytes_t b = {0};
    bool ok = token(ps, &b) && scalar_from(ps, type, b.b, v);
    free(b.b);
    return ok;
}

/* The scalar type of a plain list's elements. */
static tai_attr_value_type_t elem_scalar(tai_attr_value_type_t list)
{
    switch (list) {
    case TAI_ATTR_VALUE_TYPE_OBJLIST: return TAI_ATTR_VALUE_TYPE_OID;
    case TAI_ATTR_VALUE_TYPE_U8LIST: return TAI_ATTR_VALUE_TYPE_U8;
    case TAI_ATTR_VALUE_TYPE_S8LIST: return TAI_ATTR_VALUE_TYPE_S8;
    case TAI_ATTR_VALUE_TYPE_U16LIST: return TAI_ATTR_VALUE_TYPE_U16;
    case TAI_ATTR_VALUE_TYPE_S16LIST: return TAI_ATTR_VALUE_TYPE_S16;
    case TAI_ATTR_VALUE_TYPE_U32LIST: return TAI_ATTR_VALUE_TYPE_U32;
    case TAI_ATTR_VALUE_TYPE_S32LIST: return TAI_ATTR_VALUE_TYPE_S32;
    case TAI_ATTR_VALUE_TYPE_U64LIST: return TAI_ATTR_VALUE_TYPE_U64;
    case TAI_ATTR_VALUE_TYPE_S64LIST: return TAI_ATTR_VALUE_TYPE_S64;
    case TAI_ATTR_VALUE_TYPE_FLOATLIST: return TAI_ATTR_VALUE_TYPE_FLT;
    default: return TAI_ATTR_VALUE_TYPE_UNSPECIFIED;
    }
}

/* Whether the cursor is at the end of a list's elements. */
static bool list_end(parser_t *ps, bool brackets)
{
    skip_ws(ps);
    return brackets ? *ps->p == ']' : *ps->p == '\0';
}

/* Elements of a list, separated by ','; with brackets, the opening one is
 * already taken and the closing one is taken here. each() parses one. */
typedef bool (*each_fn)(parser_t *ps, void *ctx);

static bool elements(parser_t *ps, bool brackets, each_fn each, void *ctx)
{
    /* An empty list is recognised before the first element. After a comma another element has to
       follow, so a trailing comma fails in each(). */
    if (!list_end(ps, brackets)) {
        do {
            if (!each(ps, ctx))
                return false;
        } while (accept(ps, ','));
    }
    /* Without brackets, leftover text such as the 2 in "1 2" is not noticed here; the check for
       the end of the text in tai_deserialize_attribute_value refuses it. */
    return !brackets || expect(ps, ']');
}

typedef struct {
    tai_attr_value_type_t type;
    /* Elements packed at their own width, ready to become the list's array without conversion. */
    bytes_t items;
    uint32_t n;
} plain_ctx_t;

/* Parses one element as a scalar into a temporary union and appends just the bytes of its width,
   so a U16LIST grows by two bytes per element. */
static bool plain_each(parser_t *ps, void *ctx)
{
    plain_ctx_t *c = ctx;
    tai_attribute_value_t one;
    memset(&one, 0, sizeof(one));
    if (!scalar(ps, elem_scalar(c->type), &one))
        return false;
    /* List counts are 32-bit, so another element would make n wrap to 0. */
    if (c->n == UINT32_MAX)
        return failed(ps, TAI_STATUS_INVALID_PARAMETER);
    /* every scalar member starts at the union's first byte */
    if (!bytes_add(ps, &c->items, &one, meta_plain_elem_size(c->type)))
        return false;
    c->n++;
    return true;
}

/* An object {key: value, ...} whose members are parsed by member(); every
 * key of keys must appear once. */
typedef bool (*member_fn)(parser_t *ps, int which, void *ctx);

/* Reads the members in any order, passing member() the index of the key within keys. Unknown and
   repeated keys are refused, and so is an empty object, because at least one key must follow the
   brace. */
static bool object(parser_t *ps, const char *const *keys, int nkeys, member_fn member, void *ctx)
{
    /* One bit per key already met: with two keys the object is complete when seen equals (1u << 2)
       - 1, that is 3. */
    unsigned seen = 0;
    if (!expect(ps, '{'))
        return false;
    do {
        bytes_t k = {0};
        if (!token(ps, &k)) {
            free(k.b); /* a quoted key that failed half-way */
            return false;
        }
        int which = -1;
        for (int i = 0; i < nkeys; i++)
            if (strcmp(k.b, keys[i]) == 0)
                which = i;
        free(k.b);
        /* When expect has already recorded an error, calling failed again does not change it. */
        if (which < 0 || (seen & (1u << which)) || !expect(ps, ':'))
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
        seen |= 1u << which;
        if (!member(ps, which, ctx))
            return false;
    } while (accept(ps, ','));
    if (seen != (1u << nkeys) - 1)
        return failed(ps, TAI_STATUS_INVALID_PARAMETER);
    return expect(ps, '}');
}

/* The index follows the order of the keys in parse_value: 0 is context and 1 is notify. */
static bool notification_member(parser_t *ps, int which, void *ctx)
{
    tai_attribute_value_t one;
    if (!scalar(ps, TAI_ATTR_VALUE_TYPE_PTR, &one))
        return false;
    tai_notification_handler_t *h = ctx;
    if (which == 0)
        h->context = one.ptr;
    else
        /* a handler's function address, as the host stored it */
        memcpy(&h->notify, &one.ptr, sizeof(h->notify));
    return true;
}

static bool parse_value(parser_t *ps, tai_attr_value_type_t type, tai_attr_value_type_t elem,
                        tai_attribute_value_t *v, bool nested);

typedef struct {
    tai_object_map_t m;
} map_ctx_t;

static bool map_member(parser_t *ps, int which, void *ctx)
{
    map_ctx_t *c = ctx;
    if (which == 0) {
        tai_attribute_value_t one;
        if (!scalar(ps, TAI_ATTR_VALUE_TYPE_OID, &one))
            return false;
        c->m.key = one.oid;
        return true;
    }
    if (c->m.value.list) /* a repeated key is refused by object() already */
        return failed(ps, TAI_STATUS_INVALID_PARAMETER);
    tai_attribute_value_t l;
    memset(&l, 0, sizeof(l));
    /* nested = true makes the brackets compulsory even in plain text; otherwise the list's commas
       could not be told from the one between the entry's members. */
    bool ok = parse_value(ps, TAI_ATTR_VALUE_TYPE_OBJLIST, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &l, true);
    /* also the part of a failed list: the entry owns it and frees it */
    c->m.value = l.objlist;
    return ok;
}

typedef struct {
    tai_attr_value_type_t type; /* OBJMAPLIST or ATTRLIST */
    tai_attr_value_type_t elem;
    /* The buffer becomes the list array of the parsed value, so it has to hold whole records of
       the type named by type. */
    bytes_t items; /* tai_object_map_t or tai_attribute_value_t records */
    uint32_t n;
} nested_ctx_t;

/* Parses one object map entry or one attribute list element. The record is appended even if
   parsing it failed, because it may already own a list that can only be freed through the outer
   value. */
static bool nested_each(parser_t *ps, void *ctx)
{
    nested_ctx_t *c = ctx;
    if (c->n == UINT32_MAX)
        return failed(ps, TAI_STATUS_INVALID_PARAMETER);
    if (c->type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
        static const char *const keys[] = {"key", "value"};
        map_ctx_t m;
        memset(&m, 0, sizeof(m));
        bool ok = object(ps, keys, 2, map_member, &m);
        /* keep what was parsed so a failure frees it with the rest */
        if (!bytes_add(ps, &c->items, &m.m, sizeof(m.m))) {
            /* The record did not get into items, so nothing else refers to its list and it must be
               freed here. */
            free(m.m.value.list);
            return false;
        }
        c->n++;
        return ok;
    }
    tai_attribute_value_t one;
    memset(&one, 0, sizeof(one));
    /* The inner value is parsed as nested, so its lists need brackets and its character data needs
       quotes, as value_text writes them. */
    bool ok = parse_value(ps, c->elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &one, true);
    if (!bytes_add(ps, &c->items, &one, sizeof(one))) {
        meta_value_free(c->elem, TAI_ATTR_VALUE_TYPE_UNSPECIFIED, &one);
        return false;
    }
    c->n++;
    return ok;
}

static bool raw_chars(parser_t *ps, bytes_t *out, bool nested)
{
    if (ps->s->json || nested) {
        skip_ws(ps);
        if (*ps->p != '"')
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
        ps->p++;
        return quoted_string(ps, out);
    }
    /* plain top-level character data: the rest of the text as it stands */
    size_t n = strlen(ps->p);
    bool ok = bytes_add(ps, out, ps->p, n);
    ps->p += n;
    return ok;
}

/* which selects bounds[0] for min and bounds[1] for max. Here the numbers need only fit 64 bits;
   range_value applies the limits of the actual type. */
static bool range_member(parser_t *ps, int which, void *ctx)
{
    bytes_t b = {0};
    int64_t *bounds = ctx;
    bool ok = token(ps, &b) && (parse_s64(b.b, INT64_MIN, INT64_MAX, &bounds[which]) ||
                                failed(ps, TAI_STATUS_INVALID_PARAMETER));
    free(b.b);
    return ok;
}

/* Accepts both the {min, max} object and the min..max form, whichever style is set. */
static bool range_value(parser_t *ps, tai_attr_value_type_t type, tai_attribute_value_t *v)
{
    int64_t bounds[2];
    skip_ws(ps);
    if (*ps->p == '{') {
        static const char *const keys[] = {"min", "max"};
        /* object() succeeds only when both keys were present, so both bounds are set from here on. */
        if (!object(ps, keys, 2, range_member, bounds))
            return false;
    } else {
        bytes_t b = {0};
        if (!token(ps, &b)) {
            free(b.b);
            return false;
        }
        /* Splits at the first "..": "-3..7" becomes "-3" and "7", while "1...5" leaves ".5", which
           is not an integer and is refused. */
        char *dots = strstr(b.b, "..");
        bool ok = dots != NULL;
        if (ok) {
            *dots = '\0';
            ok = parse_s64(b.b, INT64_MIN, INT64_MAX, &bounds[0]) &&
                 parse_s64(dots + 2, INT64_MIN, INT64_MAX, &bounds[1]);
        }
        free(b.b);
        if (!ok)
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
    }
    /* The bounds are checked while still 64 bits wide, because a cast first would hide the
       overflow: 4294967296 would become 0. */
    if (type == TAI_ATTR_VALUE_TYPE_U32RANGE) {
        if (bounds[0] < 0 || bounds[0] > UINT32_MAX || bounds[1] < 0 || bounds[1] > UINT32_MAX)
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
        v->u32range.min = (uint32_t)bounds[0];
        v->u32range.max = (uint32_t)bounds[1];
    } else {
        if (bounds[0] < INT32_MIN || bounds[0] > INT32_MAX || bounds[1] < INT32_MIN || bounds[1] > INT32_MAX)
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
        v->s32range.min = (int32_t)bounds[0];
        v->s32range.max = (int32_t)bounds[1];
    }
    return true;
}

/* Parses a value of (type, elem) into v, whose lists are allocated here
 * (freed by meta_value_free also after a failure). */
static bool parse_value(parser_t *ps, tai_attr_value_type_t type, tai_attr_value_type_t elem,
                        tai_attribute_value_t *v, bool nested)
{
    switch (type) {
    case TAI_ATTR_VALUE_TYPE_CHARDATA: {
        bytes_t b = {0};
        bool ok = raw_chars(ps, &b, nested);
        /* Data may fill the array completely, leaving no terminator; value_text allows for this
           with strnlen. */
        if (ok && b.len > sizeof(v->chardata))
            ok = failed(ps, TAI_STATUS_INVALID_PARAMETER);
        if (ok) {
            /* Clears the unused tail, so shorter data is followed by zeros. */
            memset(v->chardata, 0, sizeof(v->chardata));
            if (b.len)
                memcpy(v->chardata, b.b, b.len);
        }
        free(b.b);
        return ok;
    }
    case TAI_ATTR_VALUE_TYPE_CHARLIST: {
        bytes_t b = {0};
        bool ok = raw_chars(ps, &b, nested);
        if (ok && b.len > UINT32_MAX)
            ok = failed(ps, TAI_STATUS_INVALID_PARAMETER);
        /* Empty text leaves v as the caller zeroed it, with count 0 and no list, so the allocated
           terminator byte has to be freed here. */
        if (!ok || b.len == 0) {
            free(b.b);
            return ok;
        }
        v->charlist.count = (uint32_t)b.len;
        /* Ownership of the bytes moves to v, so b is not freed on this path. */
        v->charlist.list = b.b; /* terminated by bytes_add */
        return true;
    }
    case TAI_ATTR_VALUE_TYPE_U32RANGE:
    case TAI_ATTR_VALUE_TYPE_S32RANGE:
        return range_value(ps, type, v);
    case TAI_ATTR_VALUE_TYPE_NOTIFICATION: {
        static const char *const keys[] = {"context", "notify"};
        return object(ps, keys, 2, notification_member, &v->notification);
    }
    case TAI_ATTR_VALUE_TYPE_OBJMAPLIST:
    case TAI_ATTR_VALUE_TYPE_ATTRLIST: {
        if (nested && type == TAI_ATTR_VALUE_TYPE_ATTRLIST)
            return failed(ps, TAI_STATUS_INVALID_PARAMETER);
        /* Plain text leaves a top-level list unbracketed; object map entries
         * start with '{', so a '[' there can only open the list. */
        bool brackets = ps->s->json || nested;
        /* The opening bracket is optional for object maps only. In a plain attribute list a
           leading '[' can belong to the first element, as in [1,2],[3], so it is not taken as the
           list's own. */
        if (!brackets && type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
            skip_ws(ps);
            brackets = *ps->p == '[';
        }
        if (brackets && !expect(ps, '['))
            return false;
        nested_ctx_t c = {type, elem, {0}, 0};
        bool ok = elements(ps, brackets, nested_each, &c);
        /* Stored before ok is looked at, so that after a failure the caller's meta_value_free
           still finds the records parsed so far. */
        if (type == TAI_ATTR_VALUE_TYPE_OBJMAPLIST) {
            v->objmaplist.count = v->objmaplist._alloced = c.n;
            v->objmaplist.list = (tai_object_map_t *)c.items.b;
        } else {
            v->attrlist.count = v->attrlist._alloced = c.n;
            v->attrlist.list = (tai_attribute_value_t *)c.items.b;
        }
        return ok;
    }
    default:
        break;
    }
    /* Plain lists also accept an optional '[' at the top level of plain text. There is no
       ambiguity, because a scalar element cannot begin with a bracket. */
    if (meta_plain_elem_size(type)) {
        bool brackets = ps->s->json || nested;
        if (!brackets) {
            skip_ws(ps);
            brackets = *ps->p == '[';
        }
        if (brackets && !expect(ps, '['))
            return false;
        plain_ctx_t c = {type, {0}, 0};
        bool ok = elements(ps, brackets, plain_each, &c);
        /* Hands the array over on failure as well, for the same reason as with the nested lists
           above. */
        meta_list_set(v, type, c.n, c.items.b);
        return ok;
    }
    /* What remains should be a scalar type; values outside the enumeration's range are refused
       before any text is consumed. */
    if (type == TAI_ATTR_VALUE_TYPE_UNSPECIFIED || type >= TAI_ATTR_VALUE_TYPE_MAX)
        return failed(ps, TAI_STATUS_INVALID_PARAMETER);
    return scalar(ps, type, v);
}

/* Skips "NAME | " or the JSON {"NAME": ... wrapper; returns whether a JSON
 * wrapper was opened (its '}' must close the text). */
static bool skip_name(parser_t *ps, const tai_attr_metadata_t *meta)
{
    /* Both names are tried whatever the human flag says, so text written in either style can be
       read. If neither matches, the cursor does not move and the text is parsed as a bare value. */
    const char *names[] = {meta->attridname, meta->attridshortname};
    for (int i = 0; i < 2; i++) {
        const char *name = names[i];
        size_t n = name ? strlen(name) : 0;
        if (!n)
            continue;
        if (ps->s->json) {
            /* Works on a copy of the cursor, since an opening brace may instead begin the value
               itself, such as a JSON range or handler. */
            const char *q = ps->p;
            while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r')
                q++;
            if (*q++ != '{')
                return false;
            while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r')
                q++;
            /* Requiring the closing quote right after the name keeps a name from matching a longer
               one that starts with it. strncmp has matched n characters, so the index is still
               within the text. */
            if (*q == '"' && strncmp(q + 1, name, n) == 0 && q[1 + n] == '"') {
                const char *r = q + n + 2;
                while (*r == ' ' || *r == '\t')
                    r++;
                if (*r == ':') {
                    ps->p = r + 1;
                    return true;
                }
            }
        } else if (strncmp(ps->p, name, n) == 0 && strncmp(ps->p + n, " | ", 3) == 0) {
            ps->p += n + 3;
            return false;
        }
    }
    return false;
}

/* Parses the whole text into a local value first and copies it to the caller's only after
   everything was accepted, so malformed text leaves *value untouched. */
TAI_METADATA_API int tai_deserialize_attribute_value(const char *buffer, const tai_attr_metadata_t *meta,
                                                     tai_attribute_value_t *value,
                                                     const tai_serialize_option_t *option)
{
    if (!buffer || !meta || !value || !meta_shape_valid(meta->attrvaluetype, meta->attrlistvaluetype))
        return TAI_STATUS_INVALID_PARAMETER;
    style_t s = {meta, option && option->human, option && option->json};
    parser_t ps = {buffer, &s, TAI_STATUS_SUCCESS};
    /* With valueonly no name is looked for, so character data that happens to begin with the name
       and separator is kept whole. */
    bool wrapped = !(option && option->valueonly) && skip_name(&ps, meta);

    tai_attribute_value_t parsed;
    /* The lists must start out NULL, because meta_value_free runs on parsed even if parsing
       stopped before setting any member. */
    memset(&parsed, 0, sizeof(parsed));
    bool ok = parse_value(&ps, meta->attrvaluetype, meta->attrlistvaluetype, &parsed, false);
    if (ok && wrapped)
        ok = expect(&ps, '}');
    if (ok) {
        /* Trailing white space is allowed, but anything else after the value is refused, for
           instance the rest of "12 34" when a single number is expected. */
        skip_ws(&ps);
        if (*ps.p != '\0')
            ok = failed(&ps, TAI_STATUS_INVALID_PARAMETER);
    }
    tai_status_t st = ok ? TAI_STATUS_SUCCESS : (ps.error ? ps.error : TAI_STATUS_INVALID_PARAMETER);
    if (st == TAI_STATUS_SUCCESS)
        /* into the caller's lists: -8 with the needed counts when short */
        st = meta_value_copy(meta->attrvaluetype, meta->attrlistvaluetype, &parsed, value);
    /* Frees the lists allocated while parsing on success and failure alike; the caller's value
       uses its own list storage. */
    meta_value_free(meta->attrvaluetype, meta->attrlistvaluetype, &parsed);
    return st;
}
