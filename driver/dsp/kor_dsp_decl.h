/* Declares the dispatchers of one unit: the including header defines
 * KOR_DSP_UNIT_<unit> as 1 around its inclusion. No include guard: included
 * once per unit. */
#include "dsp/dsp_pp.h"

#define KOR_DSP_OP(slot, member, unit, ret, ...) \
    KOR_PP_IF(KOR_DSP_IN_UNIT(unit))(KOR_API ret kor_dsp_##member(KOR_PP_MAP(KOR_DSP_W_, __VA_ARGS__));)
#include "dsp/kor_dsp_ops.def"

#define KOR_DSP_OTN_DECL(unit, name, params) \
    KOR_PP_IF(KOR_DSP_IN_UNIT(unit))(KOR_API int kor_dsp_##name(KOR_PP_MAP(KOR_DSP_W_, KOR_PP_EXPAND params));)
#define KOR_DSP_OTN_CALL(unit, name, check, params, slot, ...) KOR_DSP_OTN_DECL(unit, name, params)
#define KOR_DSP_OTN_SCRATCH(unit, name, check, params, slot, ...) KOR_DSP_OTN_DECL(unit, name, params)
#define KOR_DSP_OTN_COMPOSITE(unit, name, check, params, helper, ...) KOR_DSP_OTN_DECL(unit, name, params)
#include "dsp/kor_dsp_otn.def"
#undef KOR_DSP_OTN_DECL
