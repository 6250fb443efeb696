// The adapter seen by a host: entry points, method tables, the object
// registry and identifiers, creation and removal statuses, and the attribute
// tables read back through the tables. Every case runs in its own process
// (the adapter's platform is process-global) and loads the adapter with
// dlopen exactly as a host does.
#include "host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using taihost::Adapter;
using taihost::Host;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Identifier layout these constants rely on: the object type sits from bit 48 up (1 module, 2 host
// interface, 3 network interface). A module carries its location in the low bits, an interface
// carries it from bit 16 up with its index below. So 0x0002000000030001 reads as host interface,
// location 3, index 1.
constexpr tai_object_id_t kModule3 = 0x0001000000000003ULL;
constexpr tai_object_id_t kNetIf3 = 0x0003000000030000ULL;
constexpr tai_object_id_t kHostIf3_0 = 0x0002000000030000ULL;
constexpr tai_object_id_t kHostIf3_1 = 0x0002000000030001ULL;

// Linux keeps one directory per live thread under /proc/self/task, so counting the entries counts
// the threads, the caller included. If the directory cannot be opened the answer is -1, which
// equals no real count and so fails a comparison with one.
int thread_count() {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) {
        return -1;
    }
    while (dirent *e = readdir(d)) {
        // The "." and ".." entries are not threads; counted, they would add two to every result.
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(d);
    return n;
}

// Threads of this process that carry the adapter's state-machine thread name.
int adapter_thread_count() {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) {
        return -1;
    }
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        // A thread may end between readdir and this open. The stream is then unreadable, getline
        // fails and the thread is left out, which is the right answer for a thread that is gone.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        // The kernel ends comm with a newline, which getline strips, so the name can be compared
        // as a whole.
        if (std::getline(comm, name) && name == "tai-fsm") {
            ++n;
        }
    }
    closedir(d);
    return n;
}

// A sanitizer runtime may start a helper thread of its own at the process's
// first thread creation (ThreadSanitizer does): one short-lived thread made
// first puts it into every baseline, so counts compare the adapter's alone.
void settle_runtime_threads() { std::thread([] {}).join(); }

// One reading of both counts. They are taken one after the other and not as a snapshot, so a
// thread ending in between can show in one count and not in the other.
struct Threads {
    int total;
    int adapter;
};

// A joined thread leaves the task list a moment after its join returned:
// polls (up to 5 s) until the counts are the expected ones and answers the
// counts last seen.
Threads threads_once_settled(int total, int adapter) {
    // The first reading is taken before any sleep, so counts that already match cost no waiting.
    Threads seen{thread_count(), adapter_thread_count()};
    // Both counts have to match in the same round to end the loop. After 5000 rounds of 1 ms the
    // last reading is returned even if it is wrong, so the caller must still compare it.
    for (int i = 0; i < 5000 && (seen.total != total || seen.adapter != adapter); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = {thread_count(), adapter_thread_count()};
    }
    return seen;
}

// A macro and not a function, so that a failure is reported at the line of the test using it. Each
// argument is evaluated twice, once for the polling and once for the comparison, so pass plain
// values. Use it after threads have been stopped; a count that should have grown can be read
// directly.
#define EXPECT_THREADS(total_, adapter_)                                \
    do {                                                               \
        const Threads seen_ = threads_once_settled((total_), (adapter_)); \
        EXPECT_EQ(seen_.total, (total_));                              \
        EXPECT_EQ(seen_.adapter, (adapter_)) << "adapter threads";     \
    } while (0)

// A loaded adapter and a host; initialised on request.
class Adapter_ : public ::testing::Test {
  protected:
    // Loads the library and builds the host without initialising the platform. The helper thread
    // is provoked first, so a baseline taken after load() already holds whatever the runtime adds.
    // Logs are captured from DEBUG up, which logged() depends on.
    void load(Host::Options opts = {}) {
        settle_runtime_threads();
        adapter = std::make_unique<Adapter>(TAI_ADAPTER_PATH);
        host = std::make_unique<Host>(*adapter, opts);
        ASSERT_EQ(host->capture_logs(TAI_LOG_LEVEL_DEBUG), TAI_STATUS_SUCCESS);
    }
    // The flag is set after initialise has succeeded, so TearDown does not try to take down a
    // platform that never came up.
    void init(Host::Options opts = {}) {
        load(opts);
        ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
        initialised = true;
    }
    // With presence off, initialise makes no state machines; each module creation makes its own.
    // Tests use this mode when a machine made or left behind should show up as a change in the
    // thread count.
    void init_lazy() {
        Host::Options o;
        o.presence = false;
        init(o);
    }
    // The order matters: the platform was initialised with the host's services, so it goes down
    // while the host still exists, then the host goes, and the library is unloaded last. The
    // loaded() check covers a test that has unloaded the library itself, after which its entry
    // points may not be called.
    void TearDown() override {
        if (initialised && adapter && adapter->loaded()) {
            adapter->api_uninitialize();
        }
        host.reset();
        adapter.reset();
    }

    // Module 3 with its network interface and both host interfaces.
    void create_all() {
        // The module comes first because both kinds of interface are created under its identifier.
        // Each identifier is compared with its constant, so that tests can go on with the
        // constants alone. Needs an initialised adapter with location 3 free.
        tai_object_id_t id = 0;
        ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
        ASSERT_EQ(id, kModule3);
        ASSERT_EQ(host->create_netif(&id, kModule3, 0), TAI_STATUS_SUCCESS);
        ASSERT_EQ(id, kNetIf3);
        ASSERT_EQ(host->create_hostif(&id, kModule3, 0), TAI_STATUS_SUCCESS);
        ASSERT_EQ(id, kHostIf3_0);
        ASSERT_EQ(host->create_hostif(&id, kModule3, 1), TAI_STATUS_SUCCESS);
        ASSERT_EQ(id, kHostIf3_1);
    }

