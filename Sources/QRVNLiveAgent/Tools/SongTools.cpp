// Songs: lyrics that play as made slides, with the library item that carries them and their cue.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNSupport/Limits.hpp"

#include <chrono>
#include <cstddef>
#include <utility>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;

namespace {

std::optional<std::string> textOf(const JSONValue& arguments, std::string_view key)
{
    const JSONValue* value = member(arguments, key);
    return value ? value->stringValue() : std::nullopt;
}

constexpr const char* notReadySentence = "Quorvane isn't ready.";

constexpr const char* songShowChangedSentence =
    "The show changed while the song's slides were drawn; nothing was changed. Try again.";

std::vector<MediaItem> libraryOf(const Show& show)
{
    return std::vector<MediaItem>(show.library.begin(), show.library.end());
}

} // namespace

Song AgentService::makeSong(const JSONValue& arguments, const std::optional<Song>& base)
{
    std::optional<LyricLook> look;
    if (member(arguments, "look")) {
        auto word = textOf(arguments, "look");
        if (word == "over_background") {
            look = LyricLook::overBackground;
        } else if (word == "lower_third") {
            look = LyricLook::lowerThird;
        } else if (word == "on_black") {
            look = LyricLook::onBlack;
        } else {
            throw AgentFailure("look must be over_background, lower_third, or on_black.");
        }
    }
    // Plain values with flags: what the agent gave, if anything.
    std::int64_t lines = 0;
    bool hasLines = false;
    if (const JSONValue* value = member(arguments, "lines_per_slide"); value && value->intValue()) {
        lines = *value->intValue();
        hasLines = true;
    }
    bool credits = true;
    bool hasCredits = false;
    if (const JSONValue* value = member(arguments, "credits"); value && value->boolValue()) {
        credits = *value->boolValue();
        hasCredits = true;
    }

    Song song;
    if (auto lyrics = textOf(arguments, "lyrics")) {
        song = Song::parsing(*lyrics, look.value_or(base ? base->look : LyricLook::overBackground),
                             hasLines ? lines : (base ? base->linesPerSlide : 4));
        song.showsCredits = hasCredits ? credits : (base ? base->showsCredits : true);
    } else {
        if (!base) {
            throw AgentFailure("Give the lyrics.");
        }
        song = *base;
        if (look) {
            song.look = *look;
        }
        if (hasLines) {
            song.linesPerSlide = Song::clampLines(lines);
        }
        if (hasCredits) {
            song.showsCredits = credits;
        }
    }
    if (song.sections.empty()) {
        throw AgentFailure("Those lyrics have no words.");
    }
    if (auto order = textOf(arguments, "order")) {
        auto missed = song.setOrder(*order);
        if (!missed.empty()) {
            std::string words;
            for (const std::string& word : missed) {
                words += (words.empty() ? "" : ", ") + word;
            }
            throw AgentFailure("Not sections of this song: " + words + ". Its codes are " + song.orderText() + ".");
        }
    }
    return song;
}

namespace {

// Where a drawing the agent waits for stands, as said while the disk is silent.
std::string silentDiskSentence(const std::string& folder, QRVNSupport::Duration silence)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
    return "\u201C" + folder + "\u201D hasn't answered for " + std::to_string(seconds) + " s.";
}

std::string slidesDrawnSentence(std::size_t drawn, std::size_t slides)
{
    return "Drawing the song's slides: " + std::to_string(drawn) + " of " + std::to_string(slides) + ".";
}

} // namespace

