/*
 * Judges whether a show is ready to run and reports it as ReadyItem rows, some of which carry a
 * fix and the label for it. ReadyCheck::evaluate passes one vector through the helpers below; each
 * appends what it finds, so the order of the calls is the order of the rows. The helpers keep no
 * state between calls: what they know comes from the show, the output health list and the
 * ReadyMachine, which answers for displays, sound devices, music apps, media files and NDI.
 * ReadyCheck::levelItems and ReadyCheck::midiItems stand apart from that run and return short
 * lists made from their own arguments alone.
 */
#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"

#include "QRVNLiveModel/Control/OperatorChoices.hpp"
#include "QRVNLiveModel/Music/MusicConfiguration.hpp"
#include "QRVNLiveModel/Show/LayerKind.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace QRVNLiveEngine {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

using Items = std::vector<ReadyItem>;

// Joins the parts of a detail or title, with its own spaces on both sides, so callers add none.
const std::string dot = " \u00b7 ";

// For rows that only inform: fix and label both stay empty.
ReadyItem row(ReadyGroup group, ReadyStatus status, std::string title, std::string detail) {
    return ReadyItem{group, status, std::move(title), std::move(detail), std::nullopt, std::nullopt};
}

// Takes the fix and its label together, so a row built through these two overloads has both or
// neither.
ReadyItem row(ReadyGroup group, ReadyStatus status, std::string title, std::string detail, ReadyFix fix,
              std::string label) {
    return ReadyItem{group, status, std::move(title), std::move(detail), fix, std::move(label)};
}

// There are two widths, so callers cast a container's size() to one of them; a type that matches
// neither exactly could make the call ambiguous.
std::string decimal(std::int64_t value) { return std::to_string(value); }
std::string decimal(std::uint64_t value) { return std::to_string(value); }

// MARK: screens

void audienceSetupItem(const OutputSetup& setup, Items& items) {
    // With logical screens, one screen that isn't a stage screen and has a destination other than
    // a placeholder is enough to add no row. Only the setup is looked at here; whether that
    // destination is really connected is judged in logicalScreenItems.
    if (setup.usesLogicalScreens) {
        for (const LogicalScreen& screen : setup.effectiveScreens()) {
            if (screen.role != ScreenRole::stage && screen.destination.kind() != ScreenDestination::Case::placeholder) {
                return;
            }
        }
        items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, "No audience output connected",
                            "Named screens keep their looks, but need a display or NDI connection to send a picture.",
                            ReadyFix::openOutputs(), "Connect"));
        return;
    }
    // A chosen display ends the check even if it is unplugged, because legacyScreenItems gives
    // each chosen display its own row.
    if (!setup.audienceDisplayIDs.empty()) {
        return;
    }
    // Counts every configured feed, whatever its source.
    const std::size_t feeds = setup.feeds.size();
    // The test window is tested before the feeds, so it asks for attention even when feeds exist;
    // they only change the wording. Feeds without the window are a valid choice and are rated
    // optional.
    if (setup.audienceWindowForTesting) {
        items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, "No audience screen chosen",
                            feeds > 0 ? "A test window is enabled on this computer, alongside the configured NDI network feeds."
                                      : "The audience output is a test window on this computer.",
                            ReadyFix::openOutputs(), "Choose screens"));
    } else if (feeds == 1) {
        items.push_back(row(ReadyGroup::screens, ReadyStatus::optional, "Network outputs only",
                            "1 NDI network feed is configured. No audience screen or test window is enabled.",
                            ReadyFix::openOutputs(), "Outputs"));
    } else if (feeds > 1) {
        items.push_back(row(ReadyGroup::screens, ReadyStatus::optional, "Network outputs only",
                            decimal(static_cast<std::uint64_t>(feeds)) +
                                " NDI network feeds are configured. No audience screen or test window is enabled.",
                            ReadyFix::openOutputs(), "Outputs"));
    } else {
        items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, "No audience output configured",
                            "Choose an audience screen, enable the test window, or add an NDI network feed.",
                            ReadyFix::openOutputs(), "Choose outputs"));
    }
}

std::string framesPerSecond(double rate) {
    // A rate that is NaN or infinite is shown as zero.
    return QRVNSupport::NumberText::fixed(std::isfinite(rate) ? rate : 0, 1);
}

