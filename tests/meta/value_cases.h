// One case per value shape: a metadata record and a source value over static
// storage (the source owns nothing). Used by the copy/equal and the text
// round-trip tests.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "meta_fixture.h"

namespace metatest {

// Builds the table of sample values that the parameterised tests run over, each paired with the
// metadata that tells which member of the value union is in use. value_cases creates a zeroed
// attribute per case and lets a small lambda fill in the one member that matters. Lists point into
// static arrays, so a case can be copied freely and its pointers stay valid for the whole run.
// Because the copies share that storage, tests must treat a case as read-only and never hand its
// value to the free function.
struct ValueCase {
    std::string name;
    tai_attr_metadata_t meta;
    tai_attribute_t value;
};

// Test names and failure messages show the case name, not the bytes.
inline void PrintTo(const ValueCase &c, std::ostream *os) { *os << c.name; }

// The transmit equaliser's default taps, lanes XI, XQ, YI, YQ.
inline float tx_taps[4][9] = {
    {-0.02734375f, 0.08203125f, -0.1328125f, -0.03125f, 0.4453125f, -0.03125f, -0.1328125f, 0.08203125f, -0.03125f},
    {-0.02734375f, 0.08203125f, -0.1328125f, -0.03125f, 0.4453125f, -0.03125f, -0.1328125f, 0.08203125f,
     -0.02734375f},
    {-0.03125f, 0.08203125f, -0.1328125f, -0.03125f, 0.4453125f, -0.03125f, -0.1328125f, 0.08203125f, -0.03125f},
    {-0.02734375f, 0.078125f, -0.1328125f, -0.03125f, 0.4453125f, -0.03125f, -0.1328125f, 0.08203125f,
     -0.02734375f},
};

// TX_TAP as the adapter holds it: four lists of nine floats.
inline tai_attribute_t tx_tap_value() {
    // Static because the returned attribute points at it. Every call refills the same four
    // entries, so all returned attributes share them, and a change made through one shows in the
    // others.
    static tai_attribute_value_t lanes[4];
    for (int i = 0; i < 4; i++) {
        lanes[i].floatlist.count = 9;
        lanes[i].floatlist.list = tx_taps[i];
    }
    tai_attribute_t a = zeroed(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP);
    a.value.attrlist.count = 4;
    a.value.attrlist.list = lanes;
    // Records how many entries the memory holds, kept apart from count because an overflow answer
    // may raise count beyond it.
    a.value.attrlist._alloced = 4;
    return a;
}

inline void dummy_notify(void *, tai_object_id_t, uint32_t, const tai_attribute_t *) {}

inline std::vector<ValueCase> value_cases() {
    std::vector<ValueCase> cases;
    // The id comes from the metadata, so the two cannot disagree. The lambda runs on an already
    // zeroed value, which leaves the bytes it does not set at zero.
    auto add = [&](std::string name, tai_attr_metadata_t meta, auto fill) {
        ValueCase c{std::move(name), meta, zeroed(meta.attrid)};
        fill(c.value.value);
        cases.push_back(c);
    };
    using V = tai_attribute_value_t;
#define TY(x) TAI_ATTR_VALUE_TYPE_##x
    add("bool", shape(TY(BOOLDATA)), [](V &v) { v.booldata = true; });
    // Mixes spaces at both ends with commas, quotes, brackets, a bar and a backslash, characters
    // that also serve as syntax in the text forms.
    add("chardata", shape(TY(CHARDATA)), [](V &v) { std::strcpy(v.chardata, " a, \"b\" | [c]\\ "); });
    // Fills the array to its last byte with no terminator, so code that handles it must stop at
    // the array's size.
    add("chardata_full", shape(TY(CHARDATA)), [](V &v) { std::memset(v.chardata, 'x', sizeof(v.chardata)); });
    add("u8", shape(TY(U8)), [](V &v) { v.u8 = 255; });
    add("s8", shape(TY(S8)), [](V &v) { v.s8 = -128; });
    add("u16", shape(TY(U16)), [](V &v) { v.u16 = 65535; });
    add("s16", shape(TY(S16)), [](V &v) { v.s16 = -32768; });
    add("u32", shape(TY(U32)), [](V &v) { v.u32 = 4294967295u; });
    add("s32", shape(TY(S32)), [](V &v) { v.s32 = std::numeric_limits<int32_t>::min(); });
    add("u64", shape(TY(U64)), [](V &v) { v.u64 = 193500000000000ull; });
    add("u64_max", shape(TY(U64)), [](V &v) { v.u64 = std::numeric_limits<uint64_t>::max(); });
    add("s64", shape(TY(S64)), [](V &v) { v.s64 = std::numeric_limits<int64_t>::min(); });
    // 0.1 has no exact binary form, so the text needs enough digits to lead back to the same
    // float; the next case, -7/256, is exact.
    add("flt", shape(TY(FLT)), [](V &v) { v.flt = 0.1f; });
    add("flt_tap", shape(TY(FLT)), [](V &v) { v.flt = -0.02734375f; });
    add("flt_tiny", shape(TY(FLT)), [](V &v) { v.flt = std::numeric_limits<float>::denorm_min(); });
    add("flt_max", shape(TY(FLT)), [](V &v) { v.flt = std::numeric_limits<float>::max(); });
    add("flt_inf", shape(TY(FLT)), [](V &v) { v.flt = -INFINITY; });
    // NaN differs from itself under ==, so this case passes only because the deep compare treats
    // two NaNs as equal.
    add("flt_nan", shape(TY(FLT)), [](V &v) { v.flt = NAN; });
    add("ptr", shape(TY(PTR)), [](V &v) { v.ptr = reinterpret_cast<void *>(uintptr_t{0x7ffd1234abcd}); });
    add("oid", shape(TY(OID)), [](V &v) { v.oid = 0x3000000010000ull; });
    static tai_object_id_t oids[] = {0x1000000000001ull, 0x2000000010000ull, 0};
    add("objlist", shape(TY(OBJLIST)), [](V &v) { v.objlist = {3, oids}; });
    static char text[] = "KOR, 1.0-dirty [x] \"q\" | \\ \t\n";
    // The terminator is left out of the count: a character list is defined by its length and not
    // by a closing NUL.
    add("charlist", shape(TY(CHARLIST)), [](V &v) { v.charlist = {uint32_t(sizeof(text) - 1), text}; });
    // Count 0 with a null pointer is a valid empty list; a null pointer with a count above 0 is
    // what the functions refuse in a source.
    add("charlist_empty", shape(TY(CHARLIST)), [](V &v) { v.charlist = {0, nullptr}; });
    static uint8_t u8s[] = {0, 1, 255};
    add("u8list", shape(TY(U8LIST)), [](V &v) { v.u8list = {3, u8s}; });
    static int8_t s8s[] = {-128, 0, 127};
    add("s8list", shape(TY(S8LIST)), [](V &v) { v.s8list = {3, s8s}; });
    static uint16_t u16s[] = {0, 0, 1, 1};
    add("u16list", shape(TY(U16LIST)), [](V &v) { v.u16list = {4, u16s}; });
    static int16_t s16s[] = {-48, 128, -201, -109};
    add("s16list", shape(TY(S16LIST)), [](V &v) { v.s16list = {4, s16s}; });
    static uint32_t u32s[] = {0x00C1D7, 0x00E4A3, 0x00F3B9};
    add("u32list", shape(TY(U32LIST)), [](V &v) { v.u32list = {3, u32s}; });
    add("u32list_empty", shape(TY(U32LIST)), [](V &v) { v.u32list = {0, nullptr}; });
    static int32_t s32s[] = {std::numeric_limits<int32_t>::min(), -1, 0, 7};
    add("s32list", shape(TY(S32LIST)), [](V &v) { v.s32list = {4, s32s}; });
    static uint64_t u64s[] = {0, std::numeric_limits<uint64_t>::max()};
    add("u64list", shape(TY(U64LIST)), [](V &v) { v.u64list = {2, u64s}; });
    static int64_t s64s[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    add("s64list", shape(TY(S64LIST)), [](V &v) { v.s64list = {2, s64s}; });
    static float flts[] = {1e-10f, -3.5f, 1e30f, 0.0f};
    add("floatlist", shape(TY(FLOATLIST)), [](V &v) { v.floatlist = {4, flts}; });
    add("u32range", shape(TY(U32RANGE)), [](V &v) { v.u32range = {48, 96}; });
    add("s32range", shape(TY(S32RANGE)), [](V &v) { v.s32range = {-5, -1}; });
    static tai_object_id_t hosts[] = {0x2000000010000ull, 0x2000000010001ull};
    // The second key maps to an empty list, so inner lists of different lengths, one of them
    // without memory, occur in one value.
    static tai_object_map_t maps[] = {{0x3000000010000ull, {2, hosts}}, {0x3000000010001ull, {0, nullptr}}};
    add("objmaplist", shape(TY(OBJMAPLIST)), [](V &v) { v.objmaplist = {2, maps, 2}; });
    add("objmaplist_empty", shape(TY(OBJMAPLIST)), [](V &v) { v.objmaplist = {0, nullptr, 0}; });
    add("notification", shape(TY(NOTIFICATION)), [](V &v) {
        // Static so that the context address stays valid after the lambda returns.
        static int ctx;
        v.notification = {&ctx, dummy_notify};
    });
    add("notification_null", shape(TY(NOTIFICATION)), [](V &v) { v.notification = {nullptr, nullptr}; });
    // lists of lists
    add("attrlist_tx_tap", *tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_NETWORK_INTERFACE,
                                                           TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP),
        [](V &v) { v = tx_tap_value().value; });
    static int32_t fault0[] = {1, 2}, fault2[] = {3};
    static V faults[3];
    add("attrlist_s32list", shape(TY(ATTRLIST), TY(S32LIST)), [](V &v) {
        // The inner lengths are 2, 0 and 1, which puts an empty list between two filled ones and
        // catches code that assumes equal lengths.
        faults[0].s32list = {2, fault0};
        faults[1].s32list = {0, nullptr};
        faults[2].s32list = {1, fault2};
        v.attrlist = {3, faults, 3};
    });
    static V words[2];
    add("attrlist_charlist", shape(TY(ATTRLIST), TY(CHARLIST)), [](V &v) {
        // A comma, a closing bracket and quotes inside the strings would end an element early if
        // the text form did not quote them. The counts 4 and 3 leave out the terminators.
        static char a[] = "a,b]", b[] = "\"c\"";
        words[0].charlist = {4, a};
        words[1].charlist = {3, b};
        v.attrlist = {2, words, 2};
    });
    static V scalars[3];
    add("attrlist_u32", shape(TY(ATTRLIST), TY(U32)), [](V &v) {
        scalars[0].u32 = 1;
        scalars[1].u32 = 0;
        scalars[2].u32 = 4294967295u;
        v.attrlist = {3, scalars, 3};
    });
    static V ranges[2];
    add("attrlist_s32range", shape(TY(ATTRLIST), TY(S32RANGE)), [](V &v) {
        ranges[0].s32range = {-1, 1};
        ranges[1].s32range = {0, 0};
        v.attrlist = {2, ranges, 2};
    });
    add("attrlist_empty", shape(TY(ATTRLIST), TY(FLOATLIST)), [](V &v) { v.attrlist = {0, nullptr, 0}; });
    // an enum attribute of the tables, a named and an unnamed value
    const tai_attr_metadata_t *modulation = tai_metadata_get_attr_metadata(
        TAI_OBJECT_TYPE_NETWORK_INTERFACE, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    add("enum_named", *modulation, [](V &v) { v.s32 = TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM; });
    // No enum name belongs to 99, so even the human form has to carry the number and read it back.
    add("enum_unnamed", *modulation, [](V &v) { v.s32 = 99; });
    static int32_t grids[] = {TAI_NETWORK_INTERFACE_TX_GRID_SPACING_100_GHZ, TAI_NETWORK_INTERFACE_TX_GRID_SPACING_6_25_GHZ};
    add("enum_list", *tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_NETWORK_INTERFACE,
                                                     TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT),
        [](V &v) { v.s32list = {2, grids}; });
#undef TY
    return cases;
}

}  // namespace metatest
