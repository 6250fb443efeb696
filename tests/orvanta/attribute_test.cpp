// The plug-in table and its attribute service: version, argument checks,
// the register each attribute reads or writes, the per-module caches and
// the module register command.
#include "plugin_fixture.hpp"

#include <dlfcn.h>

#include <cmath>
#include <functional>
#include <limits>

#include "plugins/orvanta/orvanta.h"

using namespace orvanta_test;

namespace {

using OrvantaAttr = PluginTest;

// Both codes are the plain _0 form, and the tests compare for equality, so a status of the same
// kind with another offset added would fail them.
constexpr tai_status_t not_supported = TAI_STATUS_ATTR_NOT_SUPPORTED_0;
constexpr tai_status_t bad_value = TAI_STATUS_INVALID_ATTR_VALUE_0;

// The four pointers are checked with ASSERT because the later calls go through them; a null entry
// ends the test instead of crashing it.
TEST_F(OrvantaAttr, TableIsCompleteAndReportsRevision030)
{
    ASSERT_NE(api().get_api_version, nullptr);
    ASSERT_NE(api().post_bringup, nullptr);
    ASSERT_NE(api().set_attribute, nullptr);
    ASSERT_NE(api().get_attribute, nullptr);

    // Each field starts at 9, so a field that get_api_version leaves unwritten cannot pass as the
    // expected 0, 3, 0.
    tai_aco_api_version_t v{9, 9, 9};
    EXPECT_EQ(api().get_api_version(&v), TAI_STATUS_SUCCESS);
    EXPECT_EQ(v.major, 0);
    EXPECT_EQ(v.minor, 3);
    EXPECT_EQ(v.build, 0);
    EXPECT_EQ(api().get_api_version(nullptr), TAI_STATUS_INVALID_PARAMETER);
}

TEST_F(OrvantaAttr, LoaderOfThisHeaderAcceptsThePlugin)
{
    // The loader compares only the major revision with its own.
    tai_aco_api_version_t v{};
    ASSERT_EQ(api().get_api_version(&v), TAI_STATUS_SUCCESS);
    EXPECT_EQ(v.major, 0);
    // Checked at compile time: param must lie behind index in the context structure, so a
    // reordering of the header stops the build.
    static_assert(offsetof(tai_aco_context_t, param) > offsetof(tai_aco_context_t, index));
}

TEST_F(OrvantaAttr, OnlyTheTableIsExported)
{
    // dlsym gives null for a name it cannot find. The list mixes functions and data tables, and
    // the failing name is printed because one expectation serves them all.
    for (const char *internal : {"orvanta_get_api_version", "orvanta_set_attribute", "orvanta_post_bringup",
                                 "write_uint32", "read_uint32", "get_frequency", "set_frequency",
                                 "write_tx_pulse_shaper", "pulse_shape", "flt2tap", "frequency_set",
                                 "tss_beta_set", "tx_fine_skew_table", "GRID_SPACINGS"})
        EXPECT_EQ(dlsym(plugin_handle(), internal), nullptr) << internal;
}

TEST_F(OrvantaAttr, NullContextOrDeviceIsRefusedWithoutAccess)
{
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_TX_DIS;
    // The contexts are changed in copies, each with just one device missing, so the fixture's own
    // ctx stays usable for the calls after the loop.
    tai_aco_context_t no_line = ctx;
    no_line.line = nullptr;
    tai_aco_context_t no_dsp = ctx;
    no_dsp.dsp = nullptr;
    // The cast gives the null entry the same pointer type as the other two; without it the element
    // type of the braced list could not be deduced.
    for (tai_aco_context_t *c : {static_cast<tai_aco_context_t *>(nullptr), &no_line, &no_dsp}) {
        EXPECT_EQ(api().set_attribute(c, &a), TAI_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(api().get_attribute(c, &a), TAI_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(api().post_bringup(c), TAI_STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(api().set_attribute(&ctx, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(api().get_attribute(&ctx, nullptr), TAI_STATUS_INVALID_PARAMETER);
    // The log is not cleared between the calls, so this one check covers them all: a context with
    // one good device must not lead to an access on that device either.
    EXPECT_TRUE(board.log().empty());
}

TEST_F(OrvantaAttr, UnservedIdentifiersAnswerNotSupported)
{
    // Each entry is converted to tai_attr_id_t because the list needs one element type, and the
    // last entry is a sum rather than an enumerator. That sum is the identifier directly after
    // ACO_RX_LOS.
    for (tai_attr_id_t id : {tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT},
                             tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_INDEX},
                             tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI},
                             tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS + 1}}) {
        tai_attribute_t a{};
        a.id = id;
        EXPECT_EQ(set(a), not_supported) << id;
        EXPECT_EQ(get(a), not_supported) << id;
    }
    // Read-only attributes of the plug-in have no write.
    for (tai_attr_id_t id : {tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER},
                             tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING},
                             tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS}}) {
        // Only the write is tried here. These identifiers do have a read, so the refusal must come
        // from the set path alone.
        tai_attribute_t a{};
        a.id = id;
        EXPECT_EQ(set(a), not_supported) << id;
    }
    EXPECT_TRUE(writes().empty());
}