// Health may be null, which means no output entry was found for the feed. The outcomes are tried
// in order: a connected sender gives figures, then a detail text from the output is passed on, and
// otherwise the row says the feed isn't sending.
ReadyItem feedItem(const NetworkFeed& feed, const OutputHealth* health) {
    const std::string title = "NDI" + dot + feed.name;
    const std::string source = feed.source.kind() == NetworkFeedSource::Case::stage ? "Stage Display" : "Audience picture";
    // Both the connection and the sender's status are needed. An entry that is connected but has
    // no sender status falls through to the attention rows below, since there are no figures to
    // show.
    if (health != nullptr && health->isConnected && health->sender) {
        const NDISenderStatus& sender = *health->sender;
        // Sending with nobody receiving is optional in this row, while logicalScreenItems calls
        // the same state ready.
        if (sender.connections < 1) {
            return row(ReadyGroup::screens, ReadyStatus::optional, title,
                       source + dot + "sending, but no receiver is connected yet.", ReadyFix::openOutputs(), "Outputs");
        }
        const std::string receivers =
            sender.connections == 1 ? "1 receiver" : decimal(sender.connections) + " receivers";
        const std::string drops = sender.droppedVideoFrames > 0 ? decimal(sender.droppedVideoFrames) + " dropped"
                                                                : "no dropped frames";
        // An unset sendsSound counts as off, and then the sound part is left out altogether rather
        // than shown as zero blocks.
        const std::string sound = feed.sendsSound.value_or(false)
                                      ? dot + "video sound: " + decimal(sender.audioFrames) + " blocks sent"
                                      : std::string();
        // The parts run source, receivers, rate, drops, sound. With 2 connections and 3 dropped
        // frames the receivers part reads "2 receivers" and the drops part "3 dropped"; with 1
        // connection and none dropped they read "1 receiver" and "no dropped frames".
        return row(ReadyGroup::screens, ReadyStatus::ready, title,
                   source + dot + receivers + dot + framesPerSecond(sender.framesPerSecond) + " fps" + dot + drops + sound);
    }
    if (health != nullptr && health->detail) {
        return row(ReadyGroup::screens, ReadyStatus::attention, title, *health->detail, ReadyFix::openOutputs(), "Outputs");
    }
    return row(ReadyGroup::screens, ReadyStatus::attention, title, source + dot + "not sending.", ReadyFix::openOutputs(),
               "Outputs");
}

// Covers setups without logical screens: first the chosen audience displays, then the Stage
// Display, then the network feeds. A display counts as connected when its id is in `displays`.
void legacyScreenItems(const OutputSetup& setup, const std::vector<OutputHealth>& outputs,
                       const std::vector<DisplayInfo>& displays, Items& items) {
    // Returns a pointer into `displays`, or null when no display has that id, so the result must
    // not outlive the vector.
    const auto display = [&](const std::string& id) -> const DisplayInfo* {
        const auto found = std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.id == id; });
        return found == displays.end() ? nullptr : &*found;
    };
    for (const std::string& id : setup.audienceDisplayIDs) {
        if (const DisplayInfo* found = display(id)) {
            std::string shows = summary(setup.layers(id));
            for (char& c : shows) {
                // The cast to unsigned char is required: std::tolower is undefined for negative
                // values, which the bytes of non-ASCII text can be where char is signed.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            items.push_back(row(ReadyGroup::screens, ReadyStatus::ready, found->name,
                                std::to_string(found->pixelWidth) + " \u00d7 " + std::to_string(found->pixelHeight) +
                                    dot + "covers the menu bar" + dot + "shows " + shows));
        } else {
            items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, "Audience screen not connected",
                                "Plug it in, or choose another screen.", ReadyFix::openOutputs(), "Outputs"));
        }
    }
    if (!setup.confidenceDisplayID) {
        // A feed that carries the stage picture stands in for a Stage Display, so the optional
        // reminder is left out when there is one.
        const bool stageFeed = std::any_of(setup.feeds.begin(), setup.feeds.end(), [](const NetworkFeed& feed) {
            return feed.source.kind() == NetworkFeedSource::Case::stage;
        });
        if (!stageFeed) {
            items.push_back(row(ReadyGroup::screens, ReadyStatus::optional, "No Stage Display",
                                "Optional" + dot + "shows the speaker slides, notes, and time.", ReadyFix::openOutputs(),
                                "Add"));
        }
    } else if (const DisplayInfo* found = display(*setup.confidenceDisplayID)) {
        items.push_back(row(ReadyGroup::screens, ReadyStatus::ready, "Stage Display", found->name));
    } else {
        items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, "Stage Display not connected",
                            "The speaker's screen is missing.", ReadyFix::openOutputs(), "Outputs"));
    }
    // Feeds are matched to health entries through screens even in this mode: the effective screen
    // whose NDI destination names the feed gives the id that the health entry carries as its
    // destinationID.
    const std::vector<LogicalScreen> screens = setup.effectiveScreens();
    for (const NetworkFeed& feed : setup.feeds) {
        const auto screen = std::find_if(screens.begin(), screens.end(), [&](const LogicalScreen& s) {
            const auto* ndi = s.destination.asNDI();
            return ndi != nullptr && ndi->feedID == feed.id;
        });
        const OutputHealth* health = nullptr;
        for (const OutputHealth& entry : outputs) {
            // Skipping the other roles matters for the fallback below, where an entry of another
            // kind without a destinationID would otherwise be taken for the feed's.
            if (entry.role != OutputHealth::Role::feed) {
                continue;
            }
            // With a screen, the ids must agree. Without one, the first feed entry that has no
            // destinationID is taken. If nothing matches, health stays null and feedItem reports
            // the feed as not sending.
            if (screen != screens.end() ? entry.destinationID == screen->id : !entry.destinationID) {
                health = &entry;
                break;
            }
        }
        items.push_back(feedItem(feed, health));
    }
}

