// kor_faultsweep: register-access faults during a bring-up, and the object
// lifecycle, checked against the loaded adapter on the simulated board.
//
// Sweep: a clean bring-up first counts the register accesses until the module
// is ready and records what it wrote (in order) and logged. Then, for each k
// of a spread over those accesses (or every k), one run in a process of its
// own fails the k-th access once, and one fails every access from the k-th
// on. The module is one the adapter brings up with its default methods
// (--path methods), one whose vendor the plug-in serves (--path plugin), or
// one reached through the adapter's built-in I2C bridge on the fake I2C bus
// (--path bridge), where the k-th board access fails (--fault board, seen by
// the adapter as a failing ready register) or the k-th I2C transfer
// (--fault eio|enxio|etimedout). Each run is
// bounded (a run that does not end is killed and counts as a hang) and must
// end with a complete teardown (every removal and the uninitialise succeed,
// the adapter's threads and descriptors are gone) and exit cleanly (so a
// sanitizer build's report fails it). Its module must reach ready again or
// log why it did not. A run that reaches ready is classed as
//   restarted  the bring-up went back to its start and came up again;
//   logged     it went on and logged a warning or an error it does not log
//              otherwise (the plug-in's own "[aco..." lines on standard
//              output that report a failure count too);
//   absorbed   nothing shows and every write of the clean bring-up was made,
//              in sequence: a failed write counts as made only when an
//              identical write follows it;
//   skipped    nothing shows but some write of the clean bring-up is missing
//              (work silently skipped); each is reported with its address.
// A run that does not reach ready is "gave-up" when it logged a warning or an
// error of its own; "no-board" when, without one, its machine is back where
// it waits for the board to answer (its first state, or no-module), as it
// does for a board that is not there; "silent" (a failure) otherwise.
//
// Lifecycle: --cycles N initialises, creates a module with its interfaces,
// removes them and uninitialises N times in one process; the descriptors,
// threads and allocated memory must come back to what they were after the
// first cycle.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.hpp"
#include "fake_i2c_control.hpp"
#include "host.h"
#include "process_counts.hpp"
#include "write_compare.hpp"

extern char **environ;

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kLocation = "1";

void usage() {
    std::fprintf(stderr,
                 "usage: kor_faultsweep --adapter PATH [--sample N | --all] [--mode once|from|both]\n"
                 "                      [--path methods|plugin|bridge] [--fault board|eio|enxio|etimedout]\n"
                 "                      [--jobs N] [--run-timeout SECONDS]\n"
                 "       kor_faultsweep --adapter PATH --cycles N\n"
                 "  --sample N     N values of k spread over the clean bring-up's accesses (default 10)\n"
                 "  --all          every k of the clean bring-up\n"
                 "  --mode         fail the k-th access once, every access from k on, or both (default)\n"
                 "  --path         the module: brought up with the default methods (default), of the\n"
                 "                 plug-in's vendor QUELIX, or behind the built-in I2C bridge\n"
                 "  --fault        on the bridge: fail the k-th board access (default), or the k-th\n"
                 "                 I2C transfer with EIO, ENXIO or ETIMEDOUT\n"
                 "  --jobs N       runs at the same time (default 4)\n"
                 "  --run-timeout  seconds after which a run counts as a hang (default 300)\n"
                 "  --cycles N     the lifecycle check with N cycles instead of the sweep\n");
}

using taihost::descriptors;
using taihost::threads;

size_t allocated() {
    if (__sanitizer_get_current_allocated_bytes) {
        return __sanitizer_get_current_allocated_bytes();
    }
    return mallinfo2().uordblks;
}

using taihost::settled;

// The objects of one bring-up: a module, its network interface and two host
// interfaces, as a host creates them.
struct Objects {
    tai_object_id_t module = 0, netif = 0, hostif[2] = {0, 0};
};

bool create_all(taihost::Host& host, Objects& o, std::string* why) {
    tai_status_t st = host.create_module(&o.module, kLocation);
    if (st == TAI_STATUS_SUCCESS) st = host.create_netif(&o.netif, o.module, 0);
    for (uint32_t i = 0; i < 2 && st == TAI_STATUS_SUCCESS; ++i) st = host.create_hostif(&o.hostif[i], o.module, i);
    if (st != TAI_STATUS_SUCCESS) {
        *why = "creation failed: " + std::to_string(st);
        return false;
    }
    return true;
}