// ---- writes ---------------------------------------------------------------

struct SetCase {
    // Shown through SCOPED_TRACE, since all cases fail at the same source lines.
    const char *name;
    tai_attr_id_t id;
    // Stores the input in the member of the value that the attribute uses, so boolean, float and
    // 64-bit cases fit in one table.
    std::function<void(tai_attribute_value_t &)> value;
    // Here and in writes, the first member of an entry picks the device: true is a module
    // register, false a DSP register.
    std::vector<RegWrite> before; // poked first
    tai_status_t want;
    // Compared in order and in full: an extra, missing or swapped write fails the case. A refused
    // value has an empty list.
    std::vector<RegWrite> writes; // the whole write sequence
};

class OrvantaWrite : public PluginTest {
protected:
    // Pokes the case's registers, writes its value and compares the result
    // and every write on the bus.
    void check(const SetCase &c)
    {
        SCOPED_TRACE(c.name);
        // Module registers appear on the board at window plus their address, DSP registers at
        // their bare address. An entry with the wrong flag would prepare a different location.
        for (const RegWrite &w : c.before)
            (w.line ? board.poke(window + w.addr, w.value) : board.poke(w.addr, w.value));
        // Cleared after the preparation and right before the call, so that the comparison below
        // sees the writes of this one set.
        board.clear_log();
        tai_attribute_t a{};
        a.id = c.id;
        c.value(a.value);
        EXPECT_EQ(set(a), c.want);
        EXPECT_EQ(writes(), c.writes);
    }
};

