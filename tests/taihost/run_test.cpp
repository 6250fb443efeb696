// The test TAI host as a user runs it: each case starts one taihost process
// (the adapter's platform is process-global) with a bounded wait, and reads
// what it printed. Boards behind the host's I/O handler, boards behind the
// adapter's built-in I2C bridge (the fake I2C bus preloaded into the child),
// and an adapter installed into a temporary prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/read_all.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
    int status = -1;       // exit status, -1 when killed or not started
    bool timed_out = false;
    std::string out;       // standard output and error, interleaved

    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) {
            v.push_back(l);
        }
        return v;
    }
};

// Runs argv with extra environment entries; kills it once `limit` has passed.
Outcome run(const std::vector<std::string> &argv, const std::vector<std::string> &env_extra,
        std::chrono::seconds limit = std::chrono::seconds(100)) {
    Outcome r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return r;
    }
    std::vector<std::string> env_text(env_extra);
    for (char **e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const std::string &x : env_extra) {
            replaced |= std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
        }
        if (!replaced) {
            env_text.emplace_back(*e);
        }
    }
    std::vector<char *> args, envp;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string &e : env_text) {
        envp.push_back(const_cast<char *>(e.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        r.out = std::string("spawn failed: ") + std::strerror(err);
        return r;
    }
    if (!kor_test::read_all(fds[0], limit, r.out)) {
        r.timed_out = true;
        kill(pid, SIGKILL);
    }
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!r.timed_out && WIFEXITED(ws)) {
        r.status = WEXITSTATUS(ws);
    }
    return r;
}

// The adapter opens its plug-in by bare name from its own run path. Under a
// sanitizer the runtime's dlopen makes that lookup on its own behalf, without
// the adapter's run path: the child is then told the plug-in's folder.
std::vector<std::string> plugin_search(const std::string &dir) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return {"LD_LIBRARY_PATH=" + dir};
#else
    (void)dir;
    return {"LD_LIBRARY_PATH="};
#endif
}

Outcome taihost(const std::string &adapter, const std::vector<std::string> &options, bool fake_i2c = false) {
    std::vector<std::string> argv{TAIHOST_PATH, "--adapter", adapter};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> env = plugin_search(ORVANTA_DIR);
    if (fake_i2c) {
        env.push_back(std::string("LD_PRELOAD=") + FAKE_I2C_PRELOAD);
    }
    return run(argv, env);
}

std::string ready_line(const std::string &loc) { return "[" + loc + "] taihost: module " + loc + " ready after"; }

// Every line that names a module's state machine ("[module(N)]") or its
// plug-in ("[acoN]") belongs to that location: the host's own tag agrees.
void expect_lines_kept_apart(const Outcome &r) {
    for (const std::string &l : r.lines()) {
        const size_t m = l.find("[module(");
        if (m != std::string::npos) {
            const std::string loc = l.substr(m + 8, l.find(")]", m) - m - 8);
            EXPECT_EQ(l.rfind("[" + loc + "] ", 0), 0u) << l;
        }
    }
}

std::string all(const Outcome &r) { return "--- taihost output ---\n" + r.out; }

// A folder of its own under /tmp (path empty when it cannot be made),
// removed with everything in it at the end.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string &prefix) {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(name.data()) != nullptr) {
            path = name;
        }
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

TEST(Taihost, TwoBoardsReachReadySideBySideWithTheirLinesApart) {
    const Outcome r = taihost(TAI_ADAPTER_PATH, {"--board", "3", "--board", "6"});
    ASSERT_FALSE(r.timed_out) << all(r);
    EXPECT_EQ(r.status, 0) << all(r);
    EXPECT_THAT(r.out, HasSubstr(ready_line("3"))) << all(r);
    EXPECT_THAT(r.out, HasSubstr(ready_line("6"))) << all(r);
    // Each board has its own register space: both modules show their own
    // identity and accept the host's writes.
    for (const char *loc : {"3", "6"}) {
        const std::string t = std::string("[") + loc + "] ";
        EXPECT_THAT(r.out, HasSubstr(t + "  cfp2aco-vendor-name                      = KELVORI")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "write netif tx-laser-freq = 193400000000000 -> TAI_STATUS_SUCCESS")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "taihost: remove module -> TAI_STATUS_SUCCESS")) << all(r);
    }
    EXPECT_THAT(r.out, Not(HasSubstr("not ready"))) << all(r);
    expect_lines_kept_apart(r);
    EXPECT_THAT(r.out, HasSubstr("taihost: uninitialise -> TAI_STATUS_SUCCESS")) << all(r);
}

