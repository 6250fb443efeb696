/*
 * Checks an enum value by set lookup, testing for null first because the lookup reads through the
 * pointer.
 */
#include "framework/config.h"

namespace tai::framework {

int EnumValidator::operator()(const tai_attribute_value_t* value) const {
    if (value == nullptr || m_valids.count(value->s32) == 0) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    return TAI_STATUS_SUCCESS;
}

}  // namespace tai::framework