// Signed values are expected sign-extended to 32 bits, not cut to 16. Power is scaled by 100 and
// rounded: -5.5 gives -550, and 0.125, which a float holds exactly, gives 12.5 and so 13. Fine
// tuning comes in Hz and is written in MHz: -2500000 is -2.5 and becomes -3.
TEST_F(OrvantaWrite, WritesGoToTheirRegisters)
{
    // Each helper returns a function that keeps its argument by value, so the table entry does not
    // depend on the helper's parameter still being alive.
    auto b = [](bool x) { return [x](tai_attribute_value_t &v) { v.booldata = x; }; };
    auto f = [](float x) { return [x](tai_attribute_value_t &v) { v.flt = x; }; };
    auto s64 = [](int64_t x) { return [x](tai_attribute_value_t &v) { v.s64 = x; }; };
    // NaN and infinity have no integer to be converted to, so these cases expect the refusal and
    // an empty write list.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Transmit shaping is inverted, with bit 0 set meaning off: 0x10 becomes 0x11 for off, while
    // for on 0x37 & 0xE leaves 0x6. The receive roll-off is scaled by 1024 and written with bit 16
    // set: 0.2 gives 204.8, code 205 or 0xCD, so 0x100CD. Negative values are held at code 0. The
    // attenuator takes three writes in this order: 0x0003 | 0x0400 opens it, 350 is the value for
    // 3.5 dB, and 0 closes it, clearing the low bits too.
    const SetCase cases[] = {
        {"tx disable keeps the other bits", TAI_NETWORK_INTERFACE_ATTR_TX_DIS, b(true),
         {{true, 0xB010, 0x0011}}, 0, {{true, 0xB010, 0x2011}}},
        {"tx enable clears the whole control word", TAI_NETWORK_INTERFACE_ATTR_TX_DIS, b(false),
         {{true, 0xB010, 0x6011}}, 0, {{true, 0xB010, 0}}},
        {"output power -5.5 dBm", TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, f(-5.5f), {}, 0,
         {{true, 0xB410, static_cast<uint32_t>(-550)}}},
        {"output power halves round away from zero", TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, f(0.125f), {}, 0,
         {{true, 0xB410, 13}}},
        {"output power negative half", TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, f(-0.125f), {}, 0,
         {{true, 0xB410, static_cast<uint32_t>(-13)}}},
        {"output power NaN", TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, f(nan), {}, bad_value, {}},
        {"output power infinite", TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, f(-inf), {}, bad_value, {}},
        {"output power beyond any integer", TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, f(1e30f), {}, bad_value, {}},
        {"fine tune -300 MHz", TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, s64(-300000000), {}, 0,
         {{true, 0xB430, static_cast<uint32_t>(-300)}}},
        {"fine tune rounds half MHz away from zero", TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ,
         s64(-2500000), {}, 0, {{true, 0xB430, static_cast<uint32_t>(-3)}}},
        {"fine tune 1.4 MHz", TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, s64(1400000), {}, 0,
         {{true, 0xB430, 1}}},
        {"tx pulse shaping off sets bit 0", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, b(false),
         {{false, 0x6814, 0x10}}, 0, {{false, 0x6814, 0x11}}},
        {"tx pulse shaping on keeps bits 1-3 only", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, b(true),
         {{false, 0x6814, 0x37}}, 0, {{false, 0x6814, 0x6}}},
        {"rx pulse shaping on", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, b(true), {}, 0,
         {{false, 0x3A80, 1}}},
        {"rx pulse shaping off", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, b(false),
         {{false, 0x3A80, 7}}, 0, {{false, 0x3A80, 0}}},
        {"rx roll-off 0.2 is code 205", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(0.2f), {}, 0,
         {{false, 0x3A88, 0x100CD}}},
        {"rx roll-off 0.25", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(0.25f), {}, 0,
         {{false, 0x3A88, 0x10100}}},
        {"rx roll-off just below 0.5 rounds to the top code", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA,
         f(0.4995f), {}, 0, {{false, 0x3A88, 0x101FF}}},
        // From 511.5/1024 up to 0.5 the code rounds to 512, one past the
        // 9-bit field: it is held at the top code.
        {"rx roll-off 511.5/1024", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(511.5f / 1024), {}, 0,
         {{false, 0x3A88, 0x101FF}}},
        {"rx roll-off 0.4999", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(0.4999f), {}, 0,
         {{false, 0x3A88, 0x101FF}}},
        {"rx roll-off just below 0.5", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA,
         f(std::nextafter(0.5f, 0.0f)), {}, 0, {{false, 0x3A88, 0x101FF}}},
        {"rx roll-off just below 511.5/1024", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA,
         f(std::nextafter(511.5f / 1024, 0.0f)), {}, 0, {{false, 0x3A88, 0x101FF}}},
        {"rx roll-off 510.4/1024", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(510.4f / 1024), {}, 0,
         {{false, 0x3A88, 0x101FE}}},
        {"rx roll-off 0.5", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(0.5f), {}, 0,
         {{false, 0x3A88, 0x101FF}}},
        {"rx roll-off above 0.5", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(3.0f), {}, 0,
         {{false, 0x3A88, 0x101FF}}},
        {"rx roll-off negative", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(-0.1f), {}, 0,
         {{false, 0x3A88, 0x10000}}},
        {"rx roll-off NaN", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, f(nan), {}, bad_value, {}},
        {"rx attenuator opens, writes, closes", TAI_NETWORK_INTERFACE_ATTR_VOA_RX, f(3.5f),
         {{true, 0xBB8D, 0x0003}}, 0, {{true, 0xBB8D, 0x0403}, {true, 0xBB93, 350}, {true, 0xBB8D, 0}}},
        {"rx attenuator NaN", TAI_NETWORK_INTERFACE_ATTR_VOA_RX, f(nan), {{true, 0xBB8D, 0x0003}}, bad_value, {}},
        {"tx roll-off infinite", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, f(inf), {}, bad_value, {}},
        {"tx roll-off NaN", TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, f(nan), {}, bad_value, {}},
    };
    // Nothing resets the board between cases, so a case that depends on a register's old content
    // has to set it in its before list.
    for (const SetCase &c : cases)
        check(c);
}

TEST_F(OrvantaAttr, ReceiveRollOffsBelowHalfReadBackWithinTheField)
{
    // Steps through every float from 511.5/1024 up to, but not including, 0.5. Neighbours here are
    // 2^-25 apart over a span of 2^-11, which makes 16384 values.
    for (float beta = 511.5f / 1024; beta < 0.5f; beta = std::nextafter(beta, 1.0f)) {
        // ASSERT is used inside the loop so that a fault stops at the first value instead of being
        // printed thousands of times.
        ASSERT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, beta), 0);
        ASSERT_EQ(peek_dsp(0x3A88), 0x101FFu) << beta;
        // 511/1024 is exact in a float, since the divisor is a power of two, so plain equality is
        // right here. Code 512 would not fit the 9-bit field.
        ASSERT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA).flt, 511.0f / 1024) << beta;
    }
}