    // Looks for the text anywhere inside a message, among the logs captured since the last
    // clear_events(). Clear first when an earlier step could have logged the same text.
    bool logged(const std::string &text) {
        for (const auto &l : host->events().logs) {
            if (l.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Declared before the host so that, even without TearDown, reverse destruction order would
    // drop the host first and the library after it.
    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<Host> host;
    // Tells TearDown to uninitialise. Tests that initialise through the host directly set it
    // themselves, or leave it false when they also uninitialise. TearDown ignores the status of
    // its call, so a platform already taken down does not fail the test.
    bool initialised = false;
};

// ------------------------------------------------------------ tai_api_query

struct QueryCase {
    // Becomes part of the test name, where GoogleTest accepts letters, digits and underscores and
    // requires each name in a suite to be different.
    const char *name;
    tai_api_t api;
    tai_status_t status;
    int present_slots; // leading non-null slots; the rest of the eight are null
};

// The ctest names carry the printed parameter: names, not bytes.
void PrintTo(const QueryCase &c, std::ostream *os) { *os << c.name; }

class Query : public Adapter_, public ::testing::WithParamInterface<QueryCase> {};

// Calls load() and not init(), because a host may fetch the method tables before it initialises
// the adapter.
TEST_P(Query, AnswersBeforeInitialiseWithTheTableOrMinusTwo) {
    load();
    const QueryCase &c = GetParam();
    // A recognisable non-null value tells a pointer left alone from one overwritten with null;
    // starting from null could not show the difference.
    void *const sentinel = reinterpret_cast<void *>(0x1234);
    void *table = sentinel;
    EXPECT_EQ(adapter->api_query(c.api, &table), c.status);
    if (c.status != TAI_STATUS_SUCCESS) {
        EXPECT_EQ(table, sentinel) << "pointer written on failure";
        return;
    }
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table, sentinel);
    // Every table has the published eight-slot layout.
    void *const *slots = static_cast<void *const *>(table);
    // The table is read as eight plain pointers, so one loop serves all three table types. With
    // present_slots at 6, slots 0 to 5 must be set and slots 6 and 7 must be null.
    for (int i = 0; i < 8; ++i) {
        if (i < c.present_slots) {
            EXPECT_NE(slots[i], nullptr) << "slot " << i;
        } else {
            EXPECT_EQ(slots[i], nullptr) << "slot " << i;
        }
    }
}

// Module and network interface fill six slots: create, remove, and set and get for one attribute
// or many. The host interface adds its two clear entries and so fills all eight. A new method in a
// table means a new count here.
INSTANTIATE_TEST_SUITE_P(Apis, Query,
                         ::testing::Values(QueryCase{"unspecified", TAI_API_UNSPECIFIED, TAI_STATUS_NOT_SUPPORTED, 0},
                                           QueryCase{"module", TAI_API_MODULE, TAI_STATUS_SUCCESS, 6},
                                           QueryCase{"hostif", TAI_API_HOSTIF, TAI_STATUS_SUCCESS, 8},
                                           QueryCase{"networkif", TAI_API_NETWORKIF, TAI_STATUS_SUCCESS, 6},
                                           QueryCase{"meta", TAI_API_META, TAI_STATUS_NOT_SUPPORTED, 0},
                                           QueryCase{"max", TAI_API_MAX, TAI_STATUS_NOT_SUPPORTED, 0}),
                         [](const ::testing::TestParamInfo<QueryCase> &i) { return std::string(i.param.name); });

// Asks for the three APIs that do have a table, so the refusal can come from nothing but the null
// pointer.
TEST_F(Adapter_, QueryWithNullTablePointerIsInvalidParameter) {
    load();
    for (tai_api_t api : {TAI_API_MODULE, TAI_API_HOSTIF, TAI_API_NETWORKIF}) {
        EXPECT_EQ(adapter->api_query(api, nullptr), TAI_STATUS_INVALID_PARAMETER) << api;
    }
}

// ------------------------------------------------------------ before initialise

TEST_F(Adapter_, EveryOperationBeforeInitialiseIsUninitialised) {
    // The tables are fetched without a platform and every entry in them is then called. Each entry
    // therefore has to check for the platform itself, since holding a table proves nothing about
    // initialisation.
    load();
    void *t = nullptr;
    ASSERT_EQ(adapter->api_query(TAI_API_MODULE, &t), 0);
    auto *m = static_cast<const tai_module_api_t *>(t);
    ASSERT_EQ(adapter->api_query(TAI_API_NETWORKIF, &t), 0);
    auto *n = static_cast<const tai_network_interface_api_t *>(t);
    ASSERT_EQ(adapter->api_query(TAI_API_HOSTIF, &t), 0);
    auto *h = static_cast<const tai_host_interface_api_t *>(t);

    std::string loc = "3";
    tai_attribute_t a = taihost::charlist_attr(TAI_MODULE_ATTR_LOCATION, loc);
    tai_attr_id_t ids[1] = {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS};
    tai_object_id_t id = 0;
    // The same module location attribute goes into every call, even where the object type has no
    // use for it, and none of the identifiers exist. The uninitialised status must win over
    // complaints about either.
    const tai_status_t U = TAI_STATUS_UNINITIALIZED;
    EXPECT_EQ(m->create_module(&id, 1, &a), U);
    EXPECT_EQ(m->remove_module(kModule3), U);
    EXPECT_EQ(m->set_module_attribute(kModule3, &a), U);
    EXPECT_EQ(m->set_module_attributes(kModule3, 1, &a), U);
    EXPECT_EQ(m->get_module_attribute(kModule3, &a), U);
    EXPECT_EQ(m->get_module_attributes(kModule3, 1, &a), U);
    EXPECT_EQ(n->create_network_interface(&id, kModule3, 1, &a), U);
    EXPECT_EQ(n->remove_network_interface(kNetIf3), U);
    EXPECT_EQ(n->set_network_interface_attribute(kNetIf3, &a), U);
    EXPECT_EQ(n->set_network_interface_attributes(kNetIf3, 1, &a), U);
    EXPECT_EQ(n->get_network_interface_attribute(kNetIf3, &a), U);
    EXPECT_EQ(n->get_network_interface_attributes(kNetIf3, 1, &a), U);
    EXPECT_EQ(h->create_host_interface(&id, kModule3, 1, &a), U);
    EXPECT_EQ(h->remove_host_interface(kHostIf3_0), U);
    EXPECT_EQ(h->set_host_interface_attribute(kHostIf3_0, &a), U);
    EXPECT_EQ(h->set_host_interface_attributes(kHostIf3_0, 1, &a), U);
    EXPECT_EQ(h->get_host_interface_attribute(kHostIf3_0, &a), U);
    EXPECT_EQ(h->get_host_interface_attributes(kHostIf3_0, 1, &a), U);
    EXPECT_EQ(h->clear_host_interface_attribute(kHostIf3_0, ids[0]), U);
    EXPECT_EQ(h->clear_host_interface_attributes(kHostIf3_0, 1, ids), U);
    // None of the refused creations may have written the out identifier.
    EXPECT_EQ(id, 0u);

    // These two queries return no status, so an unknown object shows as the null type and as
    // identifier 0.
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(adapter->module_id_query(kNetIf3), 0u);
    EXPECT_EQ(adapter->api_uninitialize(), U);
    // The dump answers the same with a path and with null, and it does so again once the platform
    // is up: see the lifecycle test below.
    EXPECT_EQ(adapter->dbg_generate_dump("/dev/null"), TAI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(adapter->dbg_generate_dump(nullptr), TAI_STATUS_NOT_SUPPORTED);
    // The logger works without a platform.
    EXPECT_EQ(adapter->log_set(TAI_API_MODULE, TAI_LOG_LEVEL_WARN, nullptr), TAI_STATUS_SUCCESS);
}

// ------------------------------------------------------------ lifecycle

TEST_F(Adapter_, InitialiseTwiceThenUninitialiseAndInitialiseAgain) {
    init();
    // A second initialise must be refused without replacing the running platform. The module
    // creation that follows proves that the first one still works.
    EXPECT_EQ(adapter->api_initialize(0, host->services()), TAI_STATUS_FAILURE);
    // The first platform is untouched by the refused call.
    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_MODULE);
    EXPECT_EQ(adapter->dbg_generate_dump("/dev/null"), TAI_STATUS_NOT_SUPPORTED);

    EXPECT_EQ(adapter->api_uninitialize(), TAI_STATUS_SUCCESS);
    // Identifiers do not outlive the platform: the same number that was a module a moment ago is
    // now unknown.
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(adapter->api_uninitialize(), TAI_STATUS_UNINITIALIZED);

    // Events add up across platforms. Without this the eight requests of the first initialise
    // would be counted as well and the check below would see 16.
    host->clear_events();
    // The flag is still true from init(), so TearDown takes down this second platform.
    EXPECT_EQ(adapter->api_initialize(0, host->services()), TAI_STATUS_SUCCESS);
    // A fresh platform with fresh state machines: each asked for its handler.
    EXPECT_EQ(host->events().io_requests.size(), 8u);
    id = 0;
    EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    EXPECT_EQ(id, kModule3);
}

TEST_F(Adapter_, PresenceModeRunsEightMachinesAndUninitialiseJoinsThem) {
    load();
    // The baseline is taken after load() and before initialise, so that the difference is the
    // state machines and nothing else.
    int before = thread_count();
    ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
    initialised = true;
    // Read directly and not polled: a started thread is in the task list at once, and it is only
    // the leaving that lags.
    EXPECT_EQ(thread_count(), before + 8);
    EXPECT_EQ(adapter_thread_count(), 8);
    // ElementsAre checks the order too, so the handlers have to be requested from location 1 up to
    // location 8, once each.
    EXPECT_THAT(host->events().io_requests, ElementsAre("1", "2", "3", "4", "5", "6", "7", "8"));
    EXPECT_EQ(adapter->api_uninitialize(), TAI_STATUS_SUCCESS);
    // The platform is already down, so TearDown has nothing left to uninitialise.
    initialised = false;
    EXPECT_THREADS(before, 0);
}

TEST_F(Adapter_, LazyModeMakesOneMachinePerCreatedModule) {
    Host::Options o;
    o.presence = false;
    load(o);
    int before = thread_count();
    ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
    initialised = true;
    // Without presence, initialise starts no thread and asks for no I/O handler; both wait until a
    // location is used.
    EXPECT_EQ(thread_count(), before);
    EXPECT_EQ(adapter_thread_count(), 0);
    EXPECT_TRUE(host->events().io_requests.empty());

    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    EXPECT_EQ(thread_count(), before + 1);
    EXPECT_EQ(adapter_thread_count(), 1);
    EXPECT_THAT(host->events().io_requests, ElementsAre("3"));

    ASSERT_EQ(host->remove(kModule3), TAI_STATUS_SUCCESS);
    // Removing the module has to stop and join its machine, which brings the process back to the
    // baseline while the platform stays up.
    EXPECT_THREADS(before, 0);
    // The location is free again.
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    // The event list was not cleared, so the second "3" stands for the new machine made by the
    // second creation. A reused machine would have left one entry.
    EXPECT_THAT(host->events().io_requests, ElementsAre("3", "3"));
}

TEST_F(Adapter_, UninitialiseRemovesEveryObjectAndStopsTheThreads) {
    load();
    int before = thread_count();
    ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
    // All four objects are left in place. A remove() of the module would be refused while its
    // interfaces exist, but uninitialise has to take everything down regardless. The flag stays
    // false since the test uninitialises by itself.
    create_all();
    EXPECT_EQ(adapter->api_uninitialize(), TAI_STATUS_SUCCESS);
    EXPECT_THREADS(before, 0);
    for (tai_object_id_t id : {kModule3, kNetIf3, kHostIf3_0, kHostIf3_1}) {
        EXPECT_EQ(adapter->object_type_query(id), TAI_OBJECT_TYPE_NULL);
    }
}

// Leaving the process or unloading the library while initialised tears the
// platform down before anything it uses is gone.
TEST_F(Adapter_, ExitWhileInitialisedTearsDownCleanly) {
    // In this style the child starts the test program afresh and runs just this test up to the
    // statement, instead of continuing from a bare fork. A fork copies the calling thread alone,
    // which is a poor start for code that creates threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The library is loaded inside the statement, so the parent never has it and its TearDown
    // finds empty pointers. std::exit runs the static destructors but does not destroy the
    // fixture, so the adapter is still initialised at that moment. A crash on the way out ends in
    // a signal and not in code 7.
    EXPECT_EXIT(
        {
            load();
            host->initialize();
            create_all();
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(Adapter_, UnloadWhileInitialisedTearsDownCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The baseline is taken before the library is loaded, since after the unload nothing of it may
    // remain. Code 7 reports that both counts came back, code 8 that a thread was left; a thread
    // running unmapped code would crash the child and give neither.
    EXPECT_EXIT(
        {
            settle_runtime_threads();
            int before = thread_count();
            load();
            host->initialize();
            create_all();
            adapter->unload();
            // No adapter thread may survive its code. (_exit: the unloaded
            // library's never-freed tables are no leak of this process.)
            const Threads seen = threads_once_settled(before, 0);
            _exit(seen.total == before && seen.adapter == 0 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

// ------------------------------------------------------------ identifiers

TEST_F(Adapter_, IdentifiersAndTheirQueries) {
    init();
    create_all();
    // One identifier with the answers expected from both queries; an identifier that is not
    // registered has the null type and module 0.
    struct Row {
        tai_object_id_t id;
        tai_object_type_t type;
        tai_object_id_t module;
    };
    // A module answers with itself, an interface with its parent. The identifiers for location 4
    // are well formed but nothing was created there, so a query that just decoded the bits would
    // give the wrong answer.
    for (const Row &r : {Row{kModule3, TAI_OBJECT_TYPE_MODULE, kModule3},
                         Row{kNetIf3, TAI_OBJECT_TYPE_NETWORK_INTERFACE, kModule3},
                         Row{kHostIf3_0, TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3},
                         Row{kHostIf3_1, TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3},
                         // not registered
                         Row{0x0001000000000004ULL, TAI_OBJECT_TYPE_NULL, 0},
                         Row{0x0003000000040000ULL, TAI_OBJECT_TYPE_NULL, 0},
                         Row{0, TAI_OBJECT_TYPE_NULL, 0}}) {
        EXPECT_EQ(adapter->object_type_query(r.id), r.type) << std::hex << r.id;
        EXPECT_EQ(adapter->module_id_query(r.id), r.module) << std::hex << r.id;
    }
}

TEST_F(Adapter_, EveryLocationGetsItsOwnIdentifiers) {
    init();
    // All eight modules stay in place while the loop runs, so identifiers that collided between
    // locations would show as a failed creation or a wrong value.
    for (int n = 1; n <= 8; ++n) {
        std::string loc = std::to_string(n);
        tai_object_id_t m = 0, ni = 0, h = 0;
        ASSERT_EQ(host->create_module(&m, loc), TAI_STATUS_SUCCESS);
        // Worked for n = 5: the module is 0x0001000000000005, its network interface 0 is
        // 0x0003000000050000 and its host interface 1 is 0x0002000000050001.
        EXPECT_EQ(m, (1ULL << 48) | static_cast<uint64_t>(n));
        ASSERT_EQ(host->create_netif(&ni, m, 0), TAI_STATUS_SUCCESS);
        EXPECT_EQ(ni, (3ULL << 48) | (static_cast<uint64_t>(n) << 16));
        ASSERT_EQ(host->create_hostif(&h, m, 1), TAI_STATUS_SUCCESS);
        EXPECT_EQ(h, (2ULL << 48) | (static_cast<uint64_t>(n) << 16) | 1);
        EXPECT_EQ(adapter->module_id_query(h), m);
    }
}

// Attribute calls demand that the identifier's type fits the table, and a mismatch looks the same
// as an unknown object. Removal is looser: see RemovalWorksByTheIdentifiersOwnTypeWhicheverTable.
TEST_F(Adapter_, WrongTableForAnIdentifierIsNotFound) {
    init();
    create_all();
    tai_attribute_t a{};
    // The attribute id is of no importance here, because the object lookup has to fail first.
    a.id = 0;
    tai_attr_id_t ids[1] = {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS};
    const tai_status_t NF = TAI_STATUS_ITEM_NOT_FOUND;
    EXPECT_EQ(host->module_api()->set_module_attributes(kNetIf3, 1, &a), NF);
    EXPECT_EQ(host->module_api()->get_module_attributes(kHostIf3_0, 1, &a), NF);
    EXPECT_EQ(host->module_api()->get_module_attribute(kNetIf3, &a), NF);
    EXPECT_EQ(host->netif_api()->get_network_interface_attributes(kModule3, 1, &a), NF);
    EXPECT_EQ(host->netif_api()->set_network_interface_attribute(kHostIf3_1, &a), NF);
    EXPECT_EQ(host->hostif_api()->get_host_interface_attribute(kNetIf3, &a), NF);
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attributes(kModule3, 1, ids), NF);
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attribute(kNetIf3, ids[0]), NF);
    // Unknown identifiers.
    EXPECT_EQ(host->module_api()->get_module_attribute(0x0001000000000005ULL, &a), NF);
    // Index 2 is beyond the two host interfaces of module 3, so this well-formed number was never
    // registered.
    EXPECT_EQ(host->hostif_api()->get_host_interface_attribute(0x0002000000030002ULL, &a), NF);
}

// ------------------------------------------------------------ removal

TEST_F(Adapter_, RemovalOrderAndUnknownIdentifiers) {
    init();
    create_all();
    // A module is held by its interfaces. The refused removal must have no side effect, so both
    // the module and an interface are looked up afterwards.
    EXPECT_EQ(host->remove(kModule3), TAI_STATUS_OBJECT_IN_USE);
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_MODULE);
    EXPECT_EQ(adapter->object_type_query(kHostIf3_1), TAI_OBJECT_TYPE_HOST_INTERFACE);

    EXPECT_EQ(host->remove(kHostIf3_1), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->remove(kHostIf3_1), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(adapter->object_type_query(kHostIf3_1), TAI_OBJECT_TYPE_NULL);
    // The sibling stays, and still holds the module.
    EXPECT_EQ(adapter->object_type_query(kHostIf3_0), TAI_OBJECT_TYPE_HOST_INTERFACE);
    EXPECT_EQ(host->remove(kModule3), TAI_STATUS_OBJECT_IN_USE);

    // The interfaces can go in any order, here the network interface before the last host
    // interface, but the module can go only once all of them are gone.
    EXPECT_EQ(host->remove(kNetIf3), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->remove(kHostIf3_0), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->remove(kModule3), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->remove(kModule3), TAI_STATUS_ITEM_NOT_FOUND);
    EXPECT_EQ(host->remove(0), TAI_STATUS_ITEM_NOT_FOUND);
    tai_attribute_t a{};
    EXPECT_EQ(host->module_api()->get_module_attributes(kModule3, 1, &a), TAI_STATUS_ITEM_NOT_FOUND);
}

TEST_F(Adapter_, RemovalWorksByTheIdentifiersOwnTypeWhicheverTable) {
    init();
    create_all();
    // The in-use rule belongs to the object and not to the table: it holds for a module even when
    // the removal comes through the host interface table.
    EXPECT_EQ(host->hostif_api()->remove_host_interface(kModule3), TAI_STATUS_OBJECT_IN_USE);
    EXPECT_EQ(host->module_api()->remove_module(kHostIf3_0), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->module_api()->remove_module(kHostIf3_1), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->hostif_api()->remove_host_interface(kNetIf3), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->netif_api()->remove_network_interface(kModule3), TAI_STATUS_SUCCESS);
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_NULL);
}

// Identifiers are built from location and index and not from a running counter, so an interface
// created again in the same slot gets the number it had before.
TEST_F(Adapter_, RemovedObjectsCanBeCreatedAgain) {
    init();
    create_all();
    tai_object_id_t id = 0;
    ASSERT_EQ(host->remove(kHostIf3_1), TAI_STATUS_SUCCESS);
    ASSERT_EQ(host->create_hostif(&id, kModule3, 1), TAI_STATUS_SUCCESS);
    EXPECT_EQ(id, kHostIf3_1);
    ASSERT_EQ(host->remove(kNetIf3), TAI_STATUS_SUCCESS);
    ASSERT_EQ(host->create_netif(&id, kModule3, 0), TAI_STATUS_SUCCESS);
    EXPECT_EQ(id, kNetIf3);
}

// ------------------------------------------------------------ creation errors

struct LocationCase {
    const char *name;
    const char *text;
    size_t length; // characters handed over (texts may hold no terminator)
    tai_status_t status;
};

void PrintTo(const LocationCase &c, std::ostream *os) { *os << c.name; }

// The parameter pairs the mode (true for lazy) with a text, so each text is tried both with
// machines running since initialise and with none made yet.
class BadLocation : public Adapter_,
                    public ::testing::WithParamInterface<std::tuple<bool, LocationCase>> {};

// Only the texts "1" to "8" name a board position: anything else would reach
// a foreign I2C bus (bus = 2 x location + 39) or alias a valid location.
TEST_P(BadLocation, IsRefusedBeforeAnyMachineIsMade) {
    bool lazy = std::get<0>(GetParam());
    const LocationCase &c = std::get<1>(GetParam());
    Host::Options o;
    o.presence = !lazy;
    load(o);
    int before_init = thread_count();
    ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
    initialised = true;
    // Taken after initialise because in presence mode eight machines already run by then; the
    // creation under test must not add to them.
    int before = thread_count();
    // Drops the eight handler requests that presence mode makes during initialise, so that an
    // empty list below means this creation asked for none.
    host->clear_events();

    // Built from pointer and length, so the NUL in the "trailing_nul" text stays part of the
    // string instead of ending it.
    std::string text(c.text, c.length);
    tai_attribute_t a = taihost::charlist_attr(TAI_MODULE_ATTR_LOCATION, text);
    // A value that no creation would produce, to show that a refused call leaves the out
    // identifier alone.
    tai_object_id_t id = 0xdead;
    EXPECT_EQ(host->module_api()->create_module(&id, 1, &a), c.status) << "'" << text << "'";
    EXPECT_EQ(id, 0xdeadu);
    EXPECT_EQ(thread_count(), before);
    EXPECT_TRUE(host->events().io_requests.empty());
    (void)before_init;
}

// An empty text counts as no location at all, hence its different status. "259" is 256 + 3 and
// "4294967299" is 2^32 + 3, so both would turn into location 3 if narrowed before the range check.
// "-19" would give bus 2 x -19 + 39 = 1, while the valid locations use buses 41 to 55. Thirteen
// texts in two modes make 26 tests.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadLocation,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(LocationCase{"empty", "", 0, TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING},
                                         LocationCase{"zero", "0", 1, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"nine", "9", 1, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"minus_19", "-19", 3, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"leading_space", " 3", 2, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"leading_zero", "03", 2, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"trailing_space", "3 ", 2, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"trailing_letter", "3x", 2, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"plus_sign", "+3", 2, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"wraps_in_a_byte", "259", 3, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"wraps_in_32_bits", "4294967299", 10,
                                                      TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"letters", "abc", 3, TAI_STATUS_INVALID_PARAMETER},
                                         LocationCase{"trailing_nul", "3\0", 2, TAI_STATUS_INVALID_PARAMETER})),
    [](const ::testing::TestParamInfo<std::tuple<bool, LocationCase>> &i) {
        // The prefix keeps the names apart, as every text appears once per mode.
        return std::string(std::get<0>(i.param) ? "lazy_" : "presence_") + std::get<1>(i.param).name;
    });

TEST_F(Adapter_, ModuleWithoutLocationIsMandatoryAttributeMissing) {
    init();
    tai_object_id_t id = 0;
    tai_attribute_t admin = taihost::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_UP);
    EXPECT_EQ(host->module_api()->create_module(&id, 1, &admin), TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING);
    // Null with count 0 is an empty list and not a bad pointer, so the complaint is about the
    // location. Null with a count above zero is refused as a parameter: see
    // NullListsWithACountAreInvalidParameter.
    EXPECT_EQ(host->module_api()->create_module(&id, 0, nullptr), TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING);
}

TEST_F(Adapter_, NullOutIdentifierIsInvalidParameterAndCreatesNothing) {
    // In lazy mode a machine made before the null check would show at once as an extra thread.
    init_lazy();
    int before = thread_count();
    std::string loc = "3";
    tai_attribute_t a = taihost::charlist_attr(TAI_MODULE_ATTR_LOCATION, loc);
    EXPECT_EQ(host->module_api()->create_module(nullptr, 1, &a), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(thread_count(), before);

    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    // One index attribute serves both interface kinds, whose index has the same attribute id;
    // InterfaceCreation likewise passes id 0 for both.
    tai_attribute_t idx = taihost::u32_attr(TAI_NETWORK_INTERFACE_ATTR_INDEX, 0);
    EXPECT_EQ(host->netif_api()->create_network_interface(nullptr, kModule3, 1, &idx), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(host->hostif_api()->create_host_interface(nullptr, kModule3, 1, &idx), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(adapter->object_type_query(kNetIf3), TAI_OBJECT_TYPE_NULL);
    // Nothing was attached either: the real creations succeed.
    EXPECT_EQ(host->create_netif(&id, kModule3, 0), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->create_hostif(&id, kModule3, 0), TAI_STATUS_SUCCESS);
}

TEST_F(Adapter_, NullListsWithACountAreInvalidParameter) {
    init();
    create_all();
    tai_object_id_t id = 0;
    // The location cannot be looked for in a null list, so the pointer is refused before the
    // mandatory attribute is missed.
    EXPECT_EQ(host->module_api()->create_module(&id, 2, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(host->module_api()->set_module_attributes(kModule3, 1, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(host->module_api()->set_module_attribute(kModule3, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(host->netif_api()->get_network_interface_attributes(kNetIf3, 3, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(host->netif_api()->get_network_interface_attribute(kNetIf3, nullptr), TAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attributes(kHostIf3_0, 1, nullptr),
              TAI_STATUS_INVALID_PARAMETER);
}

// In lazy mode the location's machine exists just as long as its module, so the second creation
// already fails at making the machine. Presence mode fails later and with another status: see the
// next test.
TEST_F(Adapter_, LazyModeSecondCreationOfALocationIsAlreadyExists) {
    init_lazy();
    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    int threads = thread_count();
    EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_ITEM_ALREADY_EXISTS);
    EXPECT_TRUE(logged("FSM already exists for module: 3"));
    // The refusal must neither start a second machine nor stop the one belonging to the first
    // module.
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_MODULE);
}

// Here the machine has existed since initialise, and what fails is attaching a second module to
// it. That is why the status is the general failure and the log text differs from lazy mode.
TEST_F(Adapter_, PresenceModeSecondCreationOfALocationFails) {
    init();
    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_FAILURE);
    EXPECT_TRUE(logged("failed to set module to FSM for module 3"));
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_MODULE);
}

// A creation that fails after its machine was made leaves the location free.
TEST_F(Adapter_, LazyModeFailedCreationDropsItsMachine) {
    init_lazy();
    int before = thread_count();
    tai_object_id_t id = 0;
    // Admin status 3 is outside the table's allowed values (position 1).
    tai_status_t st = host->create_module(&id, "3", {taihost::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, 3)});
    // The status is the base plus the position in the list, which tells the caller which attribute
    // was refused. The location holds position 0 and the admin status position 1.
    EXPECT_EQ(st, TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1);
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_NULL);
    // The machine is made before the attributes are checked, so the failed creation has to stop
    // and join it again; otherwise the retry below would find the location taken.
    EXPECT_THREADS(before, 0);
    EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    EXPECT_EQ(id, kModule3);
}

// One creation attempt: the kind of interface, the parent to create it under, the index and the
// expected status. Without an index the test sends some other attribute, so the list is not empty
// and just the index is absent.
struct InterfaceCase {
    const char *name;
    tai_object_type_t type;
    tai_object_id_t module; // where to create it
    std::optional<uint32_t> index;
    tai_status_t status;
};

void PrintTo(const InterfaceCase &c, std::ostream *os) { *os << c.name; }

class InterfaceCreation : public Adapter_, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(InterfaceCreation, Status) {
    const InterfaceCase &c = GetParam();
    init();
    create_all();
    // Leaves module 3 with host interface 0 alone. Network slot 0 and host slot 1 are then free
    // for the success cases, host slot 0 is taken for "HostIfSlotTaken", and the other refusals
    // cannot be blamed on an occupied slot.
    ASSERT_EQ(host->remove(kHostIf3_1), TAI_STATUS_SUCCESS);
    ASSERT_EQ(host->remove(kNetIf3), TAI_STATUS_SUCCESS);
    std::vector<tai_attribute_t> list;
    if (c.index) {
        list.push_back(taihost::u32_attr(0, *c.index));
    } else {
        // Some other attribute, no index.
        bool hostif = c.type == TAI_OBJECT_TYPE_HOST_INTERFACE;
        tai_attr_id_t other = hostif ? tai_attr_id_t{TAI_HOST_INTERFACE_ATTR_FEC_TYPE}
                                     : tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT};
        list.push_back(taihost::s32_attr(other, hostif ? 0 : 8));
    }
    tai_object_id_t id = 0xdead;
    tai_status_t st = c.type == TAI_OBJECT_TYPE_HOST_INTERFACE
                          ? host->hostif_api()->create_host_interface(&id, c.module, 1, list.data())
                          : host->netif_api()->create_network_interface(&id, c.module, 1, list.data());
    EXPECT_EQ(st, c.status);
    if (c.status != TAI_STATUS_SUCCESS) {
        // A refused creation must leave the caller's variable as it was.
        EXPECT_EQ(id, 0xdeadu);
    }
}

// A parent of the wrong type and a parent that does not exist get different statuses. Index
// 0xFFFFFFFF, which is -1 when read as signed, counts as no index. Index 0x40000 shows why the
// range matters: put into location 3's identifier it gives 0x0002000000070000, which is host
// interface 0 of location 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceCreation,
    ::testing::Values(
        InterfaceCase{"NetIfUnderHostIf", TAI_OBJECT_TYPE_NETWORK_INTERFACE, kHostIf3_0, 0u, TAI_STATUS_INVALID_OBJECT_ID},
        InterfaceCase{"HostIfUnderNetIfId", TAI_OBJECT_TYPE_HOST_INTERFACE, kNetIf3, 1u, TAI_STATUS_INVALID_OBJECT_ID},
        InterfaceCase{"NetIfUnderUnknownModule", TAI_OBJECT_TYPE_NETWORK_INTERFACE, 0x0001000000000004ULL, 0u,
                      TAI_STATUS_UNINITIALIZED},
        InterfaceCase{"NetIfWithoutIndex", TAI_OBJECT_TYPE_NETWORK_INTERFACE, kModule3, std::nullopt,
                      TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING},
        InterfaceCase{"HostIfWithoutIndex", TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3, std::nullopt,
                      TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING},
        InterfaceCase{"NetIfNegativeIndex", TAI_OBJECT_TYPE_NETWORK_INTERFACE, kModule3, 0xFFFFFFFFu,
                      TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING},
        // An index beyond the interface's slots would spill into the module
        // byte of the identifier.
        InterfaceCase{"NetIfIndex1", TAI_OBJECT_TYPE_NETWORK_INTERFACE, kModule3, 1u, TAI_STATUS_INVALID_PARAMETER},
        InterfaceCase{"NetIfIndex65536", TAI_OBJECT_TYPE_NETWORK_INTERFACE, kModule3, 0x10000u,
                      TAI_STATUS_INVALID_PARAMETER},
        InterfaceCase{"HostIfIndex2", TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3, 2u, TAI_STATUS_INVALID_PARAMETER},
        InterfaceCase{"HostIfIndex256", TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3, 256u, TAI_STATUS_INVALID_PARAMETER},
        InterfaceCase{"HostIfIndex0x40000", TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3, 0x40000u,
                      TAI_STATUS_INVALID_PARAMETER},
        InterfaceCase{"HostIfSlotTaken", TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3, 0u, TAI_STATUS_FAILURE},
        InterfaceCase{"HostIfFreeSlot", TAI_OBJECT_TYPE_HOST_INTERFACE, kModule3, 1u, TAI_STATUS_SUCCESS},
        InterfaceCase{"NetIfAgain", TAI_OBJECT_TYPE_NETWORK_INTERFACE, kModule3, 0u, TAI_STATUS_SUCCESS}),
    [](const ::testing::TestParamInfo<InterfaceCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------ attribute values

// A value read through the tables into list memory of the test's own.
class Read {
  public:
    // The status kept is that of the second read, the one that fills m_value. The caller should
    // check status() before using v(), since a failed read leaves no meaningful value there.
    Read(Host &host, tai_object_id_t oid, tai_attr_id_t id) : m_value(taihost::oid_type(oid), id) {
        m_status = taihost::get_attribute(host, oid, id, &m_text);
        // get_attribute reads into its own value; read again into ours.
        switch (taihost::oid_type(oid)) {
        // Each type has to go through its own table, as the wrong one answers that the object is
        // not found. Whatever is neither module nor network interface is read as a host interface.
        case TAI_OBJECT_TYPE_MODULE: m_status = host.module_api()->get_module_attribute(oid, m_value.attr()); break;
        case TAI_OBJECT_TYPE_NETWORK_INTERFACE:
            m_status = host.netif_api()->get_network_interface_attribute(oid, m_value.attr());
            break;
        default: m_status = host.hostif_api()->get_host_interface_attribute(oid, m_value.attr()); break;
        }
    }
    tai_status_t status() const { return m_status; }
    // List values point into memory held by m_value, so they are valid as long as this Read lives;
    // copy them out, as list_of does, to keep them longer.
    const tai_attribute_value_t &v() const { return m_value.attr()->value; }
    const std::string &text() const { return m_text; }

  private:
    taihost::Value m_value;
    tai_status_t m_status;
    std::string m_text;
};

// Copies a counted list into a vector, so the values outlive the Read they came from and can be
// matched as a whole. A count of 0 gives an empty vector.
template <typename T> std::vector<T> list_of(uint32_t count, const T *p) { return std::vector<T>(p, p + count); }

TEST_F(Adapter_, FreshNetworkInterfaceReadsTheTableDefaults) {
    init();
    create_all();
    {
        Read r(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(r.v().u64, 193500000000000ULL);
    }
    {
        Read r(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(r.v().u32range.min, 48u);
        EXPECT_EQ(r.v().u32range.max, 96u);
    }
    {
        Read r(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(r.v().s32, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM);
    }
    // The explicit type in each entry is needed because standard and custom attribute ids come
    // from different enumerations, and a braced list in a range-for needs one common type.
    for (tai_attr_id_t id : {tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD},
                             tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD}}) {
        Read r(*host, kNetIf3, id);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS) << id;
        EXPECT_EQ(r.v().u32, 10000000u) << id;
    }
    struct S32 {
        tai_attr_id_t id;
        int32_t value;
    };
    for (const S32 &c : {S32{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, 1},
                         S32{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, 1},
                         S32{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, 2}}) {
        Read r(*host, kNetIf3, c.id);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS) << std::hex << c.id;
        EXPECT_EQ(r.v().s32, c.value) << std::hex << c.id;
    }
    struct Bool {
        tai_attr_id_t id;
        bool value;
    };
    for (const Bool &c : {Bool{TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING, false},
                          Bool{TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION, true}}) {
        Read r(*host, kNetIf3, c.id);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS) << std::hex << c.id;
        EXPECT_EQ(r.v().booldata, c.value) << std::hex << c.id;
    }
    // With no callback registered both pointers must read as null, so that nobody mistakes
    // leftover memory for a function to call.
    for (tai_attr_id_t id : {tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_NOTIFY},
                             tai_attr_id_t{TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION}}) {
        Read r(*host, kNetIf3, id);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS) << id;
        EXPECT_EQ(r.v().notification.context, nullptr);
        EXPECT_EQ(r.v().notification.notify, nullptr);
    }
}

TEST_F(Adapter_, FreshNetworkInterfaceReadsTheSkewAndTapDefaults) {
    init();
    create_all();
    // Uses EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
    // cannot stand in a lambda that returns a list. The copy is made before r and its list memory
    // go away.
    auto u16 = [&](tai_attr_id_t id) {
        Read r(*host, kNetIf3, id);
        EXPECT_EQ(r.status(), TAI_STATUS_SUCCESS) << std::hex << id;
        return list_of(r.v().u16list.count, r.v().u16list.list);
    };
    auto s16 = [&](tai_attr_id_t id) {
        Read r(*host, kNetIf3, id);
        EXPECT_EQ(r.status(), TAI_STATUS_SUCCESS) << std::hex << id;
        return list_of(r.v().s16list.count, r.v().s16list.list);
    };
    EXPECT_THAT(u16(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW), ElementsAre(0, 0, 1, 1));
    EXPECT_THAT(s16(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW), ElementsAre(-48, 128, -201, -109));
    EXPECT_THAT(u16(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW), ElementsAre(1, 1, 0, 0));
    EXPECT_THAT(s16(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW), ElementsAre(10, -30, 10, -50));
    EXPECT_THAT(u16(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP), ElementsAre(14, 14, 14, 14));

    // Taps in 1/256 steps, lanes XI, XQ, YI, YQ.
    const int taps[4][9] = {{-7, 21, -34, -8, 114, -8, -34, 21, -8},
                            {-7, 21, -34, -8, 114, -8, -34, 21, -7},
                            {-8, 21, -34, -8, 114, -8, -34, 21, -8},
                            {-7, 20, -34, -8, 114, -8, -34, 21, -7}};
    Read r(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP);
    ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
    // Fatal on purpose, like the count check per lane: the loops below index the lists by these
    // fixed sizes.
    ASSERT_EQ(r.v().attrlist.count, 4u);
    for (int lane = 0; lane < 4; ++lane) {
        const tai_float_list_t &fl = r.v().attrlist.list[lane].floatlist;
        ASSERT_EQ(fl.count, 9u) << lane;
        for (int t = 0; t < 9; ++t) {
            // Example: 114 / 256 = 0.4453125. A small whole number divided by a power of two has
            // an exact float form, so no tolerance is needed and the bytes can be compared.
            float want = static_cast<float>(taps[lane][t]) / 256.0f;
            EXPECT_EQ(std::memcmp(&fl.list[t], &want, sizeof want), 0)
                << "lane " << lane << " tap " << t << ": " << fl.list[t] << " != " << want;
        }
    }
}

TEST_F(Adapter_, FreshModuleReadsTheTableDefaults) {
    init();
    create_all();
    {
        Read r(*host, kModule3, TAI_MODULE_ATTR_LOCATION);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        // Character lists carry a count and no promised terminator, so the string is built from
        // pointer and count.
        EXPECT_EQ(std::string(r.v().charlist.list, r.v().charlist.count), "3");
    }
    {
        Read r(*host, kModule3, TAI_MODULE_ATTR_VENDOR_NAME);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(std::string(r.v().charlist.list, r.v().charlist.count), "KOR");
    }
    {
        Read r(*host, kModule3, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBTAI_VERSION);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(std::string(r.v().charlist.list, r.v().charlist.count), "1.0.0-dirty-3f00048");
    }
    {
        // One network interface and two host interfaces match the slots that creation accepts:
        // index 0 for the former, 0 and 1 for the latter.
        Read r(*host, kModule3, TAI_MODULE_ATTR_NUM_NETWORK_INTERFACES);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(r.v().u32, 1u);
    }
    {
        Read r(*host, kModule3, TAI_MODULE_ATTR_NUM_HOST_INTERFACES);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(r.v().u32, 2u);
    }
    {
        Read r(*host, kModule3, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_THAT(list_of(r.v().u32list.count, r.v().u32list.list), ElementsAre(0x00C1D7u, 0x00E4A3u, 0x00F3B9u));
    }
}

TEST_F(Adapter_, ShortListReadIsBufferOverflowWithTheNeededCount) {
    init();
    create_all();
    // Four bytes for a text of 19 characters, so the read cannot fit.
    char buf[4] = {'x', 'x', 'x', 'x'};
    tai_attribute_t a{};
    a.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBTAI_VERSION;
    // On the way in the count is the room in the buffer; after an overflow it is the room needed.
    // A host can therefore ask once, allocate and ask again.
    a.value.charlist.count = sizeof buf;
    a.value.charlist.list = buf;
    EXPECT_EQ(host->module_api()->get_module_attribute(kModule3, &a), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.charlist.count, 19u);
    // A short list at position 1 of a list read is not indexed either.
    tai_attribute_t two[2] = {};
    two[0].id = TAI_MODULE_ATTR_NUM_HOST_INTERFACES;
    two[1] = a;
    // The first read changed the count to 19 while buf still has 4 bytes. Without this reset the
    // second read would be told there is room and would write past the buffer.
    two[1].value.charlist.count = sizeof buf;
    EXPECT_EQ(host->module_api()->get_module_attributes(kModule3, 2, two), TAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(two[1].value.charlist.count, 19u);
}

TEST_F(Adapter_, FreshHostInterfaceReadsTheTableDefaults) {
    init();
    create_all();
    {
        // The index is not a default but the value given at creation, kept and readable like any
        // other attribute.
        Read r(*host, kHostIf3_1, TAI_HOST_INTERFACE_ATTR_INDEX);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(r.v().u32, 1u);
    }
    {
        Read r(*host, kHostIf3_1, TAI_HOST_INTERFACE_ATTR_SIGNAL_RATE);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS);
        EXPECT_EQ(r.v().s32, TAI_HOST_INTERFACE_SIGNAL_RATE_100_GBE);
    }
    for (tai_attr_id_t id : {tai_attr_id_t{TAI_HOST_INTERFACE_ATTR_NOTIFY},
                             tai_attr_id_t{TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION}}) {
        Read r(*host, kHostIf3_1, id);
        ASSERT_EQ(r.status(), TAI_STATUS_SUCCESS) << std::hex << id;
        EXPECT_EQ(r.v().notification.notify, nullptr);
    }
}

// Identifiers without a table entry (and without default hooks, for the
// module and host interface) fail with -0x50000 plus their position.
TEST_F(Adapter_, IdentifiersWithoutAnEntryAreNotSupportedAtTheirPosition) {
    init();
    create_all();
    tai_attribute_t list[3] = {};
    list[0].id = TAI_MODULE_ATTR_NUM_HOST_INTERFACES;
    list[1].id = TAI_MODULE_ATTR_NUM_NETWORK_INTERFACES;
    list[2].id = TAI_MODULE_ATTR_VENDOR_PART_NUMBER; // 2: no entry
    // With the base at -0x50000, position 2 gives -0x4FFFE. The two readable entries in front are
    // there so that the position is not zero.
    EXPECT_EQ(host->module_api()->get_module_attributes(kModule3, 3, list), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 2);
    tai_attribute_t one{};
    one.id = 0x1001000C;
    // A call for a single attribute counts as position 0, so the plain base status comes back.
    EXPECT_EQ(host->module_api()->get_module_attribute(kModule3, &one), TAI_STATUS_ATTR_NOT_SUPPORTED_0);

    tai_attribute_t h[2] = {};
    h[0].id = TAI_HOST_INTERFACE_ATTR_SIGNAL_RATE;
    h[1].id = TAI_HOST_INTERFACE_ATTR_LANE_FAULT; // 1: no entry
    EXPECT_EQ(host->hostif_api()->get_host_interface_attributes(kHostIf3_0, 2, h), TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1);
}

// ------------------------------------------------------------ writes

TEST_F(Adapter_, ValidatorsRefuseAtTheirPositionAndNothingIsWritten) {
    init();
    create_all();
    tai_attribute_t list[2] = {};
    list[0].id = TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ;
    list[0].value.u64 = 193400000000000ULL;
    // The first entry is valid on its own and the second is not. The whole list has to be checked
    // before anything is stored, or the new frequency would remain after a refused call.
    list[1] = taihost::s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, 16);
    EXPECT_EQ(host->netif_api()->set_network_interface_attributes(kNetIf3, 2, list),
              TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1);
    Read freq(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ);
    EXPECT_EQ(freq.v().u64, 193500000000000ULL);

    // A value the validator of this attribute must refuse, next to one it must accept.
    struct Case {
        tai_object_id_t oid;
        tai_attr_id_t id;
        int32_t refused;
        int32_t accepted;
    };
    for (const Case &c : {Case{kNetIf3, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, 7, 4},
                          Case{kNetIf3, TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, 3, 2},
                          Case{kNetIf3, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, 0, 2},
                          Case{kNetIf3, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, 2, 0},
                          Case{kNetIf3, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, 0, 1},
                          Case{kModule3, TAI_MODULE_ATTR_ADMIN_STATUS, 3, 1},
                          Case{kHostIf3_0, TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE, 2, 1},
                          Case{kHostIf3_0, TAI_HOST_INTERFACE_ATTR_FEC_TYPE, 2, 1}}) {
        // The accepted value goes first and the refused one second, with the same attribute id. A
        // status of base + 1 then proves both halves: had the good value been refused, the answer
        // would have been base + 0.
        tai_attribute_t pair[2] = {};
        pair[0].id = c.id;
        pair[0].value.s32 = c.accepted;
        pair[1].id = c.id;
        pair[1].value.s32 = c.refused;
        tai_status_t st = TAI_STATUS_SUCCESS;
        switch (taihost::oid_type(c.oid)) {
        case TAI_OBJECT_TYPE_MODULE: st = host->module_api()->set_module_attributes(c.oid, 2, pair); break;
        case TAI_OBJECT_TYPE_NETWORK_INTERFACE:
            st = host->netif_api()->set_network_interface_attributes(c.oid, 2, pair);
            break;
        default: st = host->hostif_api()->set_host_interface_attributes(c.oid, 2, pair); break;
        }
        EXPECT_EQ(st, TAI_STATUS_ATTR_NOT_SUPPORTED_0 + 1) << std::hex << c.id;
    }
}

TEST_F(Adapter_, StoredWritesReadBack) {
    init();
    create_all();
    tai_attribute_t a{};
    a.id = TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ;
    a.value.u64 = 193400000000000ULL;
    EXPECT_EQ(host->netif_api()->set_network_interface_attribute(kNetIf3, &a), TAI_STATUS_SUCCESS);
    Read freq(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ);
    EXPECT_EQ(freq.v().u64, 193400000000000ULL);

    tai_attribute_t fec = taihost::s32_attr(TAI_HOST_INTERFACE_ATTR_FEC_TYPE, TAI_HOST_INTERFACE_FEC_TYPE_RS);
    EXPECT_EQ(host->hostif_api()->set_host_interface_attribute(kHostIf3_1, &fec), TAI_STATUS_SUCCESS);
    Read f(*host, kHostIf3_1, TAI_HOST_INTERFACE_ATTR_FEC_TYPE);
    EXPECT_EQ(f.v().s32, TAI_HOST_INTERFACE_FEC_TYPE_RS);
    // The other host interface keeps its own store.
    Read f0(*host, kHostIf3_0, TAI_HOST_INTERFACE_ATTR_FEC_TYPE);
    // Passes when the read fails or when it gives another value. What matters is that the RS
    // setting written to interface 1 does not turn up on interface 0.
    EXPECT_NE(f0.status() == TAI_STATUS_SUCCESS && f0.v().s32 == TAI_HOST_INTERFACE_FEC_TYPE_RS, true);
}

TEST_F(Adapter_, ReadOnlyAttributesRefuseWrites) {
    init();
    create_all();
    tai_attribute_t a = taihost::u32_attr(TAI_MODULE_ATTR_NUM_HOST_INTERFACES, 5);
    // The attribute has an entry but cannot be written, so the status is the invalid-value one and
    // not the not-supported one, here at position 0.
    EXPECT_EQ(host->module_api()->set_module_attribute(kModule3, &a), TAI_STATUS_INVALID_ATTR_VALUE_0);
    Read r(*host, kModule3, TAI_MODULE_ATTR_NUM_HOST_INTERFACES);
    EXPECT_EQ(r.v().u32, 2u);
}

TEST_F(Adapter_, ClearOneIsClearManyWithOneId) {
    init();
    create_all();
    const tai_attr_id_t counter = TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS;
    tai_attr_id_t ids[1] = {counter};
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attribute(kHostIf3_0, counter), TAI_STATUS_SUCCESS);
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attributes(kHostIf3_0, 1, ids), TAI_STATUS_SUCCESS);
    // Not clearable, and no entry: the same answers both ways.
    const tai_attr_id_t fec = TAI_HOST_INTERFACE_ATTR_FEC_TYPE;
    // This attribute exists but cannot be cleared, which gives the invalid-value status; the lane
    // fault further down has no entry and gives not-supported. The single and the list form must
    // agree on both.
    ids[0] = fec;
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attribute(kHostIf3_0, fec), TAI_STATUS_INVALID_ATTR_VALUE_0);
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attributes(kHostIf3_0, 1, ids), TAI_STATUS_INVALID_ATTR_VALUE_0);
    ids[0] = TAI_HOST_INTERFACE_ATTR_LANE_FAULT;
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attribute(kHostIf3_0, ids[0]), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attributes(kHostIf3_0, 1, ids), TAI_STATUS_ATTR_NOT_SUPPORTED_0);
    // An empty list is a success with nothing to do, so the null pointer is not looked at when the
    // count is 0.
    EXPECT_EQ(host->hostif_api()->clear_host_interface_attributes(kHostIf3_0, 0, nullptr), TAI_STATUS_SUCCESS);
}

