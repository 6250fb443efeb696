/* A small CFP2-ACO plug-in for the loader tests, built in several variants
 * (ZENTRO_VARIANT), each as "libaco-zentro.so" in a folder of its own. The
 * full variant records what the loader hands it in zentro_control. */
#include <stddef.h>
#include <stdint.h>

#include "adapter/aco.h"

#define ZENTRO_FULL 1
#define ZENTRO_MAJOR_1 2
#define ZENTRO_NO_VERSION 3
#define ZENTRO_NO_TABLE 4
#define ZENTRO_VERSION_ONLY 5

#ifndef ZENTRO_VARIANT
#error "ZENTRO_VARIANT must be set"
#endif

/* Read by the tests through dlsym; keep in step with zentro_control.hpp. */
struct zentro_control {
    int post_result;       /* what post_bringup answers */
    int post_calls;
    int set_calls;
    int get_calls;
    tai_aco_context_t seen; /* the context of the last call */
    uint32_t line_value;   /* read from line register 0xB016 by post_bringup */
    int version_mode;      /* full variant: ZENTRO_REPORT_* */
    tai_aco_api_version_t version; /* reported with ZENTRO_REPORT_GIVEN */
};

/* What get_api_version does in the full variant. */
#define ZENTRO_REPORT_DEFAULT 0 /* 0.3.0 */
#define ZENTRO_REPORT_GIVEN 1   /* zentro_control.version */
#define ZENTRO_REPORT_NOTHING 2 /* writes nothing and succeeds */

__attribute__((visibility("default"))) struct zentro_control zentro_control;

/* The DSP register post_bringup writes, and the value. */
#define ZENTRO_DSP_REG 0x00012340u
#define ZENTRO_DSP_VALUE 0x55u
#define ZENTRO_LINE_REG 0xB016u

#if ZENTRO_VARIANT != ZENTRO_NO_TABLE

__attribute__((unused)) static tai_status_t zentro_get_api_version(tai_aco_api_version_t *version)
{
    if (!version)
        return TAI_STATUS_INVALID_PARAMETER;
#if ZENTRO_VARIANT == ZENTRO_MAJOR_1
    version->major = 1;
    version->minor = 4;
    version->build = 0;
#else
    if (zentro_control.version_mode == ZENTRO_REPORT_NOTHING)
        return TAI_STATUS_SUCCESS;
    if (zentro_control.version_mode == ZENTRO_REPORT_GIVEN) {
        *version = zentro_control.version;
        return TAI_STATUS_SUCCESS;
    }
    version->major = 0;
    version->minor = 3;
    version->build = 0;
#endif
    return TAI_STATUS_SUCCESS;
}

__attribute__((unused)) static tai_status_t zentro_post_bringup(tai_aco_context_t *context)
{
    zentro_control.post_calls++;
    zentro_control.seen = *context;
    context->dsp->write(context->dsp->handler, ZENTRO_DSP_REG, ZENTRO_DSP_VALUE);
    uint32_t v = 0;
    context->line->read(context->line->handler, ZENTRO_LINE_REG, &v);
    zentro_control.line_value = v;
    return zentro_control.post_result;
}

/* Serves the RX LOS attribute only. */
__attribute__((unused)) static tai_status_t zentro_set_attribute(tai_aco_context_t *context, const tai_attribute_t *attr)
{
    zentro_control.set_calls++;
    zentro_control.seen = *context;
    return attr->id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS
               ? TAI_STATUS_SUCCESS
               : TAI_STATUS_ATTR_NOT_SUPPORTED_0;
}

__attribute__((unused)) static tai_status_t zentro_get_attribute(tai_aco_context_t *context, tai_attribute_t *attr)
{
    zentro_control.get_calls++;
    zentro_control.seen = *context;
    if (attr->id != TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS)
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    attr->value.booldata = true;
    return TAI_STATUS_SUCCESS;
}

const tai_aco_api_t tai_aco_api = {
#if ZENTRO_VARIANT == ZENTRO_NO_VERSION
    .get_api_version = NULL,
#else
    .get_api_version = zentro_get_api_version,
#endif
#if ZENTRO_VARIANT == ZENTRO_VERSION_ONLY
    .post_bringup = NULL,
    .set_attribute = NULL,
    .get_attribute = NULL,
#else
    .post_bringup = zentro_post_bringup,
    .set_attribute = zentro_set_attribute,
    .get_attribute = zentro_get_attribute,
#endif
};

#endif