// Values whose scaled integer does not fit the register field: output power
// and fine tuning signed 16 bits (0.01 dBm, MHz), receive attenuator
// unsigned 16 bits (0.01 dB). Each is refused and nothing is written; the
// ends of each field are still taken.
TEST_F(OrvantaWrite, ValuesBeyondTheirFieldAreRefusedWithNothingWritten)
{
    auto f = [](float x) { return [x](tai_attribute_value_t &v) { v.flt = x; }; };
    auto s64 = [](int64_t x) { return [x](tai_attribute_value_t &v) { v.s64 = x; }; };
    // Its negative is the lowest float. Both are finite, so they get past a mere NaN or infinity
    // check and must be caught by the range check.
    const float big = std::numeric_limits<float>::max();
    constexpr tai_attr_id_t power = TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER;
    constexpr tai_attr_id_t voa = TAI_NETWORK_INTERFACE_ATTR_VOA_RX;
    constexpr tai_attr_id_t fine = TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ;
    // The range applies to the rounded integer, not to the input. 327.67 dBm gives 32767 and is
    // taken, 327.68 gives 32768 and is refused. -0.004 dB gives -0.4, rounds to 0 and is taken
    // even by the unsigned attenuator, while -0.01 dB gives -1 and is refused. 32767.5 MHz rounds
    // up to 32768 and is refused, but 32767.4 MHz still fits.
    const SetCase cases[] = {
        {"output power 400 dBm", power, f(400.0f), {}, bad_value, {}},
        {"output power 327.68 dBm", power, f(327.68f), {}, bad_value, {}},
        {"output power -327.69 dBm", power, f(-327.69f), {}, bad_value, {}},
        {"output power -1000 dBm", power, f(-1000.0f), {}, bad_value, {}},
        {"output power 1e10 dBm", power, f(1e10f), {}, bad_value, {}},
        {"output power largest float", power, f(big), {}, bad_value, {}},
        {"output power 327.67 dBm", power, f(327.67f), {}, 0, {{true, 0xB410, 32767}}},
        {"output power -327.68 dBm", power, f(-327.68f), {}, 0, {{true, 0xB410, static_cast<uint32_t>(-32768)}}},
        {"output power -0.004 dBm rounds to 0", power, f(-0.004f), {}, 0, {{true, 0xB410, 0}}},
        {"attenuator -0.01 dB", voa, f(-0.01f), {}, bad_value, {}},
        {"attenuator -5 dB", voa, f(-5.0f), {}, bad_value, {}},
        {"attenuator 655.36 dB", voa, f(655.36f), {}, bad_value, {}},
        {"attenuator 1000 dB", voa, f(1000.0f), {}, bad_value, {}},
        {"attenuator lowest float", voa, f(-big), {}, bad_value, {}},
        {"attenuator 655.35 dB", voa, f(655.35f), {}, 0,
         {{true, 0xBB8D, 0x0400}, {true, 0xBB93, 65535}, {true, 0xBB8D, 0}}},
        {"attenuator -0.004 dB rounds to 0", voa, f(-0.004f), {}, 0,
         {{true, 0xBB8D, 0x0400}, {true, 0xBB93, 0}, {true, 0xBB8D, 0}}},
        {"fine tune 40 GHz", fine, s64(40000000000LL), {}, bad_value, {}},
        {"fine tune 32767.5 MHz", fine, s64(32767500000LL), {}, bad_value, {}},
        {"fine tune -32768.5 MHz", fine, s64(-32768500000LL), {}, bad_value, {}},
        {"fine tune largest", fine, s64(std::numeric_limits<int64_t>::max()), {}, bad_value, {}},
        {"fine tune smallest", fine, s64(std::numeric_limits<int64_t>::min()), {}, bad_value, {}},
        {"fine tune 32767.4 MHz", fine, s64(32767400000LL), {}, 0, {{true, 0xB430, 32767}}},
        {"fine tune -32768.4 MHz", fine, s64(-32768400000LL), {}, 0,
         {{true, 0xB430, static_cast<uint32_t>(-32768)}}},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The targets are set again for each case because an accepted case overwrites one of them.
        // The three values differ from each other and from 0, so a cleared or swapped register
        // would show.
        poke_line(0xB410, 0x0123);
        poke_line(0xBB93, 0x0456);
        poke_line(0xB430, 0x0789);
        // The attenuator's first write keeps the old bits of this register; starting from 0 makes
        // it exactly 0x0400 in the expected lists.
        poke_line(0xBB8D, 0);
        check(c);
        // check has already found the write list empty; this also confirms the register contents,
        // for all three targets and not just the one the case aims at.
        if (c.want != 0) {
            EXPECT_EQ(peek_line(0xB410), 0x0123u);
            EXPECT_EQ(peek_line(0xBB93), 0x0456u);
            EXPECT_EQ(peek_line(0xB430), 0x0789u);
        }
    }
}

