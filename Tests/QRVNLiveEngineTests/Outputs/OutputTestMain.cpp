// The output tests run on Qt's offscreen platform with four named 1920 × 1080 screens side by
// side, "A" (the operator's, primary) to "D"; tests plug, unplug and move them at run time.
#include "OutputTestScreens.hpp"

#include "QRVNTestSupport/TestEnvironment.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    QRVNTestSupport::setUpHermeticEnvironment();
    const QString configPath = QString::fromStdString((QRVNTestSupport::hermeticHome() / "screens.json").string());
    {
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write(QJsonDocument(OutputTestScreens::configuration(OutputTestScreens::standard())).toJson());
    }
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + configPath.toStdString()).c_str(), 1);
    ::setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
    int result = 0;
    {
        QGuiApplication application(argc, argv);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QLocale::setDefault(QLocale::c());
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    QRVNTestSupport::tearDownHermeticEnvironment();
    return result;
}
