/*
 * Loads a TAI adapter library, calls its entry points as a host would, and records what comes back
 * through presence, I/O, log and notification callbacks. Adapter resolves the entry points; Host
 * passes its services to initialize(), fetches the API tables and creates objects through them, so
 * initialize() must succeed before any create, remove or attribute call. Callbacks without a
 * context find the Host through g_current, which limits a process to one Host, and callback
 * results gather in m_events under m_mutex, with m_changed waking wait_for(). A thread-local
 * location ties log lines to a module. The remaining code relays standard output through a tagging
 * thread and converts attribute values to and from text with the TAI metadata.
 */
#include "host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <algorithm>

#include "board_sim.hpp"
#include "fake_i2c_control.hpp"

#include <link.h>

namespace taihost {

namespace {

// Read by the adapter's threads (presence, log and notification callbacks)
// while the test's thread sets and clears it.
std::atomic<Host *> g_current{nullptr};

// Looks up one symbol and stores it in slot, whose own type supplies the function signature for
// the cast. The first dlerror() call discards an older error, since otherwise the check after
// dlsym() could report a failure that belongs to an earlier call.
template <typename F> void resolve(void *handle, const char *name, F &slot) {
    dlerror();
    void *sym = dlsym(handle, name);
    const char *err = dlerror();
    if (err != nullptr || sym == nullptr) {
        throw std::runtime_error(std::string("missing entry point ") + name + ": " + (err ? err : "null"));
    }
    slot = reinterpret_cast<F>(sym);
}

const char *level_name(tai_log_level_t level) {
    switch (level) {
    case TAI_LOG_LEVEL_DEBUG: return "DEBUG";
    case TAI_LOG_LEVEL_INFO: return "INFO";
    case TAI_LOG_LEVEL_NOTICE: return "NOTICE";
    case TAI_LOG_LEVEL_WARN: return "WARN";
    case TAI_LOG_LEVEL_ERROR: return "ERROR";
    case TAI_LOG_LEVEL_CRITICAL: return "CRITICAL";
    default: return "?";
    }
}

// The module location the calling thread works for, "" when unknown. Plain
// characters: a thread-local with a destructor registers it under the
// dynamic loader's lock at first use, and an adapter thread logging while
// the adapter is unloaded (dlclose holds that lock and joins the thread)
// would wait for ever.
class ThreadLocation {
  public:
    // Keeps at most 15 characters plus the terminator and cuts longer text silently, so a longer
    // location would no longer compare equal to the configured one.
    ThreadLocation &operator=(const std::string &text) {
        const size_t n = std::min(text.size(), sizeof m_text - 1);
        std::memcpy(m_text, text.data(), n);
        m_text[n] = '\0';
        return *this;
    }
    operator std::string() const { return m_text; }
    bool empty() const { return m_text[0] == '\0'; }