// ---- reads ----------------------------------------------------------------

TEST_F(OrvantaAttr, RegisterPairsAreReadHighByteFirst)
{
    // A module may latch a pair when its first register is read, so the
    // reads come in address order.
    struct Case {
        const char *name;
        tai_attr_id_t id;
        // The complete list of module reads in order, so a repeated or additional read fails as
        // well.
        std::vector<uint32_t> reads;
    };
    // The first-channel case reads more than a pair: 0xB400 comes first, then the four byte
    // registers, and 0xB430 last.
    const Case cases[] = {
        {"grid support", TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT, {0x8196, 0x8197}},
        {"min laser frequency", TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ, {0x8014, 0x8015}},
        {"max laser frequency", TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ, {0x8012, 0x8013}},
        {"warning threshold", TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_WARNING_THRESHOLD,
         {0x80C4, 0x80C5}},
        {"alarm threshold", TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_ALARM_THRESHOLD,
         {0x80C6, 0x80C7}},
        {"own first channel", TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ, {0xB400, 0x818A, 0x818B, 0x818C, 0x818D, 0xB430}},
    };
    poke_pair(0x8012, 61000);
    poke_pair(0x8014, 62669);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_log();
        // Storage for an attribute that answers with a list: the caller supplies the buffer and
        // its capacity, here 6 entries. It is offered in every case so that one loop can serve all
        // identifiers.
        int32_t room[6];
        tai_attribute_t a{};
        a.id = c.id;
        a.value.s32list = {6, room};
        EXPECT_EQ(get(a), TAI_STATUS_SUCCESS);
        EXPECT_EQ(line_reads(), c.reads);
    }
    // The programmed first channel: three registers in address order.
    poke_line(0xB400, 0x0400 | 0xA000 | 1);
    board.clear_log();
    got(TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ);
    // 0xB400 is read first both times because its content decides what follows: with 0xA401 in it
    // the frequency comes from 0xB490 to 0xB492 instead of 0x818A to 0x818D. The fine tuning
    // register 0xB430 is read in both variants.
    EXPECT_EQ(line_reads(), (std::vector<uint32_t>{0xB400, 0xB490, 0xB491, 0xB492, 0xB430}));
}

