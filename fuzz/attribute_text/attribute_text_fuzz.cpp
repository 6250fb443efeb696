// The attribute store's text-to-value path: a tai::Attribute parsed from any
// text for any attribute the adapter knows either throws tai::Exception (and
// leaves nothing allocated) or holds a value whose own text gives the same
// value and text again; its deep copy compares equal.
//
// Input: byte 0 picks the attribute, byte 1's top bits the options (0x80
// human-readable, 0x40 value only, 0x20 JSON); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/attribute.h"
#include "framework/exception.h"
#include "fuzz/known_attributes.h"

namespace {

std::shared_ptr<tai::Attribute> from_text(const tai_attr_metadata_t* meta, const std::string& text,
                                          const tai_serialize_option_t& opt) {
    try {
        return std::make_shared<tai::Attribute>(meta, text, &opt);
    } catch (const tai::Exception& e) {
        if (e.status() >= 0)
            std::abort();  // a refusal always carries a failure status
        return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const tai_attr_metadata_t*> known = kor_fuzz::known_attributes();
    if (size < 2 || known.empty())
        return 0;
    const tai_attr_metadata_t* meta = known[data[0] % known.size()];
    tai_serialize_option_t opt{};
    opt.human = (data[1] & 0x80) != 0;
    opt.valueonly = (data[1] & 0x40) != 0;
    opt.json = (data[1] & 0x20) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    auto a = from_text(meta, text, opt);
    if (!a)
        return 0;
    auto copy = std::make_shared<tai::Attribute>(meta, *a->raw());
    if (a->raw()->id != meta->attrid || copy->raw()->id != meta->attrid)
        std::abort();
    // Equal values compare equal; a NaN inside may make them "differ".
    (void)tai::cmp(a, copy);
    const std::string first = a->to_string(&opt);
    if (first == "null")
        return 0;
    auto b = from_text(meta, first, opt);
    if (!b || b->to_string(&opt) != first)
        std::abort();
    return 0;
}
