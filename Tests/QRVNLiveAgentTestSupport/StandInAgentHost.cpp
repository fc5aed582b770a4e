/*
 * Holds a show, its package, an edit history and an engine state, and does its work on the calling
 * thread, so a callback has run before the call that took it returns. Opening or making a show
 * ends in load(), which replaces all four together, while edits, undo and redo pass the show
 * through the history and keep the result. Applied edits, commands and notes are recorded, and
 * refuseEditsWith and dropsGo make an edit or a GO fail on request.
 */
#include "QRVNLiveAgentTestSupport/StandInAgentHost.hpp"

#include "QRVNLiveModel/Editing/ShowEditError.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveAgentTestSupport {

using namespace QRVNLiveModel;
using QRVNLiveAgent::AgentFailure;

void StandInAgentHost::allowEverything()
{
    tiers = {QRVNLiveAgentKit::AgentTier::observe, QRVNLiveAgentKit::AgentTier::run, QRVNLiveAgentKit::AgentTier::edit};
}

void StandInAgentHost::load(Show show, ShowPackage package)
{
    // Read before the history is replaced, so that loading a show does not switch Show Mode off.
    const bool locked = history.isLocked;
    show_ = std::move(show);
    package_ = std::move(package);
    history = EditHistory();
    history.isLocked = locked;
    // NaN has its own case below because std::clamp would let it through; a house level of 1.4
    // becomes 1.0 and -0.2 becomes 0.
    engine = EngineState();
    // As the engine starts: the show's house level held to 0…1.
    engine->masterLevel = std::isnan(show_->audio.houseLevel) ? 0 : std::clamp(show_->audio.houseLevel, 0.0, 1.0);
    goOutcome.reset();
}

void StandInAgentHost::open(const Show& show, const std::filesystem::path& packageURL)
{
    load(show, ShowPackage::create(packageURL, show));
}

void StandInAgentHost::openUnsaved(const Show& show)
{
    load(show, ShowPackage::scratch(show));
}

void StandInAgentHost::replaceShow(const Show& show)
{
    // Package and engine state stay; only the undo steps go, as they belong to the show before.
    show_ = show;
    history = EditHistory();
}

void StandInAgentHost::close()
{
    // The recorded edits, commands and notes are kept.
    show_.reset();
    package_.reset();
    engine.reset();
    goOutcome.reset();
    history = EditHistory();
}

std::optional<std::string> StandInAgentHost::agentEdit(const ShowEdit& edit)
{
    if (!show_) {
        return std::string(refusedSentence);
    }
    if (refuseEditsWith) {
        return refuseEditsWith;
    }
    try {
        // When apply() throws, the assignment does not happen: the show stays as it was and the
        // edit is not recorded.
        show_ = history.apply(edit, *show_);
        edits.push_back(edit);
        return std::nullopt;
    } catch (const ShowEditError& error) {
        return std::string(error.what());
    }
}

void StandInAgentHost::agentNewShow(const std::string& title, ShowTemplate showTemplate)
{
    if (show_ && package_) {
        // The open show is saved first; when that fails it stays open and nothing else happens.
        package_->save(*show_);
    }
    Show made = ShowTemplates::makeShow(showTemplate, title);
    // Kept to recognise the new show by identity, since the old one may have the same title.
    const auto madeID = made.id;
    ShowPackage scratch = ShowPackage::scratch(made);
    load(made, scratch);
    if (!show_ || show_->id != madeID) {
        throw AgentFailure(couldNotCreateSentence);
    }
}

void StandInAgentHost::agentOpenShow(const std::filesystem::path& url, OpenShowDone done)
{
    ShowPackage package(url);
    std::optional<Show> opened;
    try {
        // Read before anything is replaced, so a package that fails to open leaves the open show
        // in place.
        opened = package.open();
    } catch (const std::exception& error) {
        done(std::string(error.what()));
        return;
    }
    // Has to come before load(), which replaces both the show and its package.
    if (show_ && package_) {
        try {
            package_->save(*show_);
        } catch (const std::exception&) {
        }
    }
    load(std::move(*opened), std::move(package));
    // Answered after load(), so the callback already finds the new show open.
    done(std::nullopt);
}

void StandInAgentHost::agentSaveShow(const std::optional<std::filesystem::path>& to, SaveShowDone done)
{
    if (!show_ || !package_) {
        done(std::string(refusedSentence));
        return;
    }
    if (!to && package_->isScratch()) {
        done(std::string(neverSavedSentence));
        return;
    }
    try {
        if (to) {
            // A Save As, as the application saves one.
            auto savedAs = package_->saveAs(*to, [this] { return *show_; }, [] { return false; });
            // Show and package change only once saveAs() has returned; if it throws, both stay as
            // they were.
            show_ = QRVNLiveModel::ShowPackage::withStoredNames(*show_, savedAs.stored);
            package_ = std::move(savedAs.package);
        } else {
            package_->save(*show_);
        }
    } catch (const std::exception& error) {
        done(std::string(error.what()));
        return;
    }
    done(std::nullopt);
}

bool StandInAgentHost::agentUndo()
{
    if (!show_ || !history.canUndo()) {
        return false;
    }
    // No step and no result both answer false, with the show left alone.
    auto previous = history.undo(*show_);
    if (!previous) {
        return false;
    }
    show_ = std::move(*previous);
    return true;
}

bool StandInAgentHost::agentRedo()
{
    if (!show_ || !history.canRedo()) {
        return false;
    }
    auto next = history.redo(*show_);
    if (!next) {
        return false;
    }
    show_ = std::move(*next);
    return true;
}

void StandInAgentHost::agentPerform(const QRVNLiveModel::EngineCommand& command)
{
    // Recorded first, so a command counts as sent even without an engine or when the GO is
    // dropped.
    commands.push_back(command);
    if (!engine || !command.get<QRVNLiveModel::EngineCommand::Go>()) {
        return;
    }
    if (dropsGo) {
        goOutcome = GoOutcome{GoOutcome::Kind::lockedOut, std::nullopt};
        return;
    }
    // nextCueID is read but not advanced, so two GOs in a row report the same cue unless it is set
    // in between.
    goOutcome = GoOutcome{GoOutcome::Kind::fired, engine->nextCueID};
    engine->history.push_back(
        QRVNLiveModel::HistoryEntry(QRVNLiveModel::HistoryEntry::Kind::fired, "GO", QRVNSupport::WallTime()));
}

void StandInAgentHost::agentNote(const std::string& text)
{
    if (engine) {
        notes.push_back(text);
    }
}

} // namespace QRVNLiveAgentTestSupport