  private:
    char m_text[16] = {};
};
thread_local ThreadLocation t_location;
static_assert(std::is_trivially_destructible_v<ThreadLocation>);

// The location of a message that begins "[module(N)]", or "".
std::string message_location(const char *text) {
    static constexpr char prefix[] = "[module(";
    if (std::strncmp(text, prefix, sizeof prefix - 1) != 0) {
        return "";
    }
    const char *start = text + sizeof prefix - 1;
    const char *end = std::strstr(start, ")]");
    return end != nullptr ? std::string(start, end) : std::string();
}

std::string hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

// ---------------------------------------------------------------- Adapter

Adapter::Adapter(const std::string &path) {
    // RTLD_NOW makes an unresolved function reference fail here with a message rather than at a
    // later call. RTLD_LOCAL keeps the adapter's symbols from serving libraries loaded afterwards.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char *err = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (err ? err : "unknown error"));
    }
    try {
        resolve(m_handle, "tai_api_initialize", api_initialize);
        resolve(m_handle, "tai_api_uninitialize", api_uninitialize);
        resolve(m_handle, "tai_api_query", api_query);
        resolve(m_handle, "tai_log_set", log_set);
        resolve(m_handle, "tai_object_type_query", object_type_query);
        resolve(m_handle, "tai_module_id_query", module_id_query);
        resolve(m_handle, "tai_dbg_generate_dump", dbg_generate_dump);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        dlclose(m_handle);
        m_handle = nullptr;
        throw;
    }
}

// Does not close the library: it stays loaded unless unload() is called, which leaves the moment
// of dlclose() to the caller.
Adapter::~Adapter() = default;

// May be called repeatedly, since the handle is cleared. The resolved entry point members keep
// their old values, so nothing may call through them, or through API tables taken from the
// adapter, once this has run.
void Adapter::unload() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

// ---------------------------------------------------------------- Host

Host::Host(Adapter &adapter, Options options) : m_adapter(adapter), m_options(options) {
    Host *none = nullptr;
    // Claims the single slot in one atomic step: of two hosts constructed at once, one finds
    // g_current already set and throws without disturbing the other.
    if (!g_current.compare_exchange_strong(none, this)) {
        throw std::logic_error("one test host per process");
    }
    // A null service pointer tells the adapter that the host does not offer that service, so the
    // options decide which of the two callbacks it can use.
    m_services.module_presence = options.presence ? &Host::_presence : nullptr;
    m_services.get_module_io_handler = options.io_handler ? &Host::_get_io_handler : nullptr;
    try {
        for (const BoardSpec &b : m_options.boards) {
            if (!b.bridge) {
                continue;
            }
            const int bus = bridge_bus(b.location);
            if (bus < 0) {
                throw std::runtime_error("location " + b.location + " has no built-in bridge bus");
            }
            const fake_i2c::Api *i2c = fake_i2c::api();
            if (i2c == nullptr) {
                throw std::runtime_error("location " + b.location +
                                         " on the built-in bridge needs the fake I2C bus (LD_PRELOAD)");
            }
            board_sim::Board &board = i2c->board_of(bus);
            configure_board(board, b.profiles);
            // The host keeps a plain pointer to a board that the fake I2C bus hands out.
            // release_io() deletes the boards in m_io and leaves these alone.
            m_bridge_boards[b.location] = &board;
        }
    } catch (...) {
        // The destructor does not run after a throwing constructor, so the slot is given back
        // here; otherwise no further Host could be made in this process.
        g_current = nullptr;
        throw;
    }
}

Host::~Host() {
    // Cleared before the boards go, so that callbacks arriving from now on find no host and return
    // early. A callback that has already read the pointer is not waited for, so the adapter should
    // be quiet by then.
    g_current = nullptr;
    release_io();
}

// Deletes the boards and then the contexts that own them. The adapter was given those contexts as
// handler->context, so it must make no register access through them after this call.
void Host::release_io() {
    std::lock_guard<std::mutex> lk(m_mutex);
    for (auto &io : m_io) {
        delete io->board;
        io->board = nullptr;
    }
    m_io.clear();
}

namespace {

// Applies the profiles, then sets the lane RMS levels inside the default
// window, so that the adapter brings the board up to "ready" unaided also
// on a profile list without "line" (which sets the same levels itself).
void configure(board_sim::Board &board, const std::string &profiles) {
    size_t start = 0;
    // Using <= lets a trailing comma or an empty list end normally: for "a," the second round
    // starts at position 2, takes an empty name, skips it and breaks. An empty list therefore just
    // sets the levels below.
    while (start <= profiles.size()) {
        size_t comma = profiles.find(',', start);
        std::string name = profiles.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty() && !board.apply(name)) {
            throw std::runtime_error("unknown board profile " + name);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // Writes 70, 72, 74 and 76 to the registers at 0x3170, 0x3174, 0x3178 and 0x317c. This comes
    // after the profiles, so it overrides whatever they put there.
    for (uint32_t i = 0; i < 4; ++i) {
        board.poke(0x3170 + 4 * i, 70 + 2 * i);
    }
}

// The unique_ptr frees the board if configure() throws on an unknown profile. On success ownership
// passes to the caller, here an IoContext whose board release_io() deletes.
board_sim::Board *make_board(const std::string &profiles) {
    auto board = std::make_unique<board_sim::Board>();
    configure(*board, profiles);
    return board.release();
}

} // namespace

void configure_board(board_sim::Board &board, const std::string &profiles) { configure(board, profiles); }

// Maps the one-character locations "1" to "8" to odd bus numbers: "1" gives 2 * 1 + 39 = 41 and
// "8" gives 55. Anything else, such as "" or "10", gives -1.
int bridge_bus(const std::string &location) {
    if (location.size() != 1 || location[0] < '1' || location[0] > '8') {
        return -1;
    }
    return 2 * (location[0] - '0') + 39;
}

// Looks at the bridge boards first, then at the handler contexts in the order they were requested,
// and returns the first match that has a board. The pointer stays owned elsewhere; one taken from
// a handler context dies with release_io().
board_sim::Board *Host::board(const std::string &location) {
    std::lock_guard<std::mutex> lk(m_mutex);
    auto bridged = m_bridge_boards.find(location);
    if (bridged != m_bridge_boards.end()) {
        return bridged->second;
    }
    for (auto &io : m_io) {
        if (io->location == location && io->board != nullptr) {
            return io->board;
        }
    }
    return nullptr;
}

std::string Host::location_of(tai_object_id_t oid) {
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_locations.find(oid);
    return it != m_locations.end() ? it->second : std::string();
}

// Falls back to the id in hexadecimal for an object that was not created through this host.
std::string Host::object_name(tai_object_id_t oid) {
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_names.find(oid);
    return it != m_names.end() ? it->second : hex(oid);
}

void Host::remember(tai_object_id_t oid, const std::string &location, const std::string &name) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_locations[oid] = location;
    if (!name.empty()) {
        m_names[oid] = name;
    }
}

// Decides whether output about a location is echoed: configured locations are, and so is text that
// belongs to no known location.
bool Host::shown(const std::string &location) const { return location.empty() || spec(location) != nullptr; }

const Host::BoardSpec *Host::spec(const std::string &location) const {
    for (const BoardSpec &b : m_options.boards) {
        if (b.location == location) {
            return &b;
        }
    }
    return nullptr;
}

std::string Host::tag(const std::string &location) { return location.empty() ? "" : "[" + location + "] "; }

std::vector<std::string> Host::loaded_plugins() {
    std::vector<std::string> paths;
    // Walks the objects loaded in this process and compares the part after the last slash, so
    // "/x/libaco-1.so" matches while a directory of that name does not. The callback returns 0
    // because any other value would stop the walk.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            const char *name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const char *base = std::strrchr(name, '/');
            base = base != nullptr ? base + 1 : name;
            if (std::strncmp(base, "libaco-", 7) == 0) {
                static_cast<std::vector<std::string> *>(out)->push_back(name);
            }
            return 0;
        },
        &paths);
    return paths;
}