TEST(Taihost, EightBoardsRunSideBySide) {
    std::vector<std::string> opts;
    for (int loc = 1; loc <= 8; ++loc) {
        opts.push_back("--board");
        opts.push_back(std::to_string(loc));
    }
    const Outcome r = taihost(TAI_ADAPTER_PATH, opts);
    ASSERT_FALSE(r.timed_out) << all(r);
    EXPECT_EQ(r.status, 0) << all(r);
    for (int loc = 1; loc <= 8; ++loc) {
        const std::string l = std::to_string(loc);
        EXPECT_THAT(r.out, HasSubstr(ready_line(l))) << all(r);
        EXPECT_THAT(r.out, HasSubstr("[" + l + "]   location                                 = " + l)) << all(r);
        EXPECT_THAT(r.out, HasSubstr("[" + l + "] taihost: remove module -> TAI_STATUS_SUCCESS")) << all(r);
    }
    expect_lines_kept_apart(r);
}

// The README's main run: the plug-in's module over the built-in bridge
// beside a default-methods module over the host's I/O handler.
TEST(Taihost, PluginModuleOverTheBridgeBesideAHandlerModule) {
    const Outcome r = taihost(TAI_ADAPTER_PATH, {"--bridge", "1=plugin", "--board", "2=default"}, true);
    ASSERT_FALSE(r.timed_out) << all(r);
    EXPECT_EQ(r.status, 0) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[1] io-handler: requested for module 1: none given (built-in I2C bridge)")) << all(r);
    EXPECT_THAT(r.out, HasSubstr(ready_line("1"))) << all(r);
    EXPECT_THAT(r.out, HasSubstr(ready_line("2"))) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[aco1] Done.")) << all(r);
    EXPECT_THAT(r.out, Not(HasSubstr("[aco2]"))) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[1]   libaco-name                              = libaco-orvanta.so")) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[2]   libaco-name                              = \n")) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[1]   cfp2aco-vendor-name                      = QUELIX")) << all(r);
    // Attributes the plug-in serves, from the module's own registers.
    EXPECT_THAT(r.out, HasSubstr("[1]   aco-rx-power-low-warning-threshold       = -18.01")) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[2]   aco-rx-power-low-warning-threshold       : TAI_STATUS_ATTR_NOT_SUPPORTED_0"))
        << all(r);
    // Plausible module values on both paths.
    for (const char *loc : {"1", "2"}) {
        const std::string t = std::string("[") + loc + "]   ";
        EXPECT_THAT(r.out, HasSubstr(t + "max-laser-freq                           = 196099791009141")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "current-input-power                      = -8.52")) << all(r);
    }
    expect_lines_kept_apart(r);
}

TEST(Taihost, BridgeLocationWithoutTheFakeBusIsRefused) {
    const Outcome r = taihost(TAI_ADAPTER_PATH, {"--bridge", "1=plugin"});
    ASSERT_FALSE(r.timed_out) << all(r);
    EXPECT_EQ(r.status, 1) << all(r);
    EXPECT_THAT(r.out, HasSubstr("needs the fake I2C bus (LD_PRELOAD)")) << all(r);
}

