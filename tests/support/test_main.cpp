// Entry point of every test program: unbuffered output, so that nothing is
// lost when a test crashes (under Wine too).
#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
