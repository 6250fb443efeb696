// Text forms: statuses, attributes under every option, and parsing back,
// including the overflow answer of the parser.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "value_cases.h"

using namespace metatest;

namespace {

// Turns attribute values and status codes into text, compares the wording for chosen options, and
// reads text back to see whether the same value returns. The shared value cases run under every
// combination of the three option flags. Reading back goes through parse, which enlarges the
// destination whenever the parser asks for more room, so those tests see the final value and not
// the overflow answers on the way. The option used for writing must also be used for reading,
// since it decides the syntax. A fixture at the end repeats the float check under a different
// process locale.
struct Options {
    const char *name;
    // The flags are, in order, human, value only and json, so {false, true, true} asks for a JSON
    // value without the attribute name.
    tai_serialize_option_t opt;
};

const Options all_options[] = {
    {"plain", {false, false, false}},        {"value", {false, true, false}},
    {"human", {true, false, false}},         {"human_value", {true, true, false}},
    {"json", {false, false, true}},          {"json_value", {false, true, true}},
    {"json_human", {true, false, true}},     {"json_human_value", {true, true, true}},
};

// Parses text the way the adapter's text constructor does: into a zeroed
// value, regrowing in place while the parser answers -8.
tai_status_t parse(const tai_attr_metadata_t *meta, const std::string &text, tai_serialize_option_t opt,
                   Owned &out, int *rounds = nullptr) {
    tai_status_t r = TAI_STATUS_FAILURE;
    // Three rounds suffice for a list of lists that starts empty. For four lists of nine floats,
    // round one raises the outer count to 4, round two raises each inner count to 9, and round
    // three stores the floats. A flat list is done in round two and a scalar in round one.
    for (int i = 1; i <= 3; i++) {
        if (rounds)
            *rounds = i;
        r = tai_deserialize_attribute_value(text.c_str(), meta, &out->value, &opt);
        if (r != TAI_STATUS_BUFFER_OVERFLOW)
            return r;
        // The attribute is its own reference with list size 0, so the allocator enlarges each list
        // to the count the parser has just written into it.
        tai_alloc_info_t info{0, out.get()};
        tai_status_t a = tai_metadata_alloc_attr_value(meta, out.get(), &info);
        if (a != TAI_STATUS_SUCCESS)
            return a;
    }
    return r;
}

class TextRoundTrip : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TextRoundTrip, SerialiseThenDeserialiseGivesAnEqualValueUnderEveryOption) {
    const ValueCase &c = GetParam();
    for (const Options &o : all_options) {
        SCOPED_TRACE(o.name);
        std::string text = serialize(&c.meta, &c.value, o.opt);
        ASSERT_NE(text.rfind("<error", 0), 0u) << text;
        Owned back(&c.meta);
        ASSERT_EQ(parse(&c.meta, text, o.opt, back), TAI_STATUS_SUCCESS) << "text: " << text;
        bool eq = false;
        ASSERT_EQ(tai_metadata_deepequal_attr_value(&c.meta, &c.value, back.get(), &eq), TAI_STATUS_SUCCESS);
        EXPECT_TRUE(eq) << "text: " << text << "\nback: " << serialize(&c.meta, back.get(), o.opt);
    }
}

