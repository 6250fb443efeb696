// Failure lines of the tarnwave-200 operations: every ERR line under the
// device's name names the operation that failed, never one of its helpers,
// and the operations whose failures are silent log none.
#include "meas_fixture.hpp"

#include <functional>

namespace meas_test {
namespace {

// The function names of the ERR lines logged under the device's name.
std::vector<std::string> error_funcs(const kor_test::LogCapture &log)
{
    std::vector<std::string> out;
    for (const std::string &l : log.lines()) {
        // The name filter keeps out lines logged under another device's name, such as that of the
        // register device; the level filter drops traces.
        if (l.find(",name=tw200,level=ERR,") == std::string::npos)
            continue;
        // Skips the five characters of "func=". The name then runs up to ",text=", so both fields
        // must be present in this order.
        const size_t f = l.find("func=") + 5;
        out.push_back(l.substr(f, l.find(",text=", f) - f));
    }
    return out;
}

struct ErrorCase {
    // Also the last part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char *label;
    const char *operation;                  // the name every ERR line must carry
    // Does nothing in rows where the arguments or the missing baseline cause the failure by
    // themselves.
    std::function<void(Board &, kor_dsp_device *)> arrange; // the fault
    std::function<int(kor_dsp_device *)> call; // its result is pinned elsewhere
};

// GoogleTest finds this by argument-dependent lookup and prints the label; otherwise it would dump
// the bytes of the struct.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.label; }

class ErrorLines : public MeasTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorLines, NameTheOperation)
{
    const ErrorCase &c = GetParam();
    // Runs before the capture opens, so lines logged while the fault is set up are not counted
    // against the operation.
    c.arrange(board(), dsp_);
    kor_test::LogCapture log;
    c.call(dsp_);
    const std::vector<std::string> funcs = error_funcs(log);
    // Without this check a failure that logs nothing would pass, as the loop below would have
    // nothing to compare.
    ASSERT_FALSE(funcs.empty()) << "the failure is logged";
    for (const std::string &f : funcs)
        EXPECT_EQ(f, c.operation);
}

// The setter takes a non-const pointer, hence the const_cast in the rows that use this array.
const s16 fine_skew[4] = {10, -30, 10, -50};
// Output buffers at namespace scope, so that the lambdas in the table can use them without a
// capture. Their contents are not checked.
s16 skew_out[4];
u8 pt_out;
kor_lp_sdfec_cnt_data lp_out;
kor_block_ber_data ber_out;

// Each row breaks one step of an operation, often inside a helper shared with others, and names
// the operation that must appear in the log. The lambda at the end turns the label into the test
// name, as in NameTheOperation/opu_pt.
INSTANTIATE_TEST_SUITE_P(
    Tarnwave200, ErrorLines,
    ::testing::Values(
        ErrorCase{"fine_skew_idle_wait", "kor_tarnwave_200_tx_fine_skew_set",
                  [](Board &b, kor_dsp_device *) { b.fail(0x2420, Dir::write); },
                  [](kor_dsp_device *d) { return kor_dsp_tx_fine_skew_set(d, const_cast<s16 *>(fine_skew)); }},
        ErrorCase{"fine_skew_load", "kor_tarnwave_200_tx_fine_skew_set",
                  [](Board &b, kor_dsp_device *) { b.fail(0x2424, Dir::write, 1); },
                  [](kor_dsp_device *d) { return kor_dsp_tx_fine_skew_set(d, const_cast<s16 *>(fine_skew)); }},
        ErrorCase{"fine_skew_get_idle_wait", "kor_tarnwave_200_tx_fine_skew_get",
                  [](Board &b, kor_dsp_device *) { b.fail(0x2420, Dir::write); },
                  [](kor_dsp_device *d) { return kor_dsp_tx_fine_skew_get(d, skew_out); }},
        ErrorCase{"client_far_end_loop", "kor_tarnwave_200_cl_loop_on",
                  [](Board &b, kor_dsp_device *) { b.fail(0x300, Dir::write); },
                  [](kor_dsp_device *d) { return kor_dsp_cl_loop_on(d, 4, 1); }},
        ErrorCase{"client_long_far_end_loop", "kor_tarnwave_200_cl_loop_on",
                  [](Board &b, kor_dsp_device *) { b.fail(0x2030, Dir::write); },
                  [](kor_dsp_device *d) { return kor_dsp_cl_loop_on(d, 5, 1); }},
        ErrorCase{"client_near_end_fifo", "kor_tarnwave_200_cl_loop_on",
                  [](Board &b, kor_dsp_device *) { b.fail(0xD08, Dir::write); },
                  [](kor_dsp_device *d) { return kor_dsp_cl_loop_on(d, 3, 1); }},
        // The off request is the loop request of type 0 and logs as it.
        ErrorCase{"client_loop_off", "kor_tarnwave_200_cl_loop_on",
                  [](Board &b, kor_dsp_device *) { b.fail(0xD00, Dir::read); },
                  [](kor_dsp_device *d) { return kor_dsp_cl_loop_off(d, 1); }},
        ErrorCase{"prbs_channel", "kor_tarnwave_200_prbs_set",
                  [](Board &b, kor_dsp_device *) { b.fail(0xE780, Dir::write); },
                  [](kor_dsp_device *d) { return kor_dsp_prbs_set(d, 3, 1, 3); }},
        ErrorCase{"overhead_masked_write", "kor_tarnwave_200_otu_oh_set",
                  [](Board &b, kor_dsp_device *) { b.fail(0xBA80, Dir::read); },
                  [](kor_dsp_device *d) { return kor_tarnwave_200_otu_oh_set(d, LINE_HO_OTN, 1, 1, 1, 0x5A); }},
        ErrorCase{"overhead_target", "kor_tarnwave_200_otu_oh_set", [](Board &, kor_dsp_device *) {},
                  [](kor_dsp_device *d) { return kor_tarnwave_200_otu_oh_set(d, LINE_OH_TX_OTN, 1, 1, 1, 0x5A); }},
        ErrorCase{"opu_pt", "kor_tarnwave_200_otn_pt_get", [](Board &b, kor_dsp_device *) { b.fail(0xC944, Dir::read); },
                  [](kor_dsp_device *d) { return kor_tarnwave_200_otn_pt_get(d, LINE_HO_OTN, 1, &pt_out); }},
        ErrorCase{"lp_sdfec_counter_pair", "kor_tarnwave_200_lp_sdfec_get",
                  [](Board &b, kor_dsp_device *) {
                      // Channel A's counters are read only when this flag is set; otherwise the
                      // get would pass by the failing register without an error.
                      b.poke(0x7400, 1);
                      b.fail(0x7424, Dir::read);
                  },
                  [](kor_dsp_device *d) { return kor_dsp_lp_sdfec_get(d, &lp_out); }},
        ErrorCase{"block_ber_counters", "kor_tarnwave_200_block_ber_get",
                  [](Board &b, kor_dsp_device *) { b.fail(0x7200, Dir::read); },
                  [](kor_dsp_device *d) { return kor_dsp_block_ber_get(d, &ber_out); }},
        ErrorCase{"block_ber_channel_read", "kor_tarnwave_200_block_ber_get",
                  [](Board &b, kor_dsp_device *) { b.fail(0xC6C4, Dir::read); },
                  [](kor_dsp_device *d) { return kor_dsp_block_ber_get(d, &ber_out); }},
        ErrorCase{"block_ber_interval", "kor_tarnwave_200_block_ber_get", [](Board &, kor_dsp_device *) {},
                  [](kor_dsp_device *d) { return kor_dsp_block_ber_get(d, &ber_out); }},
        ErrorCase{"block_ber_clock", "kor_tarnwave_200_block_ber_get",
                  [](Board &, kor_dsp_device *d) {
                      // The start needs a working clock, so the clock is broken afterwards and the
                      // failure falls in the get. SetUp repairs the clock for the next test.
                      ASSERT_EQ(kor_dsp_block_ber_start(d), 0);
                      Clock::fail = true;
                  },
                  [](kor_dsp_device *d) { return kor_dsp_block_ber_get(d, &ber_out); }}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.label); });

