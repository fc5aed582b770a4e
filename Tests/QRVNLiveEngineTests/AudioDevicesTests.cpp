/*
 * Checks how audio outputs are listed, named and reported present, against a running test sound
 * server that already offers "House" as the default and "Headphones". Some tests load extra
 * devices and unload them again. A change on the server reaches the list a little later, so the
 * tests poll with waitFor before they assert on it.
 */
#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"

#include "MediaFixtures.hpp"
#include "SoundServer.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <vector>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;

namespace {

class AudioDevicesTest : public ::testing::Test {
protected:
    // As a member, the lock is taken before SetUp and held until the fixture is destroyed, so it
    // covers the whole test.
    SoundServer::Lock serverLock;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a missing
        // server gives this one message and no string of timeouts.
        if (!SoundServer::isRunning())
            FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    }

    static std::optional<AudioDevice> find(const QString& id)
    {
        // Asks for the list again on each call, so waitFor can poll this until a device turns up.
        for (const auto& device : AudioDevices::outputs())
            if (device.id == id)
                return device;
        return std::nullopt;
    }
};

} // namespace

TEST_F(AudioDevicesTest, ListsBothSinksWithTheirNamesAndTheDefault)
{
    ASSERT_TRUE(waitFor([] { return find("House") && find("Headphones"); }));
    EXPECT_EQ(*find("House"), (AudioDevice{"House", "House", true}));
    EXPECT_EQ(*find("Headphones"), (AudioDevice{"Headphones", "Headphones", false}));
    const auto outputs = AudioDevices::outputs();
    EXPECT_EQ(std::count_if(outputs.begin(), outputs.end(), [](const AudioDevice& d) { return d.isDefault; }), 1);
    for (const auto& device : outputs)
        EXPECT_FALSE(device.id.endsWith(".monitor")) << device.id.toStdString(); // monitors are inputs
}

TEST_F(AudioDevicesTest, NamesDevicesForTheOperator)
{
    ASSERT_TRUE(waitFor([] { return find("Headphones").has_value(); }));
    struct Case {
        std::optional<QString> uid;
        QString name;
        bool present;
    };
    const Case cases[] = {
        {std::nullopt, "House (default)", true},
        {QStringLiteral("system"), "House (default)", true},
        {QStringLiteral("Headphones"), "Headphones", true},
        {QStringLiteral("House"), "House", true}, // the default by its UID: plain name
        {QStringLiteral("Stage Left"), "Missing device", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioDevices::name(c.uid), c.name) << c.uid.value_or("none").toStdString();
        // The case without a UID has nothing to look up, so it checks the name alone.
        if (c.uid) {
            EXPECT_EQ(AudioDevices::isPresent(*c.uid), c.present) << c.uid->toStdString();
        }
    }
}

TEST_F(AudioDevicesTest, WithoutADefaultTheDefaultIsThisComputer)
{
    // The list is passed in here, so the result does not depend on the server's own default. With
    // no device marked as default, or no devices at all, the name falls back to the computer.
    const QList<AudioDevice> noDefault = {{"House", "House", false}, {"Headphones", "Headphones", false}};
    EXPECT_EQ(AudioDevices::name(std::nullopt, noDefault), "this computer (default)");
    EXPECT_EQ(AudioDevices::name(QStringLiteral("Headphones"), noDefault), "Headphones");
    EXPECT_EQ(AudioDevices::name(std::nullopt, {}), "this computer (default)");
}

TEST_F(AudioDevicesTest, AnInputOnlyDeviceIsNotListed)
{
    const int module = SoundServer::loadInputDevice("Microphone");
    ASSERT_GE(module, 0);
    const int sink = SoundServer::loadNullDevice("Probe");
    ASSERT_GE(sink, 0);
    // Once the later sink is seen, the earlier source would have been seen too.
    EXPECT_TRUE(waitFor([] { return find("Probe").has_value(); }));
    EXPECT_FALSE(find("Microphone"));
    EXPECT_FALSE(AudioDevices::isPresent("Microphone"));
    SoundServer::unloadModule(sink);
    SoundServer::unloadModule(module);
}

TEST_F(AudioDevicesTest, UnloadingASinkMakesItAbsent)
{
    // A watch hears of each change, after the list shows it, and of none once let go.
    std::vector<bool> heard; // whether "Spare" was listed at each call
    // The callback writes to `heard` by reference. `watch` is declared after it and so is
    // destroyed first, even when an assertion ends the test early.
    auto watch = SoundServerConnection::shared()->watchOutputs(
        [&heard] { heard.push_back(AudioDevices::isPresent("Spare")); });

    const int module = SoundServer::loadNullDevice("Spare");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(waitFor([] { return AudioDevices::isPresent("Spare"); }));
    EXPECT_EQ(AudioDevices::name(QStringLiteral("Spare")), "Spare");
    // One load may bring several calls, so the last one counts; the empty check guards back()
    // before the first call arrives.
    ASSERT_TRUE(waitFor([&heard] { return !heard.empty() && heard.back(); }));
    ASSERT_TRUE(SoundServer::unloadModule(module));
    EXPECT_TRUE(waitFor([] { return !AudioDevices::isPresent("Spare"); }));
    EXPECT_EQ(AudioDevices::name(QStringLiteral("Spare")), "Missing device");
    ASSERT_TRUE(waitFor([&heard] { return !heard.back(); }));

    watch.reset();
    const auto calls = heard.size();
    const int again = SoundServer::loadNullDevice("Spare");
    ASSERT_GE(again, 0);
    ASSERT_TRUE(waitFor([] { return AudioDevices::isPresent("Spare"); }));
    // Delivers calls still queued in the event loop, so that one arriving late would show up in
    // the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), calls);
    SoundServer::unloadModule(again);
}