// Adds exactly one row for each effective screen. The order of the tests matters: placeholder,
// then not connected, then connected without a sender, and last the two NDI cases, which may read
// health->sender because the earlier branches have ruled out its absence.
void logicalScreenItems(const OutputSetup& setup, const std::vector<OutputHealth>& outputs, Items& items) {
    const std::vector<NetworkFeed> feeds = setup.effectiveFeeds();
    for (const LogicalScreen& screen : setup.effectiveScreens()) {
        const auto health = std::find_if(outputs.begin(), outputs.end(),
                                         [&](const OutputHealth& h) { return h.destinationID == screen.id; });
        // Tested before health, so a screen that was never given a connection is optional and not
        // reported as a lost output.
        if (screen.destination.kind() == ScreenDestination::Case::placeholder) {
            items.push_back(row(ReadyGroup::screens, ReadyStatus::optional, screen.name,
                                "Placeholder" + dot + "preview only. Choose a connection before using this screen.",
                                ReadyFix::openOutputs(), "Connect"));
        } else if (health == outputs.end() || !health->isConnected) {
            // This text stands when there is no health entry, or when the entry gives no detail of
            // its own.
            std::string detail = "The selected output is not connected.";
            if (health != outputs.end() && health->detail) {
                detail = *health->detail;
            }
            items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, screen.name, detail, ReadyFix::openOutputs(),
                                "Outputs"));
        } else if (!health->sender) {
            // Connected but without NDI sender status, so there are no receivers or frames to
            // count and the row names the screen's role instead.
            items.push_back(row(ReadyGroup::screens, ReadyStatus::ready, screen.name,
                                std::string(name(screen.role)) + dot + "connected"));
        } else if (health->sender->connections < 1) {
            items.push_back(row(ReadyGroup::screens, ReadyStatus::ready, screen.name,
                                "NDI sender is active; no receiver is connected."));
        } else {
            const auto* ndi = screen.destination.asNDI();
            // Sound is mentioned only when the screen's destination is NDI and the effective feed
            // with that id has sendsSound set to true. Testing ndi for null first lets the lambda
            // read its feedID.
            const bool sendsSound = ndi != nullptr && std::any_of(feeds.begin(), feeds.end(), [&](const NetworkFeed& f) {
                                        return f.id == ndi->feedID && f.sendsSound.value_or(false);
                                    });
            const NDISenderStatus& sender = *health->sender;
            items.push_back(row(ReadyGroup::screens, ReadyStatus::ready, screen.name,
                                "NDI" + dot + decimal(sender.connections) + " receiver(s)" + dot +
                                    decimal(sender.videoFrames) + " frames sent" +
                                    (sendsSound ? dot + "video sound: " + decimal(sender.audioFrames) + " blocks sent"
                                                : std::string())));
        }
    }
}

// MARK: sound

bool listed(const std::set<std::string>& uids, const std::optional<std::string>& uid) {
    // An unset uid is never listed. Callers that treat unset as a choice of its own must test for
    // that first, as soundItems does for both outputs.
    return uid && uids.contains(*uid);
}

void soundItems(const Show& show, const QList<AudioDevice>& devices, bool outOfThreads, const std::set<std::string>& uids,
                Items& items) {
    const AudioSetup& audio = show.audio;
    // Converts between std::string and QString on the way in and out. An unset uid is passed on as
    // unset, so AudioDevices::name decides what to call the output then.
    const auto deviceName = [&](const std::optional<std::string>& uid) {
        return AudioDevices::name(uid ? std::optional<QString>(QString::fromStdString(*uid)) : std::nullopt, devices)
            .toStdString();
    };
    // Comes before the house test, because an unset house device would otherwise be reported as
    // ready with no device to play on. The function goes on after this row, so a chosen headphones
    // device is still reported missing if a cue uses it.
    if (devices.isEmpty()) {
        // The sound server is gone (or has no output): the default would name nothing real.
        items.push_back(row(ReadyGroup::sound, ReadyStatus::attention, "No sound output",
                            outOfThreads ? std::string(QRVNSupport::outOfThreadsSentence)
                                         : std::string("Nothing Quorvane plays can be heard until the computer's "
                                                       "sound output is back.")));
    } else if (!audio.houseDeviceID || listed(uids, audio.houseDeviceID)) {
        items.push_back(row(ReadyGroup::sound, ReadyStatus::ready, "House", deviceName(audio.houseDeviceID)));
    } else {
        items.push_back(row(ReadyGroup::sound, ReadyStatus::attention, "House output missing",
                            "The chosen sound device isn't connected.", ReadyFix::openAudio(), "Choose"));
    }
    // Disabled cues count too: a single audio or playlist cue on the headphones bus is enough to
    // have the headphones output checked. If there is none, no headphones row is added.
    bool usesHeadphones = false;
    for (const Cue* cue : show.allCues()) {
        const auto* sound = cue->kind.get<CueKind::Case::audio>();
        const auto* playlist = cue->kind.get<CueKind::Case::playlist>();
        if ((sound != nullptr && sound->bus == AudioBus::headphones)
            || (playlist != nullptr && playlist->bus == AudioBus::headphones)) {
            usesHeadphones = true;
            break;
        }
    }
    if (usesHeadphones) {
        // Unset headphones need attention, unlike an unset house device, because sound meant for
        // headphones would then be heard in the room.
        if (!audio.headphonesDeviceID) {
            items.push_back(row(ReadyGroup::sound, ReadyStatus::attention, "Headphones not chosen",
                                "Cues sent to Headphones will play through the house.", ReadyFix::openAudio(), "Choose"));
        } else if (listed(uids, audio.headphonesDeviceID)) {
            items.push_back(row(ReadyGroup::sound, ReadyStatus::ready, "Headphones", deviceName(audio.headphonesDeviceID)));
        } else {
            items.push_back(row(ReadyGroup::sound, ReadyStatus::attention, "Headphones missing",
                                "Cues sent to Headphones have nowhere to play.", ReadyFix::openAudio(), "Choose"));
        }
    }
    const bool same = audio.houseDeviceID && audio.headphonesDeviceID && *audio.houseDeviceID == *audio.headphonesDeviceID;
    // Leaves out the case where a cue uses headphones, since "Headphones not chosen" has already
    // been said above. So with neither device set, a show gets this audition row if no cue uses
    // headphones, and the other row if one does, but not both.
    const bool bothUnset = !audio.houseDeviceID && !audio.headphonesDeviceID && !usesHeadphones;
    if (same || bothUnset) {
        items.push_back(row(ReadyGroup::sound, ReadyStatus::optional, "Audition plays in the room",
                            "Headphones and House are the same output. Choose a separate Headphones output to listen privately.",
                            ReadyFix::openAudio(), "Choose"));
    }
}

