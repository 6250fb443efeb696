/*
 * Implements the DSP class's own share: allocation, name lookup and the pair of error records,
 * with register access and close generated by the include at the end. Chip drivers feed the
 * records through kor_dsp_err_set, and kor_dsp_err_info_get hands them out and empties them unless
 * the chip fills that slot. Copying and clearing are separate steps, so a record set in between is
 * lost unless the chip driver serialises the calls.
 */
#include "dsp/dsp.h"
#include "dsp/dsp_common.h"

#include <string.h>

#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"

#define DSP_LV KOR_LV_INFO

KOR_DRIVER_CLASS_FUNCS(kor_dsp_device, kor_alloc_dsp_driver, kor_dsp_driver_priv)

const char *kor_dsp_name(kor_dsp_device *dsp)
{
    if (!dsp || !dsp->ops || !dsp->ops->name)
        return "";
    return dsp->ops->name(dsp);
}

int kor_dsp_err_info_get(kor_dsp_device *dsp, u32 first[3], u32 last[3])
{
    /* A NULL device gets the pattern's start, "NULL pointer error" and end
     * lines; without slot 400 the class reads its own records. */
    if (!dsp || (dsp->ops && dsp->ops->err_info_get))
        return KOR_DSP_CALL(__func__, dsp, err_info_get, dsp, first, last);
    if (!first || !last)
        return KOR_ERR_PARAM;
    memcpy(first, dsp->first_err.value, sizeof dsp->first_err.value);
    memcpy(last, dsp->last_err.value, sizeof dsp->last_err.value);
    memset(&dsp->first_err, 0, sizeof dsp->first_err);
    memset(&dsp->last_err, 0, sizeof dsp->last_err);
    return KOR_OK;
}

int kor_dsp_err_info_clear(kor_dsp_device *dsp)
{
    int ret = KOR_OK;
    KOR_LOG_START(DSP_LV);
    if (!dsp) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    } else {
        /* Works on the class's records alone; a chip driver's err_info_get slot is not consulted. */
        memset(&dsp->first_err, 0, sizeof dsp->first_err);
        memset(&dsp->last_err, 0, sizeof dsp->last_err);
    }
    KOR_LOG_END(DSP_LV, ret);
    return ret;
}

u32 kor_dsp_err_set(kor_dsp_device *dsp, u32 a, u32 b, u32 c)
{
    if (!dsp)
        return 0;
    const u32 old = dsp->first_err.value[0];
    const kor_dsp_err_info rec = {{a, b, c}};
    /* From empty, {5, 1, 2} then {7, 0, 0} leave the first record at {5, 1, 2} and the last at {7,
       0, 0}, returning 0 and then 5. With a = 0 the first record still counts as empty, so the
       next call overwrites it. */
    if (old == 0)
        dsp->first_err = rec;
    dsp->last_err = rec;
    return old;
}

/* Register access and close. */
#define KOR_DSP_UNIT_dsp 1
#include "dsp/kor_dsp_defn.h"
