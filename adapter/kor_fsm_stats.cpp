// Line statistics of the module state machine (BER, lane RMS levels), the
// alarm caches, and the state-change callback with its notifications.
#include "adapter/kor_fsm.h"

#include <cmath>
#include <limits>
#include <vector>

#include "adapter/hw.h"
#include "dsp/tarnwave_200_mon.h"
#include "framework/logger.h"
#include "sys/kor_err.h"

namespace tai::kor {

using namespace tai::framework;

namespace {

// OTU4 line rate in bit/s: the bits one channel carries per second.
constexpr double OTU4_BITS_PER_S = 111809973568.0;
// Largest allowed difference between two lanes' RMS levels.
constexpr uint32_t RMS_SPREAD = 20;

// Any channel count other than 2 takes the first value alone, so the unused second slot, which
// update_netif_stat leaves at NaN, never reaches a one-channel result.
float mean(const float* v, int channels) { return channels == 2 ? (v[0] + v[1]) * 0.5f : v[0]; }

} // namespace

// Decides whether a BER read counts as a measurement although the driver returned an error. With
// SD-FEC on, only 0 passes. With it off, KOR_ERR_BER_TIME passes too, but just for the pattern
// tested below: an interval of 0 alone is not enough, because an unfilled SD-FEC block means the
// read stopped earlier.
bool ber_measured(int ret, const kor_block_ber_data& ber, bool sd_fec) {
    if (ret == 0) {
        return true;
    }
    // The LP-SDFEC blocks are filled last, only after the FEC and PRBS
    // blocks of both channels came out whole; an interval of 0 there is the
    // missing baseline of a line without SD-FEC.
    return !sd_fec && ret == KOR_ERR_BER_TIME && ber.lp_sdfec[0].filled != 0 && ber.lp_sdfec_interval_ms == 0;
}

// Both window limits are inclusive, and so is the spread. With a window of 100 to 200 and a spread
// of 20, lanes 120, 125, 130 and 140 pass (140 - 120 = 20), while 141 in place of 140 fails
// although it lies inside the window. The unsigned subtraction cannot wrap, since mx starts equal
// to mn and only grows while mn only shrinks.
bool rms_limit::within(const lane_data_u32& lanes) const {
    const uint32_t v[4] = {lanes.xi, lanes.xq, lanes.yi, lanes.yq};
    uint32_t mn = v[0];
    uint32_t mx = v[0];
    for (uint32_t x : v) {
        mn = std::min(mn, x);
        mx = std::max(mx, x);
    }
    return mn >= min && mx <= max && mx - mn <= spread;
}

// Without a network interface or a configured range the window stays 0 to 0, which within()
// accepts only when all four lanes read exactly 0.
rms_limit FSM::rms_window() const {
    rms_limit window{0, 0, RMS_SPREAD};
    if (S_NetIfObject n = netif()) {
        const S_AttributeValue v = n->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE);
        if (v) {
            window.min = v->u32range.min;
            window.max = v->u32range.max;
        }
    }
    return window;
}

