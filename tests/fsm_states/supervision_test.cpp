// Supervision over a simulated line with bit errors: the BER statistics the
// ready state notifies are the formulas over the counts the board's counters
// gave, a period that measured nothing publishes nothing, and LOSI keeps a
// line outside the RMS window where it is.
#include "board_fixture.hpp"
#include "line_model.hpp"

#include <algorithm>
#include <cmath>

namespace fsm_states {
namespace {

using board_sim::LineModel;

constexpr double OTU4_RATE = 111809973568.0;
constexpr double PRE_SD_FEC_RATE = 126279499559.0;
constexpr tai_attr_id_t PRE_FEC = TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER;
constexpr tai_attr_id_t POST_FEC = TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER;
constexpr tai_attr_id_t PRE_SD = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER;
constexpr tai_attr_id_t PRE_HD = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER;
constexpr uint32_t ADC_CAL = 0x2410;

bool holds(const Notification& n, tai_attr_id_t id) { return std::find(n.ids.begin(), n.ids.end(), id) != n.ids.end(); }

size_t at(const Notification& n, tai_attr_id_t id) {
    return static_cast<size_t>(std::find(n.ids.begin(), n.ids.end(), id) - n.ids.begin());
}

// What one BER period's read took from the board's counters, per channel:
// the read of each counter just before the last one (the last is the
// restart's baseline read that follows the measurement).
struct PeriodCounts {
    LineModel::Read hd[2]{};        // ORX_FEC_TBCNT
    LineModel::Read post[2]{};      // ORX_FEC_EBCNT
    LineModel::Read corrected[2]{}; // LDPC corrected bits (high word)
    bool sd_fec = false;
};

struct BerPeriod {
    Notification note;
    PeriodCounts counts;
};

// Value and interval in ms of a count, as a BER.
double ber_of(const LineModel::Read& r, double rate, bool wide = false) {
    const double count = wide ? static_cast<double>(r.count) : static_cast<double>(r.value);
    return count * 1000.0 / (r.elapsed_ms * rate);
}

float mean(const float* v, int channels) { return channels == 2 ? (v[0] + v[1]) * 0.5f : v[0]; }

// The interval of the driver is whole milliseconds of its own clock, the
// model's the exact time between the two reads.
void expect_ber(float notified, double expected, const char* what) {
    EXPECT_FALSE(std::isnan(notified)) << what;
    EXPECT_GT(expected, 0.0) << what;
    EXPECT_NEAR(notified, expected, expected * 0.01) << what;
}

class Supervision : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        ASSERT_TRUE(board.apply("line"));
        line = LineModel::of(board);
        ASSERT_NE(line, nullptr);
        on_note = [this](const Notification& n) {
            if ((n.oid >> 48) != TAI_OBJECT_TYPE_NETWORK_INTERFACE || !holds(n, POST_FEC)) {
                return;
            }
            BerPeriod p{n, counts()};
            std::lock_guard lk(mutex);
            periods.push_back(std::move(p));
        };
    }

    PeriodCounts counts() const {
        PeriodCounts c;
        c.sd_fec = line->sd_fec();
        const auto before_last = [this](uint32_t addr) {
            const auto reads = line->reads(addr);
            return reads.size() >= 2 ? reads[reads.size() - 2] : LineModel::Read{};
        };
        for (uint32_t ch = 0; ch < 2; ++ch) {
            c.hd[ch] = before_last(0xC650 + 0x3000 * ch);
            c.post[ch] = before_last(0xC644 + 0x3000 * ch);
            c.corrected[ch] = before_last(0x7204 + 0x800 * ch);
        }
        return c;
    }

    // Module 3 and its network interface with a 1 s BER period and extra,
    // up to ready.
    void bring_up(std::vector<tai_attribute_t> extra = {}, uint32_t period_us = 1000000) {
        tai_attribute_t p{};
        p.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD;
        p.value.u32 = period_us;
        extra.push_back(p);
        start();
        ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
        ASSERT_EQ(create_netif(extra), TAI_STATUS_SUCCESS);
        ASSERT_TRUE(reaches(FSM_STATE_READY)) << dump();
    }

    std::vector<BerPeriod> ber_periods() {
        std::lock_guard lk(mutex);
        return periods;
    }
    // Waits for the n-th BER-period notification of the network interface.
    bool ber_period(size_t n, std::chrono::milliseconds limit = 4s) {
        return eventually([&] { return ber_periods().size() >= n; }, limit);
    }
    std::vector<Notification> netif_notes_after(size_t first) {
        std::vector<Notification> out;
        const auto all = notifications();
        for (size_t i = first; i < all.size(); ++i) {
            if (all[i].oid == netif_id) {
                out.push_back(all[i]);
            }
        }
        return out;
    }