// The DGD read reports its failures by result alone.
TEST_F(MeasTest, DgdFailuresAreNotLogged)
{
    // The lambdas look up board() when they are called, so each fault lands on the board built
    // just before it.
    const std::function<void()> faults[] = {
        [this] { board().fail(0x24C8, Dir::write); },
        [this] { board().self_clear(0x24C8, 0, 0); }, // the latch never clears
        [this] { board().fail(0x24CC, Dir::read); },
    };
    for (const auto &fault : faults) {
        // Has to come before the fault, since it replaces the board and any fault set on it.
        build({});
        fault();
        kor_test::LogCapture log;
        u32 dgd = 0;
        // Shows that the fault really took effect; an empty log after a successful read would
        // prove nothing.
        EXPECT_NE(kor_dsp_dgd_get(dsp_, &dgd), 0);
        EXPECT_TRUE(error_funcs(log).empty()) << ::testing::PrintToString(log.lines());
        // Checked in each round, because the next build replaces the lock counters and TearDown
        // sees just the last ones.
        EXPECT_EQ(lock().depth, 0);
    }
}

// The level-7 trace lines of the DGD read under the device's name and the
// operation's name, in order.
std::vector<std::string> dgd_traces(const kor_test::LogCapture &log)
{
    std::vector<std::string> out;
    for (const std::string &l : log.lines()) {
        // Filters by operation as well as by device, so traces from building the driver are left
        // out.
        if (l.find(",name=tw200,level=DEBUG,func=kor_tarnwave_200_dgd_get,") == std::string::npos)
            continue;
        const size_t t = l.find("text=\"") + 6;
        // Cuts after the six characters of text=" and drops the closing quote. This relies on text
        // being the last field: text="IO_READ_BREAK" gives IO_READ_BREAK.
        out.push_back(l.substr(t, l.size() - t - 1));
    }
    return out;
}

