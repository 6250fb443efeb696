// Turns a table's rows into the store's descriptors (at library load).
#pragma once

#include <span>

#include "adapter/attribute.h"
#include "framework/config.h"

namespace tai::kor {

template <tai_object_type_t T>
framework::AttributeInfo<T> make_attribute_info(const attribute_row& row) {
    framework::AttributeInfo<T> info(row.id);
    if (row.default_value != nullptr) {
        info = info.set_default(row.default_value);
    }
    if (row.allowed.count > 0) {
        info = info.set_validator(
            framework::EnumValidator(std::set<int>(row.allowed.values, row.allowed.values + row.allowed.count)));
    }
    if (row.fsm != 0) {
        info = info.set_fsm_state(row.fsm);
    }
    if ((row.hooks & HOOK_SETTER) != 0) {
        info = info.set_setter(attribute_setter);
    }
    if ((row.hooks & HOOK_GETTER) != 0) {
        info = info.set_getter(attribute_getter);
    }
    if ((row.hooks & HOOK_NO_STORE) != 0) {
        info = info.set_no_store(true);
    }
    return info;
}

// The table is never destroyed: objects torn down at unload still consult it.
template <tai_object_type_t T>
const framework::AttributeInfoMap<T>& build_attribute_table(std::span<const attribute_row> rows) {
    auto* table = new framework::AttributeInfoMap<T>();
    for (const attribute_row& row : rows) {
        // A repeated identifier keeps its first descriptor (the rows are
        // checked for repeats at compile time).
        table->emplace(row.id, make_attribute_info<T>(row));
    }
    return *table;
}

}  // namespace tai::kor