// Malformed options stop the host before it loads the adapter, with status
// 2 and a message that names what was wrong.
TEST(Taihost, MalformedOptionsAreRefusedWithAClearMessage) {
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {{"--ready-wait", "abc"}, "taihost: --ready-wait wants a whole number of seconds (0 or more), not 'abc'"},
        {{"--ready-wait", "5s"}, "taihost: --ready-wait wants a whole number of seconds (0 or more), not '5s'"},
        {{"--ready-wait", "99999999999"}, "not '99999999999'"},
        {{"--wait", "-1"}, "taihost: --wait wants a whole number of seconds (0 or more), not '-1'"},
        {{"--wait", "+3"}, "not '+3'"},
        {{"--ber-wait", ""}, "taihost: --ber-wait wants a whole number of seconds (0 or more), not ''"},
        {{"--ber-wait", "1.5"}, "not '1.5'"},
        {{"--board", "9"}, "taihost: --board wants LOC[=PROFILES] with a location 1 to 8, not '9'"},
        {{"--board", "0=default"}, "with a location 1 to 8, not '0=default'"},
        {{"--board", "=plugin"}, "with a location 1 to 8, not '=plugin'"},
        {{"--board", "12"}, "with a location 1 to 8, not '12'"},
        {{"--bridge", "9=plugin"}, "taihost: --bridge wants LOC[=PROFILES] with a location 1 to 8, not '9=plugin'"},
        {{"--board", "2=dsp,nosuch"}, "taihost: --board 2=dsp,nosuch: unknown board profile nosuch"},
        {{"--bridge", "1=plugn"}, "taihost: --bridge 1=plugn: unknown board profile plugn"},
        {{"--line", "2e-3,4e-5"}, "taihost: --line wants three rates from 0 to 1, PRE,PRE_HD,POST"},
        {{"--log-level", "loud"}, "taihost: unknown log level"},
        {{"--frobnicate"}, "taihost: unknown option '--frobnicate'"},
        {{"--wait"}, "taihost: --wait needs a value"},
        // --set writes are checked against the metadata before anything runs.
        {{"--set", "netif-tx-dis"}, "taihost: --set wants [LOC/]OBJ:NAME=VALUE"},
        {{"--set", "netif:tx-dis=maybe"}, "taihost: --set netif:tx-dis=maybe: cannot parse 'maybe' as bool"},
        {{"--set", "module:admin-status=SIDEWAYS"}, "cannot parse 'SIDEWAYS' as one of UNKNOWN, DOWN, UP"},
        {{"--set", "router:tx-dis=true"}, "taihost: --set router:tx-dis=true: no object 'router'"},
        {{"--set", "netif:no-such-attribute=1"},
         "taihost: --set netif:no-such-attribute=1: netif has no attribute 'no-such-attribute'"},
        {{"--board", "2", "--set", "3/netif:tx-dis=true"},
         "taihost: --set 3/netif:tx-dis=true: no module at location 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const Outcome r = taihost(TAI_ADAPTER_PATH, c.options);
        ASSERT_FALSE(r.timed_out) << all(r);
        EXPECT_EQ(r.status, 2) << all(r);
        EXPECT_THAT(r.out, HasSubstr(c.message)) << all(r);
        EXPECT_THAT(r.out, Not(HasSubstr("taihost: loaded"))) << all(r);
    }
}

// A module that never gets ready (its board has no DSP firmware to boot)
// makes the run fail, next to one that does.
TEST(Taihost, ModuleThatNeverGetsReadyFailsTheRun) {
    const Outcome r = taihost(TAI_ADAPTER_PATH, {"--board", "3=instant,board,cfp2aco,cfp2aco_values", "--board", "4",
                                                 "--ready-wait", "25", "--ber-wait", "0"});
    ASSERT_FALSE(r.timed_out) << all(r);
    EXPECT_EQ(r.status, 1) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[3] taihost: module 3 not ready after 25 s")) << all(r);
    EXPECT_THAT(r.out, HasSubstr(ready_line("4"))) << all(r);
    EXPECT_THAT(r.out, HasSubstr("taihost: uninitialise -> TAI_STATUS_SUCCESS")) << all(r);
}

