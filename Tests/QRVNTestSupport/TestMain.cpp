/*
 * Runs the whole GoogleTest session inside the hermetic environment, set up before GoogleTest
 * reads the arguments.
 */
#include "QRVNTestSupport/TestEnvironment.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QRVNTestSupport::setUpHermeticEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QRVNTestSupport::tearDownHermeticEnvironment();
    return result;
}