// Powers are the low 16 bits taken as a signed number, times 0.01: 0xFDDA is -550, so -5.5 dBm.
// The attenuator is unsigned, so 0xFFFF is 65535 and gives 655.35 dB, not -0.01.
TEST_F(OrvantaAttr, ReadsComeFromTheirRegisters)
{
    // Every power register holds a different value, so a swapped register
    // shows.
    poke_line(0xB410, 0xFDDA);  // -550
    poke_line(0xB4A0, 0x0096);  // 150
    poke_line(0xB4E0, 0xF830);  // -2000
    poke_line(0x9015, 0x0001);  // 1
    poke_line(0xBBF4, 0x7FFF);  // 32767
    poke_line(0x9014, 0x18000); // bits above 16 ignored: -32768
    poke_line(0xBB93, 0xFFFF);  // unsigned
    // 0x1F0CD & 0x1FF is 0xCD, which is 205 and reads as 205/1024. Bit 16, which the write path
    // sets, must not leak into the value.
    poke_dsp(0x3A88, 0x1F0CD);  // only bits 0-8 count
    poke_dsp(0x3A80, 5);
    // Bit 0 is clear, which means shaping is on; the neighbouring bit 4 must not matter.
    poke_dsp(0x6814, 0x10);

    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER).flt, static_cast<float>(-550 * 0.01));
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER).flt, 1.5f);
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER).flt, -20.0f);
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER).flt, 0.01f);
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER).flt, 327.67f);
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_PROVISIONED_CHANNEL_POWER).flt, -327.68f);
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_VOA_RX).flt, 655.35f);
    // Exact equality works because 205/1024 has an exact float value; the powers above are scaled
    // by 0.01 and need the tolerant comparison.
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA).flt, 205.0f / 1024.0f);
    EXPECT_TRUE(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX).booldata);
    EXPECT_TRUE(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX).booldata);
    poke_dsp(0x6814, 0x11);
    poke_dsp(0x3A80, 0);
    EXPECT_FALSE(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX).booldata);
    EXPECT_FALSE(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX).booldata);

    // The disable state is bit 13 alone. 0xDFFF sets each of the other 15 bits and must still read
    // as enabled.
    poke_line(0xB010, 0x2000);
    EXPECT_TRUE(got(TAI_NETWORK_INTERFACE_ATTR_TX_DIS).booldata);
    poke_line(0xB010, 0xDFFF);
    EXPECT_FALSE(got(TAI_NETWORK_INTERFACE_ATTR_TX_DIS).booldata);
    // Loss of signal is bit 5. 0xDF is its complement within the byte, so another set bit cannot
    // pass for it.
    poke_line(0xB01D, 0x20);
    EXPECT_TRUE(got(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS).booldata);
    poke_line(0xB01D, 0xDF);
    EXPECT_FALSE(got(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_LOS).booldata);
    // Reading an attribute must not write to a register; the pokes above do not count as bus
    // writes.
    EXPECT_TRUE(writes().empty());
}

TEST_F(OrvantaAttr, WrittenValuesReadBack)
{
    ASSERT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, -5.5f), 0);
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER).flt, -5.5f);
    ASSERT_EQ(set_s64(TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, -300000000), 0);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ).s64, -300000000);
    ASSERT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA, 0.2f), 0);
    // The value read back is the one the register can hold, not the one written: 0.2 becomes code
    // 205, about 0.2002.
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA).flt, 205.0f / 1024.0f);
    ASSERT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_VOA_RX, 7.25f), 0);
    EXPECT_FLOAT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_VOA_RX).flt, 7.25f);
    // The sequence covers both changes of state, on to off and off to on, so a bit that sticks
    // after its first write is noticed.
    for (bool on : {true, false, true}) {
        ASSERT_EQ(set_bool(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, on), 0);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_DIS).booldata, on);
        ASSERT_EQ(set_bool(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, on), 0);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX).booldata, on);
        ASSERT_EQ(set_bool(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, on), 0);
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX).booldata, on);
    }
}

TEST_F(OrvantaAttr, ReceivePowerThresholdsInDbm)
{
    struct Case {
        uint32_t hi, lo; // the two byte registers
        float want;
    };
    // The pair is a 16-bit count of 0.1 uW, high byte first. 0x01F4 is 500, times 0.0001 is 0.05
    // mW, and 10 * log10(0.05) is -13.01 dBm.
    const Case cases[] = {
        {0x01, 0xF4, 10.0f * std::log10(static_cast<float>(500 * 0.0001))}, // 0.05 mW: -13.01 dBm
        {0x27, 0x10, 0.0f},                                                 // 10000: 1 mW
        {0x00, 0x01, -40.0f},                                               // 0.1 uW
    };
    for (const Case &c : cases) {
        poke_line(0x80C4, c.hi);
        poke_line(0x80C5, c.lo);
        // With the bytes swapped the two thresholds differ, so reading the wrong pair or the wrong
        // byte order fails: 0x01F4 for the warning becomes 0xF401 for the alarm, which is 62465 or
        // about 7.96 dBm.
        poke_line(0x80C6, c.lo); // the alarm pair, high and low swapped
        poke_line(0x80C7, c.hi);
        EXPECT_NEAR(got(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_WARNING_THRESHOLD).flt,
                    c.want, 1e-4);
        const float alarm_mw = static_cast<float>(((c.lo << 8) | c.hi) * 0.0001);
        EXPECT_NEAR(got(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_ALARM_THRESHOLD).flt,
                    10.0f * std::log10(alarm_mw), 1e-4);
    }
    // A pair that reads 0: no power at all.
    for (uint32_t r : {0x80C4u, 0x80C5u, 0x80C6u, 0x80C7u})
        poke_line(r, 0);
    // The logarithm of 0 is minus infinity, and that is handed on as the value. Callers must be
    // ready for a threshold that is not finite.
    float warn = got(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_WARNING_THRESHOLD).flt;
    EXPECT_TRUE(std::isinf(warn) && warn < 0);
    float alarm = got(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_RX_POWER_LOW_ALARM_THRESHOLD).flt;
    EXPECT_TRUE(std::isinf(alarm) && alarm < 0);
}

