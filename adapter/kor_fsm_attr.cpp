// Attribute routing of the module state machine: which hardware-layer method
// serves each attribute, the readiness guard it gets, the stored-value
// answers and the CFP2-ACO plug-in path. Runs in the host's threads under the
// object's mutex, concurrently with the machine's thread.
#include <taimetadata.h>

#include <algorithm>
#include <mutex>

#include "adapter/kor_fsm.h"
#include "adapter/libaco.h"

namespace tai::kor {

using namespace tai::framework;

namespace {

// Each guard is decided once, from the state seen when the call starts.

// Before the optical module is brought up a write of a deferred attribute
// only stores the value: misc-config writes it later.
attr_validator_f write_guard(FSMState current) {
    const bool defer = current < FSM_STATE_BOOTING_ACO_MODULE;
    return [defer](const tai_attribute_value_t*, int* status) {
        if (defer) {
            *status = TAI_STATUS_SUCCESS;
            return 1;
        }
        return 0;
    };
}

// A hardware value is not there before the block that holds it is up.
attr_validator_f read_guard(FSMState current, FSMState threshold) {
    const bool early = current < threshold;
    return [early](const tai_attribute_value_t*, int* status) {
        *status = early ? TAI_STATUS_UNINITIALIZED : TAI_STATUS_SUCCESS;
        return early ? 1 : 0;
    };
}

// The effective value of attr's identifier (stored, else table default,
// else metadata default) deep-copied into attr: -0x50000 without a table
// entry, -12 without any value, else the copy's result.
template <tai_object_type_t T>
tai_status_t stored_value(Object<T>& object, tai_attribute_t* attr) {
    const auto& table = Object<T>::Store::m_info;
    auto it = table.find(attr->id);
    if (it == table.end()) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    const S_AttributeValue v = object.config().get(attr->id);
    if (!v) {
        return TAI_STATUS_UNINITIALIZED;
    }
    tai_attribute_t src{};
    src.id = attr->id;
    src.value = *v;
    return tai_metadata_deepcopy_attr_value(it->second.meta, &src, attr);
}

// A hardware read that answers -12 before its state falls back to the
// stored value.
template <tai_object_type_t T>
tai_status_t or_stored(tai_status_t ret, Object<T>& object, tai_attribute_t* attr) {
    return ret == TAI_STATUS_UNINITIALIZED ? stored_value(object, attr) : ret;
}

// Line channels of the configured modulation: one for QPSK (4), else two.
int line_channels(Object<TAI_OBJECT_TYPE_NETWORK_INTERFACE>& netif) {
    const S_AttributeValue v = netif.config().get(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    return v && v->s32 == TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK ? 1 : 2;
}

} // namespace

S_libaco FSM::libaco_loader() const {
    std::lock_guard lk(m_libaco_mutex);
    return m_libaco;
}

void FSM::reset_libaco(S_libaco loader) {
    {
        std::lock_guard lk(m_libaco_mutex);
        m_libaco.swap(loader);
    }
    // loader now holds the previous one: released here, outside the lock
    // (closing a plug-in may take a while).
    loader.reset();
}

tai_status_t FSM::set_attribute(tai_object_id_t oid, const tai_attribute_t* attr, FSMState* fsm) {
    if (attr == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    HW* hw = m_hw.get();
    const FSMState now = current();

    S_ModuleObject m = module();
    if (m && m->id() == oid) {
        switch (attr->id) {
        case TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER:
            // min is the register address, max the value.
            return hw ? hw->write_register(attr->value.u32range.min, attr->value.u32range.max, {})
                      : TAI_STATUS_FAILURE;
        case TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SCRIPT:
            if (attr->value.charlist.count > 0 && attr->value.charlist.list == nullptr) {
                return TAI_STATUS_INVALID_PARAMETER;
            }
            return hw ? hw->exec_script(attr->value.charlist.list, attr->value.charlist.count, {})
                      : TAI_STATUS_FAILURE;
        default:
            return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
        }
    }

    S_NetIfObject n = netif();
    if (!n || n->id() != oid) {
        return TAI_STATUS_SUCCESS;
    }
    const tai_attribute_value_t* v = &attr->value;
    switch (attr->id) {
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS: {
        // Stores made while the object is created carry no state.
        if (fsm == nullptr) {
            return TAI_STATUS_SUCCESS;
        }
        FSMState requested;
        if (!state_of_dsp_status(attr->value.s32, requested)) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
        // The object takes the smaller of this and the current state: the
        // machine can only be sent back.
        *fsm = requested;
        return TAI_STATUS_SUCCESS;
    }
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD:
        // Stored only; the ready state reads it when it is entered.
        return TAI_STATUS_SUCCESS;
    case TAI_NETWORK_INTERFACE_ATTR_TX_DIS:
    case TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER:
    case TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ:
    case TAI_NETWORK_INTERFACE_ATTR_VOA_RX:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR: {
        attr_validator_f guard = write_guard(now);
        if (hw == nullptr) {
            int status = 0;
            return guard(v, &status) != 0 ? status : TAI_STATUS_FAILURE;
        }
        switch (attr->id) {
        case TAI_NETWORK_INTERFACE_ATTR_TX_DIS:
            return hw->set_tx_dis(v, std::move(guard));
        case TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER:
            return hw->set_line_output_power(v, std::move(guard));
        case TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ:
            return hw->set_frequency(v, false, std::move(guard));
        case TAI_NETWORK_INTERFACE_ATTR_VOA_RX:
            return hw->set_line_voa_rx(v, std::move(guard));
        default:
            return hw->set_line_icr(v, std::move(guard));
        }
    }
    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX:
    case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX:
    case TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE:
    case TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP:
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP:
        if (hw == nullptr) {
            return TAI_STATUS_FAILURE;
        }
        switch (attr->id) {
        case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX:
            return hw->set_pulse_shaping_tx(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX:
            return hw->set_pulse_shaping_rx(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE:
            return hw->set_line_loopback(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE:
            return hw->set_prbs(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI:
            return hw->set_losi(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW:
            return hw->set_rx_coarse_skew(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW:
            return hw->set_rx_fine_skew(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW:
            return hw->set_tx_coarse_skew(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW:
            return hw->set_tx_fine_skew(v, {});
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP:
            return hw->set_tx_tap(v, {});
        default:
            return hw->set_tx_eql_amp(v, {});
        }
    default:
        // The grid spacing included: the framework hands it to the plug-in
        // path.
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
}

tai_status_t FSM::get_attribute(tai_object_id_t oid, tai_attribute_t* attr) {
    if (attr == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    HW* hw = m_hw.get();
    const FSMState now = current();

    S_ModuleObject m = module();
    if (m && m->id() == oid) {
        switch (attr->id) {
        case TAI_MODULE_ATTR_OPER_STATUS:
            attr->value.s32 = get_module_status();
            return TAI_STATUS_SUCCESS;
        case TAI_MODULE_ATTR_TRIBUTARY_MAPPING: {
            tai_object_map_list_t& maps = attr->value.objmaplist;
            S_NetIfObject n = netif();
            if (!n) {
                maps.count = 0;
                return TAI_STATUS_SUCCESS;
            }
            if (maps.count == 0 || maps.list == nullptr) {
                maps.count = 1;
                return TAI_STATUS_BUFFER_OVERFLOW;
            }
            tai_object_map_t& entry = maps.list[0];
            entry.key = n->id();
            // The attached host interfaces, slot 0 first: an empty slot is
            // not part of the mapping, and the caller's list is left with
            // nothing of its own in it.
            tai_object_id_t ids[2];
            uint32_t count = 0;
            {
                std::lock_guard lk(m_hostif_mutex);
                for (const S_HostIfObject& h : m_hostif) {
                    if (h) {
                        ids[count++] = h->id();
                    }
                }
            }
            if (entry.value.count < count || (count > 0 && entry.value.list == nullptr)) {
                entry.value.count = count;
                return TAI_STATUS_BUFFER_OVERFLOW;
            }
            std::copy(ids, ids + count, entry.value.list);
            entry.value.count = count;
            // One network interface gives one mapping: a longer caller list
            // must not come back as that many mappings.
            maps.count = 1;
            return TAI_STATUS_SUCCESS;
        }
        case TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER: {
            if (hw == nullptr) {
                return TAI_STATUS_FAILURE;
            }
            uint32_t value = 0;
            const int ret = hw->read_register(attr->value.u32range.min, value, {});
            if (ret == 0) {
                attr->value.u32range.max = value;
            }
            return ret;
        }
        case TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME: {
            tai_char_list_t& chars = attr->value.charlist;
            const S_libaco loader = libaco_loader();
            if (!loader) {
                chars.count = 0;
                return TAI_STATUS_SUCCESS;
            }
            const std::string& name = loader->library_name();
            const uint32_t room = chars.list == nullptr ? 0 : chars.count;
            chars.count = static_cast<uint32_t>(name.size());
            if (room < name.size()) {
                return TAI_STATUS_BUFFER_OVERFLOW;
            }
            name.copy(chars.list, name.size());
            return TAI_STATUS_SUCCESS;
        }
        default:
            return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
        }
    }

    S_NetIfObject n = netif();
    if (n && n->id() == oid) {
        tai_attribute_value_t* v = &attr->value;
        switch (attr->id) {
        case TAI_NETWORK_INTERFACE_ATTR_TX_DIS:
        case TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER:
        case TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER:
        case TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ:
        case TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ:
        case TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ:
        case TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT:
        case TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER:
        case TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER:
        case TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER:
        case TAI_NETWORK_INTERFACE_ATTR_VOA_RX:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS:
            return or_stored(hw ? hw->get_line_attribute(attr, read_guard(now, FSM_STATE_BOOTING_ACO_MODULE))
                                : TAI_STATUS_UNINITIALIZED,
                             *n, attr);
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR:
            return or_stored(hw ? hw->get_line_icr(v, read_guard(now, FSM_STATE_BOOTING_ACO_MODULE))
                                : TAI_STATUS_UNINITIALIZED,
                             *n, attr);
        case TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING:
        case TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ:
        case TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ: {
            if (hw == nullptr) {
                return TAI_STATUS_UNINITIALIZED;
            }
            channel_info info;
            const int ret = hw->get_channel_info(info, read_guard(now, FSM_STATE_BOOTING_ACO_MODULE));
            if (ret != 0) {
                return ret;
            }
            if (attr->id == TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING) {
                v->s32 = info.grid;
            } else if (attr->id == TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ) {
                v->u64 = info.frequency;
            } else {
                v->u64 = info.ch1 > 0 ? static_cast<uint64_t>(info.ch1) : 0;
            }
            return TAI_STATUS_SUCCESS;
        }
        case TAI_NETWORK_INTERFACE_ATTR_OPER_STATUS:
            v->s32 = hw ? hw->get_line_status({}) : 0;
            return TAI_STATUS_SUCCESS;
        case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX:
        case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP: {
            if (hw == nullptr) {
                return stored_value(*n, attr);
            }
            attr_validator_f guard = read_guard(now, FSM_STATE_WAITING_RX_SIGNAL);
            int ret;
            switch (attr->id) {
            case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX:
                ret = hw->get_pulse_shaping_tx(v, std::move(guard));
                break;
            case TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX:
                ret = hw->get_pulse_shaping_rx(v, std::move(guard));
                break;
            case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW:
                ret = hw->get_rx_coarse_skew(v, std::move(guard));
                break;
            case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW:
                ret = hw->get_rx_fine_skew(v, std::move(guard));
                break;
            case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW:
                ret = hw->get_tx_coarse_skew(v, std::move(guard));
                break;
            case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW:
                ret = hw->get_tx_fine_skew(v, std::move(guard));
                break;
            case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP:
                ret = hw->get_tx_tap(v, std::move(guard));
                break;
            default:
                ret = hw->get_tx_eql_amp(v, std::move(guard));
                break;
            }
            return or_stored(ret, *n, attr);
        }
        case TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS:
        case TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS:
        case TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS:
        case TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS:
        case TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION:
        case TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY:
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION: {
            if (attr->id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION) {
                const S_AttributeValue off =
                    n->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION);
                if (off && off->booldata) {
                    return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
                }
            }
            if (hw == nullptr) {
                return TAI_STATUS_UNINITIALIZED;
            }
            attr_validator_f guard = read_guard(now, FSM_STATE_WAITING_RX_SIGNAL);
            switch (attr->id) {
            case TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS:
                return hw->get_otu_status(v, line_channels(*n), std::move(guard));
            case TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS:
                return hw->get_odu_status(v, line_channels(*n), std::move(guard));
            case TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS:
                return hw->get_opu_status(v, line_channels(*n), std::move(guard));
            case TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS:
                return hw->get_ts_status(v, std::move(guard));
            case TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION:
                return hw->get_cd(v, std::move(guard));
            case TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY:
                return hw->get_dgd(v, std::move(guard));
            default:
                return hw->get_constellation(v, std::move(guard));
            }
        }
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS:
            v->s32 = get_dsp_status();
            return TAI_STATUS_SUCCESS;
        case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS:
            return stored_value(*n, attr);
        default:
            return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
        }
    }

    // Host interfaces: the slot stays locked until the read returns, so the
    // interface cannot be detached in the middle.
    std::unique_lock lk(m_hostif_mutex);
    for (int i = 0; i < 2; ++i) {
        const S_HostIfObject& h = m_hostif[i];
        if (!h || h->id() != oid) {
            continue;
        }
        switch (attr->id) {
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS:
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS:
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_FCS_ERRORS:
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_MAC_ERRORS:
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_OCTETS:
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_PACKETS:
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_FCS_ERRORS:
        case TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_MAC_ERRORS: {
            // The registers clear on read: the count accumulates in the
            // store. A counter never read before starts from 0, not from
            // whatever the caller's buffer held.
            tai_status_t ret = stored_value(*h, attr);
            if (ret == TAI_STATUS_UNINITIALIZED) {
                attr->value.u32 = 0;
            } else if (ret != TAI_STATUS_SUCCESS) {
                return ret;
            }
            if (hw == nullptr) {
                return TAI_STATUS_UNINITIALIZED;
            }
            ret = hw->get_client_counter(attr, i, read_guard(now, FSM_STATE_WAITING_RX_SIGNAL));
            if (ret != TAI_STATUS_SUCCESS) {
                return ret;
            }
            try {
                return h->config()._set(*attr, true, false, nullptr);
            } catch (const Exception& e) {
                return e.status();
            }
        }
        case TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM:
        case TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM:
            if (hw == nullptr) {
                return TAI_STATUS_UNINITIALIZED;
            }
            return hw->get_client_alarm(attr, i, read_guard(now, FSM_STATE_WAITING_RX_SIGNAL));
        default:
            return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
        }
    }
    return TAI_STATUS_INVALID_OBJECT_ID;
}

namespace {

// The plug-in path shared by both directions: forward(k) asks the loader for
// list entry k.
template <typename Forward>
tai_status_t forward_to_plugin(const S_libaco& loader, uint32_t count, const error_info* infos, Forward forward) {
    if (infos != nullptr) {
        // The framework handed over an attribute that failed for another
        // reason than "not served here": its own status goes back.
        const tai_status_t first = infos[0].status;
        if (!is_not_supported(first) || !loader) {
            return first;
        }
    } else if (!loader) {
        return TAI_STATUS_UNINITIALIZED;
    }
    for (uint32_t k = 0; k < count; ++k) {
        // A later entry that the table knows but could not serve (no value to
        // read) is not the plug-in's: the framework's status is its answer.
        if (infos != nullptr && !is_not_supported(infos[k].status)) {
            return infos[k].status;
        }
        const tai_status_t r = forward(k);
        if (r != TAI_STATUS_SUCCESS) {
            const uint32_t position = infos != nullptr ? static_cast<uint32_t>(infos[k].index) : k;
            return with_position(r, position);
        }
    }
    return TAI_STATUS_SUCCESS;
}

} // namespace

tai_status_t FSM::set_libaco_attribute(uint32_t count, const tai_attribute_t* list, FSMState*,
                                       const error_info* infos) {
    if (count > 0 && list == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const S_libaco loader = libaco_loader();
    return forward_to_plugin(loader, count, infos, [&](uint32_t k) { return loader->set_attribute(&list[k]); });
}

tai_status_t FSM::get_libaco_attribute(uint32_t count, tai_attribute_t* list, const error_info* infos) {
    if (count > 0 && list == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const S_libaco loader = libaco_loader();
    return forward_to_plugin(loader, count, infos, [&](uint32_t k) { return loader->get_attribute(&list[k]); });
}

} // namespace tai::kor
