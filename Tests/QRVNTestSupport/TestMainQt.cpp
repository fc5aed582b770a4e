#include "QRVNTestSupport/TestEnvironment.hpp"

#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::size_t workersStillRunning() {
    return QRVNSupport::leftRunning() + QRVNSupport::FileWork::threads();
}

} // namespace

int main(int argc, char** argv) {
    QRVNTestSupport::setUpHermeticEnvironment();
    int result = 0;
    {
        QApplication application(argc, argv);
        QLocale::setDefault(QLocale::c());
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // A worker a test left to end on its own (a large picture still decoding, a file let go at
    // the test's end) gets a while to end; past it the program ends as the application does, without
    // exit's destructors, which would tear down what that worker still uses.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (workersStillRunning() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QRVNTestSupport::tearDownHermeticEnvironment();
    if (const std::size_t running = workersStillRunning(); running != 0) {
        std::fprintf(stderr, "%zu worker(s) left by the tests still running; ending without exit's clean-up\n", running);
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