void AgentService::drawSong(const MediaItem& item, const std::optional<MediaItem>& base, const AgentHost& host,
                            Finish done, SongLanding land, Progress progress, JSONValue standing,
                            AgentPlatform::SongPlacing placing)
{
    const auto package = host.package();
    const auto show = host.show();
    if (!package || !show) {
        throw AgentFailure("No show is open.");
    }
    if (!platform_) {
        throw AgentFailure(notReadySentence);
    }
    // Answered once: where it stands once the disk was silent too long, or how it ended. What
    // ends after the answer is said in the history.
    struct Told {
        bool answered = false;
        bool early = false;
        std::size_t drawn = 0;
        std::int64_t silentSeconds = -1;
        double reported = -1;
    };
    auto told = std::make_shared<Told>();
    const std::string name = item.name;
    auto drawn = [self = weak_from_this(), done, land = std::move(land), showID = show->id, base, told,
                  name](AgentPlatform::SlidesResult result) {
        auto service = self.lock();
        auto host = service ? service->host_.lock() : nullptr;
        std::optional<std::string> unwrittenNote;
        const auto end = [&](std::optional<JSONValue> answer, std::optional<std::string> failure) {
            if (!told->answered) {
                told->answered = true;
                done(std::move(answer), std::move(failure));
            } else if (host && told->early) {
                host->agentNote(failure ? "The song " + name + " the agent was told is still being drawn didn't land: " +
                                              *failure
                                        : "The song " + name + " the agent was told is still being drawn has landed." +
                                              (unwrittenNote ? " " + *unwrittenNote : std::string()));
            }
        };
        if (!host) {
            end(std::nullopt, std::string(notReadySentence));
            return;
        }
        // Judged against the show open now. A change of a song's words, or a song the agent was
        // told lands, is kept even where the disk refuses its pages for good (a full stick); a new
        // song only where it errs for a while, and the agent holds its words.
        const auto* show = host->package() ? host->show() : nullptr;
        auto judged =
            DrawnSlides::judge(std::move(result), {showID, base, base.has_value() || told->answered}, show);
        if (auto* failed = std::get_if<DrawnSlides::Fails>(&judged)) {
            end(std::nullopt, std::move(failed->sentence));
            return;
        }
        if (std::holds_alternative<DrawnSlides::ShowChanged>(judged)) {
            end(std::nullopt, std::string(songShowChangedSentence));
            return;
        }
        auto& landed = std::get<DrawnSlides::Lands>(judged);
        unwrittenNote = std::move(landed.unwritten);
        try {
            auto answer = land(*service, *host, std::move(landed.item), landed.held);
            if (unwrittenNote) {
                if (auto* members = answer.objectValue()) {
                    (*members)["note"] = JSONValue(*unwrittenNote);
                }
            }
            end(std::move(answer), std::nullopt);
        } catch (const std::exception& error) {
            end(std::nullopt, std::string(error.what()));
        }
    };
    // Counts its slides as they are drawn; while the disk is silent, each second names it. The
    // value grows within a slide so that every report reaches the client.
    auto moved = [told, done, progress = std::move(progress),
                  standing = std::move(standing)](const AgentPlatform::SlidesMoved& now) {
        if (told->answered) {
            return;
        }
        const bool answering = now.silence >= QRVNSupport::Limits::agentSaveAnswer;
        const auto silent = std::chrono::duration_cast<std::chrono::seconds>(now.silence).count();
        const std::int64_t shown = silent >= 1 ? silent : 0;
        // Said at each change, and once more as the answer goes.
        if (progress && (answering || told->reported < 0 || now.drawn != told->drawn || shown != told->silentSeconds)) {
            told->drawn = now.drawn;
            told->silentSeconds = shown;
            // Within the slide in hand: further the longer it waits, and never back, as the client
            // takes only reports that grow.
            const double whole = static_cast<double>(now.drawn);
            double value = whole + static_cast<double>(shown) / static_cast<double>(shown + 1);
            if (value <= told->reported) {
                value = told->reported + (whole + 1 - told->reported) / 1000;
            }
            if (value > told->reported) {
                told->reported = value;
                std::string message = slidesDrawnSentence(now.drawn, now.slides);
                if (shown > 0) {
                    message += " " + silentDiskSentence(now.waitingOn, now.silence);
                }
                progress(told->reported, static_cast<double>(now.slides), std::move(message));
            }
        }
        if (!answering) {
            return;
        }
        told->answered = told->early = true;
        JSONValue answer = standing;
        auto& members = *answer.objectValue();
        members["drawing"] = JSONValue(true);
        members["slides_drawn"] = JSONValue(now.drawn);
        members["slides"] = JSONValue(now.slides);
        members["waiting_on"] = JSONValue(now.waitingOn);
        members["note"] = JSONValue("The song's slides: " + silentDiskSentence(now.waitingOn, now.silence) +
                                    " The song goes on being drawn and lands where it was asked once it answers; the "
                                    "history says when it lands or fails.");
        done(std::move(answer), std::nullopt);
    };
    if (placing) {
        platform_->newSongAsked(item.id, std::move(placing));
    }
    platform_->drawSongSlides(item, *package, libraryOf(*show), std::move(drawn), std::move(moved));
}

