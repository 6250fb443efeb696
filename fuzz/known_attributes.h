// Every attribute the metadata library knows, for the harnesses that pick
// one by an input byte.
#pragma once

#include <taimetadata.h>

#include <vector>

namespace kor_fuzz {

inline std::vector<const tai_attr_metadata_t*> known_attributes() {
    std::vector<const tai_attr_metadata_t*> out;
    const tai_object_type_t types[] = {TAI_OBJECT_TYPE_MODULE, TAI_OBJECT_TYPE_HOST_INTERFACE,
                                       TAI_OBJECT_TYPE_NETWORK_INTERFACE};
    // Standard identifiers, the custom range, and this adapter's custom block.
    const tai_attr_id_t bases[] = {0, 0x10000000, 0x10010000};
    for (tai_object_type_t t : types)
        for (tai_attr_id_t base : bases)
            for (tai_attr_id_t id = base; id < base + 0x100; ++id)
                if (const tai_attr_metadata_t* m = tai_metadata_get_attr_metadata(t, id))
                    out.push_back(m);
    return out;
}

}  // namespace kor_fuzz
