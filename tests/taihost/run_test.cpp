// The test TAI host as a user runs it: each case starts one taihost process
// (the adapter's platform is process-global) with a bounded wait, and reads
// what it printed. Boards behind the host's I/O handler, boards behind the
// adapter's built-in I2C bridge (the fake I2C bus preloaded into the child),
// and an adapter installed into a temporary prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        r.out.append(buf, static_cast<size_t>(n));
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

// cmake --install into a temporary prefix; the installed adapter finds the
// installed plug-in by its bare file name, with no environment variable.
TEST(Install, InstalledAdapterOpensTheInstalledPlugin) {
    char tmpl[] = "/tmp/kor-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path prefix = tmpl;
    struct Cleanup {
        std::filesystem::path p;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    } cleanup{prefix};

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