AgentService::Outcome AgentService::songTurn(Request& request, SongStep step)
{
    // A turn its caller cancelled while it still waited is answered so and skipped.
    struct TurnState {
        bool started = false;
        bool cancelled = false;
    };
    auto state = std::make_shared<TurnState>();
    auto turn = [self = weak_from_this(), arguments = request.arguments, finish = request.finish,
                 progress = request.watch.progress, step, state] {
        auto service = self.lock();
        if (!service) {
            finish(std::nullopt, std::string(notReadySentence));
            return;
        }
        if (state->cancelled) {
            service->songTurnRunning_ = false;
            service->nextSongTurn();
            return;
        }
        state->started = true;
        // The next turn starts once this one has answered, whichever way it ends (a song answered
        // while its slides are still drawn lands before the next one, on the same worker).
        Finish done = [self, finish, ended = std::make_shared<bool>(false)](std::optional<JSONValue> result,
                                                                          std::optional<std::string> error) {
            if (std::exchange(*ended, true)) {
                return;
            }
            finish(std::move(result), std::move(error));
            if (auto service = self.lock()) {
                service->songTurnRunning_ = false;
                service->nextSongTurn();
            }
        };
        try {
            auto host = service->host_.lock();
            if (!host) {
                throw AgentFailure(notReadySentence);
            }
            (service.get()->*step)(arguments, *host, done, progress);
        } catch (const std::exception& error) {
            done(std::nullopt, std::string(error.what()));
        } catch (...) {
            done(std::nullopt, std::nullopt);
        }
    };
    if (request.watch.onCancel) {
        request.watch.onCancel([state, finish = request.finish] {
            if (!state->started && !state->cancelled) {
                state->cancelled = true;
                finish(std::nullopt, std::string(QRVNLiveAgentKit::AgentSocketServer::cancelledSentence));
            }
        });
    }
    songTurns_.push_back(std::move(turn));
    nextSongTurn();
    return Pending{};
}

void AgentService::nextSongTurn()
{
    if (songTurnRunning_ || songTurns_.empty()) {
        return;
    }
    songTurnRunning_ = true;
    auto turn = std::move(songTurns_.front());
    songTurns_.pop_front();
    turn();
}

AgentService::Outcome AgentService::addSong(Request& request)
{
    return songTurn(request, &AgentService::startAddSong);
}

AgentService::Outcome AgentService::updateSong(Request& request)
{
    return songTurn(request, &AgentService::startUpdateSong);
}

