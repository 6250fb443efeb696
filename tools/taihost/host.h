// Test TAI host: loads a TAI adapter with dlopen, hands it a service table,
// records every call the adapter makes back (presence, I/O-handler requests,
// notifications, log lines) and offers small helpers to create objects and to
// read and write attributes by their metadata.
//
// The adapter's callbacks carry no context of their own (presence, I/O
// handler, log), so one Host is active per process; the end-to-end tests run
// each case in its own process for the same reason (the adapter's platform is
// process-global too).
#pragma once

#include <tai.h>
#include <taimetadata.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "attr_builders.hpp"

namespace board_sim {
class Board;
}

namespace taihost {

// The seven exported entry points of a loaded adapter. Like a host, this
// keeps the adapter loaded for the life of the process (destroying the
// Adapter does not unload it); unload() closes it explicitly.
class Adapter {
  public:
    // RTLD_NOW | RTLD_LOCAL; throws std::runtime_error with dlerror's text
    // when the file cannot be loaded or an entry point is missing.
    explicit Adapter(const std::string &path);
    ~Adapter();
    Adapter(const Adapter &) = delete;
    Adapter &operator=(const Adapter &) = delete;

    // dlclose: the adapter's teardown runs and its code goes away.
    void unload();
    bool loaded() const { return m_handle != nullptr; }

    decltype(&::tai_api_initialize) api_initialize = nullptr;
    decltype(&::tai_api_uninitialize) api_uninitialize = nullptr;
    decltype(&::tai_api_query) api_query = nullptr;
    decltype(&::tai_log_set) log_set = nullptr;
    decltype(&::tai_object_type_query) object_type_query = nullptr;
    decltype(&::tai_module_id_query) module_id_query = nullptr;
    decltype(&::tai_dbg_generate_dump) dbg_generate_dump = nullptr;

  private:
    void *m_handle = nullptr;
};

struct LogLine {
    tai_log_level_t level;
    std::string file;
    int line;
    std::string function;
    std::string format;  // the adapter's format text, unformatted
    std::string message; // formatted
};

struct Notification {
    tai_object_id_t oid;
    std::vector<tai_attr_id_t> ids;
    std::vector<std::string> values; // value-only texts, parallel to ids
    std::string callback;            // the name handler(callback) gave, "" for handler()
};

// Everything the adapter called back, in arrival order per kind.
struct Events {
    std::vector<std::string> presence;    // location texts
    std::vector<std::string> io_requests; // location texts of I/O-handler calls
    int io_closes = 0;
    std::vector<Notification> notifications;
    std::vector<LogLine> logs;
};

// The register access a host-supplied I/O handler gives a module location:
// a simulated board (owned by the host), or none, and then every access
// fails, as a bus with nothing on it does.
struct IoContext {
    std::string location;
    board_sim::Board *board = nullptr;
};

class Host {
  public:
    // A simulated board at a module location.
    struct BoardSpec {
        std::string location;
        // Board simulator profiles, comma separated (default_profiles,
        // plugin_profiles); empty: no board (every register access fails).
        std::string profiles;
        // Reached through the adapter's built-in I2C bridge access: the
        // host answers no I/O handler for the location, and the board is
        // the one behind the location's bus of the fake I2C bus, which must
        // be preloaded (throws std::runtime_error otherwise).
        bool bridge = false;
    };

    struct Options {
        bool presence = true;   // give the module-presence callback (presence mode)
        bool io_handler = true; // give the I/O-handler callback
        int io_handler_result = 0; // what the I/O-handler callback answers
        // Print every event on standard output as it arrives. Lines of a
        // location no board is given for are left out (the adapter builds a
        // state machine at every location in presence mode), except log
        // lines at WARN and above.
        bool echo = false;
        std::vector<BoardSpec> boards; // none: no board anywhere
        // Runs on each board behind the I/O handler once its profiles are
        // applied, before the adapter's first access (faults, log size).
        std::function<void(const std::string &location, board_sim::Board &)> board_setup;
    };

    // The simulated board of a location (behind its I/O handler or its
    // bridge), or null.
    board_sim::Board *board(const std::string &location);
    // The location an object was created at through this host, or "".
    std::string location_of(tai_object_id_t oid);
    // "module", "netif" or "hostif0"/"hostif1" (the index the object was
    // created with) for an object created through this host, else its
    // identifier in hexadecimal.
    std::string object_name(tai_object_id_t oid);
    // Paths of the plug-in files ("libaco-*") loaded in this process now.
    static std::vector<std::string> loaded_plugins();

    Host(Adapter &adapter, Options options);
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    Adapter &adapter() { return m_adapter; }
    const tai_service_method_table_t *services() const { return &m_services; }