// Tells overrideItems whether a cue's picture outputs are worth checking. Timers and messages
// count only when they are set to appear to the audience; kinds not named here, such as audio and
// playlists, don't count.
bool drawsPictures(const Cue& cue) {
    switch (cue.kind.kind()) {
    case CueKind::Case::slides:
    case CueKind::Case::video:
    case CueKind::Case::image:
    case CueKind::Case::graphic:
        return true;
    case CueKind::Case::timer:
        return cue.kind.get<CueKind::Case::timer>()->showOnAudience;
    case CueKind::Case::message:
        return cue.kind.get<CueKind::Case::message>()->target == MessageTarget::audience;
    default:
        return false;
    }
}

// Looks for enabled cues whose own output choices point at something that isn't there. One cue can
// get two rows, one for sound and one for pictures.
void overrideItems(const Show& show, const std::set<std::string>& uids, Items& items) {
    const std::vector<std::string> destinationList = visualDestinations(show.outputs);
    const std::set<std::string> destinations(destinationList.begin(), destinationList.end());
    for (const Cue* cue : show.allCues()) {
        if (!cue->isEnabled) {
            continue;
        }
        // Only video and audio cues have their device override checked. An override naming the
        // system UID passes without being looked up among the connected devices.
        const bool playsSound = cue->kind.kind() == CueKind::Case::video || cue->kind.kind() == CueKind::Case::audio;
        if (playsSound && cue->audioDeviceID && *cue->audioDeviceID != AudioDevices::systemUID.toStdString()
            && !uids.contains(*cue->audioDeviceID)) {
            items.push_back(row(ReadyGroup::sound, ReadyStatus::attention, cue->name + " sound output is missing",
                                "This cue overrides the show sound settings with a device that is not connected.",
                                ReadyFix::editCue(cue->id), "Cue outputs"));
        }
        // Comes after the sound test, so an audio cue still has its device checked before it is
        // skipped here.
        if (!drawsPictures(*cue)) {
            continue;
        }
        // No value and an empty list are different: without a value there is nothing to check,
        // while an empty list is a choice that reaches no screen and gets a row.
        const auto outputs = show.visualOutputs(*cue);
        if (!outputs) {
            continue;
        }
        if (outputs->empty()) {
            items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, cue->name + " has no picture output",
                                "No audience screen or network feed is selected for this cue.", ReadyFix::editCue(cue->id),
                                "Cue outputs"));
        } else if (std::any_of(outputs->begin(), outputs->end(),
                               [&](const std::string& id) { return !destinations.contains(id); })) {
            items.push_back(row(ReadyGroup::screens, ReadyStatus::attention, cue->name + " picture output is missing",
                                "A chosen audience screen or network feed is no longer configured. Choose a current destination.",
                                ReadyFix::editCue(cue->id), "Cue outputs"));
        }
    }
}

// MARK: music, media, schedule and control