    // The notified statistics of one period against the formulas over that
    // period's counts.
    void check_period(const BerPeriod& p, int channels, bool sd_fec) {
        const Notification& n = p.note;
        float pre_sd[2] = {}, pre_hd[2] = {}, post[2] = {};
        for (int c = 0; c < channels; ++c) {
            pre_hd[c] = static_cast<float>(ber_of(p.counts.hd[c], OTU4_RATE));
            post[c] = static_cast<float>(ber_of(p.counts.post[c], OTU4_RATE));
            pre_sd[c] = static_cast<float>(ber_of(p.counts.corrected[c], PRE_SD_FEC_RATE, true));
        }
        ASSERT_TRUE(holds(n, PRE_FEC) && holds(n, PRE_HD)) << "a measured period sends its statistics";
        expect_ber(n.values[at(n, PRE_FEC)].flt, sd_fec ? mean(pre_sd, channels) : mean(pre_hd, channels),
                   "pre-FEC BER");
        expect_ber(n.values[at(n, POST_FEC)].flt, mean(post, channels), "post-FEC BER");
        const std::vector<float>& hd = n.floats[at(n, PRE_HD)];
        ASSERT_EQ(hd.size(), static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            expect_ber(hd[static_cast<size_t>(c)], pre_hd[c], "pre-HD-FEC BER");
        }
        EXPECT_EQ(holds(n, PRE_SD), sd_fec) << "the pre-SD-FEC BER only with SD-FEC";
        if (sd_fec && holds(n, PRE_SD)) {
            const std::vector<float>& sd = n.floats[at(n, PRE_SD)];
            ASSERT_EQ(sd.size(), static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c) {
                expect_ber(sd[static_cast<size_t>(c)], pre_sd[c], "pre-SD-FEC BER");
            }
        }
    }

    // Log lines of a level that hold text.
    size_t logged(tai_log_level_t level, const std::string& text) const {
        size_t n = 0;
        for (const std::string& t : log.texts(level)) {
            n += t.find(text) != std::string::npos;
        }
        return n;
    }

    LineModel* line = nullptr;
    std::vector<BerPeriod> periods;
};

