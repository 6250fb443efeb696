/* Defines the dispatchers of one unit: the unit's source file defines
 * KOR_DSP_UNIT_<unit> as 1 and includes this once. Every definition is the
 * pattern of dsp_common.h over the row's slot. */
#include "dsp/dsp_common.h"

/* One-to-one dispatchers: the slot's own name and arguments. */
#define KOR_DSP_OP(slot, member, unit, ret, ...)                                              \
    KOR_PP_IF(KOR_DSP_IN_UNIT(unit))(                                                         \
        ret kor_dsp_##member(KOR_PP_MAP(KOR_DSP_W_, __VA_ARGS__)) {                           \
            return KOR_DSP_CALL(__func__, dsp, member, KOR_PP_MAP(KOR_DSP_A_, __VA_ARGS__)); \
        })
#include "dsp/kor_dsp_ops.def"

/* Silent argument checks of the OTN members, run before the start line. */
#define KOR_DSP_ARGS_OK_NONE true
#define KOR_DSP_ARGS_OK_TCM kor_dsp_otn_tcm_level_ok(level)

#define KOR_DSP_OTN_CALL(unit, name, check, params, slot, ...)                  \
    KOR_PP_IF(KOR_DSP_IN_UNIT(unit))(                                           \
        int kor_dsp_##name(KOR_PP_MAP(KOR_DSP_W_, KOR_PP_EXPAND params)) {      \
            if (!KOR_DSP_ARGS_OK_##check)                                       \
                return KOR_ERR_PARAM;                                           \
            return KOR_DSP_CALL(__func__, dsp, slot, dsp, __VA_ARGS__);         \
        })
#define KOR_DSP_OTN_SCRATCH(unit, name, check, params, slot, ...)               \
    KOR_PP_IF(KOR_DSP_IN_UNIT(unit))(                                           \
        int kor_dsp_##name(KOR_PP_MAP(KOR_DSP_W_, KOR_PP_EXPAND params)) {      \
            if (!KOR_DSP_ARGS_OK_##check)                                       \
                return KOR_ERR_PARAM;                                           \
            kor_dsp_scratch scratch_record = {{0}};                             \
            void *scratch = scratch_record.bytes;                               \
            return KOR_DSP_CALL(__func__, dsp, slot, dsp, __VA_ARGS__);         \
        })
#define KOR_DSP_OTN_COMPOSITE(unit, name, check, params, helper, ...)           \
    KOR_PP_IF(KOR_DSP_IN_UNIT(unit))(                                           \
        int kor_dsp_##name(KOR_PP_MAP(KOR_DSP_W_, KOR_PP_EXPAND params)) {      \
            if (!KOR_DSP_ARGS_OK_##check)                                       \
                return KOR_ERR_PARAM;                                           \
            return kor_dsp_otn_##helper(__func__, dsp, __VA_ARGS__);            \
        })
#include "dsp/kor_dsp_otn.def"

#undef KOR_DSP_ARGS_OK_NONE
#undef KOR_DSP_ARGS_OK_TCM
