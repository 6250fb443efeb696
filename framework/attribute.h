// One attribute value together with its metadata. The value's list memory
// belongs to the object; it is allocated, copied, compared, printed and freed
// through the metadata library. A constructed Attribute is complete (every
// list allocated to the size it needs and filled) and never changes, so
// readers on several threads may share it without a lock.
#pragma once

#include <tai.h>
#include <taimetadata.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace tai {

class Attribute {
public:
    // Fills a value in place and returns a status; -8 means "the lists are
    // too short, the counts needed have been written into the value".
    using getter_f = std::function<tai_status_t(tai_attribute_t*)>;

    // Parses the value from its text form. Throws tai::Exception with the
    // parser's status when the text does not parse.
    Attribute(const tai_attr_metadata_t* meta, const std::string& text, const tai_serialize_option_t* option);

    // Deep copy of src (its lists are copied, src keeps its own).
    Attribute(const tai_attr_metadata_t* meta, const tai_attribute_t& src);

    // Reads the value from getter. A getter answering -8 is called again with
    // lists of the sizes it asked for, at most three calls in all; three -8
    // answers, or any other failure, throw tai::Exception with that status.
    Attribute(const tai_attr_metadata_t* meta, const getter_f& getter);

    ~Attribute();

    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    const tai_attribute_t* raw() const noexcept { return &m_attr; }
    tai_attr_id_t id() const noexcept { return m_attr.id; }
    const tai_attr_metadata_t* metadata() const noexcept { return m_meta; }

    // The value as text; "null" when it cannot be serialised.
    std::string to_string(const tai_serialize_option_t* option) const;

private:
    // Runs fill on freshly allocated lists, regrowing them after each -8
    // answer, at most `tries` calls.
    void fill_with_retry(const getter_f& fill, int tries);
    // Allocates m_attr's lists with the counts that request holds.
    void allocate(const tai_attribute_t& request);
    // Frees the lists with the counts they were allocated with.
    void release() noexcept;

    const tai_attr_metadata_t* m_meta;
    tai_attribute_t m_attr{};
    // m_attr's value as allocated: callers (getters, the parser, a copy) may
    // rewrite the counts in m_attr, but memory is freed by these.
    tai_attribute_value_t m_allocated{};
    bool m_owns_lists = false;
};

using S_Attribute = std::shared_ptr<Attribute>;

// Writes the value only, human-readable, not JSON.
std::ostream& operator<<(std::ostream& os, const S_Attribute& attr);

// True when the two values differ (also when b is empty, or when the
// metadata library cannot compare them); false when they are equal.
bool cmp(const S_Attribute& a, const S_Attribute& b);

}  // namespace tai