// Sets the calling thread's location for the lifetime of the scope. The old value is saved and put
// back, so scopes nest, and a location that a callback assigns on this thread meanwhile does not
// outlive the scope.
LocationScope::LocationScope(const std::string &location) : m_previous(t_location) { t_location = location; }

LocationScope::~LocationScope() { t_location = m_previous; }

Host *Host::current() { return g_current; }

tai_status_t Host::initialize() {
    // The adapter builds each location's state machine on this thread (presence mode).
    LocationScope scope("");
    tai_status_t st = m_adapter.api_initialize(0, &m_services);
    if (st != TAI_STATUS_SUCCESS) {
        return st;
    }
    void *table = nullptr;
    // A table whose query fails leaves its member as it was while initialize() still reports
    // success, so success alone does not prove that every object type can be used.
    if (m_adapter.api_query(TAI_API_MODULE, &table) == TAI_STATUS_SUCCESS) {
        m_module = static_cast<const tai_module_api_t *>(table);
    }
    if (m_adapter.api_query(TAI_API_NETWORKIF, &table) == TAI_STATUS_SUCCESS) {
        m_netif = static_cast<const tai_network_interface_api_t *>(table);
    }
    if (m_adapter.api_query(TAI_API_HOSTIF, &table) == TAI_STATUS_SUCCESS) {
        m_hostif = static_cast<const tai_host_interface_api_t *>(table);
    }
    return st;
}

tai_status_t Host::uninitialize() { return m_adapter.api_uninitialize(); }

tai_status_t Host::capture_logs(tai_log_level_t level) {
    return m_adapter.log_set(TAI_API_UNSPECIFIED, level, &Host::_log);
}

tai_status_t Host::create_module(tai_object_id_t *oid, const std::string &location,
                                 const std::vector<tai_attribute_t> &extra) {
    // The location goes first and the caller's attributes follow in their given order. Duplicates
    // are not filtered out here.
    std::vector<tai_attribute_t> list{charlist_attr(TAI_MODULE_ATTR_LOCATION, location)};
    list.insert(list.end(), extra.begin(), extra.end());
    LocationScope scope(location);
    tai_status_t st = m_module->create_module(oid, static_cast<uint32_t>(list.size()), list.data());
    if (st == TAI_STATUS_SUCCESS) {
        remember(*oid, location, "module");
    }
    return st;
}

tai_status_t Host::create_netif(tai_object_id_t *oid, tai_object_id_t module, uint32_t index,
                                const std::vector<tai_attribute_t> &extra) {
    std::vector<tai_attribute_t> list{u32_attr(TAI_NETWORK_INTERFACE_ATTR_INDEX, index)};
    list.insert(list.end(), extra.begin(), extra.end());
    // Comes from what create_module() remembered, so a module made outside this host yields "" and
    // its messages carry no tag.
    const std::string location = location_of(module);
    LocationScope scope(location);
    tai_status_t st = m_netif->create_network_interface(oid, module, static_cast<uint32_t>(list.size()), list.data());
    if (st == TAI_STATUS_SUCCESS) {
        // Index 0 is named plainly "netif" and index 1 "netif1", whereas host interfaces carry
        // their number from "hostif0" on.
        remember(*oid, location, index == 0 ? "netif" : "netif" + std::to_string(index));
    }
    return st;
}

