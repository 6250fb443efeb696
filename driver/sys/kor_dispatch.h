/* The dispatcher shape shared by every driver class:
 *   1. "<dispatcher> start." under "non" at the class's level;
 *   2. object NULL or its table NULL: "NULL pointer error" (3);
 *   3. slot filled: the slot's result;
 *   4. slot empty: the class's default where one exists, else
 *      "Not supported API" (6);
 *   5. "<dispatcher> end.(RET_value:%d)" under "non"; return the result.
 *
 * Use as the whole body of a dispatcher:
 *
 *   int kor_dsp_cd_get(kor_dsp_device *dsp, s32 *cd)
 *   {
 *       KOR_DISPATCH(KOR_LV_INFO, dsp, cd_get, dsp->ops->cd_get(dsp, cd), KOR_DISPATCH_NOT_SUPPORTED);
 *   }
 *
 * `call` is evaluated only with the slot known to be filled; `fallback` is a
 * statement that sets `ret` when the slot is empty. */
#ifndef KOR_DISPATCH_H
#define KOR_DISPATCH_H

#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"

#define KOR_DISPATCH_NOT_SUPPORTED ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NOT_SUPPORTED)

#define KOR_DISPATCH(level, obj, slot, call, fallback)                         \
    int ret;                                                                   \
    KOR_LOG_START(level);                                                      \
    if (!(obj) || !(obj)->ops) {                                               \
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);             \
    } else if ((obj)->ops->slot) {                                             \
        ret = (int)(call);                                                     \
    } else {                                                                   \
        fallback;                                                              \
    }                                                                          \
    KOR_LOG_END(level, ret);                                                   \
    return ret

#endif /* KOR_DISPATCH_H */