// Either pointer may be null, and that half is then left out, so BER and RMS can be updated
// independently. The result is -1 only when there is no network interface; a refused store is
// logged and still returns 0.
int FSM::update_netif_stat(const kor_block_ber_data* ber, const lane_data_u32* rms) {
    S_NetIfObject n = netif();
    if (!n) {
        return -1;
    }
    auto& config = n->config();
    // Kept alive until stored: the list attributes point into them.
    float pre_sd[2], pre_hd[2], post[2], prbs[2];
    uint32_t lanes[4];
    std::vector<tai_attribute_t> queue;

    if (ber != nullptr) {
        const int chs = channels();
        // An unset attribute reads as 0, which below means no PRBS, no SD-FEC and the gfec block.
        const auto s32_of = [&config](tai_attr_id_t id) {
            const S_AttributeValue v = config.get(id);
            return v ? v->s32 : 0;
        };
        const int hd_fec = s32_of(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE);
        const int sd_fec = s32_of(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE);
        const int prbs_type = s32_of(TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // NaN marks what was not measured. With PRBS off the prbs slots keep it, so the stored
        // PRBS BER is NaN and cannot be mistaken for an error-free 0.
        for (int c = 0; c < 2; ++c) {
            pre_sd[c] = pre_hd[c] = post[c] = prbs[c] = nan;
        }
        // Starts false when PRBS is off; otherwise it stays true only if every active channel
        // reports sync.
        bool prbs_ok = prbs_type != 0;
        for (int c = 0; c < chs; ++c) {
            // Bits in the measured interval. Formed in double: the product
            // of the line rate and a 64-bit millisecond count can exceed 64
            // bits.
            const double bits = OTU4_BITS_PER_S * static_cast<double>(ber->prbs_interval_ms);
            const kor_ber_fec_block& fec = hd_fec == 2 ? ber->efec[c] : ber->gfec[c];
            pre_hd[c] = static_cast<float>(fec.ber);
            // The interval is in milliseconds, so bits is 1000 times the true number and the
            // factor 1000 cancels that. For 1000 ms, bits is about 1.118e14, and an ebcnt of 1118
            // gives 1118000 / 1.118e14, about 1e-8.
            post[c] = static_cast<float>(static_cast<double>(fec.ebcnt) * 1000.0 / bits);
            if (sd_fec == 1) {
                pre_sd[c] = static_cast<float>(ber->lp_sdfec[c].pre_sdfec_ber);
                TAI_DEBUG("%s ch%c, pre-sdfec-ber: %e, pre-hdfec-ber: %e, post-fec-ber: %e", m_prefix,
                          static_cast<char>('A' + c), static_cast<double>(pre_sd[c]), static_cast<double>(pre_hd[c]),
                          static_cast<double>(post[c]));
            } else {
                TAI_DEBUG("%s ch%c, pre-hdfec-ber: %e, post-fec-ber: %e", m_prefix, static_cast<char>('A' + c),
                          static_cast<double>(pre_hd[c]), static_cast<double>(post[c]));
            }
            if (prbs_type != 0) {
                prbs[c] = static_cast<float>(ber->prbs[c].ber);
                prbs_ok = prbs_ok && ber->prbs[c].sync != 0;
            }
        }
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER;
        // The general pre-FEC figure is the BER ahead of the first decoder in use: the SD-FEC
        // input when SD-FEC is on, otherwise the HD-FEC input.
        a.value.flt = sd_fec == 1 ? mean(pre_sd, chs) : mean(pre_hd, chs);
        queue.push_back(a);
        a = {};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER;
        a.value.flt = mean(post, chs);
        queue.push_back(a);
        a = {};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRBS_BER;
        a.value.flt = mean(prbs, chs);
        queue.push_back(a);
        if (sd_fec == 1) {
            a = {};
            a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER;
            // The count follows the active channels, so a one-channel line publishes no NaN second
            // entry.
            a.value.floatlist.count = static_cast<uint32_t>(chs);
            a.value.floatlist.list = pre_sd;
            queue.push_back(a);
        }
        a = {};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER;
        a.value.floatlist.count = static_cast<uint32_t>(chs);
        a.value.floatlist.list = pre_hd;
        queue.push_back(a);
        a = {};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS;
        a.value.booldata = prbs_ok;
        queue.push_back(a);
    }
    if (rms != nullptr) {
        lanes[0] = rms->xi;
        lanes[1] = rms->xq;
        lanes[2] = rms->yi;
        lanes[3] = rms->yq;
        TAI_DEBUG("%s RMS ((%u, %u), (%u, %u))", m_prefix, lanes[0], lanes[1], lanes[2], lanes[3]);
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS;
        a.value.u32list.count = 4;
        a.value.u32list.list = lanes;
        queue.push_back(a);
    }
    // Stores in queue order and stops at the first refusal: entries before it are already stored,
    // later ones are not tried.
    for (const tai_attribute_t& a : queue) {
        if (config.forced_store(a) != TAI_STATUS_SUCCESS) {
            TAI_WARN("failed to update state");
            break;
        }
    }
    return 0;
}

// The powers go out on every call with an interface present. When measured is false, stored()
// returns empty lists, so no BER figure is repeated as if it were new and the PRBS notification is
// dropped.
void FSM::notify_ber_period(bool measured) {
    const S_NetIfObject n = netif();
    if (!n) {
        return;
    }
    const auto& config = n->config();
    // A statistic that no period stored (the pre-SD-FEC BER without SD-FEC,
    // anything before the first good measurement) has nothing to send.
    const auto stored = [&config, measured](std::initializer_list<tai_attr_id_t> ids) {
        std::vector<tai_attr_id_t> out;
        if (measured) {
            for (tai_attr_id_t id : ids) {
                if (config.get(id)) {
                    out.push_back(id);
                }
            }
        }
        return out;
    };
    std::vector<tai_attr_id_t> ids = stored({TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER,
                                             TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER,
                                             TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER,
                                             TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER});
    // The powers are read from the module as they are sent.
    ids.insert(ids.end(), {TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER,
                           TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER,
                           TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER});
    n->notify(TAI_NETWORK_INTERFACE_ATTR_NOTIFY, ids, false);
    const S_AttributeValue prbs_type = config.get(TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE);
    // PRBS results travel in a notification of their own, and only while a pattern is configured;
    // otherwise the stored BER is just the NaN placeholder.
    if (prbs_type && prbs_type->s32 != 0) {
        const std::vector<tai_attr_id_t> prbs = stored(
            {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS, TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRBS_BER});
        if (!prbs.empty()) {
            n->notify(TAI_NETWORK_INTERFACE_ATTR_NOTIFY, prbs, false);
        }
    }
}

// Covers the same attributes that update_netif_stat stores, so a statistic added there needs an
// entry here to be cleared as well.
int FSM::clear_netif_stat() {
    S_NetIfObject n = netif();
    if (!n) {
        return -1;
    }
    const tai_attr_id_t ids[] = {
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRBS_BER,
        TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER,
        TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS,
        TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS,
    };
    for (tai_attr_id_t id : ids) {
        FSMState state = 0;
        n->config().clear_attributes(1, &id, state, true);
    }
    return 0;
}

// Objects that do not exist are skipped, so this can run while the module is only partly
// populated.
int FSM::clear_alarm_cache() {
    if (S_NetIfObject n = netif()) {
        n->alarm_cache().clear();
    }
    if (S_ModuleObject m = module()) {
        m->alarm_cache().clear();
    }
    for (int i = 0; i < 2; ++i) {
        if (S_HostIfObject h = hostif(i)) {
            h->alarm_cache().clear();
        }
    }
    return 0;
}

FSMState FSM::_state_change_cb(FSMState current, FSMState next, void*) {
    // Waiting-configuration entered (again) reads every value anew: a write
    // from here on needs no further entry (reads_again).
    if (next == FSM_STATE_WAITING_CONFIGURATION) {
        m_tick_read.store(false);
    }
    // A fall that a removal's refused transfers may have caused before its
    // request was made (see combine_request).
    if (next == FSM_STATE_NO_MODULE && current >= FSM_STATE_WAITING_CONFIGURATION &&
        m_hw->bridge().interrupted.load()) {
        m_refused_fall.store(true);
    }
    // Held to the end: when a removal has already dropped every other
    // reference, the objects (and with them possibly this machine) must not
    // go before the last use of a member.
    const S_ModuleObject m = module();
    const S_NetIfObject n = netif();
    if (m) {
        m->notify(TAI_MODULE_ATTR_NOTIFY, {TAI_MODULE_ATTR_OPER_STATUS}, true);
    }
    if (n) {
        n->notify(TAI_NETWORK_INTERFACE_ATTR_NOTIFY, {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS},
                  false);
        n->notify(TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION,
                  {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS}, true);
    }
    if (next == FSM_STATE_MISC_CONFIG && current != FSM_STATE_MISC_CONFIG) {
        m_misc_config_from = current;
    }
    if (next < FSM_STATE_BOOTING_ACO_MODULE) {
        reset_libaco(nullptr);
        clear_netif_stat();
        clear_alarm_cache();
    }
    TAI_INFO("%s %s -> %s", m_prefix, to_string(current), to_string(next));
    return next;
}

} // namespace tai::kor