tai_status_t Host::create_hostif(tai_object_id_t *oid, tai_object_id_t module, uint32_t index,
                                 const std::vector<tai_attribute_t> &extra) {
    std::vector<tai_attribute_t> list{u32_attr(TAI_HOST_INTERFACE_ATTR_INDEX, index)};
    list.insert(list.end(), extra.begin(), extra.end());
    const std::string location = location_of(module);
    LocationScope scope(location);
    tai_status_t st = m_hostif->create_host_interface(oid, module, static_cast<uint32_t>(list.size()), list.data());
    if (st == TAI_STATUS_SUCCESS) {
        remember(*oid, location, "hostif" + std::to_string(index));
    }
    return st;
}

tai_status_t Host::remove(tai_object_id_t oid) {
    LocationScope scope(location_of(oid));
    tai_status_t st = TAI_STATUS_FAILURE;
    switch (oid_type(oid)) {
    case TAI_OBJECT_TYPE_NETWORK_INTERFACE: st = m_netif->remove_network_interface(oid); break;
    case TAI_OBJECT_TYPE_HOST_INTERFACE: st = m_hostif->remove_host_interface(oid); break;
    // Every id that is neither kind of interface goes to the module call, including one whose type
    // bits are unknown, so the adapter gives the verdict on it.
    default: st = m_module->remove_module(oid); break;
    }
    // A removed object notifies no more: the runs of its quiet alarm calls
    // end here.
    if (st == TAI_STATUS_SUCCESS) {
        // The names are copied under the lock and handled after it, because quiet_end() takes the
        // same non-recursive mutex and erases from the map being walked. The object's name and
        // location stay remembered, which lets the closing line still name it.
        std::vector<std::string> callbacks;
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            for (const auto &q : m_quiet) {
                if (q.first.first == oid) {
                    callbacks.push_back(q.first.second);
                }
            }
        }
        for (const std::string &c : callbacks) {
            const std::string line = quiet_end(oid, c);
            if (m_options.echo && !line.empty()) {
                std::fputs(line.c_str(), stdout);
                std::fflush(stdout);
            }
        }
    }
    return st;
}

tai_notification_handler_t Host::handler() { return tai_notification_handler_t{this, &Host::_notify}; }

// Gives one context per callback name and reuses it on later calls. The contexts are held through
// unique_ptr, so the address given to the adapter stays valid when m_callbacks grows; it must not
// be used after the Host is gone.
tai_notification_handler_t Host::handler(const std::string &callback) {
    std::lock_guard<std::mutex> lk(m_mutex);
    for (const auto &c : m_callbacks) {
        if (c->callback == callback) {
            return tai_notification_handler_t{c.get(), &Host::_notify_on};
        }
    }
    m_callbacks.push_back(std::make_unique<CallbackContext>(CallbackContext{this, callback}));
    return tai_notification_handler_t{m_callbacks.back().get(), &Host::_notify_on};
}

Events Host::events() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_events;
}

// Returns the predicate's last result, so false means the timeout passed without a match. The
// predicate runs with m_mutex held and must look at its argument alone: calling events(), board()
// or another locking method of the host from it would deadlock.
bool Host::wait_for(const std::function<bool(const Events &)> &pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_changed.wait_for(lk, timeout, [&] { return pred(m_events); });
}

void Host::clear_events() {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_events = Events{};
}

// Applies a change under the lock and wakes the waiters after releasing it, so they do not wake
// just to block on the mutex. The change must not call a locking host method.
void Host::record(const std::function<void(Events &)> &change) {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        change(m_events);
    }
    m_changed.notify_all();
}

void Host::_presence(bool present, char *location) {
    Host *h = g_current;
    if (h == nullptr) {
        return;
    }
    std::string loc = location ? location : "";
    if (h->m_options.echo && h->shown(loc)) {
        std::printf("%spresence: module %s %s\n", tag(loc).c_str(), loc.c_str(), present ? "present" : "absent");
        std::fflush(stdout);
    }
    h->record([&](Events &e) { e.presence.push_back(loc); });
}

int Host::_get_io_handler(const char *location, tai_module_io_handler_t *handler) {
    Host *h = g_current;
    if (h == nullptr) {
        return -1;
    }
    std::string loc = location ? location : "";
    // What the adapter logs about this request on this thread belongs to loc.
    t_location = loc;
    const BoardSpec *spec = h->spec(loc);
    // A board on the built-in bridge: no handler, the adapter opens the bus.
    const bool bridged = spec != nullptr && spec->bridge;
    if (h->m_options.echo && h->shown(loc)) {
        std::printf("%sio-handler: requested for module %s%s\n", tag(loc).c_str(), loc.c_str(),
                    bridged ? ": none given (built-in I2C bridge)" : "");
        std::fflush(stdout);
    }
    int result = bridged ? -1 : h->m_options.io_handler_result;
    IoContext *ctx = nullptr;
    {
        std::lock_guard<std::mutex> lk(h->m_mutex);
        h->m_events.io_requests.push_back(loc);
        // A context is made just for a successful answer with somewhere to put it. Each such
        // request gets its own context and board, even for a location asked about before.
        if (result == 0 && handler != nullptr) {
            h->m_io.push_back(std::make_unique<IoContext>());
            ctx = h->m_io.back().get();
            ctx->location = loc;
            if (spec != nullptr && !spec->profiles.empty()) {
                // Exceptions are caught because the caller is the adapter, reached through a
                // C-style callback. If building the board fails, the handler is still handed out,
                // but its register accesses return -1. board_setup runs with m_mutex held, so it
                // must work on the board it is given and not call locking host methods.
                try {
                    ctx->board = make_board(spec->profiles);
                    if (h->m_options.board_setup) {
                        h->m_options.board_setup(loc, *ctx->board);
                    }
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "taihost: %s\n", e.what());
                }
            }
        }
    }
    h->m_changed.notify_all();
    // The handler can be filled in after the lock is released, since the context lives on the heap
    // and growth of m_io does not move it.
    if (ctx != nullptr) {
        handler->context = ctx;
        handler->read = &Host::_io_read;
        handler->write = &Host::_io_write;
        handler->close = &Host::_io_close;
    }
    return result;
}

