// taihost: a small TAI host. Loads a TAI adapter, initialises it, creates a
// module with its network interface and two host interfaces at each board
// location it is given (every line about a module starts with the module's
// location in brackets), waits for them to become ready, shows every
// attribute, makes a few writes (the default ones, or those --set gives),
// each checked against the result it expects, waits for the modules the
// writes sent back to be ready again (not for one written down), prints
// what the adapter calls back (presence, I/O-handler requests,
// notifications with the callback they came on, log lines, the plug-in's
// lines) and removes everything in the reverse order, saying so first when
// that cuts a bring-up short. The exit status is 0 only when every step
// worked (usage.txt).
#include "board_sim.hpp"
#include "host.h"
#include "line_model.hpp"
#include "usage.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void usage(FILE *out) { std::fputs(taihost::usage_text, out); }

// Whether part occurs in text (by index: usable in a constant expression
// under the sanitizers too).
constexpr bool contains(std::string_view text, std::string_view part) {
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t n = 0;
        while (n < part.size() && text[i + n] == part[n]) {
            ++n;
        }
        if (n == part.size()) {
            return true;
        }
    }
    return false;
}
// The option list names the default profiles in full.
static_assert(contains(taihost::usage_text, taihost::default_profiles));

struct Write {
    std::string text;     // as given
    std::string location; // empty: the first module
    std::string object;
    tai_attr_id_t id = 0;
    std::string value;
};

// Bit error rates the simulated lines carry (both channels).
struct LineRates {
    // Each rate is a fraction of bits from 0 to 1. These defaults are repeated in the usage text.
    double pre_fec = 2e-3;
    double pre_hd_fec = 4e-5;
    double post_fec = 1e-9;
};

// Fills rates only when the whole text is valid; on false the caller's values stay as they were.
bool parse_rates(const std::string &text, LineRates *rates) {
    double v[3];
    char end = 0;
    // The trailing %c catches anything after the third number: "2e-3,4e-5,1e-9" converts 3 items
    // and passes, while "2e-3,4e-5,1e-9x" converts 4 and is refused, as is a trailing blank.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &end) != 3) {
        return false;
    }
    for (double x : v) {
        // Written as a negated range test so that NaN, which sscanf accepts and for which both
        // comparisons are false, is refused too.
        if (!(x >= 0.0 && x <= 1.0)) {
            return false;
        }
    }
    *rates = {v[0], v[1], v[2]};
    return true;
}

// A whole number of seconds, 0 or more: digits only, nothing after them.
bool parse_seconds(const std::string &text, int *seconds) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long long v = std::stoll(text);
    if (v > INT_MAX) {
        return false;
    }
    *seconds = static_cast<int>(v);
    return true;
}

struct Objects {
    std::string location;
    bool ready = false;
    bool waiting = false; // wait_ready waits for this one
    bool down = false;    // set down by a --set write
    tai_object_id_t module = 0;
    tai_object_id_t netif = 0;
    // The position in the array is also the interface index given at creation.
    tai_object_id_t hostif[2] = {0, 0};
};

// "[location] ", the start of every line about one module.
std::string tag(taihost::Host &host, tai_object_id_t oid) { return "[" + host.location_of(oid) + "] "; }

// Whether a read that answered st is one the adapter is expected to give
// the host: a value, or no value to give (not served for this module, not
// set or measured yet, write-only), or for aco-cmd, whose read names the
// module register to read in the value itself, the refusal of a read that
// names none.
bool expected_read(tai_object_type_t type, tai_attr_id_t id, tai_status_t st) {
    if (st == TAI_STATUS_SUCCESS || st == TAI_STATUS_UNINITIALIZED || TAI_STATUS_IS_ATTR_NOT_SUPPORTED(st)) {
        return true;
    }
    return type == TAI_OBJECT_TYPE_NETWORK_INTERFACE && id == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACO_CMD &&
           st == TAI_STATUS_INVALID_PARAMETER;
}

