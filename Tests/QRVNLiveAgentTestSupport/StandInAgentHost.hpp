#pragma once

// A host for the agent service without the application: a real Show edited through the real
// EditHistory, a package on disk, recorded commands, notes and quits, and scripted engine state,
// displays, ready rows, lock and tiers.

#include "QRVNLiveAgent/AgentHost.hpp"
#include "QRVNLiveModel/Editing/EditHistory.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNLiveAgentTestSupport {

class StandInAgentHost : public QRVNLiveAgent::AgentHost {
public:
    StandInAgentHost() = default;

    // Opens `show` in a package made at `packageURL` (created and saved), with an engine.
    void open(const QRVNLiveModel::Show& show, const std::filesystem::path& packageURL);
    // Opens `show` in a new package in the unsaved-shows folder, with an engine.
    void openUnsaved(const QRVNLiveModel::Show& show);
    // No show, no package, no engine.
    void close();
    // Puts `show` in place of the open one with a fresh history, without touching the package.
    void replaceShow(const QRVNLiveModel::Show& show);

    // Scripted state.
    std::optional<QRVNLiveModel::EngineState> engine;
    std::set<QRVNLiveAgentKit::AgentTier> tiers{QRVNLiveAgentKit::AgentTier::observe};
    std::vector<QRVNLiveModel::DisplayInfo> displays;
    std::vector<QRVNLiveModel::ReadyItem> readyItems;
    QRVNLiveModel::EditHistory history;
    // When set, every edit is refused with this sentence (as the application refuses when, say,
    // the operator deleted the cue a moment before).
    std::optional<std::string> refuseEditsWith;
    // When set, the application won't quit, for this reason (the show couldn't be saved).
    std::optional<std::string> refuseQuitWith;
    // As the engine's lockout does, a GO is dropped and says so; otherwise a GO writes to the
    // history and says it fired. `goOutcome` is what the engine tells of the last GO.
    bool dropsGo = false;
    std::optional<QRVNLiveModel::GoOutcome> goOutcome;
    // False: the quit itself finds the application unable to go after all.
    bool quitSucceeds = true;

    // What the service did.
    std::vector<QRVNLiveModel::EngineCommand> commands;
    std::vector<std::string> notes;
    std::vector<QRVNLiveAgent::QuitMode> quits;
    std::vector<QRVNLiveModel::ShowEdit> edits; // accepted ones
    // How often the service read the open show.
    mutable std::size_t showReads = 0;

    void allowEverything();

    // AgentHost
    const QRVNLiveModel::Show* show() const override
    {
        ++showReads;
        return show_ ? &*show_ : nullptr;
    }
    std::optional<QRVNLiveModel::ShowPackage> package() const override { return package_; }
    bool isLocked() const override { return history.isLocked; }
    std::optional<QRVNLiveModel::EngineState> engineState() const override { return engine; }
    std::set<QRVNLiveAgentKit::AgentTier> allowedTiers() const override { return tiers; }
    std::optional<std::string> agentEdit(const QRVNLiveModel::ShowEdit& edit) override;
    void agentPerform(const QRVNLiveModel::EngineCommand& command) override;
    std::optional<QRVNLiveModel::GoOutcome> lastGoOutcome() const override { return goOutcome; }
    void agentLock() override { history.isLocked = true; }
    void agentNewShow(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate) override;
    // Reads the package on the calling thread and answers before returning.
    void agentOpenShow(const std::filesystem::path& url, OpenShowDone done) override;
    // Writes on the calling thread and answers before returning.
    void agentSaveShow(const std::optional<std::filesystem::path>& to, SaveShowDone done) override;
    bool agentUndo() override;
    bool agentRedo() override;
    std::vector<QRVNLiveModel::ReadyItem> agentReadyItems() override { return readyItems; }
    std::vector<QRVNLiveModel::DisplayInfo> agentDisplays() override { return displays; }
    void agentNote(const std::string& text) override;
    std::optional<std::string> agentPrepareQuit(QRVNLiveAgent::QuitMode) override { return refuseQuitWith; }
    bool agentQuit(QRVNLiveAgent::QuitMode mode) override {
        quits.push_back(mode);
        return quitSucceeds;
    }

private:
    void load(QRVNLiveModel::Show show, QRVNLiveModel::ShowPackage package);

    std::optional<QRVNLiveModel::Show> show_;
    std::optional<QRVNLiveModel::ShowPackage> package_;
};

} // namespace QRVNLiveAgentTestSupport
