/*
 * Builds NDI feed senders and receivers where no NDI runtime is found and checks the error that
 * each constructor throws. A faulty request gets an error about the request itself, even here; a
 * valid one gets the unavailable error. One table pairs every attempt with its expected kind and
 * sentence.
 */
#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNLiveEngine/NDI/NDIReceiver.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace QRVNLiveEngine;

// Without a runtime, the checks that need none still come first.
TEST(NDIWithoutARuntime, FormatAndSourceAreCheckedBeforeTheRuntime)
{
    ::setenv("NDI_RUNTIME_DIR_V6", "", 1);
    // With a runtime at one of these paths the two valid requests could succeed, and the table
    // below would no longer hold.
    for (const std::string& path : NDILibrary::runtimePaths()) {
        if (std::filesystem::exists(path))
            GTEST_SKIP() << "an NDI runtime is installed on this machine";
    }
    QRVNSupport::VirtualTime time;
    const QString notInstalled =
        QStringLiteral("The NDI runtime is not installed. Local show playback is still available.");
    QRVNLiveModel::NetworkFeed feed;
    feed.name = "Main";
    struct Case {
        const char* what;
        std::function<void()> make;
        NDIError::Kind kind;
        QString sentence;
    };
    auto odd = feed;
    // Inside the 16 to 8192 range but not even, so the width alone makes this feed invalid.
    odd.width = 1919;
    const Case cases[] = {
        {"odd feed", [&] { NDIFeedSender sender(odd, time); }, NDIError::Kind::creationFailed,
         QStringLiteral("Choose a picture size from 16 to 8192 pixels with an even width, and 1 to 120 fps.")},
        {"valid feed", [&] { NDIFeedSender sender(feed, time); }, NDIError::Kind::unavailable, notInstalled},
        {"no source", [&] { NDIReceiver receiver(NDISource(), QStringLiteral("Quorvane"), time); },
         NDIError::Kind::invalidSource, QStringLiteral("Choose an NDI source before starting this cue.")},
        {"a source", [&] { NDIReceiver receiver(NDISource(QStringLiteral("A"), std::nullopt), QStringLiteral("Quorvane"), time); },
         NDIError::Kind::unavailable, notInstalled},
    };
    for (const Case& c : cases) {
        try {
            c.make();
            // Reached when the constructor returns normally. An exception other than NDIError
            // passes the catch below and fails the test.
            ADD_FAILURE() << c.what << ": created";
        } catch (const NDIError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what;
            EXPECT_EQ(error.description(), c.sentence) << c.what;
        }
    }
}

} // namespace
