#include "adapter/libaco.h"

#include <dlfcn.h>

#include <cctype>
#include <string_view>
#include <utility>

#include "device/kor_line.h"
#include "dsp/dsp.h"
#include "framework/logger.h"

namespace tai::kor {

namespace {

// Immediate binding; deep binding keeps a plug-in on its own symbols before
// the host's. The sanitizer runtimes refuse a deep-bound open (their
// interceptors must come first) and end the process, so sanitizer builds
// open with immediate binding alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int LIBACO_OPEN_FLAGS = RTLD_NOW;
#else
constexpr int LIBACO_OPEN_FLAGS = RTLD_NOW | RTLD_DEEPBIND;
#endif

}  // namespace

const std::string libaco_prefix = "libaco-";

const std::map<std::string, std::string> _libaco_mapping = {
    {"quelix", "libaco-orvanta.so"},
    {"varnesk", "libaco-zentro.so"},
};

int libaco_dsp_reg_read(void* handler, uint32_t address, uint32_t* value) {
    return kor_dsp_reg_read(static_cast<kor_dsp_device*>(handler), address, value, nullptr);
}

int libaco_dsp_reg_write(void* handler, uint32_t address, uint32_t value) {
    return kor_dsp_reg_write(static_cast<kor_dsp_device*>(handler), address, value, nullptr);
}

int libaco_line_reg_read(void* handler, uint32_t address, uint32_t* value) {
    return kor_line_reg_read(static_cast<kor_line_device*>(handler), address, value, nullptr);
}

int libaco_line_reg_write(void* handler, uint32_t address, uint32_t value) {
    return kor_line_reg_write(static_cast<kor_line_device*>(handler), address, value, nullptr);
}

std::string libaco_vendor_word(const std::string& vendor) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t first = 0;
    size_t last = vendor.size();
    while (first < last && space(vendor[first])) {
        ++first;
    }
    while (last > first && space(vendor[last - 1])) {
        --last;
    }
    std::string word = vendor.substr(first, last - first);
    // Only a blank separates words: a tab inside the name stays in the word.
    word = word.substr(0, word.find(' '));
    for (char& c : word) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

// The map's file for a mapped word, otherwise the prefix, the word and ".so".
// The word comes from the optical module: it must never make a path. A word
// that is empty, holds a '/' or a NUL gets no file at all; any other name is
// bare, so the dynamic loader searches only its library path for it.
std::string libaco_file_name(const std::string& word) {
    if (word.empty() || word.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return {};
    }
    auto it = _libaco_mapping.find(word);
    if (it != _libaco_mapping.end()) {
        return it->second;
    }
    return libaco_prefix + word + ".so";
}

void shared_library::reset(void* handle) noexcept {
    void* old = m_handle;
    m_handle = handle;
    if (old != nullptr) {
        ::dlclose(old);
    }
}

libaco::libaco(std::string vendor, kor_board_device* board, uint8_t index, kor_tarnwave_200_param param)
    : m_board(board), m_param(param), m_index(index) {
    m_vendor = libaco_vendor_word(vendor);
    const std::string file = libaco_file_name(m_vendor);
    if (file.empty()) {
        TAI_DEBUG("no plug-in file name can be made of '%s'", m_vendor);
        TAI_DEBUG("failed to open libaco using default methods");
        return;
    }
    TAI_DEBUG("trying to open %s for %s", file, m_vendor);
    m_library.reset(::dlopen(file.c_str(), LIBACO_OPEN_FLAGS));
    if (!m_library) {
        TAI_DEBUG("failed to open libaco using default methods");
        return;
    }
    m_library_name = file;

    // The library stays open from here on, also when it is not used.
    void* symbol = ::dlsym(m_library.get(), TAI_ACO_API_SYMBOL);
    if (symbol == nullptr) {
        TAI_DEBUG("no tai_aco_api found");
        return;
    }
    m_api = static_cast<const tai_aco_api_t*>(symbol);
    if (!is_compatible_version()) {
        TAI_WARN("incompatible api version, using default methods");
        m_api = nullptr;
        return;
    }

    // Driver results are positive codes: any non-zero one, or no object, is
    // a failure.
    kor_dsp_device* dsp = nullptr;
    if (kor_board_dsp_device_get(m_board, &dsp) != 0 || dsp == nullptr) {
        TAI_ERROR("failed to get DSP device");
        m_api = nullptr;
        return;
    }
    kor_line_device* line = nullptr;
    if (kor_board_line_device_get(m_board, 0, &line) != 0 || line == nullptr) {
        TAI_ERROR("failed to get line device");
        m_api = nullptr;
        return;
    }

    m_dsp_device = {dsp, libaco_dsp_reg_read, libaco_dsp_reg_write};
    m_line_device = {line, libaco_line_reg_read, libaco_line_reg_write};
    m_context.line = &m_line_device;
    m_context.dsp = &m_dsp_device;
    m_context.fpga = nullptr;
    m_context.index = m_index;
    m_context.param = &m_param;
}

bool libaco::is_compatible_version() {
    if (m_api == nullptr || m_api->get_api_version == nullptr) {
        TAI_WARN("no get_api_version api found");
        return false;
    }
    // A plug-in that writes nothing must not pass for the expected major:
    // the record starts with a major that cannot match it.
    tai_aco_api_version_t version{};
    version.major = static_cast<uint8_t>(~m_major);
    m_api->get_api_version(&version);
    TAI_DEBUG("expecting aco api version: %d.%d.%d", m_major, m_minor, m_build);
    TAI_DEBUG("libaco api version: %d.%d.%d", version.major, version.minor, version.build);
    return version.major == m_major;
}

namespace {

// A four-lane setting of the default bring-up: the attribute and the DSP
// call over its four values (u16 or s16 lanes).
struct lane_setting {
    tai_attr_id_t id;
    int (*set_u16)(kor_dsp_device*, u16*);
    int (*set_s16)(kor_dsp_device*, s16*);
};

constexpr uint32_t LANES = 4;
// Taps per lane of the DSP's transmit equaliser.
constexpr uint32_t TX_TAPS = 9;

// Outcomes of one setting besides the driver's result code (0 or positive).
constexpr int NO_VALUE = -1;
constexpr int BAD_SIZE = -2;

// The driver's result, NO_VALUE when the store has none, BAD_SIZE (count
// set) for a list of another size.
int apply_lanes(kor_dsp_device* dsp, const netif_config& config, const lane_setting& s, uint32_t& count) {
    const framework::S_AttributeValue v = config.get(s.id);
    if (!v) {
        return NO_VALUE;
    }
    // s16 and u16 lists share one layout.
    count = s.set_s16 != nullptr ? v->s16list.count : v->u16list.count;
    const bool has_list = s.set_s16 != nullptr ? v->s16list.list != nullptr : v->u16list.list != nullptr;
    if (count != LANES || !has_list) {
        return BAD_SIZE;
    }
    if (s.set_s16 != nullptr) {
        s16 lanes[LANES];
        for (uint32_t i = 0; i < LANES; ++i) {
            lanes[i] = v->s16list.list[i];
        }
        return s.set_s16(dsp, lanes);
    }
    u16 lanes[LANES];
    for (uint32_t i = 0; i < LANES; ++i) {
        lanes[i] = v->u16list.list[i];
    }
    return s.set_u16(dsp, lanes);
}

// Row k of the DSP's tap array holds tap k of the four lanes. A lane list
// shorter than the DSP's tap count is not read past its end: the setting is
// skipped with the size warning's count set to that lane's count.
int apply_taps(kor_dsp_device* dsp, const netif_config& config, uint32_t& count) {
    const framework::S_AttributeValue v = config.get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP);
    if (!v) {
        return NO_VALUE;
    }
    const tai_attr_value_list_t& lanes = v->attrlist;
    count = lanes.count;
    if (lanes.count != LANES || lanes.list == nullptr) {
        return BAD_SIZE;
    }
    double taps[TX_TAPS * LANES];
    for (uint32_t lane = 0; lane < LANES; ++lane) {
        const tai_float_list_t& f = lanes.list[lane].floatlist;
        if (f.count < TX_TAPS || f.list == nullptr) {
            TAI_WARN("tx tap lane %u holds %u taps, not %u", lane, f.count, TX_TAPS);
            return NO_VALUE;
        }
        for (uint32_t k = 0; k < TX_TAPS; ++k) {
            taps[k * LANES + lane] = static_cast<double>(f.list[k]);
        }
    }
    return kor_dsp_tx_eql_tap_set(dsp, taps);
}

}  // namespace