// Each step's result decides the exit status, and the lines say what each
// step did: every read of the dump and every write's read-back answers as
// a read is expected to, every write gets the result it expects (a default write refused
// as expected does not fail the run), a module written down is not waited
// for, the line is configured whatever --ber-wait says, and a removal that
// cuts a bring-up short says so first. `lines` must come in this order.
TEST(Taihost, EachStepIsReportedAsItWent) {
    struct Case {
        const char *name;
        std::string adapter;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    const std::vector<std::string> board = {"--board", "5", "--ber-wait", "0"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), board.begin(), board.end());
        return more;
    };
    const Case cases[] = {
        {"set write succeeds", TAI_ADAPTER_PATH, with({"--set", "netif:tx-laser-freq=193400000000000"}), 0,
         {"[5] write netif tx-laser-freq = 193400000000000 -> TAI_STATUS_SUCCESS (reads 193400000000000)\n"},
         {"expected", "still coming up"}},
        {"set write refused", TAI_ADAPTER_PATH, with({"--set", "netif:modulation-format=16_QAM"}), 1,
         {"[5] write netif modulation-format = 16_QAM -> TAI_STATUS_ATTR_NOT_SUPPORTED_0 (reads ",
          "): expected TAI_STATUS_SUCCESS\n"},
         {"as expected"}},
        {"default writes, line configured without a BER wait", TAI_ADAPTER_PATH,
         with({"--line", "1e-3,1e-5,1e-10"}), 0,
         {"[5] taihost: line of module 5: pre-FEC BER 0.001, pre-HD-FEC BER 1e-05, post-FEC BER 1e-10\n",
          "[5] write netif ber-period = 1000000 -> TAI_STATUS_SUCCESS (reads 1000000)\n",
          "[5] write netif modulation-format = 16_QAM -> TAI_STATUS_ATTR_NOT_SUPPORTED_0 (reads DP_QPSK): refused, "
          "as expected\n",
          "[5] write hostif0 fec-type = RS -> TAI_STATUS_SUCCESS (reads RS)\n", "ready again after"},
         {"expected TAI_STATUS", "still coming up"}},
        {"default writes failing", REFUSING_ADAPTER_PATH, board, 1,
         {"[5] write netif ber-period = 1000000 -> TAI_STATUS_FAILURE (reads 1000000): expected TAI_STATUS_SUCCESS\n",
          "[5] write netif modulation-format = 16_QAM -> TAI_STATUS_FAILURE (reads ",
          "): expected TAI_STATUS_ATTR_NOT_SUPPORTED_0\n",
          "[5] write hostif0 fec-type = RS -> TAI_STATUS_SUCCESS (reads RS)\n"},
         {"as expected"}},
        // The dump's reads and the writes' read-backs count: a read the
        // adapter is not expected to answer so fails the run.
        {"reads failing", REFUSING_READS_ADAPTER_PATH, board, 1,
         {"[5]   tx-laser-freq                            : TAI_STATUS_FAILURE: not expected\n",
          "[5] write netif ber-period = 1000000 -> TAI_STATUS_SUCCESS (reads TAI_STATUS_FAILURE): read-back not "
          "expected\n",
          "[5] write hostif0 fec-type = RS -> TAI_STATUS_SUCCESS (reads RS)\n"},
         {}},
        // Far longer a ready-wait than the case's bound: a wait for the
        // module set down would not end in time.
        {"module written down", TAI_ADAPTER_PATH,
         with({"--ready-wait", "300", "--set", "module:admin-status=DOWN"}), 0,
         {"[5] write module admin-status = DOWN -> TAI_STATUS_SUCCESS (reads DOWN)\n",
          "[5] taihost: module 5 is down, as written\n", "[5] taihost: remove module -> TAI_STATUS_SUCCESS"},
         {"ready again", "not ready", "still coming up"}},
        // A board without DSP firmware never gets ready.
        {"removal cuts a bring-up short", TAI_ADAPTER_PATH,
         {"--board", "5=instant,board,cfp2aco,cfp2aco_values", "--ready-wait", "0", "--ber-wait", "0"}, 0,
         {"[5] taihost: removing module 5 while it is still coming up (state ", "): its bring-up is cut short\n",
          "[5] taihost: remove host interface 1 -> TAI_STATUS_SUCCESS"},
         {}},
    };
    // The runs are processes of their own: side by side.
    std::vector<std::future<Outcome>> runs;
    for (const Case &c : cases) {
        runs.push_back(std::async(std::launch::async, [&c] { return taihost(c.adapter, c.options); }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const Outcome r = runs[i].get();
        ASSERT_FALSE(r.timed_out) << all(r);
        EXPECT_EQ(r.status, c.status) << all(r);
        size_t at = 0;
        for (const std::string &l : c.lines) {
            const size_t found = r.out.find(l, at);
            EXPECT_NE(found, std::string::npos) << "missing, or before the line it follows: " << l << "\n" << all(r);
            at = found == std::string::npos ? at : found + l.size();
        }
        for (const std::string &l : c.absent) {
            EXPECT_THAT(r.out, Not(HasSubstr(l))) << all(r);
        }
    }
}

// The run scripts/main.sh makes without options (it adds these arguments;
// checked against the script below) ends cleanly: the only WARN is the
// bridge location's I/O-handler line, no ERROR, nothing of a bring-up cut
// short by the removal, since the host waits for the modules the demo's
// writes sent back. Every line about a module starts with its location,
// the plug-in's and their continuation lines too; notifications say which
// callback they came on; the six locations without a board print nothing.
const std::vector<std::string> main_run_options = {"--bridge", "1=plugin", "--board", "2=default", "--wait", "3"};

TEST(Taihost, MainRunEndsCleanly) {
    const Outcome r = taihost(TAI_ADAPTER_PATH, main_run_options, true);
    ASSERT_FALSE(r.timed_out) << all(r);
    EXPECT_EQ(r.status, 0) << all(r);
    size_t warns = 0, plugin_lines = 0, continuations = 0, counted = 0;
    // Per object's alarm callback: whether its last line said nothing changed.
    std::map<std::string, bool> quiet;
    for (const std::string &l : r.lines()) {
        // Of alarm calls that sent nothing, the first is shown and the rest
        // counted ("nothing changed N more times").
        const size_t alarm = l.find(" alarm: ");
        if (alarm != std::string::npos) {
            const bool nothing = l.compare(alarm, std::string::npos, " alarm: nothing changed") == 0;
            EXPECT_FALSE(nothing && quiet[l.substr(0, alarm)]) << l << "\n" << all(r);
            quiet[l.substr(0, alarm)] = nothing;
            counted += l.find(" alarm: nothing changed ") != std::string::npos ? 1 : 0;
            // An empty list shows as none.
            EXPECT_THAT(l + " ", Not(HasSubstr("= "))) << all(r);
        }
        EXPECT_THAT(l, Not(HasSubstr("ERROR"))) << all(r);
        EXPECT_THAT(l, Not(HasSubstr("CRITICAL"))) << all(r);
        EXPECT_THAT(l, Not(HasSubstr("Undefined chip version"))) << all(r);
        EXPECT_THAT(l, Not(HasSubstr("-> no-module"))) << all(r);
        EXPECT_THAT(l, Not(HasSubstr("not ready"))) << all(r);
        EXPECT_THAT(l, Not(HasSubstr("notification:"))) << "every notification names its callback\n" << all(r);
        if (l.find("WARN") != std::string::npos) {
            ++warns;
            EXPECT_EQ(l, "[1] log: WARN failed to get IO handler from the callback for module 1. use default handler")
                << all(r);
        }
        if (l.find("[aco") != std::string::npos) {
            ++plugin_lines;
            EXPECT_EQ(l.rfind("[1] [aco1] ", 0), 0u) << l;
        }
        if (l.find("RX XI") != std::string::npos) {
            ++continuations;
            EXPECT_EQ(l, "[1] " + std::string(20, ' ') + l.substr(24)) << l;
        }
        for (char loc = '3'; loc <= '8'; ++loc) {
            EXPECT_EQ(l.find(std::string("[") + loc + "]"), std::string::npos) << l;
            EXPECT_EQ(l.find(std::string("module(") + loc + ")"), std::string::npos) << l;
        }
    }
    EXPECT_EQ(warns, 1u) << all(r);
    EXPECT_GT(counted, 0u) << all(r);
    EXPECT_THAT(r.out, Not(HasSubstr("expected TAI_STATUS"))) << all(r);
    EXPECT_THAT(r.out, Not(HasSubstr("still coming up"))) << all(r);
    EXPECT_GT(plugin_lines, 0u) << all(r);
    EXPECT_EQ(continuations, 6u) << "three two-line skew reports per bring-up, two bring-ups\n" << all(r);
    for (const char *loc : {"1", "2"}) {
        const std::string t = std::string("[") + loc + "] ";
        EXPECT_THAT(r.out, HasSubstr(t + "netif notify: dsp-status=8\n")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "netif alarm: dsp-status=8\n")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "netif alarm: nothing changed\n")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "hostif1 notify: ethernet-in-packets=0")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "netif alarm: rx-ts-status=none rx-otu-status=none")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "hostif0 alarm: tx-pcs-alarm=none rx-pcs-alarm=none\n")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "write netif modulation-format = 16_QAM -> TAI_STATUS_ATTR_NOT_SUPPORTED_0 "
                                         "(reads DP_QPSK): refused, as expected\n"))
            << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "taihost: module " + loc + " ready again after")) << all(r);
        EXPECT_THAT(r.out, HasSubstr(t + "taihost: remove module -> TAI_STATUS_SUCCESS")) << all(r);
    }
    // The modules were ready again before the removal began.
    const size_t removal = r.out.find("taihost: remove host interface 1");
    EXPECT_LT(r.out.rfind("ready again after", removal == std::string::npos ? 0 : removal), removal) << all(r);
    expect_lines_kept_apart(r);
}