// snprintf rules: the whole length always, at most size bytes written with a
// terminator, nothing past size.
TEST_P(TextRoundTrip, LengthIsTheWholeTextForAnyBufferSize) {
    const ValueCase &c = GetParam();
    for (const Options &o : all_options) {
        SCOPED_TRACE(o.name);
        int n = tai_serialize_attribute(nullptr, 0, &c.meta, &c.value, &o.opt);
        // A negative result is a status and must stop the test here, because the casts to size_t
        // below would turn it into a huge number.
        ASSERT_GE(n, 0);
        std::string full = serialize(&c.meta, &c.value, o.opt);
        ASSERT_EQ(full.size(), static_cast<size_t>(n));
        // For the nine characters of DP_16_QAM the sizes are 1, 2, 9 and 10, which leave room for
        // 0, 1, 8 and 9 characters before the terminator. Size n is one byte too small and n + 1
        // is the exact fit.
        for (size_t size : {size_t{1}, size_t{2}, static_cast<size_t>(n), static_cast<size_t>(n) + 1}) {
            // An empty text makes the third size 0, which has no room even for a terminator, so
            // the check of buf[written] could not hold.
            if (size == 0)
                continue;
            // Longer than any size passed in and filled with marks, so a write beyond size is
            // caught below; with size n + 1 seven marks remain.
            std::string buf(static_cast<size_t>(n) + 8, '#');
            EXPECT_EQ(tai_serialize_attribute(buf.data(), size, &c.meta, &c.value, &o.opt), n);
            size_t written = std::min(size - 1, static_cast<size_t>(n));
            EXPECT_EQ(buf.substr(0, written), full.substr(0, written));
            EXPECT_EQ(buf[written], '\0');
            for (size_t i = size; i < buf.size(); i++)
                ASSERT_EQ(buf[i], '#') << "byte " << i << " written past size " << size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllShapes, TextRoundTrip, ::testing::ValuesIn(value_cases()),
                         [](const auto &info) { return info.param.name; });

const tai_attr_metadata_t *net(tai_attr_id_t id) {
    return tai_metadata_get_attr_metadata(TAI_OBJECT_TYPE_NETWORK_INTERFACE, id);
}

TEST(AttributeText, FormsByOption) {
    tai_attribute_t a = zeroed(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    a.value.s32 = TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM;
    const tai_attr_metadata_t *m = net(a.id);
    // Without the value-only flag, plain text is name, bar, value, and JSON is an object keyed by
    // the name. The human flag swaps the full attribute name for its short one and the number 8
    // for DP_16_QAM; in JSON the enum name is quoted while the number is bare.
    struct {
        tai_serialize_option_t opt;
        const char *text;
    } forms[] = {
        {{false, false, false}, "TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT | 8"},
        {{true, false, false}, "modulation-format | DP_16_QAM"},
        {{true, true, false}, "DP_16_QAM"},
        {{false, true, false}, "8"},
        {{false, false, true}, "{\"TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT\":8}"},
        {{true, true, true}, "\"DP_16_QAM\""},
    };
    for (const auto &f : forms)
        EXPECT_EQ(serialize(m, &a, f.opt), f.text);

    tai_attribute_t r = zeroed();
    r.value.u32range = {48, 96};
    const tai_attr_metadata_t *rms = net(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE);
    EXPECT_EQ(serialize(rms, &r, {true, true, false}), "48..96");
    EXPECT_EQ(serialize(rms, &r, {false, true, true}), "{\"min\":48,\"max\":96}");

    tai_attribute_t tap = tx_tap_value();
    const tai_attr_metadata_t *tm = net(tap.id);
    std::string plain = serialize(tm, &tap, {false, true, false});
    // The text opens directly with the first lane's bracket. Four opening brackets in total mean
    // one per lane and none around the outer list.
    EXPECT_EQ(plain.substr(0, 40), "[-0.02734375,0.08203125,-0.1328125,-0.03");
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '['), 4);
}

TEST(AttributeText, SerialiseRefusesMalformedValues) {
    auto meta = shape(TAI_ATTR_VALUE_TYPE_S16LIST);
    tai_attribute_t a = zeroed();
    // Claims two elements but has no storage, which must be refused even when just the length is
    // asked for.
    a.value.s16list = {2, nullptr};
    tai_serialize_option_t opt{};
    EXPECT_LT(tai_serialize_attribute(nullptr, 0, &meta, &a, &opt), 0);
    EXPECT_LT(tai_serialize_attribute(nullptr, 0, nullptr, &a, &opt), 0);
    EXPECT_LT(tai_serialize_attribute(nullptr, 0, &meta, nullptr, &opt), 0);
}

TEST(Deserialise, NamesOrNumbersForEnumsInAnyMode) {
    const tai_attr_metadata_t *m = net(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    // The human flag is off, yet the short name, the full name and the number, with or without
    // spaces around it, must all give the value 4.
    for (const char *text : {"DP_QPSK", "TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK", "4", " 4 "}) {
        tai_attribute_value_t v{};
        tai_serialize_option_t opt{false, true, false};
        EXPECT_EQ(tai_deserialize_attribute_value(text, m, &v, &opt), TAI_STATUS_SUCCESS) << text;
        EXPECT_EQ(v.s32, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK) << text;
    }
}

TEST(Deserialise, ShortListsAnswerOverflowWithTheNeededCounts) {
    auto u16 = shape(TAI_ATTR_VALUE_TYPE_U16LIST);
    uint16_t room[2] = {9, 9};
    tai_attribute_value_t v{};
    v.u16list = {2, room};
    tai_serialize_option_t opt{false, true, false};
    EXPECT_EQ(tai_deserialize_attribute_value("1,2,3,4", &u16, &v, &opt), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(v.u16list.count, 4u);
    EXPECT_EQ(room[0], 9) << "nothing written on overflow";

    // TX_TAP from a zeroed value: outer count first, then the inner counts
    const tai_attr_metadata_t *tm = net(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP);
    tai_attribute_t tap = tx_tap_value();
    std::string text = serialize(tm, &tap, opt);
    Owned back(tm);
    EXPECT_EQ(tai_deserialize_attribute_value(text.c_str(), tm, &back->value, &opt), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(back->value.attrlist.count, 4u);
    // Holds a pointer to the attribute and not its counts, so the same record serves both
    // allocations and sees the counts as each parse left them.
    tai_alloc_info_t self{0, back.get()};
    ASSERT_EQ(tai_metadata_alloc_attr_value(tm, back.get(), &self), TAI_STATUS_SUCCESS);
    EXPECT_EQ(tai_deserialize_attribute_value(text.c_str(), tm, &back->value, &opt), TAI_STATUS_BUFFER_OVERFLOW);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(back->value.attrlist.list[i].floatlist.count, 9u);
    ASSERT_EQ(tai_metadata_alloc_attr_value(tm, back.get(), &self), TAI_STATUS_SUCCESS);
    EXPECT_EQ(tai_deserialize_attribute_value(text.c_str(), tm, &back->value, &opt), TAI_STATUS_SUCCESS);
    // This tap is 0.078125 in the last lane and 0.08203125 in the other three, so a lane stored in
    // the wrong place is noticed.
    EXPECT_EQ(back->value.attrlist.list[3].floatlist.list[1], 0.078125f);
}

TEST(Deserialise, TextsThatDoNotParseAreRefused) {
    // Each row is a type, the element type for lists of lists, the syntax and a text. Some numbers
    // lie just outside the range, such as 256 for an unsigned byte; other texts break the syntax
    // or use the form of the other mode, such as a list without brackets under JSON.
    struct Bad {
        tai_attr_value_type_t type;
        tai_attr_value_type_t elem;
        bool json;
        const char *text;
    } bad[] = {
        {TAI_ATTR_VALUE_TYPE_U8, {}, false, "256"},
        {TAI_ATTR_VALUE_TYPE_U32, {}, false, "-1"},
        {TAI_ATTR_VALUE_TYPE_U32, {}, false, "12abc"},
        {TAI_ATTR_VALUE_TYPE_U32, {}, false, ""},
        {TAI_ATTR_VALUE_TYPE_S8, {}, false, "-129"},
        {TAI_ATTR_VALUE_TYPE_S32, {}, false, "DP_QPSK"},  // no enum on this attribute
        {TAI_ATTR_VALUE_TYPE_S64, {}, false, "9223372036854775808"},
        {TAI_ATTR_VALUE_TYPE_U64, {}, false, "18446744073709551616"},
        {TAI_ATTR_VALUE_TYPE_BOOLDATA, {}, false, "yes"},
        {TAI_ATTR_VALUE_TYPE_BOOLDATA, {}, false, "true false"},
        {TAI_ATTR_VALUE_TYPE_FLT, {}, false, "1.5.2"},
        {TAI_ATTR_VALUE_TYPE_FLT, {}, false, "1e99"},
        {TAI_ATTR_VALUE_TYPE_OID, {}, false, "0x"},
        {TAI_ATTR_VALUE_TYPE_CHARDATA, {}, false, "012345678901234567890123456789012"},
        {TAI_ATTR_VALUE_TYPE_CHARLIST, {}, true, "\"unterminated"},
        {TAI_ATTR_VALUE_TYPE_CHARLIST, {}, true, "\"bad \\q escape\""},
        {TAI_ATTR_VALUE_TYPE_CHARLIST, {}, true, "bare"},
        {TAI_ATTR_VALUE_TYPE_U16LIST, {}, false, "[1,2"},
        {TAI_ATTR_VALUE_TYPE_U16LIST, {}, false, "1,,2"},
        {TAI_ATTR_VALUE_TYPE_U16LIST, {}, false, "1,2,"},
        {TAI_ATTR_VALUE_TYPE_U16LIST, {}, true, "1,2"},
        {TAI_ATTR_VALUE_TYPE_U32RANGE, {}, false, "5.."},
        {TAI_ATTR_VALUE_TYPE_U32RANGE, {}, false, "-1..5"},
        {TAI_ATTR_VALUE_TYPE_U32RANGE, {}, true, "{\"min\":1}"},
        {TAI_ATTR_VALUE_TYPE_U32RANGE, {}, true, "{\"min\":1,\"min\":2}"},
        {TAI_ATTR_VALUE_TYPE_NOTIFICATION, {}, false, "{context:0x0}"},
        {TAI_ATTR_VALUE_TYPE_OBJMAPLIST, {}, false, "{key:0x1,value:0x2}"},
        {TAI_ATTR_VALUE_TYPE_ATTRLIST, TAI_ATTR_VALUE_TYPE_FLOATLIST, false, "[1,2],3"},
        {TAI_ATTR_VALUE_TYPE_ATTRLIST, TAI_ATTR_VALUE_TYPE_FLOATLIST, true, "[[1,2],[3]"},
        {TAI_ATTR_VALUE_TYPE_ATTRLIST, TAI_ATTR_VALUE_TYPE_FLOATLIST, true, "[[1,2]] x"},
        // Refused half-way through something the parser had already taken
        // memory for (LeakSanitizer sees what a failing path keeps).
        {TAI_ATTR_VALUE_TYPE_U32RANGE, {}, false, "{\"mi"},
        {TAI_ATTR_VALUE_TYPE_U32RANGE, {}, true, "{\"min\":1,\"ma"},
        {TAI_ATTR_VALUE_TYPE_U32RANGE, {}, false, "\"1..2"},
        {TAI_ATTR_VALUE_TYPE_NOTIFICATION, {}, false, "{\"context"},
        {TAI_ATTR_VALUE_TYPE_OBJMAPLIST, {}, false, "{key:0x1,value:[0x2,0p3]}"},
        {TAI_ATTR_VALUE_TYPE_OBJMAPLIST, {}, true, "[{\"key\":\"0x1\",\"value\":[\"0x2\",\"0x3"},
        {TAI_ATTR_VALUE_TYPE_ATTRLIST, TAI_ATTR_VALUE_TYPE_CHARLIST, false, "[\"ab\",\"c"},
        {TAI_ATTR_VALUE_TYPE_U16LIST, {}, false, "1,2,\"3"},
    };
    for (const Bad &b : bad) {
        auto meta = shape(b.type, b.elem);
        // Starts with no list storage, so a well-formed list would be answered with overflow. The
        // list rows expect invalid parameter instead: a syntax error must win over missing room,
        // or the caller would allocate and try again with a text that cannot be read.
        Owned v(&meta);
        tai_serialize_option_t opt{false, true, b.json};
        EXPECT_EQ(tai_deserialize_attribute_value(b.text, &meta, &v->value, &opt), TAI_STATUS_INVALID_PARAMETER)
            << b.text;
    }
    auto meta = shape(TAI_ATTR_VALUE_TYPE_U32);
    tai_attribute_value_t v{};
    EXPECT_EQ(tai_deserialize_attribute_value(nullptr, &meta, &v, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tai_deserialize_attribute_value("1", nullptr, &v, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tai_deserialize_attribute_value("1", &meta, nullptr, nullptr), TAI_STATUS_INVALID_PARAMETER);
}

// A character list holding a NUL byte: the quoted forms carry it, the raw
// plain form cannot and is refused rather than read back shorter.
TEST(CharacterList, NulByteRoundTripsQuotedAndHasNoPlainForm) {
    auto meta = shape(TAI_ATTR_VALUE_TYPE_CHARLIST);
    char bytes[] = {'a', '\0', 'b'};
    tai_attribute_t a = zeroed();
    a.value.charlist = {3, bytes};
    for (const Options &o : all_options) {
        SCOPED_TRACE(o.name);
        int n = tai_serialize_attribute(nullptr, 0, &meta, &a, &o.opt);
        if (!o.opt.json) {
            EXPECT_EQ(n, TAI_STATUS_NOT_SUPPORTED);
            continue;
        }
        std::string text = serialize(&meta, &a, o.opt);
        Owned back(&meta);
        ASSERT_EQ(parse(&meta, text, o.opt, back), TAI_STATUS_SUCCESS) << text;
        ASSERT_EQ(back->value.charlist.count, 3u) << text;
        // Built with an explicit length so that all three bytes are compared; from a bare pointer
        // the string would end at the NUL.
        EXPECT_EQ(std::string(back->value.charlist.list, 3), std::string(bytes, 3));
    }
    // Inside a list the characters are quoted in plain text too.
    auto nested = shape(TAI_ATTR_VALUE_TYPE_ATTRLIST, TAI_ATTR_VALUE_TYPE_CHARLIST);
    tai_attribute_value_t item{};
    item.charlist = {3, bytes};
    tai_attribute_t l = zeroed();
    l.value.attrlist = {1, &item, 1};
    tai_serialize_option_t plain{false, true, false};
    std::string text = serialize(&nested, &l, plain);
    Owned back(&nested);
    ASSERT_EQ(parse(&nested, text, plain, back), TAI_STATUS_SUCCESS) << text;
    ASSERT_EQ(back->value.attrlist.count, 1u);
    EXPECT_EQ(back->value.attrlist.list[0].charlist.count, 3u) << text;
}

TEST(StatusText, NamesAndIndexedFamilies) {
    // An indexed status is the family's base plus an index, so base + 3 reads as _3. Numbers that
    // match neither a name nor a family, including the positive 5, keep their signed decimal value
    // in the text.
    struct {
        tai_status_t status;
        const char *name;
    } names[] = {
        {TAI_STATUS_SUCCESS, "TAI_STATUS_SUCCESS"},
        {TAI_STATUS_FAILURE, "TAI_STATUS_FAILURE"},
        {TAI_STATUS_ITEM_NOT_FOUND, "TAI_STATUS_ITEM_NOT_FOUND"},
        {TAI_STATUS_BUFFER_OVERFLOW, "TAI_STATUS_BUFFER_OVERFLOW"},
        {TAI_STATUS_UNINITIALIZED, "TAI_STATUS_UNINITIALIZED"},
        {TAI_STATUS_NOT_EXECUTED, "TAI_STATUS_NOT_EXECUTED"},
        {TAI_STATUS_INVALID_ATTRIBUTE_0, "TAI_STATUS_INVALID_ATTRIBUTE_0"},
        {TAI_STATUS_INVALID_ATTR_VALUE_0 + 1, "TAI_STATUS_INVALID_ATTR_VALUE_1"},
        {TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 3, "TAI_STATUS_ATTR_NOT_SUPPORTED_3"},
        {TAI_STATUS_UNKNOWN_ATTRIBUTE_0 + 0xFFFF, "TAI_STATUS_UNKNOWN_ATTRIBUTE_65535"},
        {-11, "TAI_STATUS_UNKNOWN(-11)"},
        {5, "TAI_STATUS_UNKNOWN(5)"},
        {-0x60000, "TAI_STATUS_UNKNOWN(-393216)"},
    };
    tai_serialize_option_t human{true, false, false};
    for (const auto &n : names) {
        int len = tai_serialize_status(nullptr, 0, n.status, &human);
        ASSERT_EQ(len, static_cast<int>(std::strlen(n.name))) << n.name;
        std::string buf(static_cast<size_t>(len) + 1, '#');
        EXPECT_EQ(tai_serialize_status(buf.data(), buf.size(), n.status, &human), len);
        EXPECT_STREQ(buf.c_str(), n.name);
    }
    tai_serialize_option_t json{false, false, true};
    // The quoted name has 20 characters. Eight bytes keep the opening quote, six characters of the
    // name and the terminator, while the result still reports 20.
    char small[8];
    EXPECT_EQ(tai_serialize_status(small, sizeof(small), TAI_STATUS_FAILURE, &json),
              static_cast<int>(std::strlen("\"TAI_STATUS_FAILURE\"")));
    EXPECT_STREQ(small, "\"TAI_ST");
    EXPECT_EQ(tai_serialize_status(nullptr, 0, TAI_STATUS_FAILURE, nullptr), 18);
}

}  // namespace

namespace {

// A host running under a locale whose decimal separator is ',' must still
// get "0.5" (',' separates list elements) and read it back.
class CommaLocale : public ::testing::Test {
  protected:
    // Tries an installed locale first and compiles one when that fails. A skip here also skips the
    // test body, but TearDown still runs.
    void SetUp() override {
        if (setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            return;
        // Not installed: build one into a scratch directory for this process.
        char tmpl[] = "/tmp/metatai-locale-XXXXXX";
        if (!mkdtemp(tmpl))
            GTEST_SKIP() << "no scratch directory";
        // Recorded before the compile and the second attempt, so TearDown removes the directory
        // even when the test is skipped below.
        dir_ = tmpl;
        // A slash in the output name makes localedef write to that path instead of the system's
        // locale directory, and the last part must equal the name given to setlocale.
        std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        (void)std::system(cmd.c_str());  // warnings give a non-zero status; the files decide
        setenv("LOCPATH", dir_.c_str(), 1);
        if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            GTEST_SKIP() << "no comma-decimal locale available";
    }
    void TearDown() override {
        // The locale belongs to the whole process and would otherwise change number formatting in
        // tests that run later.
        setlocale(LC_NUMERIC, "C");
        if (!dir_.empty())
            (void)std::system(("rm -rf " + dir_).c_str());
    }
    std::string dir_;
};

TEST_F(CommaLocale, FloatsKeepTheirDecimalPoint) {
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%g", 0.5);
    // Under a locale with a decimal point the rest of the test would pass without proving
    // anything.
    ASSERT_STREQ(probe, "0,5") << "the locale is not in effect";

    static float values[] = {0.5f, -1.25f};
    auto meta = shape(TAI_ATTR_VALUE_TYPE_FLOATLIST);
    tai_attribute_t a = zeroed();
    a.value.floatlist = {2, values};
    tai_serialize_option_t opt{false, true, false};
    std::string text = serialize(&meta, &a, opt);
    // With the locale's comma the text would be 0,5,-1,25, which reads as four elements instead of
    // two.
    EXPECT_EQ(text, "0.5,-1.25");
    Owned back(&meta);
    ASSERT_EQ(parse(&meta, text, opt, back), TAI_STATUS_SUCCESS);
    ASSERT_EQ(back->value.floatlist.count, 2u);
    EXPECT_EQ(back->value.floatlist.list[1], -1.25f);
    // Formats once more with the C library to see that neither direction left the numeric locale
    // switched.
    std::snprintf(probe, sizeof(probe), "%g", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the caller's locale is restored";
}

}  // namespace
