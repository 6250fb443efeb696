// The metadata library's text parser over every value type: any text is
// refused or parsed without a fault or a leak, and a parsed value's own text
// reads back to the same text.
//
// Input: byte 0 picks the attribute: below 0x80 a made-up record whose value
// type is byte 0 and whose list element type is byte 1's low five bits, each
// modulo the number of value types; from 0x80 one of the library's own
// attributes. Byte 1's top bits are the options (0x80 human-readable, 0x40
// value only, 0x20 JSON); the rest is the text.
#include <taimetadata.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/known_attributes.h"

namespace {

// Parses text into a zeroed value the way the adapter does: regrow the lists
// in place while the parser answers -8.
tai_status_t parse(const tai_attr_metadata_t* meta, const std::string& text, const tai_serialize_option_t& opt,
                   tai_attribute_t& out) {
    std::memset(&out, 0, sizeof out);
    out.id = meta->attrid;
    tai_status_t r = TAI_STATUS_FAILURE;
    for (int i = 0; i < 3; ++i) {
        r = tai_deserialize_attribute_value(text.c_str(), meta, &out.value, &opt);
        if (r != TAI_STATUS_BUFFER_OVERFLOW)
            return r;
        tai_alloc_info_t info{0, &out};
        tai_status_t a = tai_metadata_alloc_attr_value(meta, &out, &info);
        if (a != TAI_STATUS_SUCCESS)
            return a;
    }
    return r;
}

// The value's text, or false when the library has no text for it.
bool text_of(const tai_attr_metadata_t* meta, const tai_attribute_t& a, const tai_serialize_option_t& opt,
             std::string& out) {
    int n = tai_serialize_attribute(nullptr, 0, meta, &a, &opt);
    if (n < 0)
        return false;
    out.assign(static_cast<size_t>(n) + 1, '\0');
    if (tai_serialize_attribute(out.data(), out.size(), meta, &a, &opt) != n)
        std::abort();
    out.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const tai_attr_metadata_t*> known = kor_fuzz::known_attributes();
    if (size < 2)
        return 0;
    tai_attr_metadata_t made{};
    const tai_attr_metadata_t* meta = &made;
    if (data[0] & 0x80) {
        if (known.empty())
            return 0;
        meta = known[(data[0] & 0x7F) % known.size()];
    } else {
        made.objecttype = TAI_OBJECT_TYPE_NETWORK_INTERFACE;
        made.attrid = 0x10017FFF;
        made.attridname = "FUZZ_ATTR";
        made.attridshortname = "fuzz-attr";
        made.attrvaluetype = static_cast<tai_attr_value_type_t>(data[0] % TAI_ATTR_VALUE_TYPE_MAX);
        made.attrlistvaluetype = static_cast<tai_attr_value_type_t>((data[1] & 0x1F) % TAI_ATTR_VALUE_TYPE_MAX);
    }
    tai_serialize_option_t opt{};
    opt.human = (data[1] & 0x80) != 0;
    opt.valueonly = (data[1] & 0x40) != 0;
    opt.json = (data[1] & 0x20) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    tai_attribute_t a;
    tai_status_t r = parse(meta, text, opt, a);
    std::string first;
    if (r == TAI_STATUS_SUCCESS && text_of(meta, a, opt, first)) {
        // Our own text must parse, and give that text again.
        tai_attribute_t b;
        if (parse(meta, first, opt, b) != TAI_STATUS_SUCCESS)
            std::abort();
        std::string second;
        if (!text_of(meta, b, opt, second) || second != first)
            std::abort();
        bool equal = false;
        tai_metadata_deepequal_attr_value(meta, &a, &b, &equal);
        (void)equal;
        tai_metadata_free_attr_value(meta, &b, nullptr);
    }
    tai_metadata_free_attr_value(meta, &a, nullptr);
    return 0;
}