// Each successful access of the DGD read is traced as in every other
// operation; an access that fails leaves its trace out (and logs nothing).
TEST_F(MeasTest, DgdTracesEachSuccessfulAccess)
{
    struct Case {
        const char *label;
        std::function<void(Board &)> fault;
        // Expected traces in order. The wait for the latch has none of its own, so a latch that
        // stays set and a failed value read leave the same three.
        std::vector<std::string> traces;
    };
    const Case cases[] = {
        {"success", [](Board &) {},
         {"IO_LOCK_BREAK", "IO_WRITE_BREAK", "IO_READ_BREAK", "IO_UNLOCK_BREAK"}},
        {"latch_write_fails", [](Board &b) { b.fail(0x24C8, Dir::write); }, {"IO_LOCK_BREAK", "IO_UNLOCK_BREAK"}},
        {"latch_never_clears", [](Board &b) { b.self_clear(0x24C8, 0, 0); },
         {"IO_LOCK_BREAK", "IO_WRITE_BREAK", "IO_UNLOCK_BREAK"}},
        {"value_read_fails", [](Board &b) { b.fail(0x24CC, Dir::read); },
         {"IO_LOCK_BREAK", "IO_WRITE_BREAK", "IO_UNLOCK_BREAK"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        build({});
        board().poke(0x24CC, 37);
        // Applied after the rebuild, which would otherwise discard it.
        c.fault(board());
        kor_test::LogCapture log;
        u32 dgd = 0;
        const int ret = kor_dsp_dgd_get(dsp_, &dgd);
        // Four traces mean that lock, write, read and unlock all succeeded, so the result must be
        // 0 in exactly that case.
        EXPECT_EQ(ret == 0, c.traces.size() == 4u);
        // Compares order as well as content. The unlock trace closes each list, so the lock is
        // also given back on the failing paths.
        EXPECT_EQ(dgd_traces(log), c.traces) << ::testing::PrintToString(log.lines());
    }
}

} // namespace
} // namespace meas_test