// Shows every attribute of the object; true when each read answered as
// expected_read expects (any other answer is marked on its line).
bool show(taihost::Host &host, const char *title, tai_object_id_t oid) {
    tai_object_type_t type = taihost::oid_type(oid);
    const std::string t = tag(host, oid);
    std::printf("%s%s 0x%016" PRIx64 " (type %d, module 0x%016" PRIx64 ")\n", t.c_str(), title, oid,
                host.adapter().object_type_query(oid), host.adapter().module_id_query(oid));
    bool ok = true;
    for (tai_attr_id_t id : taihost::known_attributes(type)) {
        std::string text;
        tai_status_t st = taihost::get_attribute(host, oid, id, &text);
        if (st == TAI_STATUS_SUCCESS) {
            std::printf("%s  %-40s = %s\n", t.c_str(), taihost::attr_name(type, id).c_str(),
                        taihost::shown_text(type, id, text).c_str());
        } else {
            std::printf("%s  %-40s : %s%s\n", t.c_str(), taihost::attr_name(type, id).c_str(),
                        taihost::status_text(st).c_str(), expected_read(type, id, st) ? "" : ": not expected");
        }
        ok = ok && expected_read(type, id, st);
    }
    std::fflush(stdout);
    return ok;
}

// Writes a value, reads it back and shows both; true when the write got the
// result expected (a refusal that is expected says so) and the read-back
// answered as expected_read expects.
bool write(taihost::Host &host, const char *object, tai_object_id_t oid, const tai_attribute_t &attr,
           tai_status_t expected = TAI_STATUS_SUCCESS) {
    const tai_object_type_t type = taihost::oid_type(oid);
    const tai_status_t st = taihost::set_attribute(host, oid, attr);
    std::string now;
    const tai_status_t rd = taihost::get_attribute(host, oid, attr.id, &now);
    const bool read_back = expected_read(type, attr.id, rd);
    const std::string verdict = st != expected                ? ": expected " + taihost::status_text(expected)
                                : !read_back               ? ": read-back not expected"
                                : st != TAI_STATUS_SUCCESS ? ": refused, as expected"
                                                           : "";
    std::printf("%swrite %s %s = %s -> %s (reads %s)%s\n", tag(host, oid).c_str(), object,
                taihost::attr_name(type, attr.id).c_str(), taihost::value_text(type, attr).c_str(),
                taihost::status_text(st).c_str(),
                rd == TAI_STATUS_SUCCESS ? taihost::shown_text(type, attr.id, now).c_str()
                                         : taihost::status_text(rd).c_str(),
                verdict.c_str());
    std::fflush(stdout);
    return st == expected && read_back;
}

// Returns 0 both for an unknown name and for an object that was not created; the caller reports
// the two alike.
tai_object_id_t target(const Objects &objs, const std::string &name) {
    if (name == "module") return objs.module;
    if (name == "netif") return objs.netif;
    if (name == "hostif0") return objs.hostif[0];
    if (name == "hostif1") return objs.hostif[1];
    return 0;
}

// The object type of a --set object name, TAI_OBJECT_TYPE_NULL for none.
tai_object_type_t target_type(const std::string &name) {
    if (name == "module") return TAI_OBJECT_TYPE_MODULE;
    if (name == "netif") return TAI_OBJECT_TYPE_NETWORK_INTERFACE;
    if (name == "hostif0" || name == "hostif1") return TAI_OBJECT_TYPE_HOST_INTERFACE;
    return TAI_OBJECT_TYPE_NULL;
}

// What a value of the attribute is written as, for a message.
std::string value_kind(const tai_attr_metadata_t &meta) {
    if (meta.isenum && meta.enummetadata != nullptr) {
        std::string names;
        for (size_t i = 0; i < meta.enummetadata->valuescount; ++i) {
            names += (i == 0 ? "" : ", ") + std::string(meta.enummetadata->valuesshortnames[i]);
        }
        return meta.attrvaluetype == TAI_ATTR_VALUE_TYPE_S32LIST ? "a list of " + names : "one of " + names;
    }
    static const char *const kinds[] = {
        "a value", "bool", "a character", "u8", "s8", "u16", "s16", "u32", "s32", "u64", "s64", "float",
        "a pointer", "an object identifier", "an object list", "text", "a u8 list", "an s8 list", "a u16 list",
        "an s16 list", "a u32 list", "an s32 list", "a u64 list", "an s64 list", "a float list", "a u32 range",
        "an s32 range", "an object map list", "an attribute list", "a notification handler"};
    static_assert(sizeof kinds / sizeof kinds[0] == TAI_ATTR_VALUE_TYPE_MAX);
    const auto t = static_cast<size_t>(meta.attrvaluetype);
    return t < sizeof kinds / sizeof kinds[0] ? kinds[t] : kinds[0];
}

