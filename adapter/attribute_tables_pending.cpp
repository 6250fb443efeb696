// Stand-in for the module, network-interface and host-interface attribute
// tables until they exist: empty tables, so that the adapter links. The file
// that defines the real tables replaces this one (delete it then: the two
// cannot link together).
#include "framework/config.h"

namespace tai::framework {

template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>& Config<TAI_OBJECT_TYPE_MODULE>::m_info =
    *new AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>{};
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_HOST_INTERFACE>& Config<TAI_OBJECT_TYPE_HOST_INTERFACE>::m_info =
    *new AttributeInfoMap<TAI_OBJECT_TYPE_HOST_INTERFACE>{};
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_NETWORK_INTERFACE>& Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE>::m_info =
    *new AttributeInfoMap<TAI_OBJECT_TYPE_NETWORK_INTERFACE>{};

} // namespace tai::framework
