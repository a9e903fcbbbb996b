// Ctrl+C ends the wait for Escape as Escape does, and leaves the program running to stop the sound
// and return.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/key_wait.h"

namespace {

TEST(KeyWait, CtrlCEndsTheWaitAndTheProgramGoesOn) {
    // a console of our own: the one wine gives a program started without a terminal takes no
    // control events
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "error " << GetLastError();
    key_wait_setup();
    EXPECT_FALSE(key_wait_for(20)) << "nothing has asked to stop yet";
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
    // the handler runs on a thread the system starts for it
    EXPECT_TRUE(key_wait_for(10000));
    EXPECT_TRUE(key_wait_for(0)) << "the request stays";
}

}  // namespace