bool remove_all(taihost::Host& host, Objects& o, std::string* why) {
    bool ok = true;
    for (tai_object_id_t id : {o.hostif[1], o.hostif[0], o.netif, o.module}) {
        if (id != 0) {
            tai_status_t st = host.remove(id);
            if (st != TAI_STATUS_SUCCESS) {
                *why += "removal of 0x" + std::to_string(id) + " answered " + std::to_string(st) + "; ";
                ok = false;
            }
        }
    }
    o = Objects{};
    return ok;
}

bool is_ready(taihost::Host& host, tai_object_id_t module) {
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_OPER_STATUS;
    return host.module_api()->get_module_attribute(module, &a) == TAI_STATUS_SUCCESS &&
           a.value.s32 == TAI_MODULE_OPER_STATUS_READY;
}

// Returns to the start of the bring-up are the machine's transitions into
// its no-module state.
size_t restarts(const std::vector<taihost::LogLine>& logs) {
    size_t n = 0;
    for (const auto& l : logs) n += l.message.find("-> no-module") != std::string::npos;
    return n;
}

// What a clean bring-up does: its accesses (and, on the bridge, its I2C
// transfers) until ready, the writes it made in order, the warnings and
// errors it logs and its returns to the start.
struct Baseline {
    uint64_t accesses = 0;
    uint64_t transfers = 0;
    size_t restarts = 0;
    std::vector<faultsweep::Write> writes;
    std::set<std::string> messages;

    void save(const std::string& path) const {
        std::ofstream out(path);
        out << accesses << " " << transfers << " " << restarts << "\n";
        for (const auto& w : writes) out << "W " << w.address << " " << w.value << "\n";
        for (const auto& m : messages) out << "M " << m << "\n";
    }
    bool load(const std::string& path) {
        std::ifstream in(path);
        if (!(in >> accesses >> transfers >> restarts)) return false;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            if (line.rfind("W ", 0) == 0) {
                std::istringstream s(line.substr(2));
                uint32_t a = 0, v = 0;
                s >> a >> v;
                writes.push_back({a, v});
            } else if (line.rfind("M ", 0) == 0) {
                messages.insert(line.substr(2));
            }
        }
        return true;
    }
};

// The writes that reached the board and succeeded, in order.
std::vector<faultsweep::Write> successful_writes(const board_sim::Board& board) {
    std::vector<faultsweep::Write> out;
    for (const auto& a : board.log())
        if (a.op == static_cast<int>(board_sim::Op::write) && a.result == 0) out.push_back({a.addr, a.value});
    return out;
}

std::set<std::string> warnings(const std::vector<taihost::LogLine>& logs) {
    std::set<std::string> out;
    for (const auto& l : logs)
        if (l.level >= TAI_LOG_LEVEL_WARN) out.insert(l.message);
    return out;
}

// ---- one run (a child process) ----------------------------------------------

enum class Mode { clean, once, from };

// Where the module is and what fails.
struct Setup {
    std::string path = "methods"; // methods, plugin, bridge
    std::string fault = "board";  // board, eio, enxio, etimedout
    bool transfers() const { return path == "bridge" && fault != "board"; }
    int error() const { return fault == "eio" ? EIO : fault == "enxio" ? ENXIO : fault == "etimedout" ? ETIMEDOUT : 0; }
};

bool valid(const Setup& s) {
    const bool path = s.path == "methods" || s.path == "plugin" || s.path == "bridge";
    const bool fault = s.fault == "board" || (s.path == "bridge" && s.error() != 0);
    return path && fault;
}