void musicItems(const Show& show, const ReadyMachine& machine, Items& items) {
    const std::vector<const Cue*> all = show.allCues();
    // Each app gets one row for its overall state, followed by one row for each of its cues that
    // still needs a song.
    for (const StreamApp app : {StreamApp::spotify, StreamApp::music}) {
        const std::string name = app == StreamApp::spotify ? "Spotify" : "Music";
        std::vector<const Cue*> cues;
        for (const Cue* cue : all) {
            const CueKind::Case kind = cue->kind.kind();
            // Spotify covers both single tracks and playlists; Music covers single tracks only.
            const bool belongs = app == StreamApp::spotify
                                     ? kind == CueKind::Case::spotifyTrack || kind == CueKind::Case::spotifyPlaylist
                                     : kind == CueKind::Case::musicTrack;
            if (cue->isEnabled && belongs) {
                cues.push_back(cue);
            }
        }
        std::vector<std::pair<const Cue*, std::string>> issues;
        for (const Cue* cue : cues) {
            // Collected before the app's state is looked at, because the number of issues decides
            // between the ready row and the attention row for a running app.
            if (auto issue = musicConfigurationIssue(cue->kind)) {
                issues.emplace_back(cue, std::move(*issue));
            }
        }
        const std::string n = decimal(static_cast<std::int64_t>(cues.size()));
        if (cues.empty()) {
            // An application no cue uses is not asked anything.
            items.push_back(row(ReadyGroup::music, ReadyStatus::optional, name, "No enabled cues use it"));
        } else if (!machine.isInstalled(app)) {
            // Installed is asked before running, so an app that isn't on the computer is not
            // offered an "Open" button.
            items.push_back(row(ReadyGroup::music, ReadyStatus::attention, name + " isn't installed", n + " enabled cues need it"));
        } else if (!machine.isRunning(app)) {
            items.push_back(row(ReadyGroup::music, ReadyStatus::attention, "Open " + name, n + " enabled cues need it running",
                                ReadyFix::openApp(app), "Open"));
        } else if (issues.empty()) {
            items.push_back(row(ReadyGroup::music, ReadyStatus::ready, name,
                                "Running" + dot + n + " enabled cues use it" + dot + "Rehearse each song before the event"));
        } else {
            // Carries no fix, since the rows after it lead to each cue. With 3 enabled cues, 1 of
            // them without a song, the detail ends in "3 enabled cues use it", the separator and
            // "1 need a song", and one cue row follows.
            items.push_back(row(ReadyGroup::music, ReadyStatus::attention, name,
                                "Running" + dot + n + " enabled cues use it" + dot +
                                    decimal(static_cast<std::int64_t>(issues.size())) + " need a song"));
        }
        // Runs whatever the app's state is, so cues without a song are listed even when the app
        // isn't installed or running.
        for (const auto& [cue, issue] : issues) {
            items.push_back(row(ReadyGroup::music, ReadyStatus::attention, cue->name + " needs a song", issue,
                                ReadyFix::editCue(cue->id), "Choose song"));
        }
    }
}

void songClashItems(const Show& show, Items& items) {
    for (const SongClash& clash : show.songClashes()) {
        items.push_back(row(ReadyGroup::music, ReadyStatus::attention, clash.cue.name + " replaces " + clash.replaced.name,
                            "They're set to start together, but the app plays one song at a time."));
    }
}

using Presence = ReadyMachine::Presence;

// True once the check has given an answer, good or bad. The remaining states mean the file is
// still being looked at, and libraryItems uses this to tell a deck under check from a finished
// one.
bool isKnown(Presence presence) {
    return presence == Presence::there || presence == Presence::missing || presence == Presence::unreadable;
}

// Whether the library item's file, or each of its deck pages, is in the package (as
// `ShowPackage::missingMedia`), read through the machine. A deck with a page not known yet is
// being checked: its later pages are not looked at meanwhile, as a page whose look hangs on a
// share holds the rest of the deck's pages there too.
// `decided` gets the media path that decided it when it isn't there: one not known, missing or
// unreadable.
Presence presenceOf(const MediaItem& item, const ShowPackage& package, const ReadyMachine& machine,
                    std::string& decided) {
    if (!item.deck) {
        const Presence presence = machine.mediaPresence(package, item.fileName);
        // Cleared when the file is there, so a path left over from an earlier call can't be
        // mistaken for this item's.
        decided = presence == Presence::there ? std::string() : item.fileName;
        return presence;
    }
    // The first page that isn't there settles the whole deck. With pages there, missing,
    // unreadable, the result is missing and `decided` names the second page. A deck with an empty
    // page list counts as there.
    for (const std::string& page : item.deck->pages) {
        if (const Presence presence = machine.mediaPresence(package, page); presence != Presence::there) {
            decided = page;
            return presence;
        }
    }
    return Presence::there;
}

// A file being checked: whether its look is still to come or hasn't answered, and where.
ReadyItem checkingRow(const MediaItem& item, bool lookNotAnswered, const std::filesystem::path& file) {
    // The path is named only when a look has started and hasn't answered; before that the general
    // text is used and `file` is ignored.
    return row(ReadyGroup::media, ReadyStatus::checking, "Checking: " + item.name,
               lookNotAnswered ? ReadyMachine::stillCheckingOn(file) : std::string(ReadyMachine::notCheckedYet));
}

