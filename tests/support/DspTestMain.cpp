#include <gtest/gtest.h>

// The kernel tests need no message loop and no user folders: they link the DSP library alone.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
