// Module attribute table: defaults and rows in build order.
#include <iterator>

#include "adapter/attribute.h"
#include "adapter/attribute_table.h"

namespace tai::kor {

// Describes the module's attributes in one constexpr array and offers it in two forms: a span over
// the raw rows, and the lookup map bound to the module configuration's m_info. A row joins an
// identifier to an optional default, a set of allowed values, a state-machine state and hook
// flags, with a null pointer where there is no default. Rows hold addresses of the default values,
// and list defaults in turn hold addresses of arrays, so all of these have static storage. The
// assertions check the rows during compilation, before a map is built from them.
const char _libtai_version[] = "1.0.0-dirty-3f00048";

namespace {

// Spelled as single characters so that there is no terminator: std::size gives 3, the length the
// charlist needs, where the literal "KOR" would give 4.
char vendor_name[] = {'K', 'O', 'R'};
// OUIs of the CFP2-ACO vendors accepted by default.
uint32_t _default_supported_cfp2aco_vendor_oui[] = {0x00C1D7, 0x00E4A3, 0x00F3B9};

}  // namespace

const tai_attribute_value_t default_tai_module_vendor_name_value = {
    .charlist = {static_cast<uint32_t>(std::size(vendor_name)), vendor_name}};
const tai_attribute_value_t default_tai_module_num_network_interfaces = {.u32 = 1};
const tai_attribute_value_t default_tai_module_num_host_interfaces = {.u32 = 2};
// The count is in elements, not bytes: 3 here, where sizeof alone would give 12. It follows the
// array when an OUI is added.
const tai_attribute_value_t default_tai_module_supported_cfp2aco_vendor_oui_value = {
    .u32list = {static_cast<uint32_t>(std::size(_default_supported_cfp2aco_vendor_oui)),
                _default_supported_cfp2aco_vendor_oui}};
// The characters of the version text, no terminator counted. The list is
// never written through (stores copy defaults before handing them out).
const tai_attribute_value_t default_tai_module_libtai_version = {
    .charlist = {static_cast<uint32_t>(sizeof(_libtai_version) - 1), const_cast<char*>(_libtai_version)}};

namespace {

constexpr unsigned S = HOOK_SETTER, G = HOOK_GETTER, NS = HOOK_NO_STORE;
// A restricted row puts the count before its values, as in {2, {DOWN, UP}}, so both must change
// together.
constexpr allowed_values any = {0, {}};

// clang-format off
constexpr attribute_row rows[] = {
    {TAI_MODULE_ATTR_LOCATION, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_VENDOR_NAME, &default_tai_module_vendor_name_value, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_VENDOR_SERIAL_NUMBER, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_FIRMWARE_VERSION, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_OPER_STATUS, nullptr, any, 0, G},
    {TAI_MODULE_ATTR_NUM_NETWORK_INTERFACES, &default_tai_module_num_network_interfaces, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_NUM_HOST_INTERFACES, &default_tai_module_num_host_interfaces, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_ADMIN_STATUS, nullptr, {2, {TAI_MODULE_ADMIN_STATUS_DOWN, TAI_MODULE_ADMIN_STATUS_UP}},
     framework::FSM_STATE_WAITING_CONFIGURATION, HOOKS_NONE},
    {TAI_MODULE_ATTR_NOTIFY, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_TRIBUTARY_MAPPING, nullptr, any, 0, G},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER, nullptr, any, 0, S | G | NS},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SCRIPT, nullptr, any, 0, S | NS},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_02, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_OUI, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI,
     &default_tai_module_supported_cfp2aco_vendor_oui_value, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_PART_NUMBER, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_SERIAL_NUMBER, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_FIRMWARE_VERSION, nullptr, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBTAI_VERSION, &default_tai_module_libtai_version, any, 0, HOOKS_NONE},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME, nullptr, any, 0, G},
    {TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_0B, nullptr, any, 0, S | G | NS},
};
// clang-format on

static_assert(std::size(rows) == 22, "the module table has 22 entries");
// Rows are looked up by identifier, so a copied row whose identifier was left unchanged stops the
// build.
static_assert(detail::unique_ids(rows), "no identifier twice");
static_assert(detail::well_formed(rows));

}  // namespace

// The span views the static array without copying it, so it stays valid after the call and keeps
// the row order.
std::span<const attribute_row> module_attribute_rows() { return rows; }

}  // namespace tai::kor

// Defined outside tai::kor because a specialisation must sit in a namespace that encloses its
// template. Static initialisers in other source files cannot count on m_info being bound already.
template <>
const tai::framework::AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>& tai::framework::Config<TAI_OBJECT_TYPE_MODULE>::m_info =
    tai::kor::build_attribute_table<TAI_OBJECT_TYPE_MODULE>(tai::kor::rows);