// Without a board behind the handler every register access fails.
int Host::_io_read(void *context, uint32_t address, uint32_t *value) {
    auto *ctx = static_cast<IoContext *>(context);
    if (ctx != nullptr && ctx->board != nullptr) {
        return ctx->board->read(address, value);
    }
    if (value != nullptr) {
        *value = 0;
    }
    return -1;
}

int Host::_io_write(void *context, uint32_t address, uint32_t value) {
    auto *ctx = static_cast<IoContext *>(context);
    if (ctx != nullptr && ctx->board != nullptr) {
        return ctx->board->write(address, value);
    }
    return -1;
}

// Counts the close and frees nothing: the context and its board live on until release_io(), so a
// test can still inspect the registers afterwards.
int Host::_io_close(void *) {
    if (Host *h = g_current) {
        h->record([](Events &e) { ++e.io_closes; });
    }
    return 0;
}

void Host::_log(tai_log_level_t level, const char *file, int line, const char *function, const char *format,
                ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    // Messages longer than 2047 characters are cut. The unexpanded format is recorded next to the
    // text, so a test can match on it whatever the arguments were.
    std::vsnprintf(buf, sizeof buf, format ? format : "", ap);
    va_end(ap);
    Host *h = g_current;
    if (h == nullptr) {
        return;
    }
    LogLine l{level, file ? file : "", line, function ? function : "", format ? format : "", buf};
    // The adapter's own threads are known by the location their lines name.
    std::string loc = message_location(buf);
    // A thread with no location adopts the first one it names: after "[module(2)] up", a plain
    // "done" from the same thread is tagged "[2]". A thread that already has a location keeps it,
    // and a differing name in a message counts for that line alone.
    if (!loc.empty() && t_location.empty()) {
        t_location = loc;
    } else if (loc.empty()) {
        loc = t_location;
    }
    // Warnings and worse are echoed whatever their location; lower levels are echoed when shown()
    // accepts it. The event is recorded in either case.
    if (h->m_options.echo && (level >= TAI_LOG_LEVEL_WARN || h->shown(loc))) {
        std::printf("%slog: %s %s\n", tag(loc).c_str(), level_name(level), buf);
        std::fflush(stdout);
    }
    h->record([&](Events &e) { e.logs.push_back(std::move(l)); });
}

void Host::_notify(void *context, tai_object_id_t oid, uint32_t count, const tai_attribute_t *list) {
    if (Host *h = static_cast<Host *>(context)) {
        h->notified("", oid, count, list);
    }
}

void Host::_notify_on(void *context, tai_object_id_t oid, uint32_t count, const tai_attribute_t *list) {
    const auto *c = static_cast<const CallbackContext *>(context);
    if (c != nullptr && c->host != nullptr) {
        c->host->notified(c->callback, oid, count, list);
    }
}