// The values chosen differ from the defaults, for example 191300000000000 against 193500000000000
// for the laser frequency, so a creation that dropped its list would be noticed.
TEST_F(Adapter_, CreationValuesAreKept) {
    init();
    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3", {taihost::s32_attr(TAI_MODULE_ATTR_ADMIN_STATUS, TAI_MODULE_ADMIN_STATUS_DOWN)}),
              TAI_STATUS_SUCCESS);
    tai_attribute_t freq{};
    freq.id = TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ;
    freq.value.u64 = 191300000000000ULL;
    ASSERT_EQ(host->create_netif(&id, kModule3, 0,
                                 {freq, taihost::s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT,
                                                          TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK)}),
              TAI_STATUS_SUCCESS);
    Read admin(*host, kModule3, TAI_MODULE_ATTR_ADMIN_STATUS);
    EXPECT_EQ(admin.v().s32, TAI_MODULE_ADMIN_STATUS_DOWN);
    Read f(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ);
    EXPECT_EQ(f.v().u64, 191300000000000ULL);
    Read m(*host, kNetIf3, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    EXPECT_EQ(m.v().s32, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK);
}

// Creation values reach the state machine once the object is attached, as a
// later write would: with no board behind the I/O handler a value that needs
// the hardware fails the creation, and nothing of it stays attached.
TEST_F(Adapter_, CreationValuesReachTheMachineOnceAttached) {
    init_lazy();
    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    const std::vector<tai_attribute_t> loopback = {
        taihost::s32_attr(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK),
        taihost::s32_attr(TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW)};
    // Both values pass the validators, so the failure comes from applying them to the machine. By
    // then the interface was attached, and the failed creation has to detach it again.
    EXPECT_EQ(host->create_netif(&id, kModule3, 0, loopback), TAI_STATUS_FAILURE);
    EXPECT_EQ(adapter->object_type_query(kNetIf3), TAI_OBJECT_TYPE_NULL);
    // The machine's slot is free again.
    EXPECT_EQ(host->create_netif(&id, kModule3, 0), TAI_STATUS_SUCCESS);

    // A no-store value (a board register write) is not kept but still applied.
    ASSERT_EQ(host->remove(kNetIf3), TAI_STATUS_SUCCESS);
    ASSERT_EQ(host->remove(kModule3), TAI_STATUS_SUCCESS);
    int before = thread_count();
    tai_attribute_t reg{};
    reg.id = TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER;
    reg.value.u32range = {0x100, 0x1};
    // The write fails for want of a board, and that failure is the proof that the value was handed
    // to the machine although it is not stored.
    EXPECT_EQ(host->create_module(&id, "3", {reg}), TAI_STATUS_FAILURE);
    EXPECT_EQ(adapter->object_type_query(kModule3), TAI_OBJECT_TYPE_NULL);
    // The module's machine, made for this creation, has to be gone as well, which the last
    // creation confirms from the other side.
    EXPECT_THREADS(before, 0);
    EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
}

