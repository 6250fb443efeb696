/* Preprocessor kit of the DSP class: turns the parameter lists of the slot
 * and dispatcher lists (kor_dsp_ops.def, kor_dsp_otn.def) into slot
 * prototypes, dispatcher prototypes and call arguments, and selects the rows
 * of one source unit.
 *
 * A parameter list is a comma-separated list of elements:
 *   DEV, U8(n), U16(n), S16(n), U32(n), F64(n), PTR(type, n)
 * Each use names a form and KOR_PP_MAP pastes the form's prefix to every
 * element:
 *   KOR_DSP_S_  slot prototype:        u8 n         (the slot's own width)
 *   KOR_DSP_W_  dispatcher prototype:  u32 n        (the caller's integer)
 *   KOR_DSP_A_  call argument:         n            (narrowed by the slot's
 *                                                    prototype at the call)
 * The element names are pasted, never expanded, so they must not be macros. */
#ifndef KOR_DSP_PP_H
#define KOR_DSP_PP_H

#if defined(DEV) || defined(U8) || defined(U16) || defined(S16) || defined(U32) || defined(F64) || defined(PTR)
#error "a macro takes the name of a DSP parameter element"
#endif

#define KOR_PP_CAT(a, b) KOR_PP_CAT_(a, b)
#define KOR_PP_CAT_(a, b) a##b
#define KOR_PP_EXPAND(...) __VA_ARGS__

/* Number of arguments, 1 to 10. */
#define KOR_PP_NARG(...) KOR_PP_NARG_(__VA_ARGS__, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KOR_PP_NARG_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, n, ...) n

/* KOR_PP_MAP(prefix, e1, e2, ...) -> prefix##e1, prefix##e2, ...
 * KOR_PP_EACH(prefix, e1, e2, ...) -> prefix##e1 prefix##e2 ... */
#define KOR_PP_MAP(p, ...) KOR_PP_CAT(KOR_PP_MAP_, KOR_PP_NARG(__VA_ARGS__))(p, __VA_ARGS__)
#define KOR_PP_MAP_1(p, a) p##a
#define KOR_PP_MAP_2(p, a, ...) p##a, KOR_PP_MAP_1(p, __VA_ARGS__)
#define KOR_PP_MAP_3(p, a, ...) p##a, KOR_PP_MAP_2(p, __VA_ARGS__)
#define KOR_PP_MAP_4(p, a, ...) p##a, KOR_PP_MAP_3(p, __VA_ARGS__)
#define KOR_PP_MAP_5(p, a, ...) p##a, KOR_PP_MAP_4(p, __VA_ARGS__)
#define KOR_PP_MAP_6(p, a, ...) p##a, KOR_PP_MAP_5(p, __VA_ARGS__)
#define KOR_PP_MAP_7(p, a, ...) p##a, KOR_PP_MAP_6(p, __VA_ARGS__)
#define KOR_PP_MAP_8(p, a, ...) p##a, KOR_PP_MAP_7(p, __VA_ARGS__)
#define KOR_PP_MAP_9(p, a, ...) p##a, KOR_PP_MAP_8(p, __VA_ARGS__)
#define KOR_PP_MAP_10(p, a, ...) p##a, KOR_PP_MAP_9(p, __VA_ARGS__)
#define KOR_PP_EACH(p, ...) KOR_PP_CAT(KOR_PP_EACH_, KOR_PP_NARG(__VA_ARGS__))(p, __VA_ARGS__)
#define KOR_PP_EACH_1(p, a) p##a
#define KOR_PP_EACH_2(p, a, ...) p##a KOR_PP_EACH_1(p, __VA_ARGS__)
#define KOR_PP_EACH_3(p, a, ...) p##a KOR_PP_EACH_2(p, __VA_ARGS__)
#define KOR_PP_EACH_4(p, a, ...) p##a KOR_PP_EACH_3(p, __VA_ARGS__)
#define KOR_PP_EACH_5(p, a, ...) p##a KOR_PP_EACH_4(p, __VA_ARGS__)
#define KOR_PP_EACH_6(p, a, ...) p##a KOR_PP_EACH_5(p, __VA_ARGS__)
#define KOR_PP_EACH_7(p, a, ...) p##a KOR_PP_EACH_6(p, __VA_ARGS__)
#define KOR_PP_EACH_8(p, a, ...) p##a KOR_PP_EACH_7(p, __VA_ARGS__)
#define KOR_PP_EACH_9(p, a, ...) p##a KOR_PP_EACH_8(p, __VA_ARGS__)
#define KOR_PP_EACH_10(p, a, ...) p##a KOR_PP_EACH_9(p, __VA_ARGS__)

/* KOR_PP_IF(cond)(tokens...): the tokens when cond is 1, nothing when 0. */
#define KOR_PP_IF(c) KOR_PP_CAT(KOR_PP_IF_, c)
#define KOR_PP_IF_1(...) __VA_ARGS__
#define KOR_PP_IF_0(...)

/* KOR_DSP_IN_UNIT(unit): 1 when the including file defined KOR_DSP_UNIT_<unit>
 * as 1, else 0. A unit's header and source select their rows this way. */
#define KOR_PP_SECOND(a, b, ...) b
#define KOR_PP_IS_PROBE(...) KOR_PP_SECOND(__VA_ARGS__, 0, ~)
#define KOR_PP_PROBE_1 ~, 1
#define KOR_DSP_IN_UNIT(unit) KOR_PP_IS_PROBE(KOR_PP_CAT(KOR_PP_PROBE_, KOR_DSP_UNIT_##unit))

/* Slot prototype form. */
#define KOR_DSP_S_DEV kor_dsp_device *dsp
#define KOR_DSP_S_U8(n) u8 n
#define KOR_DSP_S_U16(n) u16 n
#define KOR_DSP_S_S16(n) s16 n
#define KOR_DSP_S_U32(n) u32 n
#define KOR_DSP_S_F64(n) double n
#define KOR_DSP_S_PTR(t, n) t *n

/* Dispatcher prototype form: integers come in at full width. */
#define KOR_DSP_W_DEV kor_dsp_device *dsp
#define KOR_DSP_W_U8(n) u32 n
#define KOR_DSP_W_U16(n) u32 n
#define KOR_DSP_W_S16(n) s32 n
#define KOR_DSP_W_U32(n) u32 n
#define KOR_DSP_W_F64(n) double n
#define KOR_DSP_W_PTR(t, n) t *n

/* Call-argument form. */
#define KOR_DSP_A_DEV dsp
#define KOR_DSP_A_U8(n) n
#define KOR_DSP_A_U16(n) n
#define KOR_DSP_A_S16(n) n
#define KOR_DSP_A_U32(n) n
#define KOR_DSP_A_F64(n) n
#define KOR_DSP_A_PTR(t, n) n

#endif /* KOR_DSP_PP_H */