    // tai_api_initialize with this host's service table; on success the
    // three method tables are queried.
    tai_status_t initialize();
    tai_status_t uninitialize();
    // tai_log_set for the unspecified API with the host's recording sink.
    tai_status_t capture_logs(tai_log_level_t level);

    const tai_module_api_t *module_api() const { return m_module; }
    const tai_network_interface_api_t *netif_api() const { return m_netif; }
    const tai_host_interface_api_t *hostif_api() const { return m_hostif; }

    // Creation with the mandatory attribute (location text or index) first,
    // followed by the extra attributes.
    tai_status_t create_module(tai_object_id_t *oid, const std::string &location,
                               const std::vector<tai_attribute_t> &extra = {});
    tai_status_t create_netif(tai_object_id_t *oid, tai_object_id_t module, uint32_t index,
                              const std::vector<tai_attribute_t> &extra = {});
    tai_status_t create_hostif(tai_object_id_t *oid, tai_object_id_t module, uint32_t index,
                               const std::vector<tai_attribute_t> &extra = {});
    // Remove through the table of the object's own type.
    tai_status_t remove(tai_object_id_t oid);

    // The notification handler value that records into this host.
    tai_notification_handler_t handler();
    // The same, for one callback: its notifications carry the name, and
    // the echo shows it ("netif alarm: ..."); a call with no attribute
    // prints as "nothing changed" on a callback named "alarm".
    tai_notification_handler_t handler(const std::string &callback);

    // Snapshot of the events so far.
    Events events();
    // Waits until pred(events) holds or the timeout passes; true when it holds.
    bool wait_for(const std::function<bool(const Events &)> &pred, std::chrono::milliseconds timeout);
    void clear_events();
    // Drops the simulated boards and register-access records handed out so
    // far; only while the adapter holds none of them (not initialised).
    void release_io();

    // The host active in this process, or null.
    static Host *current();

  private:
    static void _presence(bool present, char *location);
    static int _get_io_handler(const char *location, tai_module_io_handler_t *handler);
    static void _log(tai_log_level_t level, const char *file, int line, const char *function,
                     const char *format, ...) __attribute__((format(printf, 5, 6)));
    static void _notify(void *context, tai_object_id_t oid, uint32_t count, const tai_attribute_t *list);
    static void _notify_on(void *context, tai_object_id_t oid, uint32_t count, const tai_attribute_t *list);
    void notified(const std::string &callback, tai_object_id_t oid, uint32_t count, const tai_attribute_t *list);
    // The echo of an alarm call that sent nothing: true when it is shown
    // ("nothing changed", the first of a run of them); the rest of the run
    // is counted. A call that sends something ends its callback's run, and
    // quiet_end returns the line that tells the count ("" when none).
    bool quiet_call(tai_object_id_t oid, const std::string &callback);
    std::string quiet_end(tai_object_id_t oid, const std::string &callback);
    // Whether echo lines about a location are printed.
    bool shown(const std::string &location) const;
    static int _io_read(void *context, uint32_t address, uint32_t *value);
    static int _io_write(void *context, uint32_t address, uint32_t value);
    static int _io_close(void *context);

    void record(const std::function<void(Events &)> &change);
    void remember(tai_object_id_t oid, const std::string &location, const std::string &name = "");
    const BoardSpec *spec(const std::string &location) const;
    // "[location] " for lines about a module, "" when none is known.
    static std::string tag(const std::string &location);

    Adapter &m_adapter;
    Options m_options;
    tai_service_method_table_t m_services{};
    const tai_module_api_t *m_module = nullptr;
    const tai_network_interface_api_t *m_netif = nullptr;
    const tai_host_interface_api_t *m_hostif = nullptr;
    std::mutex m_mutex; // guards m_events and m_io
    std::condition_variable m_changed;
    Events m_events;
    std::vector<std::unique_ptr<IoContext>> m_io;
    std::map<std::string, board_sim::Board *> m_bridge_boards; // owned by the fake I2C bus
    std::map<tai_object_id_t, std::string> m_locations;
    std::map<tai_object_id_t, std::string> m_names;
    struct CallbackContext {
        Host *host;
        std::string callback;
    };
    std::vector<std::unique_ptr<CallbackContext>> m_callbacks; // stable addresses
    // Alarm calls that sent nothing and were not shown, by object and
    // callback, for each run going on: guarded by m_mutex.
    std::map<std::pair<tai_object_id_t, std::string>, long> m_quiet;
};

// While one lives, this process's standard output passes through a pipe
// whose reader starts each line of the plug-in ("[acoN] ...", and the
// 20-blank continuation lines of its two-line reports) with the module's
// location "[N] ", like every other line about a module. The plug-in prints
// to standard output itself, so only its output can be tagged. When the
// pipe cannot be made, output goes straight through. Ends in the reverse
// order: everything written before the destructor is shown.
class PluginLineTags {
  public:
    PluginLineTags();
    ~PluginLineTags();
    PluginLineTags(const PluginLineTags &) = delete;
    PluginLineTags &operator=(const PluginLineTags &) = delete;