// ------------------------------------------------------------ logging

TEST_F(Adapter_, LogSetRoutesAdapterMessagesToTheCallback) {
    init_lazy();
    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);
    // Drops the messages of the successful creation, so the search below sees what the duplicate
    // creation logged.
    host->clear_events();
    EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_ITEM_ALREADY_EXISTS);
    auto logs = host->events().logs;
    bool found = false;
    for (const auto &l : logs) {
        // Other messages may arrive as well, so the loop picks out the one it wants. The callback
        // gets both the unexpanded format and the finished text, and the test checks that they
        // belong together.
        if (l.message == "FSM already exists for module: 3") {
            found = true;
            EXPECT_EQ(l.level, TAI_LOG_LEVEL_ERROR);
            EXPECT_EQ(l.format, "FSM already exists for module: %s");
        }
    }
    EXPECT_TRUE(found);

    // Above the level nothing arrives.
    ASSERT_EQ(adapter->log_set(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_CRITICAL, nullptr), TAI_STATUS_SUCCESS);
    host->clear_events();
    // The message in question has level ERROR, which lies below CRITICAL. The status stays the
    // same, as the level affects logging and not the outcome.
    EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_ITEM_ALREADY_EXISTS);
    EXPECT_TRUE(host->events().logs.empty());
}