void AgentService::startAddSong(const JSONValue& arguments, AgentHost& host, Finish done, const Progress& progress)
{
    const Song song = makeSong(arguments, std::nullopt);
    std::optional<QRVNSupport::UUID> section, after;
    if (const JSONValue* value = member(arguments, "section")) {
        section = findSection(value, host).id;
    }
    if (const JSONValue* value = member(arguments, "after")) {
        after = findCue(value, host).id;
    }
    // Where it was asked, held by the cues and section there now: a song that lands late goes
    // there, before anything added meanwhile, never to wherever the section ends by then.
    bool atStart = false;
    if (const auto show = host.show(); !after && show && !show->sections.empty()) {
        std::size_t asked = show->sections.size() - 1;
        for (std::size_t index = 0; section && index < show->sections.size(); ++index) {
            asked = show->sections[index].id == *section ? index : asked;
        }
        const Section& into = show->sections[asked];
        section = into.id;
        if (into.cues.empty()) {
            atStart = true;
        } else {
            after = into.cues[into.cues.size() - 1].id;
        }
    }
    // Without a song yet, so that updatingSong makes its deck of lyric slides along with it.
    MediaItem item(QRVNSupport::UUID::random(), MediaKind::deck, song.title.empty() ? "Song" : song.title, "made",
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const QRVNSupport::UUID cueID = QRVNSupport::UUID::random();
    const auto cueOf = [arguments, cueID](const MediaItem& drawn) {
        SlidesCue slides;
        slides.deckID = drawn.id;
        Cue cue;
        cue.id = cueID;
        cue.name = drawn.name;
        cue.kind = CueKind::slides(slides);
        applyCommon(cue, arguments);
        return cue;
    };
    // One placing for the landing and for whatever keeps the show before it lands, so the song
    // goes to the same place either way, and once.
    AgentPlatform::SongPlacing placing = [cueOf, section, after, atStart](const Show& show, const MediaItem& drawn) {
        std::vector<ShowEdit> edits;
        if (show.media(drawn.id)) {
            return edits;
        }
        edits.push_back(ShowEdit::addMedia(drawn));
        const Cue cue = cueOf(drawn);
        const Section* into = nullptr;
        if (section) {
            for (const Section& each : show.sections) {
                into = each.id == *section ? &each : into;
            }
        }
        const auto stillThere = into ? std::optional(*section) : std::nullopt;
        if (after && show.cue(*after)) {
            edits.push_back(ShowEdit::insertCue(cue, stillThere, after));
        } else if (atStart && into && !into->cues.empty()) {
            edits.push_back(ShowEdit::insertCues({cue}, stillThere, into->cues[0].id));
        } else {
            edits.push_back(ShowEdit::insertCue(cue, stillThere, std::nullopt));
        }
        return edits;
    };
    drawSong(item.updatingSong(song), std::nullopt, host, std::move(done),
             [song, cueOf, placing, cueID](AgentService& service, AgentHost& host, MediaItem drawn,
                                           DrawnSlides::Held held) {
                 const auto show = host.show();
                 // Held already: a Save As that didn't wait for the drawing placed the song.
                 if (held == DrawnSlides::Held::otherwise) {
                     service.apply(host, ShowEdit::updateMedia(drawn));
                 } else if (held == DrawnSlides::Held::none && show) {
                     for (const ShowEdit& edit : placing(*show, drawn)) {
                         service.apply(host, edit);
                     }
                 }
                 const auto now = host.show();
                 const Cue* added = now ? now->cue(cueID) : nullptr;
                 return JSONValue::object(
                     {{"cue", service.cueSummary(added ? *added : cueOf(drawn), host)}, {"song", songSummary(song)}});
             },
             progress, JSONValue::object({{"added", false}, {"cue_id", cueID.string()}, {"song", songSummary(song)}}),
             placing);
}

void AgentService::startUpdateSong(const JSONValue& arguments, AgentHost& host, Finish done, const Progress& progress)
{
    const JSONValue* reference = member(arguments, "song");
    std::optional<MediaItem> item;
    try {
        Cue cue = findCue(reference, host);
        if (const auto* slides = cue.kind.get<CueKind::Case::slides>()) {
            const auto show = host.show();
            if (const MediaItem* found = show ? show->media(slides->deckID) : nullptr) {
                item = *found;
            }
        }
    } catch (const AgentFailure&) {
    }
    if (!item) {
        try {
            item = findMedia(reference, host, MediaKind::deck);
        } catch (const AgentFailure&) {
        }
    }
    if (!item || !item->song) {
        throw AgentFailure("That isn't a song. Give a song's cue or library item.");
    }
    const Song old = *item->song;
    const Song song = makeSong(arguments, old);
    // Named as it will be stored before it is drawn: a Save As that doesn't wait for the drawing
    // keeps the item as asked.
    auto asked = item->updatingSong(song);
    if (item->name == old.title && !song.title.empty()) {
        asked.name = song.title;
    }
    drawSong(asked, *item, host, std::move(done),
             [song](AgentService& service, AgentHost& host, MediaItem drawn, DrawnSlides::Held held) {
                 if (held != DrawnSlides::Held::asDrawn) {
                     service.apply(host, ShowEdit::updateMedia(drawn));
                 }
                 return songSummary(song);
             },
             progress, JSONValue::object({{"updated", false}, {"song", songSummary(song)}}));
}

} // namespace QRVNLiveAgent