// "[LOC/]OBJ:NAME=VALUE" of --set, checked against the metadata library:
// false with the reason in why for an unknown object or attribute and for
// a value that cannot be parsed.
bool parse_write(const std::string &given, Write *w, std::string *why) {
    std::string text = given;
    size_t slash = text.find('/');
    size_t colon = text.find(':');
    if (slash != std::string::npos && slash < colon) {
        w->location = text.substr(0, slash);
        text = text.substr(slash + 1);
        colon = text.find(':');
    }
    const size_t eq = text.find('=');
    if (colon == std::string::npos || eq == std::string::npos || eq < colon) {
        *why = "--set wants [LOC/]OBJ:NAME=VALUE";
        return false;
    }
    w->text = given;
    w->object = text.substr(0, colon);
    const std::string name = text.substr(colon + 1, eq - colon - 1);
    w->value = text.substr(eq + 1);
    const tai_object_type_t type = target_type(w->object);
    if (type == TAI_OBJECT_TYPE_NULL) {
        *why = "--set " + given + ": no object '" + w->object + "' (module, netif, hostif0 or hostif1)";
        return false;
    }
    if (!taihost::find_attribute(type, name, &w->id)) {
        *why = "--set " + given + ": " + w->object + " has no attribute '" + name + "'";
        return false;
    }
    taihost::Value v(type, w->id);
    if (v.parse(w->value) != TAI_STATUS_SUCCESS) {
        *why = "--set " + given + ": cannot parse '" + w->value + "' as " + value_kind(*v.meta());
        return false;
    }
    return true;
}

// Matches the exact lower-case names; on false the level is left untouched.
bool parse_level(const std::string &text, tai_log_level_t *level) {
    static const std::pair<const char *, tai_log_level_t> names[] = {{"debug", TAI_LOG_LEVEL_DEBUG},
                                                                     {"info", TAI_LOG_LEVEL_INFO},
                                                                     {"warn", TAI_LOG_LEVEL_WARN},
                                                                     {"error", TAI_LOG_LEVEL_ERROR}};
    for (const auto &n : names) {
        if (text == n.first) {
            *level = n.second;
            return true;
        }
    }
    return false;
}

// "LOC" or "LOC=PROFILES" of --board and --bridge.
bool parse_board(const std::string &text, bool bridge, taihost::Host::BoardSpec *spec) {
    const size_t eq = text.find('=');
    spec->location = text.substr(0, eq);
    spec->profiles = eq == std::string::npos ? "default" : text.substr(eq + 1);
    spec->bridge = bridge;
    if (spec->profiles == "default" || spec->profiles.empty()) {
        spec->profiles = taihost::default_profiles;
    } else if (spec->profiles == "plugin") {
        spec->profiles = taihost::plugin_profiles;
    } else if (spec->profiles == "none") {
        spec->profiles.clear();
    }
    return taihost::bridge_bus(spec->location) >= 0; // locations 1 to 8, bridged or not
}