// Works in two passes over the same gathered answers: missing files are listed first, then those
// that are unreadable or still being checked. Each file's presence is asked once, so both passes
// agree even if an answer changes meanwhile.
void libraryItems(const Show& show, const ShowPackage& package, const ReadyMachine& machine, Items& items) {
    // Starts as the number of library items that are files and loses one for each that the second
    // pass lists. Missing files are not taken off, which doesn't matter because the total is shown
    // only when none is missing.
    std::int64_t local = 0;
    struct File {
        const MediaItem* item;
        Presence presence;
        std::string decided; // the media path not there, not known yet or unreadable
    };
    std::vector<File> files;
    for (const MediaItem& item : show.library) {
        if (!item.ndiSource) { // a live source, not a file
            ++local;
            std::string decided;
            const Presence presence = presenceOf(item, package, machine, decided);
            files.push_back({&item, presence, std::move(decided)});
        }
    }
    bool missing = false;
    for (const auto& [item, presence, decided] : files) {
        if (presence != Presence::missing) {
            continue;
        }
        // A single missing file can be looked for by its id, while a deck is made of several pages
        // and so its row opens the library instead.
        missing = true;
        items.push_back(item->deck ? row(ReadyGroup::media, ReadyStatus::attention, "Missing: " + item->name,
                                         "Its file is no longer in the show", ReadyFix::showLibrary(), "Library")
                                   : row(ReadyGroup::media, ReadyStatus::attention, "Missing: " + item->name,
                                         "Its file is no longer in the show", ReadyFix::findMedia(item->id), "Find it"));
    }
    // A file that is there but can't be shown or played is listed instead of counted, and so is
    // one still being checked.
    for (const auto& [item, presence, decided] : files) {
        if (presence == Presence::missing) {
            continue;
        }
        // The system refused the file otherwise than saying it isn't there: its reason is said.
        if (presence == Presence::unreadable) {
            --local;
            items.push_back(row(ReadyGroup::media, ReadyStatus::attention, "Unreadable: " + item->name,
                                machine.unreadableReason(package, decided),
                                item->deck ? ReadyFix::showLibrary() : ReadyFix::findMedia(item->id),
                                item->deck ? "Library" : "Find it"));
            continue;
        }
        // A deck is judged by its pages' presence alone and never reaches the finding below. One
        // that is fully there adds no row and stays in the count.
        if (item->deck) {
            if (!isKnown(presence)) {
                --local;
                // Names the page that held up the check, or the media folder when the package
                // gives no path for that page.
                items.push_back(checkingRow(*item, presence == Presence::stillChecking,
                                            package.namedMediaPath(decided).value_or(package.mediaFolder())));
            }
            continue;
        }
        // An item of the deck kind without a page list has no finding asked for it; it stays
        // counted and gets no row here.
        if (item->kind == MediaKind::deck) {
            continue;
        }
        const auto file = machine.mediaFile(package, item->fileName);
        using Finding = ReadyMachine::MediaFinding;
        // Presence says only that the file exists; the finding says whether it can be used as its
        // kind. Without a path a default Finding stands in, and it must not report itself as being
        // checked, because that branch dereferences `file`.
        const Finding finding = file ? machine.mediaFinding(*file, item->kind) : Finding();
        if (finding.isBeingChecked()) {
            --local;
            items.push_back(checkingRow(*item, finding.state == Finding::State::stillChecking, *file));
        } else if (finding.state == Finding::State::problem) {
            --local;
            items.push_back(row(ReadyGroup::media, ReadyStatus::attention, "Unreadable: " + item->name, finding.problem,
                                ReadyFix::findMedia(item->id), "Find it"));
        }
    }
    // With 5 files, 1 unreadable and 1 still being checked, the row says "3 local files in the
    // show". A single missing file drops the row entirely.
    if (!missing) {
        items.push_back(row(ReadyGroup::media, ReadyStatus::ready, decimal(local) + " local files in the show",
                            "Local media is stored inside the show file, filed by kind"));
    }
}

void removedMediaItems(const Show& show, Items& items) {
    for (const Cue* cue : show.allCues()) {
        const auto ids = cue->kind.mediaIDs();
        // Goes on only if at least one of the cue's media ids is no longer in the library. A cue
        // with no ids passes as having none missing, so an empty playlist is left to
        // clearAndPlaylistItems.
        if (std::none_of(ids.begin(), ids.end(), [&](const UUID& id) { return show.media(id) == nullptr; })) {
            continue;
        }
        // A playlist can still play its other songs, so it is worded differently from a cue that
        // lost its media.
        if (cue->kind.kind() == CueKind::Case::playlist) {
            items.push_back(row(ReadyGroup::media, ReadyStatus::attention, cue->name + " is missing a song",
                                "A song was removed from the library; the playlist skips it", ReadyFix::editCue(cue->id),
                                "Open"));
        } else {
            items.push_back(row(ReadyGroup::media, ReadyStatus::attention, cue->name + " has no media",
                                "Its media was removed", ReadyFix::editCue(cue->id), "Open"));
        }
    }
}

void clearAndPlaylistItems(const Show& show, Items& items) {
    for (const Cue* cue : show.allCues()) {
        if (!cue->isEnabled) {
            continue;
        }
        // The null test must come first, as get gives null for other kinds. A clear cue that names
        // no cue has no target that could have been deleted and is passed over.
        if (const auto* clear = cue->kind.get<CueKind::Case::clear>(); clear && clear->cueID && !show.cue(*clear->cueID)) {
            items.push_back(row(ReadyGroup::control, ReadyStatus::attention, cue->name + " stops a cue that was deleted",
                                "Choose another cue for it to stop, or delete it.", ReadyFix::editCue(cue->id), "Open"));
        }
        // Only a playlist with no entries at all; one whose songs were removed from the library
        // still has ids and is reported by removedMediaItems.
        if (cue->kind.kind() == CueKind::Case::playlist && cue->kind.mediaIDs().empty()) {
            items.push_back(row(ReadyGroup::music, ReadyStatus::attention, cue->name + " has no songs",
                                "Add sound files to the playlist", ReadyFix::editCue(cue->id), "Open"));
        }
    }
}

