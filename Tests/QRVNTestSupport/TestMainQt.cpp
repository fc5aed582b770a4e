#include "QRVNTestSupport/TestEnvironment.hpp"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QRVNTestSupport::setUpHermeticEnvironment();
    int result = 0;
    {
        QApplication application(argc, argv);
        QLocale::setDefault(QLocale::c());
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    QRVNTestSupport::tearDownHermeticEnvironment();
    return result;
}