TEST(MainScript, AddsTheArgumentsTheMainRunTestUses) {
    std::ifstream in(std::string(SOURCE_DIR) + "/scripts/main.sh");
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(script, HasSubstr("defaults+=(--bridge 1=plugin --board 2=default)"));
    EXPECT_THAT(script, HasSubstr("defaults+=(--wait 3)"));
    EXPECT_THAT(script, HasSubstr("set -- ${defaults[@]+\"${defaults[@]}\"} \"$@\""));
}

// main.sh's defaults come before the options given: an option left without
// its value is blamed on the user's own words, not on a default after it.
// The script runs in a tree of its own whose set-up and build do nothing and
// whose build/plain holds this build's taihost. The fake I2C bus main.sh
// preloads from there is missing (the loader says so and goes on): this
// build's preload list comes in LD_PRELOAD, a sanitizer's runtime first.
TEST(MainScript, AMissingValueIsBlamedOnTheOptionGiven) {
    const TempDir temp("kor-mainargs");
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path &tree = temp.path;
    std::filesystem::create_directories(tree / "scripts");
    std::filesystem::create_directories(tree / "build/plain/tools/taihost");
    std::filesystem::create_symlink(std::string(SOURCE_DIR) + "/scripts/main.sh", tree / "scripts/main.sh");
    std::filesystem::create_symlink(TAIHOST_PATH, tree / "build/plain/tools/taihost/taihost");
    for (const char *step : {"setup.sh", "build.sh"}) {
        std::ofstream(tree / "scripts" / step) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(tree / "scripts" / step, std::filesystem::perms::owner_all);
    }
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {{"--ber-wait"}, "taihost: --ber-wait needs a value\n"},
        {{"--ready-wait"}, "taihost: --ready-wait needs a value\n"},
        {{"--wait"}, "taihost: --wait needs a value\n"},
        {{"--board", "2", "--set"}, "taihost: --set needs a value\n"},
        {{"--wait", "abc"}, "not 'abc'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> argv{(tree / "scripts/main.sh").string()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const Outcome r = run(argv, {std::string("LD_PRELOAD=") + FAKE_I2C_PRELOAD}, std::chrono::seconds(30));
        ASSERT_FALSE(r.timed_out) << all(r);
        EXPECT_EQ(r.status, 2) << all(r);
        EXPECT_THAT(r.out, HasSubstr(c.message)) << all(r);
        EXPECT_THAT(r.out, Not(HasSubstr("'--"))) << all(r);
    }
}