struct LineCase {
    const char* name;
    int32_t modulation;
    int32_t sd_fec; // SD_FEC_TYPE
    int32_t hd_fec; // HD_FEC_TYPE: 1 GFEC, 2 EFEC
    int channels;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class BerOverTheLine : public Supervision, public ::testing::WithParamInterface<LineCase> {};

// Each channel with rates of its own, so that a mean, a channel mix-up or a
// wrong rate shows.
TEST_P(BerOverTheLine, NotifiedBerIsTheFormulaOfTheCounts) {
    const LineCase& lc = GetParam();
    line->set_rates(0, {2.0e-3, 4.0e-5, 3.0e-9, 0});
    line->set_rates(1, {6.0e-3, 1.2e-4, 9.0e-9, 0});
    std::vector<tai_attribute_t> extra(4);
    extra[0].id = TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT;
    extra[0].value.s32 = lc.modulation;
    extra[1].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE;
    extra[1].value.s32 = lc.sd_fec;
    extra[2].id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE;
    extra[2].value.s32 = lc.hd_fec;
    // Without SD-FEC the line modes need differential encoding.
    extra[3].id = TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING;
    extra[3].value.booldata = lc.sd_fec == 0;
    bring_up(extra);
    EXPECT_EQ(line->channels(), lc.channels);
    ASSERT_TRUE(ber_period(2)) << dump();
    for (const BerPeriod& p : ber_periods()) {
        check_period(p, lc.channels, lc.sd_fec == 1);
    }
    const S_AttributeValue pre = fsm()->netif()->config().get(PRE_FEC);
    ASSERT_NE(pre, nullptr);
    EXPECT_GT(pre->flt, 0.0f);
    EXPECT_EQ(logged(TAI_LOG_LEVEL_ERROR, "for notification failed"), 0u) << dump();
    EXPECT_EQ(logged(TAI_LOG_LEVEL_WARN, "BER measurement failed"), 0u) << dump();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BerOverTheLine,
    ::testing::Values(LineCase{"TwoChannelsSdFecEfec", TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM, 1, 2, 2},
                      LineCase{"TwoChannelsSdFecGfec", TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM, 1, 1, 2},
                      LineCase{"TwoChannelsWithoutSdFec", TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM, 0, 2, 2},
                      LineCase{"OneChannelSdFec", TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK, 1, 2, 1},
                      LineCase{"OneChannelWithoutSdFecGfec", TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK, 0, 1,
                               1}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

// BER period 0: no measurement while the ticks go on. The period written
// while ready applies when the ready state is entered again, and that
// measurement is right from its first period.
TEST_F(Supervision, DisabledPeriodMeasuresNothingUntilReadyStartsAgainWithANewOne) {
    line->set_rates(0, {1.0e-3, 2.0e-5, 4.0e-9, 0});
    line->set_rates(1, {1.0e-3, 2.0e-5, 4.0e-9, 0});
    bring_up({}, 0);
    // Each tick reads the DSP's traffic-acquisition state.
    const size_t ticks = board.count(board_sim::Op::read, 0x4A0);
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(ber_periods().empty());
    EXPECT_EQ(fsm()->netif()->config().get(PRE_FEC), nullptr);
    EXPECT_GE(board.count(board_sim::Op::read, 0x4A0), ticks + 2) << "the ticks go on";

    tai_attribute_t p{};
    p.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD;
    p.value.u32 = 1000000;
    ASSERT_EQ(set(netif_id, p), TAI_STATUS_SUCCESS);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(ber_periods().empty()) << "not before ready is entered again";

    // Back to booting-second-half (DSP status 7), which returns to ready.
    tai_attribute_t s{};
    s.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
    s.value.s32 = 7;
    ASSERT_EQ(set(netif_id, s), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] {
        const auto t = transitions();
        return std::find(t.begin(), t.end(), "booting-second-half -> ready") != t.end() &&
               std::count(t.begin(), t.end(), "booting-second-half -> ready") >= 2;
    })) << dump();
    ASSERT_TRUE(ber_period(1)) << dump();
    check_period(ber_periods().front(), 2, true);
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD;
    ASSERT_EQ(get(netif_id, a), TAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.u32, 1000000u);
}

// A BER read that fails (here at its first register, the pre-LDPC counter's
// valid flag, before any counter was read and cleared) publishes
// no statistics: they keep the last measured values, the period's
// notification carries only the powers, and the failure is logged once for
// the whole run. The next good read publishes again, over the counts since
// the last good one.
TEST_F(Supervision, FailedBerReadPublishesNothingAndTheNextGoodOneDoes) {
    line->set_rates(0, {1.0e-3, 2.0e-5, 4.0e-9, 0});
    line->set_rates(1, {3.0e-3, 6.0e-5, 8.0e-9, 0});
    bring_up();
    ASSERT_TRUE(ber_period(1)) << dump();
    const float good = ber_periods().back().note.values[at(ber_periods().back().note, PRE_FEC)].flt;

    const size_t from = notifications().size();
    board.fail(0x7400, board_sim::Dir::read);
    // Two failing periods.
    ASSERT_TRUE(eventually([&] {
        size_t n = 0;
        for (const auto& note : netif_notes_after(from)) {
            n += holds(note, TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER);
        }
        return n >= 2;
    }, 4s)) << dump();
    const size_t failed_periods = ber_periods().size();
    for (const auto& note : netif_notes_after(from)) {
        for (tai_attr_id_t id : {PRE_FEC, POST_FEC, PRE_SD, PRE_HD}) {
            EXPECT_FALSE(holds(note, id)) << "statistic " << std::hex << id << " sent from a failed read";
        }
    }
    const S_AttributeValue kept = fsm()->netif()->config().get(PRE_FEC);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->flt, good);
    EXPECT_EQ(logged(TAI_LOG_LEVEL_WARN, "[module(3)] BER measurement failed: "), 1u) << dump();

    board.clear_faults();
    ASSERT_TRUE(ber_period(failed_periods + 1)) << dump();
    const BerPeriod again = ber_periods().back();
    check_period(again, 2, true);
    EXPECT_GT(again.counts.post[0].elapsed_ms, 1500.0) << "counted from the last good read";
    EXPECT_EQ(fsm()->current(), FSM_STATE_READY);
}

// With LOSI set, a signal whose lane levels lie outside the window does not
// send the machine back and forth between waiting-rx-signal and
// booting-second-half: it goes on to ready once, calibrating the ADCs once.
TEST_F(Supervision, LosiKeepsALineOutsideTheWindowWhereItIs) {
    set_rms({50, 60, 70, 80}); // spread 30 > 20
    tai_attribute_t losi{};
    losi.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI;
    losi.value.booldata = true;
    bring_up({losi});
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(fsm()->current(), FSM_STATE_READY) << dump();
    const auto t = transitions();
    EXPECT_EQ(std::count(t.begin(), t.end(), "booting-second-half -> waiting-rx-signal"), 0) << dump();
    EXPECT_EQ(std::count(t.begin(), t.end(), "waiting-rx-signal -> booting-second-half"), 1) << dump();
    const auto cal = board.writes_to(ADC_CAL);
    EXPECT_EQ(std::count(cal.begin(), cal.end(), 1u), 1) << "ADC calibrations";
}

