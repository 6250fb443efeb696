// Helpers shared by the metadata library tests: metadata records for value
// types the adapter's tables do not use, and an owner for attribute values
// the library allocated.
#pragma once

#include <taimetadata.h>

#include <cstring>
#include <string>

namespace metatest {

// A metadata record of the given shape, for exercising every value type.
inline tai_attr_metadata_t shape(tai_attr_value_type_t type,
                                 tai_attr_value_type_t elem = TAI_ATTR_VALUE_TYPE_UNSPECIFIED) {
    tai_attr_metadata_t m{};
    m.objecttype = TAI_OBJECT_TYPE_NETWORK_INTERFACE;
    m.attrid = 0x10017FFF;
    m.attridname = "TEST_ATTR";
    m.attridshortname = "test-attr";
    m.brief = "test";
    m.attrvaluetype = type;
    m.attrlistvaluetype = elem;
    m.flags = TAI_ATTR_FLAGS_CREATE_AND_SET;
    return m;
}

inline tai_attribute_t zeroed(tai_attr_id_t id = 0) {
    tai_attribute_t a;
    std::memset(&a, 0, sizeof(a));
    a.id = id;
    return a;
}

// An attribute whose lists the library allocated; freed on destruction.
class Owned {
  public:
    explicit Owned(const tai_attr_metadata_t *meta) : meta_(meta), attr_(zeroed(meta->attrid)) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { tai_metadata_free_attr_value(meta_, &attr_, nullptr); }
    tai_attribute_t *get() { return &attr_; }
    tai_attribute_t &operator*() { return attr_; }
    tai_attribute_t *operator->() { return &attr_; }

  private:
    const tai_attr_metadata_t *meta_;
    tai_attribute_t attr_;
};

inline std::string serialize(const tai_attr_metadata_t *meta, const tai_attribute_t *attr,
                             tai_serialize_option_t opt) {
    int n = tai_serialize_attribute(nullptr, 0, meta, attr, &opt);
    if (n < 0)
        return "<error " + std::to_string(n) + ">";
    std::string s(static_cast<size_t>(n) + 1, '\0');
    tai_serialize_attribute(s.data(), s.size(), meta, attr, &opt);
    s.resize(static_cast<size_t>(n));
    return s;
}

}  // namespace metatest