// Turns the attributes into text at once, because the list belongs to the caller. Echoing comes
// first and recording last, since recording moves the notification away. Quiet calls are recorded
// too, though they may not be printed.
void Host::notified(const std::string &callback, tai_object_id_t oid, uint32_t count, const tai_attribute_t *list) {
    Notification n{oid, {}, {}, callback};
    tai_object_type_t type = oid_type(oid);
    for (uint32_t i = 0; i < count && list != nullptr; ++i) {
        n.ids.push_back(list[i].id);
        n.values.push_back(value_text(type, list[i]));
    }
    // An alarm call sends only what changed since the last one: of a run of
    // calls that sent nothing, the first is shown and the rest counted.
    const bool quiet = n.ids.empty() && callback == "alarm";
    // quiet_call() runs with echo on and not otherwise, so without echo no runs are counted. A
    // call that does carry attributes first closes the run for its object and callback, putting
    // the count line ahead of its own line in the same write.
    if (m_options.echo && (!quiet || quiet_call(oid, callback))) {
        // One write per line: other threads print too.
        std::string text = quiet || callback.empty() ? "" : quiet_end(oid, callback);
        text += tag(location_of(oid));
        if (callback.empty()) {
            text += "notification: " + hex(oid);
        } else {
            text += object_name(oid) + " " + callback + ":";
        }
        for (size_t i = 0; i < n.ids.size(); ++i) {
            text += " " + attr_name(type, n.ids[i]) + "=" + shown_text(type, n.ids[i], n.values[i]);
        }
        if (n.ids.empty() && !callback.empty()) {
            text += quiet ? " nothing changed" : " no attributes";
        }
        text += "\n";
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    record([&](Events &e) { e.notifications.push_back(std::move(n)); });
}

// Returns true for the first call of a run, which stores 0, and false for later ones, which add 1.
// The stored number is thus the count of calls not shown: four quiet calls leave 3.
bool Host::quiet_call(tai_object_id_t oid, const std::string &callback) {
    std::lock_guard<std::mutex> lk(m_mutex);
    const auto run = m_quiet.try_emplace({oid, callback}, 0);
    if (!run.second) {
        ++run.first->second;
    }
    return run.second;
}

// Ends a run and returns its summary line, such as "nothing changed 3 more times" after four quiet
// calls. It returns "" when there was no run or when its single call was already shown.
std::string Host::quiet_end(tai_object_id_t oid, const std::string &callback) {
    long more = 0;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        const auto run = m_quiet.find({oid, callback});
        if (run == m_quiet.end()) {
            return "";
        }
        more = run->second;
        m_quiet.erase(run);
    }
    // From here the lock is released, as it must be: location_of() and object_name() below take
    // m_mutex themselves.
    if (more == 0) {
        return "";
    }
    return tag(location_of(oid)) + object_name(oid) + " " + callback + ": nothing changed " + std::to_string(more) +
           (more == 1 ? " more time\n" : " more times\n");
}

// ---------------------------------------------------------------- plug-in lines

PluginLineTags::PluginLineTags() {
    int fds[2];
    // Text already buffered belongs to the old output and must leave before descriptor 1 is
    // switched to the pipe.
    std::fflush(stdout);
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // Saves the real output under a new descriptor of 3 or higher, clear of the standard ones. The
    // relay thread writes to it, because writing to standard output would feed its own pipe.
    m_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_out < 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
        if (m_out >= 0) {
            close(m_out);
        }
        m_out = -1;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    // With a second writing end open, the reader would never see end of file and the join in the
    // destructor would not return.
    close(fds[1]); // standard output is the only writing end now
    m_read = fds[0];
    try {
        m_thread = std::thread([this] { relay(); });
    } catch (...) {
        // Without a reader, output would fill the pipe and then block the writer, so the old
        // output is restored. The negative m_read tells the destructor that there is nothing to
        // undo.
        dup2(m_out, STDOUT_FILENO);
        close(m_out);
        close(m_read);
        m_out = m_read = -1;
    }
}

PluginLineTags::~PluginLineTags() {
    if (m_read < 0) {
        return;
    }
    // Pushes the remaining buffered text into the pipe while it is still standard output, so that
    // it gets its tags too.
    std::fflush(stdout);
    // Putting the old output back closes the pipe's writing end: the reader
    // shows what is left and ends.
    dup2(m_out, STDOUT_FILENO);
    // The join has to follow the dup2() above and precede the closing of both descriptors, which
    // the thread uses until it ends.
    m_thread.join();
    close(m_read);
    close(m_out);
}

// Prefixes a line with the number it carries: "[aco2] up" becomes "[2] [aco2] up" and last_aco
// becomes "2". At least one digit and the following "] " are required; otherwise the line counts
// as an ordinary one.
std::string PluginLineTags::tagged(const std::string &line, std::string &last_aco) {
    static constexpr char aco[] = "[aco";
    static const std::string indent(20, ' ');
    if (line.compare(0, sizeof aco - 1, aco) == 0) {
        size_t end = sizeof aco - 1;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
            ++end;
        }
        if (end > sizeof aco - 1 && line.compare(end, 2, "] ") == 0) {
            last_aco = line.substr(sizeof aco - 1, end - (sizeof aco - 1));
            return "[" + last_aco + "] " + line;
        }
    }
    // A line indented by 20 spaces or more is taken as the continuation of the last numbered line
    // and gets its tag. Ordinary lines in between pass unchanged and do not reset last_aco.
    if (!last_aco.empty() && line.compare(0, indent.size(), indent) == 0) {
        return "[" + last_aco + "] " + line;
    }
    return line;
}

