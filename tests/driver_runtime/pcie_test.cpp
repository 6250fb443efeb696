// The PCIe register device wrapper over /dev/null, with ioctl interposed by
// this test program: the wrapper's ioctls land in a register map here.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>

#include <map>
#include <vector>

#include "sys/kor_sys_pcie.h"

namespace {

// Stands in for a PCIe device by replacing ioctl for a single descriptor. The fixture resets the
// shared `fake`, opens /dev/null through the wrapper and stores the resulting descriptor in it.
// From then on the wrapper's ioctls are logged in `calls` and served from `regs`, while other
// descriptors go to the real function. Tests preset registers or a failing address, call the
// wrapper, and compare its results with the log.
struct FakePcie {
    int fd = -1; // the descriptor the wrapper opened; other descriptors pass through
    std::map<u32, u32> regs;
    // The default is an address that no test uses, so nothing fails until a test sets it.
    u32 fail_addr = 0xFFFFFFFFu;
    struct Call {
        unsigned long request;
        u32 addr;
        u32 data;
    };
    std::vector<Call> calls;
};
FakePcie fake;

} // namespace

// Needs C linkage and a place outside the unnamed namespace, so that the wrapper's calls to ioctl
// bind to this definition.
extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (fake.fd < 0 || fd != fake.fd) {
        using real_ioctl_fn = int (*)(int, unsigned long, ...);
        // RTLD_NEXT skips this program's own definition; a plain lookup could find this function
        // again and recurse.
        static real_ioctl_fn real = reinterpret_cast<real_ioctl_fn>(dlsym(RTLD_NEXT, "ioctl"));
        return real ? real(fd, request, arg) : -1;
    }
    auto *reg = static_cast<kor_sys_pcie_reg *>(arg);
    // Logged before the request is served, so a read shows the data field as the wrapper passed it
    // in, and failed calls count too.
    fake.calls.push_back({request, reg->addr, reg->data});
    if (reg->addr == fake.fail_addr) {
        errno = EIO;
        return -1;
    }
    if (request == KOR_SYS_PCIE_IOCTL_READ) {
        // A register that was never set is created by the map with value 0.
        reg->data = fake.regs[reg->addr];
        return 0;
    }
    if (request == KOR_SYS_PCIE_IOCTL_WRITE) {
        fake.regs[reg->addr] = reg->data;
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

namespace {

class Pcie : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fake = FakePcie{};
        h = kor_sys_pcie_create("/dev/null");
        ASSERT_NE(h, nullptr);
        // Set only after the open, since the descriptor is not known earlier.
        fake.fd = h->fd;
    }
    void TearDown() override
    {
        kor_sys_pcie_destroy(h);
        // The number can be reused by a later open, which must not reach the fake.
        fake.fd = -1;
    }
    kor_sys_pcie_handle *h = nullptr;
};

TEST_F(Pcie, ReadAndWriteUseTheTwoIoctlsWithAZeroedRecord)
{
    fake.regs[0x1000] = 0xCAFEF00D;
    u32 v = 0;
    EXPECT_EQ(kor_sys_pcie_read(h, 0x1000, &v), 0);
    EXPECT_EQ(v, 0xCAFEF00Du);
    EXPECT_EQ(kor_sys_pcie_write(h, 0x2004, 0x12345678), 0);
    EXPECT_EQ(fake.regs[0x2004], 0x12345678u);
    ASSERT_EQ(fake.calls.size(), 2u);
    // The request codes are written as numbers, so a changed macro fails here although fake and
    // wrapper would still agree.
    EXPECT_EQ(fake.calls[0].request, 0x80086400ul);
    EXPECT_EQ(fake.calls[0].addr, 0x1000u);
    EXPECT_EQ(fake.calls[0].data, 0u); // zeroed before use
    EXPECT_EQ(fake.calls[1].request, 0x40086401ul);
    EXPECT_EQ(fake.calls[1].data, 0x12345678u);
}

TEST_F(Pcie, FailuresAndNullArguments)
{
    fake.fail_addr = 0x40;
    u32 v = 7;
    // A failed ioctl gives 2 and leaves the caller's value at 7; a null argument gives 3.
    EXPECT_EQ(kor_sys_pcie_read(h, 0x40, &v), 2);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(kor_sys_pcie_write(h, 0x40, 1), 2);
    EXPECT_EQ(kor_sys_pcie_read(nullptr, 0, &v), 3);
    EXPECT_EQ(kor_sys_pcie_read(h, 0, nullptr), 3);
    EXPECT_EQ(kor_sys_pcie_write(nullptr, 0, 0), 3);
    EXPECT_EQ(kor_sys_pcie_buf_read(nullptr, &v, 0, 1), 3);
    EXPECT_EQ(kor_sys_pcie_buf_read(h, nullptr, 0, 1), 3);
}

TEST_F(Pcie, BufferReadWalksWordsAndStopsAtFirstFailure)
{
    for (u32 i = 0; i < 4; i++)
        fake.regs[0x100 + 4 * i] = 0xA0 + i;
    u32 buf[4] = {};
    EXPECT_EQ(kor_sys_pcie_buf_read(h, buf, 0x100, 4), 0);
    EXPECT_EQ(buf[3], 0xA3u);
    EXPECT_EQ(fake.calls.size(), 4u);

    fake.calls.clear();
    EXPECT_EQ(kor_sys_pcie_buf_read(h, buf, 0x100, 0), 0);
    EXPECT_TRUE(fake.calls.empty()); // count 0 never touches the device

    u32 part[4] = {1, 1, 1, 1};
    // The third word, 0x100 + 4 * 2, fails: two words are stored, part[2] keeps its 1, and the
    // fourth is never requested.
    fake.fail_addr = 0x108;
    EXPECT_EQ(kor_sys_pcie_buf_read(h, part, 0x100, 4), 2);
    EXPECT_EQ(part[0], 0xA0u);
    EXPECT_EQ(part[1], 0xA1u);
    EXPECT_EQ(part[2], 1u);
    EXPECT_EQ(fake.calls.size(), 3u);
}

TEST(PcieCreate, MissingDeviceGivesNull)
{
    EXPECT_EQ(kor_sys_pcie_create("/nonexistent/pcie0"), nullptr);
    EXPECT_EQ(kor_sys_pcie_create(nullptr), nullptr);
    // Destroying a null handle must simply return.
    kor_sys_pcie_destroy(nullptr);
}

} // namespace