// A C host may pass any number as the API or the level: the adapter takes it
// (success, as for any other value) and a level above CRITICAL silences that
// API, one below DEBUG lets everything through.
TEST_F(Adapter_, LogSetTakesNumbersOutsideTheEnumerations) {
    Host::Options o;
    o.presence = false;
    load(o);
    using raw_log_set = tai_status_t (*)(int api, int level, tai_log_fn fn);
    // The signature with plain int parameters passes the numbers on as a C host would, without
    // first converting them on this side to enumeration types that have no such values.
    auto raw = reinterpret_cast<raw_log_set>(adapter->log_set);
    // Two of these calls come before initialise and one after it, since the logger has to take
    // such numbers with and without a platform.
    EXPECT_EQ(raw(99, TAI_LOG_LEVEL_DEBUG, nullptr), TAI_STATUS_SUCCESS);
    EXPECT_EQ(raw(-1, 77, nullptr), TAI_STATUS_SUCCESS);
    ASSERT_EQ(host->initialize(), TAI_STATUS_SUCCESS);
    initialised = true;
    EXPECT_EQ(raw(99, -3, nullptr), TAI_STATUS_SUCCESS);
    tai_object_id_t id = 0;
    ASSERT_EQ(host->create_module(&id, "3"), TAI_STATUS_SUCCESS);

    // A level to set and whether an ERROR message should then appear. ERROR itself is in the list
    // because the limit is inclusive: a message at exactly the set level is let through.
    struct Case {
        int level;
        bool printed;
    } cases[] = {{77, false}, {-5, true}, {TAI_LOG_LEVEL_ERROR, true}, {TAI_LOG_LEVEL_MAX, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        // With a null callback the messages go to standard error, which is why the loop captures
        // that stream and does not use the host's events.
        ASSERT_EQ(raw(TAI_API_UNSPECIFIED, c.level, nullptr), TAI_STATUS_SUCCESS);
        testing::internal::CaptureStderr();
        // Module 3 already exists, so every round provokes the same ERROR message without changing
        // any state, and the level is the one thing that varies.
        EXPECT_EQ(host->create_module(&id, "3"), TAI_STATUS_ITEM_ALREADY_EXISTS);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("FSM already exists for module: 3") != std::string::npos, c.printed) << err;
    }
}

} // namespace
