// Keeping the display awake over a private session bus, against a stand-in screen saver.

#include "AppModelFixture.hpp"

#include "QRVNLive/Services/SessionBus.hpp"

#include <QDBusConnection>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <csignal>

using namespace AppModelTesting;

namespace {

// Q_CLASSINFO gives the exported slots the interface name org.freedesktop.ScreenSaver, so calls
// made to that interface land here. The slots run on the fixture's own thread while the test reads
// the counters from another, hence the atomics.
class StandInScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    std::atomic<int> inhibits{0};
    std::atomic<int> uninhibits{0};
    std::atomic<uint> lastCookie{0};
    QString lastReason; // read after the bus calls have returned

public slots:
    uint Inhibit(const QString&, const QString& reason) {
        lastReason = reason;
        ++inhibits;
        // The count is raised first, so the first cookie is 41 and the second 42: each differs
        // from the one before and none is zero.
        return lastCookie = 40 + static_cast<uint>(inhibits.load());
    }
    void UnInhibit(uint cookie) {
        // Only the cookie of the latest Inhibit counts. A stale or made-up one leaves uninhibits
        // alone, so the test's count also proves that the right cookie came back.
        if (cookie == lastCookie) {
            ++uninhibits;
        }
    }
};

// A private session bus for this process, started once.
class PrivateBus {
public:
    static PrivateBus& shared() {
        static PrivateBus bus;
        return bus;
    }
    bool ok() const { return !address.empty(); }
    std::string address;

private:
    PrivateBus() {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!out) {
            return;
        }
        char line[1024];
        if (std::fgets(line, sizeof line, out)) {
            address = line;
            // If the line holds nothing but line ends, find_last_not_of gives npos, and npos + 1
            // wraps to 0, so the whole string is erased and ok() turns false.
            address.erase(address.find_last_not_of("\r\n") + 1);
        }
        if (std::fgets(line, sizeof line, out)) {
            pid = std::atoi(line);
        }
        ::pclose(out);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() {
        // pid stays 0 when no second line was read, and kill(0, ...) would signal this process's
        // whole group.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
        }
    }
    int pid = 0;
};

// Only the two sleep calls go through to the real SessionBus code; the other members do nothing,
// so a test can't beep or quit the test program.
class BusDesktop final : public QRVNLive::Desktop {
public:
    void beep() override {}
    void reveal(const std::vector<std::filesystem::path>&) override {}
    std::optional<std::uint32_t> inhibitSleep(const std::string& reason) override {
        return QRVNLive::SessionBus::inhibitSleep(reason);
    }
    void uninhibitSleep(std::uint32_t cookie) override { QRVNLive::SessionBus::uninhibitSleep(cookie); }
    bool startDetached(const std::filesystem::path&, const std::vector<std::string>&) override { return false; }
    void quitApplication() override {}
};

class SessionBusTest : public AppModelTest {
protected:
    void SetUp() override {
        if (!PrivateBus::shared().ok()) {
            GTEST_SKIP() << "dbus-daemon could not start a private session bus";
        }
        // Made before the base SetUp, so configure() has a desktop to hand over.
        desktopOnBus = std::make_shared<BusDesktop>();
        AppModelTest::SetUp();
        thread.start();
        standIn.moveToThread(&thread);
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(PrivateBus::shared().address),
                                                        QStringLiteral("standin"));
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &standIn,
                                              QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        // The thread runs only if SetUp got past its skip. The names are withdrawn first, then the
        // loop is stopped and waited for, so no slot is running when the members are destroyed.
        if (thread.isRunning()) {
            // This constructor looks up the connection opened in SetUp by its name; it doesn't
            // open another.
            auto connection = QDBusConnection(QStringLiteral("standin"));
            connection.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
            connection.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
            QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
            thread.quit();
            thread.wait();
        }
    }
    void configure(QRVNLive::AppModelServices& services) override { services.desktop = desktopOnBus; }

    std::shared_ptr<BusDesktop> desktopOnBus;
    StandInScreenSaver standIn;
    QThread thread;
};

} // namespace

TEST_F(SessionBusTest, OneInhibitPerOpenShowAndUnInhibitAtClose) {
    openNamedShow("First");
    openNamedShow("Second");
    // The second open asks for nothing new: one inhibit covers both.
    EXPECT_EQ(standIn.inhibits, 1);
    EXPECT_EQ(standIn.lastReason, QStringLiteral("A Quorvane show is open"));
    ASSERT_TRUE(model->close());
    EXPECT_EQ(standIn.uninhibits, 1);
    openNamedShow("Third");
    EXPECT_EQ(standIn.inhibits, 2);
    EXPECT_TRUE(quitPrepared(*model, time));
    EXPECT_EQ(standIn.uninhibits, 2);
}

// A plain TEST without the fixture, so nothing has registered the screen saver's name: the bus is
// there but the service isn't.
TEST(SessionBusWithoutService, InhibitingWithNoScreenSaverGivesNoCookie) {
    if (!PrivateBus::shared().ok()) {
        GTEST_SKIP() << "dbus-daemon could not start a private session bus";
    }
    EXPECT_FALSE(QRVNLive::SessionBus::inhibitSleep("A Quorvane show is open"));
    EXPECT_FALSE(QRVNLive::SessionBus::reveal({"/tmp"}));
}

#include "SessionBusTests.moc"