// ---- caches ---------------------------------------------------------------

TEST_F(OrvantaAttr, CachesStartAtZero)
{
    // Index 6 is written by no other test of this program.
    ctx.index = 6;
    // The caches outlive a single test, so this zero holds only while nothing in the same process
    // has set index 6. A new test that writes either attribute needs another index.
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ).u64, 0u);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA).flt, 0.0f);
    EXPECT_TRUE(board.log().empty()) << "cache reads touch no register";
}

TEST_F(OrvantaAttr, CachesAreKeptPerModuleIndex)
{
    // The indices include both ends of the 8-bit range. 0 and 8, or 1 and 9, would share an entry
    // if only the low three bits were used.
    const uint8_t indices[] = {1, 2, 8, 9, 255, 0};
    // All indices are written before the first is read back. Checking each right after its own
    // write would miss an entry overwritten by a later index.
    for (uint8_t i : indices) {
        ctx.index = i;
        ASSERT_EQ(set_u64(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, 193000000000000ull + i), 0);
        ASSERT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, 0.01f * i), 0);
    }
    for (uint8_t i : indices) {
        // A uint8_t would be printed as a character, so it is widened for the trace.
        SCOPED_TRACE(static_cast<int>(i));
        ctx.index = i;
        // Cleared for each index so that the empty log below proves the two reads were answered
        // from the cache.
        board.clear_log();
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ).u64, 193000000000000ull + i);
        // Compared exactly: the cache returns the float as it was given, not a value rounded to a
        // register code as the receive roll-off is.
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA).flt, 0.01f * i);
        EXPECT_TRUE(board.log().empty());
    }
}

TEST_F(OrvantaAttr, TxRollOffIsCachedOnlyWhenWritten)
{
    ctx.index = 4;
    ASSERT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, 0.35f), 0);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA).flt, 0.35f);
    // A refused value leaves the cache alone.
    EXPECT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, std::nanf("")), bad_value);
    // The refusal has to come before the cache is updated; otherwise NaN would be returned here,
    // and NaN is not equal to 0.35.
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA).flt, 0.35f);
}

// ---- module register command ----------------------------------------------

TEST_F(OrvantaAttr, RegisterCommandWritesAndReadsModuleRegisters)
{
    // The attribute value points to the command and the command points to this register record, so
    // both have to stay alive for as long as the attribute is used.
    ACO_REG reg{0xB010, 0x1234};
    tai_aco_command_t cmd{0xDEADBEEF, ACO_REG_ID, sizeof(ACO_REG), &reg};
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD;
    a.value.ptr = &cmd;
    ASSERT_EQ(set(a), TAI_STATUS_SUCCESS);
    EXPECT_EQ((writes()), (std::vector<RegWrite>{{true, 0xB010, 0x1234}}));

    poke_line(0xB010, 0x5ABCD); // the payload takes the low 16 bits
    // The record is refilled in place because cmd still points to it. The value is set to 0 so
    // that the result must come from the register and not from the earlier write.
    reg = {0xB010, 0};
    ASSERT_EQ(get(a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(reg.value, 0xABCD);
    // The read puts its answer into the payload's value only; the address and the command pointer
    // stay as the caller set them.
    EXPECT_EQ(reg.address, 0xB010);
    EXPECT_EQ(a.value.ptr, &cmd);
}

TEST_F(OrvantaAttr, RegisterCommandRefusals)
{
    ACO_REG reg{0xB010, 0x1234};
    struct Case {
        const char *name;
        // When set, the attribute value itself is null; the other columns then play no part in
        // what is passed.
        bool null_command;
        uint32_t command_id;
        uint32_t size;
        bool null_payload;
        tai_status_t want;
    };
    // Each case has one thing wrong and the rest valid, so the status can be traced to it. An
    // unknown command is not supported, while a missing or short part of a known one is an invalid
    // parameter.
    const Case cases[] = {
        {"null command", true, ACO_REG_ID, 4, false, TAI_STATUS_INVALID_PARAMETER},
        {"other command", false, 1, 4, false, not_supported},
        {"payload of 3 bytes", false, ACO_REG_ID, 3, false, TAI_STATUS_INVALID_PARAMETER},
        {"no payload", false, ACO_REG_ID, 4, true, TAI_STATUS_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tai_aco_command_t cmd{0, c.command_id, c.size, c.null_payload ? nullptr : &reg};
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD;
        a.value.ptr = c.null_command ? nullptr : &cmd;
        board.clear_log();
        EXPECT_EQ(set(a), c.want);
        EXPECT_EQ(get(a), c.want);
        // The refusal has to come before the bus is touched, for the read as well as the write.
        // The payload keeping 0x1234 shows that get did not fill it either.
        EXPECT_TRUE(board.log().empty());
        EXPECT_EQ(reg.value, 0x1234);
    }
}

TEST_F(OrvantaAttr, RegisterFailuresAreNotReported)
{
    // A failed read gives 0 and a failed write goes unnoticed.
    poke_line(0xB410, 0x0096);
    // Armed without a direction, the fault hits reads and writes alike, which the next two checks
    // rely on. The board is addressed with window added.
    board.fail(window + 0xB410);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER).flt, 0.0f);
    EXPECT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 1.0f), TAI_STATUS_SUCCESS);
    // The old content is still there although the set answered success, so a caller cannot learn
    // from the status whether the write arrived.
    EXPECT_EQ(peek_line(0xB410), 0x0096u);

    // A device without callbacks behaves as one whose accesses fail.
    tai_aco_device_t empty{&board, nullptr, nullptr};
    ctx.line = &empty;
    // Disabling the transmitter reads the control word before writing it, so this one call meets
    // both missing callbacks.
    EXPECT_EQ(set_bool(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, true), TAI_STATUS_SUCCESS);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER).flt, 0.0f);
}