void PluginLineTags::relay() {
    std::string pending;
    std::string last_aco;
    char buf[4096];
    // write() may take less than it was given, so it is repeated for the rest. After an error
    // other than an interruption the remaining text is dropped, while the loop below keeps
    // draining the pipe so that writers do not block.
    const auto put = [this](const std::string &text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(m_out, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    };
    for (;;) {
        const ssize_t n = read(m_read, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        std::string out;
        size_t start = 0;
        // Just complete lines are tagged, because a read can end anywhere: from "ab\ncd" the line
        // "ab" is sent on, and "cd" waits in pending for its end.
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            out += tagged(pending.substr(start, nl - start), last_aco) + "\n";
        }
        pending.erase(0, start);
        put(out);
    }
    // At end of file an unfinished last line is still shown, without adding a newline.
    if (!pending.empty()) {
        put(tagged(pending, last_aco));
    }
}

// ---------------------------------------------------------------- values

tai_object_type_t oid_type(tai_object_id_t oid) {
    uint64_t t = oid >> 48;
    if (t >= TAI_OBJECT_TYPE_MODULE && t <= TAI_OBJECT_TYPE_NETWORK_INTERFACE) {
        return static_cast<tai_object_type_t>(t);
    }
    return TAI_OBJECT_TYPE_NULL;
}

// Holds one attribute together with the storage its value needs. An id unknown for the type leaves
// m_meta null and allocates nothing, so callers check meta() before using the value; an allocation
// failure throws.
Value::Value(tai_object_type_t type, tai_attr_id_t id, uint32_t list_size)
    : m_meta(tai_metadata_get_attr_metadata(type, id)) {
    m_attr.id = id;
    if (m_meta != nullptr) {
        tai_alloc_info_t info{list_size, nullptr};
        if (tai_metadata_alloc_attr_value(m_meta, &m_attr, &info) != TAI_STATUS_SUCCESS) {
            throw std::runtime_error("cannot allocate a value of " + attr_name(type, id));
        }
    }
}

Value::~Value() {
    if (m_meta != nullptr) {
        tai_metadata_free_attr_value(m_meta, &m_attr, nullptr);
    }
}

// Allocates again with the value itself as the reference instead of a fixed list size, for use
// after a call has reported TAI_STATUS_BUFFER_OVERFLOW.
int Value::regrow() {
    if (m_meta == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    tai_alloc_info_t info{0, &m_attr};
    return tai_metadata_alloc_attr_value(m_meta, &m_attr, &info);
}

int Value::parse(const std::string &text) {
    if (m_meta == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    tai_serialize_option_t opt{true, true, false};
    int st = tai_deserialize_attribute_value(text.c_str(), m_meta, &m_attr.value, &opt);
    // The text held more than the allocated value could take, so the storage is enlarged and
    // parsing tried once more. The status of that second attempt is returned as it is, even if it
    // is another overflow.
    if (st == TAI_STATUS_BUFFER_OVERFLOW) {
        if (regrow() != TAI_STATUS_SUCCESS) {
            return TAI_STATUS_NO_MEMORY;
        }
        st = tai_deserialize_attribute_value(text.c_str(), m_meta, &m_attr.value, &opt);
    }
    return st;
}

std::string Value::text() const { return value_text(m_meta ? m_meta->objecttype : TAI_OBJECT_TYPE_NULL, m_attr); }

std::string value_text(tai_object_type_t type, const tai_attribute_t &attr) {
    const tai_attr_metadata_t *meta = tai_metadata_get_attr_metadata(type, attr.id);
    if (meta == nullptr) {
        return "null";
    }
    tai_serialize_option_t opt{true, true, false};
    // The first pass with no buffer just measures. A length of 5 gives a buffer of 6 to hold the
    // terminator, which the final resize drops again. A second pass that reports another length
    // counts as a failure and gives "null".
    int len = tai_serialize_attribute(nullptr, 0, meta, &attr, &opt);
    if (len < 0) {
        return "null";
    }
    std::string buf(static_cast<size_t>(len) + 1, '\0');
    if (tai_serialize_attribute(buf.data(), buf.size(), meta, &attr, &opt) != len) {
        return "null";
    }
    buf.resize(static_cast<size_t>(len));
    return buf;
}

tai_status_t get_attribute(Host &host, tai_object_id_t oid, tai_attr_id_t id, std::string *text) {
    LocationScope scope(host.location_of(oid));
    tai_object_type_t type = oid_type(oid);
    Value v(type, id);
    if (v.meta() == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    tai_status_t st = TAI_STATUS_FAILURE;
    // Makes up to three attempts, enlarging the value after each overflow, since a list may still
    // be too long or have grown in between. If the last attempt overflows too, that status is
    // returned and *text stays untouched.
    for (int tries = 0; tries < 3; ++tries) {
        switch (type) {
        case TAI_OBJECT_TYPE_MODULE: st = host.module_api()->get_module_attribute(oid, v.attr()); break;
        case TAI_OBJECT_TYPE_NETWORK_INTERFACE:
            st = host.netif_api()->get_network_interface_attribute(oid, v.attr());
            break;
        case TAI_OBJECT_TYPE_HOST_INTERFACE: st = host.hostif_api()->get_host_interface_attribute(oid, v.attr()); break;
        default: return TAI_STATUS_INVALID_OBJECT_ID;
        }
        if (st != TAI_STATUS_BUFFER_OVERFLOW || v.regrow() != TAI_STATUS_SUCCESS) {
            break;
        }
    }
    if (st == TAI_STATUS_SUCCESS && text != nullptr) {
        *text = v.text();
    }
    return st;
}

// Parses the text and hands the result to the overload below. An unknown attribute and any parse
// failure both come back as TAI_STATUS_INVALID_PARAMETER, without the adapter being called.
tai_status_t set_attribute(Host &host, tai_object_id_t oid, tai_attr_id_t id, const std::string &text) {
    Value v(oid_type(oid), id);
    if (v.meta() == nullptr || v.parse(text) != TAI_STATUS_SUCCESS) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    return set_attribute(host, oid, *v.attr());
}

tai_status_t set_attribute(Host &host, tai_object_id_t oid, const tai_attribute_t &attr) {
    LocationScope scope(host.location_of(oid));
    switch (oid_type(oid)) {
    case TAI_OBJECT_TYPE_MODULE: return host.module_api()->set_module_attribute(oid, &attr);
    case TAI_OBJECT_TYPE_NETWORK_INTERFACE: return host.netif_api()->set_network_interface_attribute(oid, &attr);
    case TAI_OBJECT_TYPE_HOST_INTERFACE: return host.hostif_api()->set_host_interface_attribute(oid, &attr);
    default: return TAI_STATUS_INVALID_OBJECT_ID;
    }
}

std::string shown_text(tai_object_type_t type, tai_attr_id_t id, const std::string &text) {
    const tai_attr_metadata_t *meta = tai_metadata_get_attr_metadata(type, id);
    // Relies on the order of the enumeration: types from TAI_ATTR_VALUE_TYPE_OBJLIST on count as
    // lists, apart from the four excluded here. An empty list then reads "none", while an empty
    // character string stays empty.
    const bool list = meta != nullptr && meta->attrvaluetype >= TAI_ATTR_VALUE_TYPE_OBJLIST &&
                      meta->attrvaluetype != TAI_ATTR_VALUE_TYPE_CHARLIST &&
                      meta->attrvaluetype != TAI_ATTR_VALUE_TYPE_U32RANGE &&
                      meta->attrvaluetype != TAI_ATTR_VALUE_TYPE_S32RANGE &&
                      meta->attrvaluetype != TAI_ATTR_VALUE_TYPE_NOTIFICATION;
    return list && text.empty() ? "none" : text;
}

std::string status_text(tai_status_t status) {
    tai_serialize_option_t opt{true, false, false};
    int len = tai_serialize_status(nullptr, 0, status, &opt);
    // A status that cannot be turned into a name is shown as its number.
    if (len <= 0) {
        return std::to_string(status);
    }
    std::string buf(static_cast<size_t>(len) + 1, '\0');
    tai_serialize_status(buf.data(), buf.size(), status, &opt);
    buf.resize(static_cast<size_t>(len));
    return buf;
}

std::string attr_name(tai_object_type_t type, tai_attr_id_t id) {
    const tai_attr_metadata_t *meta = tai_metadata_get_attr_metadata(type, id);
    if (meta == nullptr || meta->attridshortname == nullptr) {
        return hex(id);
    }
    return meta->attridshortname;
}

std::vector<tai_attr_id_t> known_attributes(tai_object_type_t type) {
    // Standard identifiers, this adapter's custom range and the plug-in's.
    static const std::pair<tai_attr_id_t, tai_attr_id_t> ranges[] = {
        {0x0, 0x100}, {0x10010000, 0x10010100}, {0x10018000, 0x10018100}};
    std::vector<tai_attr_id_t> ids;
    // The upper bounds are exclusive, so each range covers 256 ids, and those without metadata for
    // this object type are left out. The result keeps the order of the ranges.
    for (const auto &r : ranges) {
        for (tai_attr_id_t id = r.first; id < r.second; ++id) {
            if (tai_metadata_get_attr_metadata(type, id) != nullptr) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

bool find_attribute(tai_object_type_t type, const std::string &name, tai_attr_id_t *id) {
    for (tai_attr_id_t candidate : known_attributes(type)) {
        const tai_attr_metadata_t *meta = tai_metadata_get_attr_metadata(type, candidate);
        // Accepts the full or the short name, exactly as written. meta needs no null check,
        // because known_attributes() returns just those ids that have metadata. With no match *id
        // is left unchanged.
        if ((meta->attridname && name == meta->attridname) ||
            (meta->attridshortname && name == meta->attridshortname)) {
            *id = candidate;
            return true;
        }
    }
    return false;
}

} // namespace taihost