// The child's standard output goes to a memory file from the start, so the
// plug-in's printed lines can be read back; the report goes, unbuffered, to
// the descriptor standard output had (the parent's pipe), so that a line
// written is out before the process exits, however it exits.
class Output {
  public:
    Output() {
        std::fflush(stdout);
        const int fd = dup(STDOUT_FILENO);
        m_report = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (m_report) setvbuf(m_report, nullptr, _IONBF, 0);
        m_captured = memfd_create("faultsweep-stdout", MFD_CLOEXEC);
        if (m_captured >= 0) dup2(m_captured, STDOUT_FILENO);
    }
    FILE* report() const { return m_report ? m_report : stderr; }
    // Lines of the plug-in printed so far that tell of a failure.
    std::set<std::string> plugin_failures() const {
        std::set<std::string> out;
        std::fflush(stdout);
        if (m_captured < 0) return out;
        std::string text;
        char buf[4096];
        off_t at = 0;
        for (ssize_t n; (n = pread(m_captured, buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<size_t>(n));
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[aco", 0) == 0 && line.find("failed") != std::string::npos) out.insert(line);
        return out;
    }

  private:
    FILE* m_report = nullptr;
    int m_captured = -1;
};

// What a run said that the clean bring-up does not: adapter warnings and
// errors, and the plug-in's failure lines.
std::set<std::string> said(const std::vector<taihost::LogLine>& logs, const Output& out) {
    std::set<std::string> all = warnings(logs);
    for (const auto& l : out.plugin_failures()) all.insert(l);
    return all;
}

int one_run(const std::string& adapter_path, const Setup& setup, Mode mode, uint64_t k,
            const std::string& baseline_path) {
    Output out;
    FILE* report = out.report();
    Baseline base;
    if (mode != Mode::clean && !base.load(baseline_path)) {
        std::fprintf(report, "RESULT %llu error no-baseline\n", static_cast<unsigned long long>(k));
        return 2;
    }
    const bool bridge = setup.path == "bridge";
    const fake_i2c::Api* i2c = bridge ? fake_i2c::api() : nullptr;
    using FailTransfers = void (*)(int, uint32_t, int, uint32_t);
    const auto fail_transfers =
        bridge ? reinterpret_cast<FailTransfers>(dlsym(RTLD_DEFAULT, "fake_i2c_fail_transfers")) : nullptr;
    if (bridge && (i2c == nullptr || fail_transfers == nullptr)) {
        std::fprintf(report, "RESULT %llu error the bridge needs the fake I2C bus preloaded\n",
                     static_cast<unsigned long long>(k));
        return 2;
    }
    const int bus = taihost::bridge_bus(kLocation);
    taihost::Adapter adapter(adapter_path);
    std::atomic<board_sim::Board*> board{nullptr};
    // The board's faults: the k-th access once, or every access from it on.
    auto arm = [&](board_sim::Board& b) {
        b.set_log_limit(size_t{1} << 23);
        if (!setup.transfers()) {
            if (mode == Mode::once) b.fail_access(k, 1);
            if (mode == Mode::from) b.fail_access(k, board_sim::forever);
        }
        board = &b;
    };
    taihost::Host::Options opts;
    opts.presence = false;
    taihost::Host::BoardSpec spec;
    spec.location = kLocation;
    spec.profiles = setup.path == "plugin" ? taihost::plugin_profiles : taihost::default_profiles;
    spec.bridge = bridge;
    opts.board_setup = [&](const std::string&, board_sim::Board& b) { arm(b); };
    opts.boards.push_back(spec);
    taihost::Host host(adapter, opts);
    if (bridge) {
        arm(*host.board(kLocation));
        i2c->log_clear(bus);
        if (setup.transfers() && mode != Mode::clean)
            fail_transfers(bus, static_cast<uint32_t>(k - 1), setup.error(),
                           mode == Mode::once ? 1 : FAKE_I2C_FAIL_FOREVER);
    }
    if (host.capture_logs(TAI_LOG_LEVEL_INFO) != TAI_STATUS_SUCCESS) return 2;
    // A first thread of our own, so that a sanitizer runtime's helper thread
    // (started with the first one) is part of the counts to come back to.
    std::thread([] {}).join();
    const size_t base_threads = threads(), base_fds = descriptors();
    if (host.initialize() != TAI_STATUS_SUCCESS) {
        std::fprintf(report, "RESULT %llu error initialise\n", static_cast<unsigned long long>(k));
        return 2;
    }
    Objects o;
    std::string why;
    if (!create_all(host, o, &why)) {
        std::fprintf(report, "RESULT %llu error %s\n", static_cast<unsigned long long>(k), why.c_str());
        return 2;
    }
    // Ready, or (when every access from k on fails) an error of its own and
    // a little longer to show it stays down.
    const auto limit = Clock::now() + seconds(mode == Mode::from ? 60 : 120);
    bool ready = false;
    Clock::time_point said_why{};
    while (Clock::now() < limit) {
        if (is_ready(host, o.module)) {
            ready = true;
            break;
        }
        if (mode == Mode::from && said_why == Clock::time_point{}) {
            for (const auto& m : said(host.events().logs, out)) {
                if (!base.messages.count(m)) {
                    said_why = Clock::now();
                    break;
                }
            }
        }
        if (said_why != Clock::time_point{} && Clock::now() - said_why > seconds(3)) break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    const std::vector<taihost::LogLine> logs = host.events().logs;
    // A short stay in ready (every access failing from k on) shows in the log.
    std::string last_state;
    for (const auto& l : logs) {
        size_t arrow = l.message.find(" -> ");
        if (arrow == std::string::npos) continue;
        last_state = l.message.substr(arrow + 4);
        ready = ready || last_state == "ready";
    }
    board_sim::Board* b = board.load();
    const uint64_t accesses = b ? b->accesses() : 0;
    const uint64_t transfers = bridge ? i2c->transfers(bus).size() : 0;
    const auto writes = b ? successful_writes(*b) : std::vector<faultsweep::Write>{};
    const std::set<std::string> seen = said(logs, out);

    bool torn_down = remove_all(host, o, &why);
    tai_status_t un = host.uninitialize();
    if (un != TAI_STATUS_SUCCESS) {
        why += "uninitialise answered " + std::to_string(un) + "; ";
        torn_down = false;
    }
    torn_down = settled(base_threads, base_fds, &why) && torn_down;

    if (mode == Mode::clean) {
        if (!ready) {
            std::fprintf(report, "RESULT 0 clean not-ready\n");
            return 2;
        }
        Baseline clean;
        clean.accesses = accesses;
        clean.transfers = transfers;
        clean.restarts = restarts(logs);
        clean.writes = writes;
        clean.messages = seen;
        clean.save(baseline_path);
        std::fprintf(report, "RESULT 0 clean ready %llu accesses %llu transfers\n",
                     static_cast<unsigned long long>(accesses), static_cast<unsigned long long>(transfers));
        if (!torn_down) {
            std::fprintf(report, "TEARDOWN %s\n", why.c_str());
            return 3;
        }
        return 0;
    }

    std::string category, note;
    std::string first_new;
    for (const auto& m : seen)
        if (!base.messages.count(m)) {
            first_new = m;
            break;
        }
    const std::vector<faultsweep::Missing> missing = faultsweep::missing_writes(base.writes, writes);
    const std::string missing_note =
        missing.empty() ? "" : std::to_string(missing.size()) + " writes missing: " + faultsweep::describe(missing);
    if (!ready) {
        category = !first_new.empty()                              ? "gave-up"
                   : last_state.empty() || last_state == "no-module" ? "no-board"
                                                                     : "silent";
        note = first_new.empty() ? "in " + (last_state.empty() ? std::string("init") : last_state) : first_new;
    } else if (restarts(logs) > base.restarts) {
        category = "restarted";
    } else if (!first_new.empty()) {
        category = "logged";
        note = first_new + (missing.empty() ? "" : "; " + missing_note);
    } else {
        category = missing.empty() ? "absorbed" : "skipped";
        note = missing_note;
    }
    std::replace(note.begin(), note.end(), '\n', ' ');
    // What it said, and how far the machine got, for the reader of a report.
    size_t shown = 0;
    for (const auto& l : logs) {
        if ((l.level >= TAI_LOG_LEVEL_WARN || l.message.find(" -> ") != std::string::npos) && shown++ < 40)
            std::fprintf(report, "LOG %d %s\n", static_cast<int>(l.level), l.message.c_str());
    }
    for (const auto& l : out.plugin_failures())
        if (shown++ < 40) std::fprintf(report, "LOG plugin %s\n", l.c_str());
    std::fprintf(report, "RESULT %llu %s %s%s%s\n", static_cast<unsigned long long>(k),
                 mode == Mode::once ? "once" : "from", category.c_str(), note.empty() ? "" : " ", note.c_str());
    if (!torn_down) {
        std::fprintf(report, "TEARDOWN %s\n", why.c_str());
        return 3;
    }
    return 0;
}

// ---- the sweep (the parent) ---------------------------------------------------

struct Child {
    int status = -1; // exit status; -1 killed for a hang; 128 + n for signal n
    std::string output;
};

// The environment of a child: this one's, with `extra` ("NAME=value") in
// place of the same names.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

Child run_child(const std::vector<std::string>& args, const std::vector<std::string>& env_extra, seconds timeout) {
    Child c;
    // Everything the child needs is built before the fork: the parent runs
    // threads, and a forked child may only make async-signal-safe calls.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> env = environment(env_extra);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return c;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    const auto limit = Clock::now() + timeout;
    bool hung = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(limit - Clock::now()).count();
        if (left <= 0) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0) {
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            c.output.append(buf, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    c.status = hung ? -1 : WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return c;
}

std::string result_line(const std::string& output) {
    std::istringstream in(output);
    std::string line, found;
    while (std::getline(in, line))
        if (line.rfind("RESULT ", 0) == 0 || line.rfind("TEARDOWN ", 0) == 0) found += line + "\n";
    return found;
}

std::string tail(const std::string& text, size_t lines) {
    size_t pos = text.size();
    for (size_t i = 0; i <= lines && pos != std::string::npos && pos > 0; ++i) pos = text.rfind('\n', pos - 1);
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

// What the children of a path need besides this process's environment: the
// fake I2C bus preloaded for the bridge; the plug-in's folder, which a
// sanitizer runtime's dlopen does not find through the adapter's run path.
std::vector<std::string> child_environment(const Setup& setup) {
    std::vector<std::string> env;
    if (setup.path == "bridge") env.push_back(std::string("LD_PRELOAD=") + KOR_FAKE_I2C_PRELOAD);
    if (setup.path == "plugin") env.push_back(std::string("LD_LIBRARY_PATH=") + KOR_PLUGIN_DIR);
    return env;
}

int sweep(const std::string& self, const std::string& adapter, const Setup& setup, size_t sample, bool all,
          bool once, bool from, unsigned jobs, seconds run_timeout) {
    char dir_template[] = "/tmp/kor_faultsweep.XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 2;
    const std::string baseline = std::string(dir) + "/baseline";
    const std::vector<std::string> env = child_environment(setup);
    const std::vector<std::string> common{"--adapter", adapter, "--path", setup.path, "--fault", setup.fault,
                                          "--baseline", baseline};
    auto child_args = [&](std::vector<std::string> what) {
        std::vector<std::string> args{self};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), what.begin(), what.end());
        return args;
    };
    Child clean = run_child(child_args({"--clean"}), env, run_timeout);
    Baseline base;
    const uint64_t points = base.load(baseline) ? (setup.transfers() ? base.transfers : base.accesses) : 0;
    if (clean.status != 0 || points == 0) {
        std::printf("faultsweep: the clean bring-up failed (status %d)\n%s", clean.status, tail(clean.output, 60).c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }
    const char* unit = setup.transfers() ? "I2C transfers" : "register accesses";
    std::printf("faultsweep: path %s, fault %s: clean bring-up ready after %llu %s\n", setup.path.c_str(),
                setup.fault.c_str(), static_cast<unsigned long long>(points), unit);
    std::vector<uint64_t> ks;
    if (all || sample >= points) {
        for (uint64_t k = 1; k <= points; ++k) ks.push_back(k);
    } else {
        for (size_t i = 0; i < sample; ++i) ks.push_back(1 + (sample > 1 ? i * (points - 1) / (sample - 1) : 0));
    }
    struct Run {
        uint64_t k;
        std::string mode;
    };
    std::vector<Run> runs;
    for (uint64_t k : ks) {
        if (once) runs.push_back({k, "once"});
        if (from) runs.push_back({k, "from"});
    }
    std::mutex mu;
    size_t next = 0, failures = 0;
    std::map<std::string, size_t> counts;
    auto worker = [&]() {
        for (;;) {
            Run r;
            {
                std::lock_guard<std::mutex> lk(mu);
                if (next >= runs.size()) return;
                r = runs[next++];
            }
            Child c = run_child(child_args({"--run", std::to_string(r.k), r.mode}), env, run_timeout);
            std::string line = result_line(c.output);
            std::string category = "error";
            std::istringstream s(line);
            std::string word, k, mode;
            if (s >> word >> k >> mode >> category) {
            }
            bool failed = false;
            if (c.status == -1) {
                category = "hang";
                failed = true;
            } else if (c.status == 3) {
                category = "teardown";
                failed = true;
            } else if (c.status != 0) {
                category = "crash-or-report";
                failed = true;
            } else if (category == "silent" || category == "error") {
                failed = true;
            }
            std::lock_guard<std::mutex> lk(mu);
            counts[r.mode + " " + category]++;
            std::printf("k=%-6llu %-4s %s", static_cast<unsigned long long>(r.k), r.mode.c_str(),
                        line.empty() ? "(no result)\n" : line.c_str());
            if (failed) {
                ++failures;
                std::printf("  FAILED (status %d):\n%s\n", c.status, tail(c.output, 30).c_str());
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < std::max(1u, jobs); ++i) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    std::filesystem::remove_all(dir);
    std::printf("faultsweep summary: path %s, fault %s: %zu runs over %zu values of k (of %llu %s)\n",
                setup.path.c_str(), setup.fault.c_str(), runs.size(), ks.size(), static_cast<unsigned long long>(points),
                unit);
    for (const auto& [what, n] : counts) std::printf("  %-24s %zu\n", what.c_str(), n);
    std::printf("faultsweep: %s\n", failures ? "FAILED" : "every run ended cleanly");
    return failures ? 1 : 0;
}

// ---- the lifecycle check --------------------------------------------------------

int lifecycle(const std::string& adapter_path, unsigned cycles) {
    taihost::Adapter adapter(adapter_path);
    taihost::Host::Options opts;
    opts.presence = false;
    taihost::Host::BoardSpec spec;
    spec.location = kLocation;
    spec.profiles = taihost::default_profiles;
    opts.boards.push_back(spec);
    taihost::Host host(adapter, opts);
    if (host.capture_logs(TAI_LOG_LEVEL_ERROR) != TAI_STATUS_SUCCESS) return 2;
    size_t base_threads = 0, base_fds = 0, base_bytes = 0;
    const unsigned warm = std::min(3u, cycles);
    for (unsigned i = 0; i < cycles; ++i) {
        std::string why;
        if (host.initialize() != TAI_STATUS_SUCCESS) {
            std::printf("lifecycle: cycle %u: initialise failed\n", i);
            return 1;
        }
        Objects o;
        bool ok = create_all(host, o, &why);
        // The first and the last cycles bring the module all the way up.
        if (ok && (i == 0 || i + 1 == cycles)) {
            const auto limit = Clock::now() + seconds(120);
            while (Clock::now() < limit && !is_ready(host, o.module)) std::this_thread::sleep_for(milliseconds(20));
            if (!is_ready(host, o.module)) {
                why = "module not ready";
                ok = false;
            }
        }
        ok = remove_all(host, o, &why) && ok;
        if (host.uninitialize() != TAI_STATUS_SUCCESS) {
            why += "uninitialise failed";
            ok = false;
        }
        host.clear_events();
        host.release_io();
        if (i + 1 == warm) {
            std::this_thread::sleep_for(milliseconds(100));
            base_threads = threads();
            base_fds = descriptors();
            base_bytes = allocated();
        } else if (i + 1 > warm) {
            ok = settled(base_threads, base_fds, &why) && ok;
        }
        if (!ok) {
            std::printf("lifecycle: cycle %u: %s\n", i, why.c_str());
            return 1;
        }
    }
    const size_t bytes = allocated();
    const long long growth = static_cast<long long>(bytes) - static_cast<long long>(base_bytes);
    std::printf("lifecycle: %u cycles; threads %zu, descriptors %zu, allocated bytes %zu -> %zu (%+lld)\n", cycles,
                threads(), descriptors(), base_bytes, bytes, growth);
    // A leak of even a few bytes a cycle shows over the cycles; what the
    // process caches once stays below this.
    const long long slack = 256 * 1024;
    if (cycles > warm && growth > slack) {
        std::printf("lifecycle: allocated memory grew by %lld bytes\n", growth);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string adapter, baseline;
    size_t sample = 10;
    bool all = false, once = true, from = true, clean = false;
    unsigned jobs = 4, cycles = 0;
    long run_timeout = 300;
    uint64_t run_k = 0;
    std::string run_mode;
    Setup setup;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--adapter") adapter = value();
        else if (a == "--sample") sample = std::strtoul(value().c_str(), nullptr, 10);
        else if (a == "--all") all = true;
        else if (a == "--path") setup.path = value();
        else if (a == "--fault") setup.fault = value();
        else if (a == "--mode") {
            std::string m = value();
            once = m == "once" || m == "both";
            from = m == "from" || m == "both";
        } else if (a == "--jobs") jobs = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--run-timeout") run_timeout = std::strtol(value().c_str(), nullptr, 10);
        else if (a == "--cycles") cycles = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--clean") clean = true;
        else if (a == "--baseline") baseline = value();
        else if (a == "--run") {
            run_k = std::strtoull(value().c_str(), nullptr, 10);
            run_mode = value();
        } else {
            usage();
            return 2;
        }
    }
    if (adapter.empty() || (!once && !from) || !valid(setup)) {
        usage();
        return 2;
    }
    try {
        if (clean) return one_run(adapter, setup, Mode::clean, 0, baseline);
        if (!run_mode.empty())
            return one_run(adapter, setup, run_mode == "from" ? Mode::from : Mode::once, run_k, baseline);
        if (cycles > 0) return lifecycle(adapter, cycles);
        return sweep(argv[0], adapter, setup, sample, all, once, from, jobs, seconds(run_timeout));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kor_faultsweep: %s\n", e.what());
        return 2;
    }
}