// The profiles of a board spec, tried on a board of their own: false (and
// the reason in why) for a profile the simulator does not know.
bool known_profiles(const std::string &profiles, std::string *why) {
    try {
        board_sim::Board scratch;
        taihost::configure_board(scratch, profiles);
        return true;
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
}

// Gives the simulated board of a location the line's error rates; false
// when it has no line model.
bool configure_line(taihost::Host &host, const std::string &location, const LineRates &rates) {
    board_sim::Board *board = host.board(location);
    // A location with no board gives null here, just as a board without a line model does, so the
    // caller needs one test for both.
    board_sim::LineModel *line = board != nullptr ? board_sim::LineModel::of(*board) : nullptr;
    if (line == nullptr) {
        return false;
    }
    // Both channels get the same rates.
    for (int c = 0; c < 2; ++c) {
        line->set_rates(c, {rates.pre_fec, rates.pre_hd_fec, rates.post_fec, 0.0});
    }
    std::printf("[%s] taihost: line of module %s: pre-FEC BER %g, pre-HD-FEC BER %g, post-FEC BER %g\n",
                location.c_str(), location.c_str(), rates.pre_fec, rates.pre_hd_fec, rates.post_fec);
    return true;
}

// The board's line carries the rates, and the network interface measures
// BER every second.
void create(taihost::Host &host, Objects &objs, int &rc, const LineRates &line) {
    const char *loc = objs.location.c_str();
    // One handler per callback, so that each line says which one it came on.
    const tai_notification_handler_t notify = host.handler("notify");
    const tai_notification_handler_t alarm = host.handler("alarm");
    tai_status_t st = host.create_module(&objs.module, objs.location);
    std::printf("[%s] taihost: create module %s -> %s\n", loc, loc, taihost::status_text(st).c_str());
    if (st == TAI_STATUS_SUCCESS) {
        std::vector<tai_attribute_t> attrs = {taihost::handler_attr(TAI_NETWORK_INTERFACE_ATTR_NOTIFY, notify),
                                              taihost::handler_attr(TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION, alarm)};
        if (configure_line(host, objs.location, line)) {
            attrs.push_back(taihost::u32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, 1000000));
        }
        st = host.create_netif(&objs.netif, objs.module, 0, attrs);
        std::printf("[%s] taihost: create network interface 0 -> %s\n", loc, taihost::status_text(st).c_str());
        for (uint32_t i = 0; i < 2 && st == TAI_STATUS_SUCCESS; ++i) {
            st = host.create_hostif(
                &objs.hostif[i], objs.module, i,
                {taihost::handler_attr(TAI_HOST_INTERFACE_ATTR_NOTIFY, notify),
                 taihost::handler_attr(TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION, alarm)});
            std::printf("[%s] taihost: create host interface %u -> %s\n", loc, i, taihost::status_text(st).c_str());
        }
    }
    if (st != TAI_STATUS_SUCCESS) {
        rc = 1;
    }
    std::fflush(stdout);
}

bool module_ready(taihost::Host &host, const Objects &u) {
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_OPER_STATUS;
    taihost::LocationScope scope(u.location);
    return host.module_api()->get_module_attribute(u.module, &a) == TAI_STATUS_SUCCESS &&
           a.value.s32 == TAI_MODULE_OPER_STATUS_READY;
}

// The modules' state machines bring their boards up side by side, each on
// its own thread; a module's operational status turns ready at the end.
// Waits for the units marked waiting; false when one of them did not get
// ready in time. again: the wait after writes that sent modules back.
bool wait_ready(taihost::Host &host, std::vector<Objects> &units, int seconds, bool again) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto limit = t0 + std::chrono::seconds(seconds);
    const char *what = again ? "ready again" : "ready";
    size_t left = 0;
    for (const Objects &u : units) {
        left += u.waiting ? 1 : 0;
    }
    while (left > 0 && std::chrono::steady_clock::now() < limit) {
        for (Objects &u : units) {
            if (!u.waiting || !module_ready(host, u)) {
                continue;
            }
            u.ready = true;
            u.waiting = false;
            --left;
            const long ms = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
            std::printf("[%s] taihost: module %s %s after %ld ms\n", u.location.c_str(), u.location.c_str(), what, ms);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (Objects &u : units) {
        if (u.waiting) {
            u.waiting = false;
            std::string status;
            taihost::get_attribute(host, u.module, TAI_MODULE_ATTR_OPER_STATUS, &status);
            std::printf("[%s] taihost: module %s not %s after %d s (oper status %s)\n", u.location.c_str(),
                        u.location.c_str(), what, seconds, status.c_str());
        }
    }
    std::fflush(stdout);
    return left == 0;
}

// A few writes to show the road of a request: a BER period of 1 s (so that
// BER notifications come every second), a stored laser frequency, an
// accepted and a refused modulation format, a client FEC. True when each
// got the result it expects.
bool default_writes(taihost::Host &host, const Objects &objs) {
    tai_attribute_t freq{};
    freq.id = TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ;
    freq.value.u64 = 193400000000000ULL;
    bool ok = write(host, "netif", objs.netif,
                    taihost::u32_attr(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, 1000000));
    ok = write(host, "netif", objs.netif, freq) && ok;
    ok = write(host, "netif", objs.netif,
               taihost::s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT,
                                 TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK)) &&
         ok;
    // Single-polarisation 16-QAM is not among the module's formats (DP-QPSK
    // and DP-16-QAM): the adapter refuses it.
    ok = write(host, "netif", objs.netif,
               taihost::s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT,
                                 TAI_NETWORK_INTERFACE_MODULATION_FORMAT_16_QAM),
               TAI_STATUS_ATTR_NOT_SUPPORTED_0) &&
         ok;
    return write(host, "hostif0", objs.hostif[0],
                 taihost::s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_RS)) &&
           ok;
}