    // The line as shown; last_aco holds the location of the latest plug-in
    // line (a continuation line belongs to it).
    static std::string tagged(const std::string &line, std::string &last_aco);

  private:
    void relay();

    int m_out = -1;  // the standard output the lines go to
    int m_read = -1; // the pipe's reading end
    std::thread m_thread;
};

// Board simulator profiles of a board the adapter brings up to ready unaided
// (default methods), and of one whose module vendor the plug-in serves.
inline constexpr const char *default_profiles = "instant,board,cfp2aco,cfp2aco_values,dsp,dsp_meas,line";
inline constexpr const char *plugin_profiles = "instant,board,cfp2aco,cfp2aco_values,dsp,dsp_meas,line,quelix";

// Applies board simulator profiles (comma separated) to a board and sets the
// lane RMS levels inside the default window; throws std::runtime_error for
// an unknown profile.
void configure_board(board_sim::Board &board, const std::string &profiles);

// The built-in bridge's bus number of a location text (1 to 8), or -1.
int bridge_bus(const std::string &location);

// While one lives, the events the adapter calls back on this thread are shown
// as the module location's (the adapter's own threads are told apart by the
// location their log lines name).
class LocationScope {
  public:
    explicit LocationScope(const std::string &location);
    ~LocationScope();
    LocationScope(const LocationScope &) = delete;
    LocationScope &operator=(const LocationScope &) = delete;

  private:
    std::string m_previous;
};

// Object type of an identifier by its top 16 bits (what the identifier says,
// not what the adapter answers).
tai_object_type_t oid_type(tai_object_id_t oid);

// One attribute value with list memory of its own, allocated and freed
// through the metadata library.
class Value {
  public:
    // Lists get list_size elements each (inner lists too).
    Value(tai_object_type_t type, tai_attr_id_t id, uint32_t list_size = 64);
    ~Value();
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;

    tai_attribute_t *attr() { return &m_attr; }
    const tai_attribute_t *attr() const { return &m_attr; }
    const tai_attr_metadata_t *meta() const { return m_meta; }
    // Parses text into the value; the metadata library's status.
    int parse(const std::string &text);
    // Value-only human-readable text, "null" when it cannot be written.
    std::string text() const;
    // Regrows the lists to the counts a -8 answer wrote into them.
    int regrow();

  private:
    const tai_attr_metadata_t *m_meta;
    tai_attribute_t m_attr{};
};

// Reads one attribute through the table of its object type, regrowing lists
// on -8 (up to three tries). text receives the value text on success.
tai_status_t get_attribute(Host &host, tai_object_id_t oid, tai_attr_id_t id, std::string *text);
// Writes one attribute given as text (parsed with the metadata library).
tai_status_t set_attribute(Host &host, tai_object_id_t oid, tai_attr_id_t id, const std::string &text);
// Writes one attribute value through the table of its object type.
tai_status_t set_attribute(Host &host, tai_object_id_t oid, const tai_attribute_t &attr);

// Value-only human-readable text of an attribute value, "null" when the
// metadata library cannot write it.
std::string value_text(tai_object_type_t type, const tai_attribute_t &attr);
// A value text as the host shows it: "none" for an empty list (an empty
// text stays empty).
std::string shown_text(tai_object_type_t type, tai_attr_id_t id, const std::string &text);
// The metadata library's name of a status ("TAI_STATUS_..." or its number).
std::string status_text(tai_status_t status);
// The attribute's short name, or its hexadecimal identifier when unknown.
std::string attr_name(tai_object_type_t type, tai_attr_id_t id);
// Every identifier the metadata library knows for the type, ascending.
std::vector<tai_attr_id_t> known_attributes(tai_object_type_t type);
// Identifier by full or short name; false when the name is unknown.
bool find_attribute(tai_object_type_t type, const std::string &name, tai_attr_id_t *id);

// Attribute-building helpers for creation lists (the char list points into
// the caller's text, which must outlive the call).
using kor_test::charlist_attr;
using kor_test::handler_attr;
using kor_test::s32_attr;
using kor_test::u32_attr;

} // namespace taihost
