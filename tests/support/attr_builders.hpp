// Test support: builders of one attribute with one value member set and
// everything else zero, for creation lists, writes and expected values.
// A char list points into the caller's text (nothing is copied): the text
// must outlive the attribute.
#pragma once

#include <tai.h>

#include <cstdint>
#include <string>

namespace kor_test {

// The attribute id with value.*member set.
template <typename V>
tai_attribute_t value_attr(tai_attr_id_t id, V tai_attribute_value_t::*member, V value) {
    tai_attribute_t a{};
    a.id = id;
    a.value.*member = value;
    return a;
}

inline tai_attribute_t s32_attr(tai_attr_id_t id, int32_t v) { return value_attr(id, &tai_attribute_value_t::s32, v); }
inline tai_attribute_t u32_attr(tai_attr_id_t id, uint32_t v) { return value_attr(id, &tai_attribute_value_t::u32, v); }
inline tai_attribute_t u64_attr(tai_attr_id_t id, uint64_t v) { return value_attr(id, &tai_attribute_value_t::u64, v); }
inline tai_attribute_t flt_attr(tai_attr_id_t id, float v) { return value_attr(id, &tai_attribute_value_t::flt, v); }
inline tai_attribute_t ptr_attr(tai_attr_id_t id, void* v) { return value_attr(id, &tai_attribute_value_t::ptr, v); }
inline tai_attribute_t handler_attr(tai_attr_id_t id, tai_notification_handler_t v) {
    return value_attr(id, &tai_attribute_value_t::notification, v);
}

inline tai_attribute_t charlist_attr(tai_attr_id_t id, const std::string& text) {
    tai_attribute_t a{};
    a.id = id;
    a.value.charlist.count = static_cast<uint32_t>(text.size());
    a.value.charlist.list = const_cast<char*>(text.data());
    return a;
}

} // namespace kor_test