// The BER notifications of a network interface (current pre-FEC BER among
// their values).
std::vector<const taihost::Notification *> ber_notes(const taihost::Events &e, tai_object_id_t netif) {
    // The result points into the events passed in, so that Events object must outlive it and stay
    // unchanged; a caller that keeps the pointers has to hold the snapshot in a variable.
    std::vector<const taihost::Notification *> out;
    for (const auto &n : e.notifications) {
        if (n.oid == netif &&
            std::find(n.ids.begin(), n.ids.end(), TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER) != n.ids.end()) {
            out.push_back(&n);
        }
    }
    return out;
}

// Waits up to seconds for two more BER notifications of every network
// interface (the echo prints each as it comes) and sums up each one's last.
void watch_ber(taihost::Host &host, const std::vector<Objects> &units, int seconds) {
    // One count per unit, in the order of units. Units without a network interface get an entry
    // too, so that before[i] and units[i] stay matched.
    std::vector<size_t> before;
    {
        const taihost::Events e = host.events();
        for (const Objects &u : units) {
            before.push_back(ber_notes(e, u.netif).size());
        }
    }
    // The result is not needed: the summary below works on whatever arrived, whether the condition
    // held or the time ran out.
    host.wait_for(
        [&](const taihost::Events &e) {
            for (size_t i = 0; i < units.size(); ++i) {
                // Counts are compared with those at entry, because notifications have been
                // arriving since creation: with 3 at the start the interface needs 5. A unit
                // without an interface is passed over; otherwise it would hold the wait until the
                // timeout.
                if (units[i].netif != 0 && ber_notes(e, units[i].netif).size() < before[i] + 2) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(seconds));
    // A fresh snapshot, named because the notes below point into it, and taken before the output
    // is locked so that stdout is not held during the call into the host.
    const taihost::Events events = host.events();
    // One piece per module: the machines' threads echo notifications
    // meanwhile.
    flockfile(stdout);
    for (const Objects &u : units) {
        if (u.netif == 0) {
            continue;
        }
        const auto notes = ber_notes(events, u.netif);
        if (notes.empty()) {
            std::printf("[%s] taihost: no BER notification within %d s\n", u.location.c_str(), seconds);
            continue;
        }
        const taihost::Notification &n = *notes.back();
        // The number covers all BER notifications since creation, not only those that came during
        // this wait.
        std::printf("[%s] taihost: BER (%zu notifications):", u.location.c_str(), notes.size());
        // The values are parallel to the identifiers; testing both sizes keeps the index valid if
        // one list is shorter.
        for (size_t i = 0; i < n.ids.size() && i < n.values.size(); ++i) {
            if (n.ids[i] == TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER ||
                n.ids[i] == TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER ||
                n.ids[i] == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER ||
                n.ids[i] == TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER) {
                std::printf(" %s=%s", taihost::attr_name(TAI_OBJECT_TYPE_NETWORK_INTERFACE, n.ids[i]).c_str(),
                            n.values[i].c_str());
            }
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    funlockfile(stdout);
}

// The name of the bring-up step a network interface's DSP status code
// stands for, or the code itself.
std::string dsp_state(int code) {
    static const char *const states[] = {"init",        "waiting-configuration", "booting-first-half",
                                         "waiting-aco-module", "booting-aco-module", "waiting-rx-signal",
                                         "booting-second-half", "ready", "misc-config"};
    return code >= 1 && code <= 9 ? states[code - 1] : "dsp-status " + std::to_string(code);
}

// True when every removal succeeded. A module still coming up has its
// bring-up cut short by the removal (register accesses fail as the
// hardware goes away): a line says so first.
bool remove_all(taihost::Host &host, const Objects &objs) {
    const char *loc = objs.location.c_str();
    if (objs.netif != 0 && !objs.down && !module_ready(host, objs)) {
        std::string state;
        tai_attribute_t a{};
        a.id = TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS;
        {
            taihost::LocationScope scope(objs.location);
            if (host.netif_api()->get_network_interface_attribute(objs.netif, &a) == TAI_STATUS_SUCCESS) {
                state = dsp_state(a.value.s32);
            }
        }
        if (state.empty()) {
            taihost::get_attribute(host, objs.module, TAI_MODULE_ATTR_OPER_STATUS, &state);
            state = "oper status " + state;
        }
        std::printf("[%s] taihost: removing module %s while it is still coming up (state %s): its bring-up is cut "
                    "short\n",
                    loc, loc, state.c_str());
    }
    bool ok = true;
    const auto removed = [&](tai_object_id_t oid) {
        const tai_status_t st = host.remove(oid);
        ok = ok && st == TAI_STATUS_SUCCESS;
        return taihost::status_text(st);
    };
    // Interfaces first: a module with interfaces left refuses its removal.
    for (int i = 1; i >= 0; --i) {
        if (objs.hostif[i] != 0) {
            std::printf("[%s] taihost: remove host interface %d -> %s\n", loc, i, removed(objs.hostif[i]).c_str());
        }
    }
    if (objs.netif != 0) {
        std::printf("[%s] taihost: remove network interface -> %s\n", loc, removed(objs.netif).c_str());
    }
    if (objs.module != 0) {
        std::printf("[%s] taihost: remove module -> %s\n", loc, removed(objs.module).c_str());
    }
    std::fflush(stdout);
    return ok;
}

int run(int argc, char **argv) {
    std::string adapter_path;
    bool lazy = false;
    int wait_seconds = 0;
    int ready_wait_seconds = 30;
    int ber_wait_seconds = 5;
    LineRates line_rates;
    tai_log_level_t level = TAI_LOG_LEVEL_INFO;
    std::vector<Write> writes;
    std::vector<taihost::Host::BoardSpec> boards;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "taihost: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--adapter") {
            adapter_path = value();
        } else if (arg == "--lazy") {
            lazy = true;
        } else if (arg == "--board" || arg == "--bridge") {
            taihost::Host::BoardSpec spec;
            const std::string text = value();
            if (!parse_board(text, arg == "--bridge", &spec)) {
                std::fprintf(stderr, "taihost: %s wants LOC[=PROFILES] with a location 1 to 8, not '%s'\n",
                             arg.c_str(), text.c_str());
                return 2;
            }
            std::string why;
            if (!known_profiles(spec.profiles, &why)) {
                std::fprintf(stderr, "taihost: %s %s: %s\n", arg.c_str(), text.c_str(), why.c_str());
                return 2;
            }
            for (const auto &b : boards) {
                if (b.location == spec.location) {
                    std::fprintf(stderr, "taihost: location %s given twice\n", spec.location.c_str());
                    return 2;
                }
            }
            boards.push_back(spec);
        } else if (arg == "--ready-wait" || arg == "--ber-wait" || arg == "--wait") {
            const std::string text = value();
            int *seconds = arg == "--ready-wait" ? &ready_wait_seconds
                           : arg == "--ber-wait" ? &ber_wait_seconds
                                                 : &wait_seconds;
            if (!parse_seconds(text, seconds)) {
                std::fprintf(stderr, "taihost: %s wants a whole number of seconds (0 or more), not '%s'\n",
                             arg.c_str(), text.c_str());
                return 2;
            }
        } else if (arg == "--line") {
            if (!parse_rates(value(), &line_rates)) {
                std::fprintf(stderr, "taihost: --line wants three rates from 0 to 1, PRE,PRE_HD,POST\n");
                return 2;
            }
        } else if (arg == "--log-level") {
            if (!parse_level(value(), &level)) {
                std::fprintf(stderr, "taihost: unknown log level\n");
                return 2;
            }
        } else if (arg == "--set") {
            Write w;
            std::string why;
            if (!parse_write(value(), &w, &why)) {
                std::fprintf(stderr, "taihost: %s\n", why.c_str());
                return 2;
            }
            writes.push_back(w);
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "taihost: unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (adapter_path.empty()) {
        usage(stderr);
        return 2;
    }
    if (boards.empty()) {
        boards.push_back({"1", taihost::default_profiles, false});
    }
    for (const Write &w : writes) {
        const bool known = w.location.empty() || std::any_of(boards.begin(), boards.end(), [&](const auto &b) {
                               return b.location == w.location;
                           });
        if (!known) {
            std::fprintf(stderr, "taihost: --set %s: no module at location %s\n", w.text.c_str(),
                         w.location.c_str());
            return 2;
        }
    }

    // The plug-in's own lines get their module's location too.
    taihost::PluginLineTags plugin_lines;
    taihost::Adapter adapter(adapter_path);
    std::printf("taihost: loaded %s\n", adapter_path.c_str());
    taihost::Host::Options opts;
    opts.presence = !lazy;
    opts.echo = true;
    opts.boards = boards;
    taihost::Host host(adapter, opts);
    host.capture_logs(level);

    tai_status_t st = host.initialize();
    std::printf("taihost: initialise (%s mode) -> %s\n", lazy ? "lazy" : "presence", taihost::status_text(st).c_str());
    if (st != TAI_STATUS_SUCCESS) {
        return 1;
    }

    int rc = 0;
    std::vector<Objects> units(boards.size());
    for (size_t i = 0; i < boards.size(); ++i) {
        units[i].location = boards[i].location;
        create(host, units[i], rc, line_rates);
        units[i].waiting = units[i].netif != 0;
    }
    if (ready_wait_seconds > 0 && !wait_ready(host, units, ready_wait_seconds, false)) {
        rc = 1;
    }
    for (const std::string &path : taihost::Host::loaded_plugins()) {
        std::printf("taihost: plug-in loaded from %s\n", path.c_str());
    }
    std::fflush(stdout);
    for (const Objects &objs : units) {
        bool shown = true;
        if (objs.module != 0) {
            shown = show(host, "module", objs.module) && shown;
        }
        if (objs.netif != 0) {
            shown = show(host, "network interface", objs.netif) && shown;
        }
        for (int i = 0; i < 2; ++i) {
            if (objs.hostif[i] != 0) {
                shown = show(host, i == 0 ? "host interface 0" : "host interface 1", objs.hostif[i]) && shown;
            }
        }
        if (!shown) {
            rc = 1;
        }
    }

    if (ber_wait_seconds > 0) {
        watch_ber(host, units, ber_wait_seconds);
    }

    if (writes.empty()) {
        for (const Objects &objs : units) {
            if (objs.hostif[1] != 0 && !default_writes(host, objs)) {
                rc = 1;
            }
        }
    }
    for (const Write &w : writes) {
        Objects *objs = &units.front();
        for (Objects &u : units) {
            if (u.location == w.location) {
                objs = &u;
            }
        }
        const tai_object_id_t oid = target(*objs, w.object);
        if (oid == 0) {
            std::printf("[%s] write %s: not created\n", objs->location.c_str(), w.object.c_str());
            rc = 1;
            continue;
        }
        taihost::Value v(taihost::oid_type(oid), w.id);
        v.parse(w.value); // parsed once already, when the options were read
        if (!write(host, w.object.c_str(), oid, *v.attr())) {
            rc = 1;
        } else if (w.id == TAI_MODULE_ATTR_ADMIN_STATUS && w.object == "module") {
            objs->down = v.attr()->value.s32 == TAI_MODULE_ADMIN_STATUS_DOWN;
        }
    }
    // A module set down is not brought up: nothing to wait for.
    for (const Objects &u : units) {
        if (u.down) {
            std::printf("[%s] taihost: module %s is down, as written\n", u.location.c_str(), u.location.c_str());
        }
    }
    std::fflush(stdout);

    // A write can send a module back (a modulation change reboots the
    // DSP): the removal waits until it is ready again, so that it does not
    // cut a bring-up short. The operational status follows the machine's
    // requested state, so it reads not ready as soon as the write returns.
    if (ready_wait_seconds > 0) {
        for (Objects &u : units) {
            u.waiting = u.ready && !u.down && !module_ready(host, u);
        }
        if (!wait_ready(host, units, ready_wait_seconds, true)) {
            rc = 1;
        }
    }

    if (wait_seconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(wait_seconds));
    }

    for (auto it = units.rbegin(); it != units.rend(); ++it) {
        if (!remove_all(host, *it)) {
            rc = 1;
        }
    }
    st = host.uninitialize();
    std::printf("taihost: uninitialise -> %s\n", taihost::status_text(st).c_str());
    return st == TAI_STATUS_SUCCESS ? rc : 1;
}

} // namespace

int main(int argc, char **argv) {
    // Catching here makes the stack unwind, so the host and then the adapter object are destroyed
    // before the message is printed.
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "taihost: %s\n", e.what());
        return 1;
    }
}