int libaco::default_post_bringup(const netif_config& config) {
    kor_dsp_device* dsp = nullptr;
    const int ret = kor_board_dsp_device_get(m_board, &dsp);
    if (ret != 0 || dsp == nullptr) {
        TAI_ERROR("device get failed");
        // The driver's code is positive; the caller treats only a negative
        // result as a failed bring-up.
        return TAI_STATUS_FAILURE;
    }
    // The texts are literals per setting (the logger checks its formats). A
    // failing setting does not stop the sequence, but it shows at WARN with
    // the DSP call's name and code next to the DEBUG line with its result.
#define KOR_LIBACO_REPORT(expr, call, done, bad_size)         \
    do {                                                      \
        uint32_t count_ = 0;                                  \
        const int r_ = (expr);                                \
        if (r_ == BAD_SIZE) {                                 \
            TAI_WARN(bad_size, static_cast<int>(count_));     \
        } else if (r_ != NO_VALUE) {                          \
            TAI_DEBUG(done, r_);                              \
            if (r_ != 0) {                                    \
                TAI_WARN("%s failed: %d", call, r_);          \
            }                                                 \
        }                                                     \
    } while (0)
    KOR_LIBACO_REPORT(apply_lanes(dsp, config,
                                  {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW,
                                   kor_dsp_tx_coarse_skew_set, nullptr},
                                  count_),
                      "kor_dsp_tx_coarse_skew_set", "eql tx coarse skew set: %d",
                      "tx coarse skew size is not 4 but %d");
    KOR_LIBACO_REPORT(apply_lanes(dsp, config,
                                  {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW,
                                   kor_dsp_rx_coarse_skew_set, nullptr},
                                  count_),
                      "kor_dsp_rx_coarse_skew_set", "eql rx coarse skew set: %d",
                      "rx coarse skew size is not 4 but %d");
    KOR_LIBACO_REPORT(apply_lanes(dsp, config,
                                  {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW, nullptr,
                                   kor_dsp_tx_fine_skew_set},
                                  count_),
                      "kor_dsp_tx_fine_skew_set", "eql tx fine skew set: %d", "tx fine skew size is not 4 but %d");
    KOR_LIBACO_REPORT(apply_lanes(dsp, config,
                                  {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW, nullptr,
                                   kor_dsp_rx_fine_skew_set},
                                  count_),
                      "kor_dsp_rx_fine_skew_set", "eql rx fine skew set: %d", "rx fine skew size is not 4 but %d");
    KOR_LIBACO_REPORT(apply_taps(dsp, config, count_), "kor_dsp_tx_eql_tap_set", "eql tx tap set: %d",
                      "tx tap size is not 4 but %d");
    KOR_LIBACO_REPORT(apply_lanes(dsp, config,
                                  {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP,
                                   kor_dsp_tx_eql_amp_set, nullptr},
                                  count_),
                      "kor_dsp_tx_eql_amp_set", "tx eql amp set: %d", "tx eql amp size is not 4 but %d");
#undef KOR_LIBACO_REPORT
    return 0;
}

int libaco::post_bringup(const netif_config& config) {
    const int ret = default_post_bringup(config);
    if (m_api != nullptr && m_api->post_bringup != nullptr) {
        return m_api->post_bringup(&m_context);
    }
    return ret;
}

tai_status_t libaco::set_attribute(const tai_attribute_t* attr) {
    if (m_api == nullptr || m_api->set_attribute == nullptr) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    return m_api->set_attribute(&m_context, attr);
}

tai_status_t libaco::get_attribute(tai_attribute_t* attr) {
    if (m_api == nullptr || m_api->get_attribute == nullptr) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    return m_api->get_attribute(&m_context, attr);
}

}  // namespace tai::kor