void networkItems(const Show& show, const ReadyMachine& machine, Items& items) {
    // Pairs each enabled cue with its live source, so two cues that share a source get a row each.
    std::vector<std::pair<const Cue*, const MediaItem*>> network;
    for (const Cue* cue : show.allCues()) {
        const auto id = cue->kind.mediaID();
        const MediaItem* item = id ? show.media(*id) : nullptr;
        if (cue->isEnabled && item != nullptr && item->ndiSource) {
            network.emplace_back(cue, item);
        }
    }
    if (network.empty()) {
        return; // the runtime is not loaded for a show that does not need it
    }
    const NDIRuntimeStatus status = machine.ndiStatus();
    if (!status.isAvailable) {
        // Doesn't end the function: the cues' sources are still listed, so a cue without a source
        // is seen even while NDI is unavailable.
        items.push_back(row(ReadyGroup::media, ReadyStatus::attention, "NDI unavailable", status.message.toStdString()));
    }
    for (const auto& [cue, item] : network) {
        const std::string& source = item->ndiSource->name;
        // A name made only of spaces or line breaks counts as no source. A named source is
        // optional rather than ready, because nothing here looks for it on the network.
        if (!QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(source).empty()) {
            items.push_back(row(ReadyGroup::media, ReadyStatus::optional, "NDI: " + source,
                                "Live network source used by " + cue->name +
                                    ". Check the source and rehearse its picture and sound before the event."));
        } else {
            items.push_back(row(ReadyGroup::media, ReadyStatus::attention, cue->name + " needs an NDI source",
                                "Choose the live source before running this cue.", ReadyFix::editCue(cue->id),
                                "Choose source"));
        }
    }
}

void scheduleItem(const Show& show, Items& items) {
    // Holds only the sections with a planned start, in show order. Untimed sections between them
    // are passed over, so the comparison below is between neighbours among the timed ones.
    std::vector<const Section*> timed;
    for (const Section& section : show.sections) {
        if (section.plannedStart) {
            timed.push_back(&section);
        }
    }
    if (timed.empty()) {
        items.push_back(row(ReadyGroup::schedule, ReadyStatus::optional, "No planned times", "Add times to track the schedule"));
        return;
    }
    for (std::size_t i = 0; i + 1 < timed.size(); ++i) {
        // Minutes are whole numbers read from the file: compared as wide integers so no sum overflows.
        const __int128 end = static_cast<__int128>(*timed[i]->plannedStart) + timed[i]->plannedMinutes.value_or(0);
        // A start equal to the previous end is not an overlap: 540 plus 30 minutes ends at 570, so
        // a next start of 570 passes and 569 doesn't. A section without planned minutes has length
        // 0. As the list isn't sorted, a section that starts earlier than the one before it also
        // counts as an overlap.
        if (static_cast<__int128>(*timed[i + 1]->plannedStart) < end) {
            items.push_back(row(ReadyGroup::schedule, ReadyStatus::attention, "Schedule overlap",
                                timed[i]->title + " runs into " + timed[i + 1]->title));
            // Only the first overlap is reported, and the ready row is then left out.
            return;
        }
    }
    items.push_back(row(ReadyGroup::schedule, ReadyStatus::ready,
                        decimal(static_cast<std::int64_t>(timed.size())) + " timed sections",
                        "Starts " + QRVNShowStage::TimeText::clock(*timed.front()->plannedStart).toStdString() + dot +
                            "no overlaps"));
}

void cueGroupItems(const Show& show, Items& items) {
    if (!show.cueGroups) {
        return;
    }
    for (const CueGroup& group : *show.cueGroups) {
        // Called only for its refusal: the returned group is dropped, and the exception's message
        // becomes the row's detail. A refused group is skipped before its steps are asked for.
        try {
            (void)show.validatedCueGroup(group);
        } catch (const std::exception& refusal) {
            items.push_back(row(ReadyGroup::control, ReadyStatus::attention, group.name, refusal.what()));
            continue;
        }
        const std::vector<CueGroupStep> steps = show.playbackSteps(group);
        // A group that passed validation but yields no steps has nothing enabled to play, which is
        // optional and not a fault.
        if (steps.empty()) {
            items.push_back(
                row(ReadyGroup::control, ReadyStatus::optional, group.name, "All cues in this group are disabled."));
            continue;
        }
        bool open = false;
        for (const CueGroupStep& step : steps) {
            // The group moves on when a step's driver ends, so a driver without an end holds it
            // there. Each such step gets its own row: a group of 4 steps with 2 open ones adds two
            // attention rows and no ready row.
            if (!show.groupCueHasEnd(step.driver)) {
                open = true;
                items.push_back(row(ReadyGroup::control, ReadyStatus::attention, group.name + dot + step.driver.name,
                                    "This group stops advancing here. Set a Group duration or a finite media ending. GO "
                                    "takes over after the group.",
                                    ReadyFix::editCue(step.driver.id), "Set duration"));
            }
        }
        if (!open) {
            items.push_back(row(ReadyGroup::control, ReadyStatus::ready, group.name,
                                decimal(static_cast<std::int64_t>(steps.size())) + " steps" + dot +
                                    (group.repeats ? "repeats until GO or Stop" : "plays once") + dot +
                                    "GO continues after the group"));
        }
    }
}

