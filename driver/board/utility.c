/* The utility driver class (object model, dispatchers) and the DSP utility,
 * its one implementation. */
#include "board/utility.h"

#include <stdint.h>
#include <string.h>

#include "sys/kor_dispatch.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

KOR_DRIVER_CLASS_FUNCS(kor_utility_device, kor_alloc_utility_driver, kor_utility_driver_priv)

const char *kor_utility_name(kor_utility_device *utility)
{
    if (!utility || !utility->ops || !utility->ops->name)
        return "";
    return utility->ops->name(utility);
}

#define KOR_UTILITY_OP(slot, member, ...)                                                                    \
    int kor_utility_##member(KOR_PP_MAP(KOR_UTILITY_S_, __VA_ARGS__))                                         \
    {                                                                                                        \
        KOR_DISPATCH(KOR_LV_INFO, utility, member, utility->ops->member(KOR_PP_MAP(KOR_UTILITY_A_, __VA_ARGS__)), \
                     KOR_DISPATCH_NOT_SUPPORTED);                                                            \
    }
#include "board/kor_utility_ops.def"

/* ---- DSP utility ---- */

#define DSP_UTILITY_LV KOR_LV_DEBUG

typedef struct dsp_utility_priv {
    char name[KOR_UTILITY_NAME_SIZE];
    kor_dsp_device *dsp; /* not owned */
    pthread_mutex_t mutex;
} dsp_utility_priv;

static const kor_utility_ops dsp_utility_ops = {
    .name = kor_dsp_utility_name,
    .close = kor_dsp_utility_close,
};

static dsp_utility_priv *dsp_utility_priv_of(kor_utility_device *utility)
{
    return (dsp_utility_priv *)kor_utility_driver_priv(utility);
}

kor_utility_device *kor_dsp_utility_driver_init(const char *name, kor_dsp_device *dsp)
{
    KOR_LOG_START(DSP_UTILITY_LV);
    kor_utility_device *utility = NULL;
    if (!name) {
        (void)KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_POINTER);
        goto out;
    }
    utility = kor_alloc_utility_driver((int)sizeof(dsp_utility_priv));
    if (!utility) {
        (void)KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    utility->ops = &dsp_utility_ops;
    dsp_utility_priv *p = dsp_utility_priv_of(utility);
    strncpy(p->name, name, sizeof p->name - 1);
    p->dsp = dsp;
    if (kor_sys_pthread_mutex_init(&p->mutex, NULL) != 0) {
        (void)KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_INIT);
        KOR_FREE(utility);
        utility = NULL;
        goto out;
    }
    KOR_LOG(p->name, DSP_UTILITY_LV, "driver = %p", (void *)utility);
out:
    /* The result line carries the object's address as an int, 0 for none. */
    KOR_LOG_END(DSP_UTILITY_LV, kor_log_obj_result(utility));
    return utility;
}

/* Both are exported: a missing utility, or one of another kind (whose
 * private part is not ours), is refused rather than read. */
static bool is_dsp_utility(const kor_utility_device *utility)
{
    return utility && utility->ops == &dsp_utility_ops;
}

const char *kor_dsp_utility_name(kor_utility_device *utility)
{
    if (!is_dsp_utility(utility))
        return "";
    return dsp_utility_priv_of(utility)->name;
}

int kor_dsp_utility_close(kor_utility_device *utility)
{
    if (!is_dsp_utility(utility))
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    dsp_utility_priv *p = dsp_utility_priv_of(utility);
    /* Nothing is freed when the mutex is still in use: the object stays
     * whole and a later close can free it. */
    if (kor_sys_pthread_mutex_destroy(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_DESTROY);
    KOR_LOG(p->name, DSP_UTILITY_LV, "driver = %p", (void *)utility);
    KOR_FREE(utility);
    return KOR_OK;
}