// --help prints at once: main.sh's own lines and the host's option list,
// before any set-up or build (which could not run here: the PATH holds only
// what printing the help needs).
TEST(MainScript, HelpPrintsTheOptionsWithoutSetupOrBuild) {
    const TempDir temp("kor-mainhelp");
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path &bin = temp.path;
    for (const char *tool : {"bash", "dirname", "cat"}) {
        const char *dirs[] = {"/usr/bin/", "/bin/"};
        for (const char *d : dirs) {
            if (std::filesystem::exists(std::string(d) + tool)) {
                std::filesystem::create_symlink(std::string(d) + tool, bin / tool);
                break;
            }
        }
    }
    std::ifstream in(std::string(SOURCE_DIR) + "/tools/taihost/usage.txt");
    const std::string options((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_THAT(options, HasSubstr("--ready-wait SECONDS"));
    for (const char *flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const Outcome r = run({std::string(SOURCE_DIR) + "/scripts/main.sh", "--ber-wait", "1", flag},
                              {"PATH=" + bin.string()}, std::chrono::seconds(30));
        ASSERT_FALSE(r.timed_out) << all(r);
        EXPECT_EQ(r.status, 0) << all(r);
        EXPECT_THAT(r.out, HasSubstr("usage: scripts/main.sh [taihost options]")) << all(r);
        EXPECT_THAT(r.out, HasSubstr("--bridge 1=plugin --board 2=default   unless --board or --bridge is given"))
            << all(r);
        EXPECT_THAT(r.out, HasSubstr(options)) << all(r);
    }
    // The host prints the same list.
    const Outcome host = taihost(TAI_ADAPTER_PATH, {"--help"});
    EXPECT_EQ(host.status, 0) << all(host);
    EXPECT_EQ(host.out, options);
}

// cmake --install into a temporary prefix; the installed adapter finds the
// installed plug-in by its bare file name, with no environment variable.
TEST(Install, InstalledAdapterOpensTheInstalledPlugin) {
    const TempDir temp("kor-install");
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path &prefix = temp.path;

    const Outcome inst = run({CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", prefix.string()}, {});
    ASSERT_EQ(inst.status, 0) << inst.out;
    const std::filesystem::path lib = prefix / INSTALL_LIBDIR;
    const std::filesystem::path inc = prefix / INSTALL_INCLUDEDIR / "kor";
    for (const char *f : {"tai_adapter.so", "libkor-dsp.so", "libaco-orvanta.so", "libmetatai.so"}) {
        EXPECT_TRUE(std::filesystem::exists(lib / f)) << f;
    }
    for (const char *f : {"aco.h", "dsp/dsp.h", "sys/kor_err.h", "io/kor_io.h", "device/kor_line.h", "board/board.h"}) {
        EXPECT_TRUE(std::filesystem::exists(inc / f)) << f;
    }

    const std::string adapter = (lib / "tai_adapter.so").string();
    const Outcome r = run({TAIHOST_PATH, "--adapter", adapter, "--board", "2=plugin"}, plugin_search(lib.string()));
    ASSERT_FALSE(r.timed_out) << all(r);
    EXPECT_EQ(r.status, 0) << all(r);
    EXPECT_THAT(r.out, HasSubstr(ready_line("2"))) << all(r);
    EXPECT_THAT(r.out, HasSubstr("[aco2] Done.")) << all(r);
    EXPECT_THAT(r.out, HasSubstr("taihost: plug-in loaded from " + (lib / "libaco-orvanta.so").string() + "\n"))
        << all(r);
}

} // namespace
