// The QSFP28 driver: a locked pass-through on its window.
#include <gtest/gtest.h>

#include "boardsim_serve.h"
#include "module_stack.hpp"
#include "tests/support/kor_log_capture.hpp"

TEST(Qsfp28, PassThroughOnBothWindows)
{
    board_sim::Board sim;
    kor_io_device *base = module_test::locking_device(sim, "board");
    for (u32 win : {KOR_OFFSET_QSFP28_0_BASE, KOR_OFFSET_QSFP28_1_BASE}) {
        kor_io_device *w = kor_offset_driver_init("qsfp", base, win);
        kor_client_device *q = kor_qsfp28_driver_init("c1", w);
        ASSERT_NE(q, nullptr);
        sim.clear_log();
        ASSERT_EQ(kor_client_reg_write(q, 0x80, 0x5A, "desc"), 0);
        u32 v = 0;
        ASSERT_EQ(kor_client_reg_read(q, 0x80, &v, nullptr), 0);
        EXPECT_EQ(v, 0x5Au);
        // Looks at the board directly: the driver's address 0x80 must arrive at the window base
        // plus 0x80.
        EXPECT_EQ(sim.peek(win + 0x80), 0x5Au);
        EXPECT_EQ(kor_client_reg_read(q, 0x80, nullptr, nullptr), 3);
        // Armed with the board's absolute address, while the driver reads the same register as
        // 0x81 within its window.
        sim.fail_once(win + 0x81);
        EXPECT_EQ(kor_client_reg_read(q, 0x81, &v, nullptr), 2);
        // Trylock on a held error-checking mutex fails even in the owning thread, so 0 proves that
        // the failed read gave the lock back. It is unlocked again for the next pass.
        EXPECT_EQ(pthread_mutex_trylock(&base->lock), 0) << "lock released after a failure";
        pthread_mutex_unlock(&base->lock);
        EXPECT_EQ(kor_client_close(q), 0);
        kor_io_close(w);
    }
    kor_io_close(base);
}

TEST(Qsfp28, IoChangeAndInit)
{
    kor_test::LogCapture log;
    board_sim::Board a, b;
    // Only board b gets 0xB, so reading that value later shows that the accesses moved to the new
    // device.
    b.poke(0x10, 0xB);
    kor_io_device *da = boardsim_generic_device(&a, "a", 0);
    kor_io_device *db = boardsim_generic_device(&b, "b", 0);
    EXPECT_EQ(kor_qsfp28_driver_init(nullptr, da), nullptr);
    EXPECT_TRUE(log.has({"name pointer error (ERR_CODE:3)"}));
    kor_client_device *q = kor_qsfp28_driver_init("c", da);
    kor_io_device *old = nullptr;
    // The change hands back the previous device without closing it; the test still closes both
    // devices itself at the end.
    EXPECT_EQ(kor_qsfp28_driver_io_chg(q, db, &old), 0);
    EXPECT_EQ(old, da);
    u32 v = 0;
    EXPECT_EQ(kor_client_reg_read(q, 0x10, &v, nullptr), 0);
    EXPECT_EQ(v, 0xBu);
    EXPECT_EQ(kor_qsfp28_driver_io_chg(q, nullptr, &old), 3);
    EXPECT_EQ(kor_qsfp28_driver_io_chg(nullptr, da, &old), 3);
    kor_line_device *line = kor_cfp2aco_driver_init("l", da);
    // The pointer is valid but belongs to another class, so a null check alone would not reject
    // it.
    EXPECT_EQ(kor_qsfp28_driver_io_chg(reinterpret_cast<kor_client_device *>(line), db, &old), 3)
        << "a line driver is not a QSFP28 driver";
    kor_line_close(line);
    kor_client_close(q);
    kor_io_close(da);
    kor_io_close(db);
}
