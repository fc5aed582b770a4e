#pragma once

#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentHost.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentPlatform.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveAgentTests {

using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;

// The id is random, so cues made with the same name are still different cues. Tests that need the
// id must keep the returned cue.
inline QRVNLiveModel::Cue makeCue(std::string name, QRVNLiveModel::CueKind kind = QRVNLiveModel::CueKind::message({}))
{
    QRVNLiveModel::Cue cue;
    cue.id = QRVNSupport::UUID::random();
    cue.name = std::move(name);
    cue.kind = std::move(kind);
    return cue;
}

inline QRVNLiveModel::Section makeSection(std::string title, std::vector<QRVNLiveModel::Cue> cues)
{
    return QRVNLiveModel::Section(QRVNSupport::UUID::random(), std::move(title), std::nullopt, std::nullopt, std::move(cues));
}

// Leaving out `groups` gives a show with no group list, which is not the same value as an empty
// list.
inline QRVNLiveModel::Show makeShow(std::vector<QRVNLiveModel::Section> sections,
                                    std::vector<QRVNLiveModel::MediaItem> library = {},
                                    std::optional<std::vector<QRVNLiveModel::CueGroup>> groups = std::nullopt)
{
    return QRVNLiveModel::Show(QRVNSupport::UUID::random(), "Gala", "", std::move(sections), std::move(library), {}, {},
                               {}, std::move(groups));
}

// The stored name "clip" is only text; no file is made for it in the package.
inline QRVNLiveModel::MediaItem makeItem(std::string name, QRVNLiveModel::MediaKind kind)
{
    return QRVNLiveModel::MediaItem(QRVNSupport::UUID::random(), kind, std::move(name), "clip", std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// A service on virtual time with the stand-in host and platform; every tier allowed and a show
// open unless a test says otherwise.
class AgentServiceTest : public ::testing::Test {
protected:
    // No show is opened here, so a test that needs one calls `open` first. The host starts with
    // the observe tier alone until it is told to allow everything.
    AgentServiceTest()
        : host(std::make_shared<QRVNLiveAgentTestSupport::StandInAgentHost>()),
          platform(std::make_shared<QRVNLiveAgentTestSupport::StandInAgentPlatform>(time)),
          service(QRVNLiveAgent::AgentService::make(host, platform, time))
    {
        host->allowEverything();
    }

    // Opens `show` in a package in the temporary folder.
    void open(const QRVNLiveModel::Show& show, const std::string& name = "Show")
    {
        host->open(show, folder / (name + ".quorvane"));
    }

    // Sends one request and runs virtual time until it is answered; counts the answers.
    AgentResponse call(const std::string& tool, JSONValue arguments = JSONValue::Object{})
    {
        // The handler writes to this local by reference, so answers have to arrive before `call`
        // returns.
        std::vector<AgentResponse> answers;
        service->handle(AgentRequest{++lastID, tool, std::move(arguments)},
                        [&](AgentResponse response) { answers.push_back(std::move(response)); });
        time.runUntil([&] { return !answers.empty(); }, std::chrono::seconds(60));
        // Lets work that is already due finish, so that a second answer would be counted. The quit
        // tests rely on this not moving the clock on to later timers.
        time.runUntilIdle();
        EXPECT_EQ(answers.size(), 1u) << tool << " must be answered exactly once";
        // The check above doesn't stop the test, so a missing answer is turned into a failure the
        // caller can still read.
        return answers.empty() ? AgentResponse::failure(lastID, "no answer") : answers.front();
    }

    // The result of a call that must succeed.
    JSONValue ok(const std::string& tool, JSONValue arguments = JSONValue::Object{})
    {
        AgentResponse response = call(tool, std::move(arguments));
        EXPECT_TRUE(response.ok) << tool << ": " << response.error.value_or("");
        // After a failed call this is a default value, so the test goes on to its own comparison.
        return response.result.value_or(JSONValue());
    }

    // The sentence of a call that must fail.
    std::string refusal(const std::string& tool, JSONValue arguments = JSONValue::Object{})
    {
        AgentResponse response = call(tool, std::move(arguments));
        EXPECT_FALSE(response.ok) << tool << " should have been refused";
        return response.error.value_or("");
    }

    // Members are built in this order and destroyed in reverse. The clock comes first because the
    // platform and service are made with it and must not outlive it; the folder likewise outlasts
    // the fixture's hold on the host.
    QRVNSupport::VirtualTime time;
    QRVNTestSupport::TemporaryFolder folder;
    std::shared_ptr<QRVNLiveAgentTestSupport::StandInAgentHost> host;
    std::shared_ptr<QRVNLiveAgentTestSupport::StandInAgentPlatform> platform;
    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    // Raised before each request, so the first one sent through `call` has id 1.
    std::int64_t lastID = 0;
};

} // namespace QRVNLiveAgentTests