// A failed read of the lane levels in waiting-rx-signal is no level: the
// tick's notification leaves CURRENT_RMS out (the window, the powers are
// sent) and nothing is stored; once the read works the levels are both.
TEST_F(Supervision, FailedRmsReadSendsNoLevels) {
    board.fail(0x3170, board_sim::Dir::read); // lane Xi
    start();
    ASSERT_EQ(create_module(), TAI_STATUS_SUCCESS);
    ASSERT_EQ(create_netif(), TAI_STATUS_SUCCESS);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_RX_SIGNAL)) << dump();
    constexpr tai_attr_id_t RMS = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS;
    constexpr tai_attr_id_t WINDOW = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE;
    ASSERT_TRUE(eventually([&] { return count_notified(netif_id, WINDOW) >= 2; }, 4s)) << dump();
    EXPECT_EQ(count_notified(netif_id, RMS), 0u);
    EXPECT_EQ(fsm()->netif()->config().get(RMS), nullptr);
    EXPECT_EQ(fsm()->current(), FSM_STATE_WAITING_RX_SIGNAL) << "zeros lie outside the window";

    board.clear_faults();
    ASSERT_TRUE(reaches(FSM_STATE_READY, 4s)) << dump();
    EXPECT_GE(count_notified(netif_id, RMS), 1u);
    EXPECT_NE(fsm()->netif()->config().get(RMS), nullptr);
}

// Dropping the signal in ready: the lane levels and the DSP's state fall,
// the machine goes back to waiting-rx-signal, and loss of signal is raised
// and cleared. The statistics stay as they were and no period is measured
// while the line is down.
TEST_F(Supervision, DroppedSignalGoesBackToWaitForItAndComesBack) {
    line->set_rates(0, {1.0e-3, 2.0e-5, 4.0e-9, 0});
    line->set_rates(1, {1.0e-3, 2.0e-5, 4.0e-9, 0});
    bring_up();
    ASSERT_TRUE(ber_period(1)) << dump();
    line->set_signal(false);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_RX_SIGNAL, 3s)) << dump();
    const size_t down = ber_periods().size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(fsm()->current(), FSM_STATE_WAITING_RX_SIGNAL);
    EXPECT_EQ(ber_periods().size(), down);
    line->set_signal(true);
    ASSERT_TRUE(reaches(FSM_STATE_READY, 4s)) << dump();
    ASSERT_TRUE(ber_period(down + 1)) << dump();
    check_period(ber_periods().back(), 2, true);

    // RX_LOS in alarm mode: raised once with the drop, cleared once after.
    std::vector<bool> los;
    for (const Notification& n : notifications()) {
        if (n.oid == netif_id && holds(n, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS)) {
            los.push_back(n.values[at(n, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS)].booldata);
        }
    }
    // RX_LOS has no default, so its first value is sent too.
    EXPECT_EQ(los, (std::vector<bool>{false, true, false}));
}

// The module's operational status is notified in alarm mode with the value
// of each state entered: initialise during the bring-up, ready at its end,
// and the same again after the line module was pulled and put back. The
// alarm caches empty on every change into a state below booting-aco-module,
// so each of those changes (to 100, 101, 102) and the next one (to 103) send
// initialise again.
TEST_F(Supervision, OperationalStatusNotificationsCarryTheirValuesInOrder) {
    bring_up();
    board.set_module_present(false);
    ASSERT_TRUE(reaches(FSM_STATE_WAITING_ACO_MODULE, 3s)) << dump();
    board.set_module_present(true);
    ASSERT_TRUE(reaches(FSM_STATE_READY, 4s)) << dump();
    std::vector<int32_t> status;
    for (const Notification& n : notifications()) {
        if (n.oid == MODULE_3 && holds(n, TAI_MODULE_ATTR_OPER_STATUS)) {
            status.push_back(n.values[at(n, TAI_MODULE_ATTR_OPER_STATUS)].s32);
        }
    }
    // A pass through init before the module counts as configured shows
    // unknown first.
    status.erase(status.begin(), std::find_if(status.begin(), status.end(),
                                              [](int32_t v) { return v != TAI_MODULE_OPER_STATUS_UNKNOWN; }));
    constexpr int32_t INIT = TAI_MODULE_OPER_STATUS_INITIALIZE, READY = TAI_MODULE_OPER_STATUS_READY;
    EXPECT_EQ(status, (std::vector<int32_t>{INIT, INIT, INIT, INIT, READY, INIT, INIT, READY})) << dump();
}

} // namespace
} // namespace fsm_states
