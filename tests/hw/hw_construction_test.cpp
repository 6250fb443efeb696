// Building the driver stack when one of its driver objects cannot be
// created: the layer closes what it built (the host handler included) and
// throws -1. The driver library's constructors and closes are wrapped at
// link time, so a test chooses the step that fails and sees every object
// that was created and closed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "adapter/hw.h"
#include "board/kor_refboard_tarnwave_200.h"
#include "board_sim.hpp"
#include "boardsim_serve.h"
#include "device/kor_cfp2aco.h"
#include "framework/exception.h"
#include "io/kor_generic.h"
#include "io/kor_offset.h"

namespace {

// The step whose constructor answers null (0: none).
int failing_step = 0;
// Driver objects created and not yet closed.
std::set<const void*> live;

// Keeps a ledger of the driver objects that exist while a stack is built and torn down. The
// constructor wrappers pass their result through here, which enters it in live, and the close
// wrappers take it out again through closed(). A wrapper whose number equals failing_step answers
// null instead of building. After HW is gone, or its constructor has thrown, an empty live means
// that nothing was left open. Null is not entered, so a constructor that fails by itself adds no
// phantom object.
template <typename T>
T* made(T* object) {
    if (object != nullptr) {
        live.insert(object);
    }
    return object;
}

// The real close runs while the arguments are evaluated, so the object may be gone by now; the
// pointer serves as a key and is not dereferenced. It is struck off whatever the result, which the
// caller gets unchanged.
int closed(const void* object, int result) {
    live.erase(object);
    return result;
}

} // namespace

extern "C" {
// The linker's wrap option sends calls of X to __wrap_X and binds __real_X to the library's own X.
// It matches plain symbol names, hence the C linkage.
kor_io_device* __real_kor_generic_driver_init(const char*, u64, const kor_generic_io_callbacks*);
kor_dsp_device* __real_kor_tarnwave_200_driver_init(const char*, kor_io_device*, kor_io_device*);
kor_io_device* __real_kor_offset_driver_init(const char*, kor_io_device*, u32);
kor_line_device* __real_kor_cfp2aco_driver_init(const char*, kor_io_device*);
kor_board_device* __real_kor_refboard_tarnwave_200_init(const char*, kor_dsp_device*, kor_utility_device*,
                                                        kor_line_device*, kor_client_device*, kor_client_device*,
                                                        kor_io_device*);
int __real_kor_io_close(kor_io_device*);
int __real_kor_dsp_close(kor_dsp_device*);
int __real_kor_line_close(kor_line_device*);
int __real_kor_board_close(kor_board_device*);

// The chosen step answers null without calling the real constructor, so there is no object that
// the test itself would have to close.
kor_io_device* __wrap_kor_generic_driver_init(const char* name, u64 handle, const kor_generic_io_callbacks* cb) {
    return failing_step == 4 ? nullptr : made(__real_kor_generic_driver_init(name, handle, cb));
}
kor_dsp_device* __wrap_kor_tarnwave_200_driver_init(const char* name, kor_io_device* io, kor_io_device* fw) {
    return failing_step == 5 ? nullptr : made(__real_kor_tarnwave_200_driver_init(name, io, fw));
}
// Yields an I/O device like the generic driver, so both are struck off by the one kor_io_close
// wrapper: five constructors, four closes.
kor_io_device* __wrap_kor_offset_driver_init(const char* name, kor_io_device* lower, u32 base) {
    return failing_step == 6 ? nullptr : made(__real_kor_offset_driver_init(name, lower, base));
}
kor_line_device* __wrap_kor_cfp2aco_driver_init(const char* name, kor_io_device* io) {
    return failing_step == 7 ? nullptr : made(__real_kor_cfp2aco_driver_init(name, io));
}
kor_board_device* __wrap_kor_refboard_tarnwave_200_init(const char* name, kor_dsp_device* dsp,
                                                        kor_utility_device* utility, kor_line_device* line,
                                                        kor_client_device* c0, kor_client_device* c1,
                                                        kor_io_device* io) {
    return failing_step == 8 ? nullptr
                             : made(__real_kor_refboard_tarnwave_200_init(name, dsp, utility, line, c0, c1, io));
}
int __wrap_kor_io_close(kor_io_device* io) { return closed(io, __real_kor_io_close(io)); }
int __wrap_kor_dsp_close(kor_dsp_device* dsp) { return closed(dsp, __real_kor_dsp_close(dsp)); }
int __wrap_kor_line_close(kor_line_device* line) { return closed(line, __real_kor_line_close(line)); }
int __wrap_kor_board_close(kor_board_device* board) { return closed(board, __real_kor_board_close(board)); }
}

namespace {

class Construction : public ::testing::Test {
protected:
    void SetUp() override {
        failing_step = 0;
        // The ledger is global; leftovers of an earlier failed test would spoil the counts.
        live.clear();
        boardsim_io_handler(&board, &handler);
    }
    // The wrappers serve the whole test binary, so a step left set would break any stack built
    // later.
    void TearDown() override { failing_step = 0; }

    board_sim::Board board;
    tai_module_io_handler_t handler{};
};

class FailingStep : public Construction, public ::testing::WithParamInterface<int> {};

TEST_F(Construction, CompleteStackIsClosedWhole) {
    {
        tai::kor::HW hw("3", &handler);
        // One object for each of the five wrapped constructors.
        EXPECT_EQ(live.size(), 5u);
    }
    EXPECT_TRUE(live.empty());
    EXPECT_EQ(board.close_count(), 1u);
}

// Steps 4-8: the register I/O device, the DSP, the module window, the
// CFP2-ACO driver, the board.
TEST_P(FailingStep, ClosesWhatWasBuiltAndThrows) {
    failing_step = GetParam();
    // Starts as success, so a constructor that does not throw fails the status check too.
    int status = 0;
    try {
        tai::kor::HW hw("3", &handler);
        // Not fatal, unlike FAIL(), so the checks after the try block still run.
        ADD_FAILURE() << "construction did not fail";
    } catch (const tai::Exception& e) {
        status = e.status();
    }
    EXPECT_EQ(status, TAI_STATUS_FAILURE);
    EXPECT_TRUE(live.empty()) << live.size() << " driver objects left open";
    // Holds for step 4 as well, where no I/O device was ever built that could pass a close on to
    // the handler.
    EXPECT_EQ(board.close_count(), 1u) << "the host handler is closed once";
}

// Gives the cases the names step4 to step8, the numbers the wrappers compare with.
INSTANTIATE_TEST_SUITE_P(Construction, FailingStep, ::testing::Values(4, 5, 6, 7, 8),
                         [](const auto& info) { return "step" + std::to_string(info.param); });

} // namespace