// Reads the live output list and not the setup, and files its rows under control. A lost output
// can therefore appear here as well as among the screens.
void outputItems(const std::vector<OutputHealth>& outputs, Items& items) {
    for (const OutputHealth& output : outputs) {
        // Placeholders aren't meant to be connected, so they are not reported as lost.
        if (output.isConnected || output.isPlaceholder) {
            continue;
        }
        items.push_back(row(ReadyGroup::control, ReadyStatus::attention, output.name + " isn't showing",
                            output.detail.value_or("It is disconnected. Check the Screens section."),
                            ReadyFix::openOutputs(), "Outputs"));
    }
}

} // namespace

std::vector<ReadyItem> ReadyCheck::evaluate(const Show& show, const ShowPackage& package,
                                            const std::vector<OutputHealth>& outputs, const ReadyMachine& machine) {
    Items items;
    audienceSetupItem(show.outputs, items);
    // The two helpers read the same setup in different ways, and just one may run, or the same
    // output would be listed twice.
    if (show.outputs.usesLogicalScreens) {
        logicalScreenItems(show.outputs, outputs, items);
    } else {
        legacyScreenItems(show.outputs, outputs, machine.displays(), items);
    }
    // Asked once and shared, so soundItems and overrideItems judge by the same list of devices.
    const QList<AudioDevice> devices = machine.audioOutputs();
    std::set<std::string> uids;
    for (const AudioDevice& device : devices) {
        uids.insert(device.id.toStdString());
    }
    // The thread question is put to the machine only when no device was found, since it serves
    // only to explain an empty list.
    soundItems(show, devices, devices.isEmpty() && machine.isSoundOutOfThreads(), uids, items);
    overrideItems(show, uids, items);
    musicItems(show, machine, items);
    songClashItems(show, items);
    libraryItems(show, package, machine, items);
    removedMediaItems(show, items);
    clearAndPlaylistItems(show, items);
    networkItems(show, machine, items);
    scheduleItem(show, items);
    cueGroupItems(show, items);
    // Added for every show without any check, so the result of evaluate is never empty.
    items.push_back(row(ReadyGroup::control, ReadyStatus::ready, "Keyboard",
                        "Space GO" + dot + "Esc Panic" + dot + "\u2190 \u2192 slides" + dot + ". safe slide" + dot +
                            "V C B jump to song sections"));
    outputItems(outputs, items);
    return items;
}

// Gives at most one row. Mute is tested first because the level makes no difference while nothing
// can be heard.
std::vector<ReadyItem> ReadyCheck::levelItems(bool isMuted, double masterLevel) {
    if (isMuted) {
        return {row(ReadyGroup::sound, ReadyStatus::attention, "The house is muted",
                    "Nothing Quorvane plays will be heard. Unmute under Music and Sound.")};
    }
    // Exactly 0.25 is not low. The shown percentage is rounded, so a level of 0.249 is reported as
    // 25%.
    if (masterLevel < 0.25) {
        const double percent = QRVNSupport::NumberText::roundHalfAwayFromZero(masterLevel * 100);
        // Comparing with 0 turns a negative zero, which rounding a tiny negative level can give,
        // into a plain 0 before it is printed.
        return {row(ReadyGroup::sound, ReadyStatus::attention, "House level is low",
                    "The house level is at " + QRVNSupport::NumberText::shortest(percent == 0 ? 0 : percent) +
                        "%. Raise it under Music and Sound.")};
    }
    return {};
}

// Returns nothing when no button is bound, and otherwise exactly one row. Being switched off is
// tested before a missing controller, so someone who turned MIDI off isn't warned that nothing is
// plugged in.
std::vector<ReadyItem> ReadyCheck::midiItems(const MIDISettings& settings, const std::vector<MIDISourceInfo>& sources) {
    if (settings.bindings.empty()) {
        return {};
    }
    std::string bindings;
    for (const MIDIBinding& binding : settings.bindings) {
        // Builds one text of "action: trigger" pairs with the separator between them and none in
        // front of the first. All three rows below show it, so the bindings can be read whatever
        // the state.
        bindings += (bindings.empty() ? "" : dot) + std::string(MIDIActions::name(binding.action)) + ": " +
                    binding.trigger.description();
    }
    if (!settings.isEnabled) {
        return {row(ReadyGroup::control, ReadyStatus::optional, "MIDI control is off", bindings, ReadyFix::openMIDI(), "MIDI")};
    }
    if (sources.empty()) {
        return {row(ReadyGroup::control, ReadyStatus::attention, "MIDI controller not connected",
                    "Buttons are set up (" + bindings + ") but no MIDI device is plugged in.", ReadyFix::openMIDI(), "MIDI")};
    }
    // Connected sources are listed by name in the title. Any source will do here: the bindings are
    // not matched to a particular device.
    std::string names;
    for (const MIDISourceInfo& source : sources) {
        names += (names.empty() ? "" : ", ") + source.name;
    }
    return {row(ReadyGroup::control, ReadyStatus::ready, "MIDI" + dot + names, bindings, ReadyFix::openMIDI(), "MIDI")};
}

} // namespace QRVNLiveEngine
