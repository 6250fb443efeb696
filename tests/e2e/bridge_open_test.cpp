// What the README tells integrators about the built-in I2C bridge: every
// location without an I/O handler opens its /dev/i2c-N (N = 2 x location +
// 39), in presence mode all eight of them at initialise, and an open that
// fails fails the initialise (presence mode) or the module's creation
// (without the presence callback). On the fake I2C bus.
#include "host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_i2c_control.hpp"

using taihost::Adapter;
using taihost::Host;

namespace {

// The locations whose bus the adapter opened.
std::vector<int> opened(const fake_i2c::Api &bus)
{
    std::vector<int> out;
    for (int n = 41; n <= 55; n += 2)
        for (const fake_i2c_xfer &x : bus.log(n))
            if (x.kind == FAKE_I2C_OPEN && x.result == 0) {
                out.push_back((n - 39) / 2);
                break;
            }
    return out;
}

} // namespace

TEST(BridgeOpen, ALocationWithoutHandlerOpensItsBusAndAFailedOpenFailsTheStart)
{
    struct Case {
        const char *name;
        bool presence;
        bool io_handler;           // the host gives the I/O-handler callback at all
        std::vector<int> bridged;  // locations the host gives no handler for
        int failing_bus;           // its open fails with ENOENT (0: none)
        tai_status_t init;         // tai_api_initialize
        std::vector<int> opens;    // locations whose bus was opened by then
        tai_status_t create_4;     // lazy: creating the module at location 4 afterwards
    };
    const Case cases[] = {
        {"presence, handlers everywhere", true, true, {}, 0, TAI_STATUS_SUCCESS, {}, 0},
        {"presence, two locations bridged", true, true, {2, 4}, 0, TAI_STATUS_SUCCESS, {2, 4}, 0},
        {"presence, no handler callback", true, false, {}, 0, TAI_STATUS_SUCCESS, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"presence, a bridged bus that cannot be opened", true, true, {4}, 47, TAI_STATUS_FAILURE, {}, 0},
        {"presence, an unused bus that cannot be opened", true, true, {4}, 43, TAI_STATUS_SUCCESS, {4}, 0},
        {"lazy, bridged, opened at creation", false, true, {4}, 0, TAI_STATUS_SUCCESS, {}, TAI_STATUS_SUCCESS},
        {"lazy, bridged bus that cannot be opened", false, true, {4}, 47, TAI_STATUS_SUCCESS, {}, TAI_STATUS_FAILURE},
    };
    const fake_i2c::Api *bus = fake_i2c::api();
    ASSERT_NE(bus, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
    Adapter adapter(TAI_ADAPTER_PATH);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bus->reset();
        Host::Options o;
        o.presence = c.presence;
        o.io_handler = c.io_handler;
        for (int loc : c.bridged)
            o.boards.push_back(Host::BoardSpec{std::to_string(loc), "", true});
        Host host(adapter, o);
        if (c.failing_bus)
            bus->fail_open(c.failing_bus, ENOENT);
        const tai_status_t init = host.initialize();
        EXPECT_EQ(init, c.init);
        EXPECT_EQ(opened(*bus), c.opens);
        if (init != TAI_STATUS_SUCCESS)
            continue;
        if (!c.presence) {
            tai_object_id_t oid = 0;
            EXPECT_EQ(host.create_module(&oid, "4"), c.create_4);
            EXPECT_EQ(opened(*bus), c.create_4 == TAI_STATUS_SUCCESS ? std::vector<int>{4} : std::vector<int>{});
            if (c.create_4 == TAI_STATUS_SUCCESS) {
                EXPECT_EQ(host.remove(oid), TAI_STATUS_SUCCESS);
            }
        }
        EXPECT_EQ(host.uninitialize(), TAI_STATUS_SUCCESS);
    }
}
