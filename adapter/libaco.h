// The CFP2-ACO plug-in loader of one module: maps the module's vendor name to
// a plug-in file, opens it, checks its interface version, hands it a context
// over the board's line and DSP drivers, and runs the default bring-up
// before the plug-in's own.
#pragma once

#include <tai.h>

#include <cstdint>
#include <map>
#include <string>

#include "adapter/aco.h"
#include "board/board.h"
#include "dsp/tarnwave_200.h"
#include "framework/config.h"

namespace tai::kor {

// The start of every plug-in file name.
extern const std::string libaco_prefix;
// Normalised vendor word -> plug-in file name, for vendors whose plug-in
// carries another name; any other word opens the prefix, the word and ".so".
extern const std::map<std::string, std::string> _libaco_mapping;

// Register accessors of the plug-in context's devices: the handler is the
// board's DSP (or line) driver object. They return the driver's result code
// unchanged (0 success, a positive code on failure).
int libaco_dsp_reg_read(void* handler, uint32_t address, uint32_t* value);
int libaco_dsp_reg_write(void* handler, uint32_t address, uint32_t value);
int libaco_line_reg_read(void* handler, uint32_t address, uint32_t* value);
int libaco_line_reg_write(void* handler, uint32_t address, uint32_t value);

// The vendor word of a CFP2-ACO vendor name: white space trimmed at both
// ends, the text before the first blank, lower case.
std::string libaco_vendor_word(const std::string& vendor);
// The plug-in file for a vendor word: the mapped name, else the prefix, the
// word and ".so"; "" (no file, the default methods) for a word that is empty
// or holds a '/' or a NUL, which could make a path.
std::string libaco_file_name(const std::string& word);

// A dlopen handle, closed with its owner. Move-only.
class shared_library {
public:
    shared_library() = default;
    explicit shared_library(void* handle) : m_handle(handle) {}
    ~shared_library() { reset(); }
    shared_library(const shared_library&) = delete;
    shared_library& operator=(const shared_library&) = delete;
    shared_library(shared_library&& other) noexcept : m_handle(other.release()) {}
    shared_library& operator=(shared_library&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    void* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void* release() noexcept {
        void* h = m_handle;
        m_handle = nullptr;
        return h;
    }
    // Closes the handle held (errors ignored) and keeps handle.
    void reset(void* handle = nullptr) noexcept;

private:
    void* m_handle = nullptr;
};

using netif_config = framework::Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE>;

// Created, brought up and destroyed by the module's state-machine thread;
// set_attribute and get_attribute are also entered from host threads. The
// loader has no lock: its table and context do not change after
// construction, and the state machine hands host threads a shared reference
// so that it is never destroyed under them.
class libaco {
public:
    // Never fails: a missing or unusable plug-in leaves the loader on the
    // default methods.
    libaco(std::string vendor, kor_board_device* board, uint8_t index, kor_tarnwave_200_param param);
    ~libaco() = default;
    // The context points into the object.
    libaco(const libaco&) = delete;
    libaco& operator=(const libaco&) = delete;

    // The plug-in's major revision equals the adapter's.
    bool is_compatible_version();
    // Writes the network interface's skews, transmit taps and amplitudes to
    // the DSP: 0, or -1 when the board has no DSP device. A failing DSP call
    // does not stop the rest; it is warned with the call's name and code.
    int default_post_bringup(const netif_config& config);
    // The default bring-up, then the plug-in's when it has one (its status
    // wins).
    int post_bringup(const netif_config& config);
    // The plug-in's status, or -0x50000 without a plug-in or its operation.
    tai_status_t set_attribute(const tai_attribute_t* attr);
    tai_status_t get_attribute(tai_attribute_t* attr);

    const std::string& vendor() const { return m_vendor; }
    // The opened file's name; empty when none was opened.
    const std::string& library_name() const { return m_library_name; }
    // The plug-in's table, null on the default methods.
    const tai_aco_api_t* api() const { return m_api; }
    const tai_aco_context_t& context() const { return m_context; }
    uint8_t index() const { return m_index; }

private:
    uint16_t m_major = TAI_ACO_API_VERSION_MAJOR;
    uint16_t m_minor = TAI_ACO_API_VERSION_MINOR;
    uint16_t m_build = TAI_ACO_API_VERSION_BUILD;
    shared_library m_library;
    kor_board_device* m_board;
    std::string m_vendor;
    std::string m_library_name;
    const tai_aco_api_t* m_api = nullptr;
    tai_aco_device_t m_dsp_device{};
    tai_aco_device_t m_line_device{};
    tai_aco_context_t m_context{};
    kor_tarnwave_200_param m_param;
    uint8_t m_index;
};

}  // namespace tai::kor
