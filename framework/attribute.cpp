/*
 * Builds an attribute value from text, from another attribute or from a getter, and keeps a
 * snapshot of the value as allocated beside the working one. Text and getter go through
 * fill_with_retry, which allocates, calls the filler and regrows lists that prove too short; the
 * copy sizes its lists from the source and needs one pass. A constructor that fails after
 * allocating frees the lists itself, because the destructor does not run for an object whose
 * constructor threw.
 */
#include "framework/attribute.h"

#include "framework/exception.h"

#include <vector>

namespace tai {

namespace {

// A value whose lists are allocated with the counts request holds; throws
// (with nothing left allocated) when the allocation fails.
tai_attribute_t allocate_lists(const tai_attr_metadata_t* meta, tai_attr_id_t id, const tai_attribute_t& request) {
    tai_attribute_t out{};
    out.id = id;
    tai_alloc_info_t info{0, &request};
    tai_status_t ret = tai_metadata_alloc_attr_value(meta, &out, &info);
    if (ret != TAI_STATUS_SUCCESS) {
        // A failed allocation may have filled some lists already, and the caller never receives
        // out, so they are freed here.
        tai_metadata_free_attr_value(meta, &out, nullptr);
        throw Exception(ret);
    }
    return out;
}

}  // namespace

Attribute::Attribute(const tai_attr_metadata_t* meta, const std::string& text, const tai_serialize_option_t* option)
    : m_meta(meta) {
    if (meta == nullptr) {
        throw Exception(TAI_STATUS_INVALID_PARAMETER);
    }
    // Set before the fill, because allocate() carries this id over when it replaces m_attr.
    m_attr.id = meta->attrid;
    fill_with_retry(
        [&](tai_attribute_t* attr) {
            return static_cast<tai_status_t>(tai_deserialize_attribute_value(text.c_str(), meta, &attr->value, option));
        },
        3);
}

Attribute::Attribute(const tai_attr_metadata_t* meta, const tai_attribute_t& src) : m_meta(meta) {
    if (meta == nullptr) {
        throw Exception(TAI_STATUS_INVALID_PARAMETER);
    }
    m_attr = allocate_lists(meta, src.id, src);
    // Snapshot and flag must be in place before the copy can fail: release() does nothing without
    // the flag and frees what the snapshot holds.
    m_allocated = m_attr.value;
    m_owns_lists = true;
    tai_status_t ret = tai_metadata_deepcopy_attr_value(meta, &src, &m_attr);
    if (ret != TAI_STATUS_SUCCESS) {
        release();
        throw Exception(ret);
    }
}

Attribute::Attribute(const tai_attr_metadata_t* meta, const getter_f& getter) : m_meta(meta) {
    if (meta == nullptr || !getter) {
        throw Exception(TAI_STATUS_INVALID_PARAMETER);
    }
    m_attr.id = meta->attrid;
    fill_with_retry(getter, 3);
}

Attribute::~Attribute() { release(); }

void Attribute::fill_with_retry(const getter_f& fill, int tries) {
    tai_attribute_t empty{};
    allocate(empty);
    try {
        for (;;) {
            tai_status_t ret = fill(&m_attr);
            if (ret == TAI_STATUS_SUCCESS) {
                return;
            }
            // With tries 3, the first two overflow answers leave 2 and 1 and lead to a regrow; the
            // third leaves 0 and is thrown. Another failure is thrown at once.
            if (ret != TAI_STATUS_BUFFER_OVERFLOW || --tries <= 0) {
                throw Exception(ret);
            }
            // Regrow in place: the library reads the counts the callee asked
            // for, then frees the lists it gave before by what they hold (not
            // by the raised counts) and hands out new ones. On failure it
            // leaves the old lists, which release() frees.
            tai_alloc_info_t info{0, &m_attr};
            ret = tai_metadata_alloc_attr_value(m_meta, &m_attr, &info);
            if (ret != TAI_STATUS_SUCCESS) {
                throw Exception(ret);
            }
            // Needed after each regrow, or release() would free the old lists a second time.
            m_allocated = m_attr.value;
        }
    } catch (...) {
        release();
        throw;
    }
}

void Attribute::allocate(const tai_attribute_t& request) {
    tai_attr_id_t id = m_attr.id;
    m_attr = allocate_lists(m_meta, id, request);
    m_allocated = m_attr.value;
    m_owns_lists = true;
}

void Attribute::release() noexcept {
    if (!m_owns_lists) {
        return;
    }
    tai_attribute_t as_allocated{};
    as_allocated.id = m_attr.id;
    as_allocated.value = m_allocated;
    tai_metadata_free_attr_value(m_meta, &as_allocated, nullptr);
    m_attr.value = tai_attribute_value_t{};
    m_allocated = tai_attribute_value_t{};
    m_owns_lists = false;
}

std::string Attribute::to_string(const tai_serialize_option_t* option) const {
    int n = tai_serialize_attribute(nullptr, 0, m_meta, &m_attr, option);
    if (n < 0) {
        return "null";
    }
    std::vector<char> buf(static_cast<size_t>(n) + 10, '\0');
    int ret = tai_serialize_attribute(buf.data(), static_cast<size_t>(n) + 1, m_meta, &m_attr, option);
    // The cast turns a negative ret into a huge number, so one test catches both an error and a
    // text that outgrew the first measurement: with n = 5, ret 6 passes while 7 and -1 give
    // "null".
    if (static_cast<unsigned>(ret) > static_cast<unsigned>(n) + 1) {
        return "null";
    }
    return std::string(buf.data());
}

std::ostream& operator<<(std::ostream& os, const S_Attribute& attr) {
    if (!attr) {
        return os << "null";
    }
    tai_serialize_option_t option{};
    option.human = true;
    option.valueonly = true;
    option.json = false;
    return os << attr->to_string(&option);
}

bool cmp(const S_Attribute& a, const S_Attribute& b) {
    // Two empty pointers also count as different.
    if (!a || !b) {
        return true;
    }
    bool equal = false;
    tai_metadata_deepequal_attr_value(a->metadata(), a->raw(), b->raw(), &equal);
    return !equal;
}

}  // namespace tai