// Not reported, but shown: each failed access prints one line with the
// module index, the register and the device's code; a working access prints
// nothing.
TEST_F(OrvantaAttr, EachFailedAccessPrintsOneLine)
{
    tai_aco_device_t empty{&board, nullptr, nullptr};
    // The two callbacks return different codes, so a line that printed the other access's code
    // would fail. They capture nothing, which lets them convert to plain function pointers.
    tai_aco_device_t refusing{&board, [](void *, uint32_t, uint32_t *) { return 2; },
                              [](void *, uint32_t, uint32_t) { return 7; }};
    struct Case {
        const char *name;
        uint8_t index;
        // arm sets up the fault and call does the access. They are separate so that only the
        // access runs while the output is captured.
        std::function<void()> arm;
        std::function<void()> call;
        // The register is printed as the plug-in addresses it, without the board's window. A
        // read-modify-write gives two lines, because a failed read counts as 0 and the write is
        // still tried.
        std::vector<std::string> lines;
    } cases[] = {
        {"module read", 3, [this] { board.fail(window + 0xB410, board_sim::Dir::read); },
         [this] { got(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER); },
         {"[aco3] failed to read register 0x0000b410 (-1)"}},
        {"module write", 8, [this] { board.fail(window + 0xB410, board_sim::Dir::write); },
         [this] { set_flt(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 1.0f); },
         {"[aco8] failed to write register 0x0000b410 (-1)"}},
        {"DSP read-modify-write", 1, [this] { board.fail(0x6814); },
         [this] { set_bool(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, true); },
         {"[aco1] failed to read register 0x00006814 (-1)", "[aco1] failed to write register 0x00006814 (-1)"}},
        {"device codes", 2, [&] { ctx.line = &refusing; },
         [this] { set_bool(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, true); },
         {"[aco2] failed to read register 0x0000b010 (2)", "[aco2] failed to write register 0x0000b010 (7)"}},
        {"device without callbacks", 4, [&] { ctx.line = &empty; },
         [this] { got(TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER); },
         {"[aco4] failed to read register 0x0000b4a0 (-1)"}},
        {"nothing failing", 5, [] {},
         [this] { set_flt(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, 1.0f); }, {}},
    };
    // Two of the cases point ctx.line at a local device, so the fixture's own device is kept here
    // to be put back.
    tai_aco_device_t *const own_line = ctx.line;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and the device are reset before arm runs. Done afterwards this would undo the
        // case's setup, and left out it would carry a fault into the next case.
        board.clear_faults();
        ctx.line = own_line;
        ctx.index = c.index;
        c.arm();
        // The whole list is compared, so one line too many fails as well as one missing; the last
        // case expects no output at all.
        EXPECT_EQ(lines_of(stdout_of([&] { c.call(); })), c.lines);
    }
}

} // namespace
