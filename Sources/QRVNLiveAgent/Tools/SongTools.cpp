// Songs: lyrics that play as made slides, with the library item that carries them and their cue.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"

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

void AgentService::checkSameSong(const AgentHost& host, const QRVNSupport::UUID& showID,
                                 const std::optional<MediaItem>& base)
{
    const auto show = host.show();
    const MediaItem* now = show && base ? show->media(base->id) : nullptr;
    if (!show || !host.package() || show->id != showID || (base && (!now || *now != *base))) {
        throw AgentFailure("The show changed while the song's slides were drawn; nothing was changed. Try again.");
    }
}

void AgentService::drawSong(const MediaItem& item, const std::optional<MediaItem>& base, const AgentHost& host,
                            Finish done, SongLanding land)
{
    const auto package = host.package();
    const auto show = host.show();
    if (!package || !show) {
        throw AgentFailure("No show is open.");
    }
    if (!platform_) {
        throw AgentFailure(notReadySentence);
    }
    auto drawn = [self = weak_from_this(), done, land = std::move(land), showID = show->id,
                  base](AgentPlatform::SlidesResult result) {
        auto service = self.lock();
        auto host = service ? service->host_.lock() : nullptr;
        if (!host) {
            done(std::nullopt, std::string(notReadySentence));
            return;
        }
        if (auto* failure = std::get_if<std::string>(&result)) {
            done(std::nullopt, *failure);
            return;
        }
        try {
            service->checkSameSong(*host, showID, base);
            done(land(*service, *host, std::get<MediaItem>(std::move(result))), std::nullopt);
        } catch (const std::exception& error) {
            done(std::nullopt, std::string(error.what()));
        }
    };
    platform_->drawSongSlides(item, *package, libraryOf(*show), std::move(drawn));
}

AgentService::Outcome AgentService::songTurn(Request& request, SongStep step)
{
    // A turn its caller cancelled while it still waited is answered so and skipped.
    struct TurnState {
        bool started = false;
        bool cancelled = false;
    };
    auto state = std::make_shared<TurnState>();
    auto turn = [self = weak_from_this(), arguments = request.arguments, finish = request.finish, step, state] {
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
        // The next turn starts once this one has answered, whichever way it ends.
        Finish done = [self, finish](std::optional<JSONValue> result, std::optional<std::string> error) {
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
            (service.get()->*step)(arguments, *host, done);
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

void AgentService::startAddSong(const JSONValue& arguments, AgentHost& host, Finish done)
{
    const Song song = makeSong(arguments, std::nullopt);
    std::optional<QRVNSupport::UUID> section, after;
    if (const JSONValue* value = member(arguments, "section")) {
        section = findSection(value, host).id;
    }
    if (const JSONValue* value = member(arguments, "after")) {
        after = findCue(value, host).id;
    }
    // Without a song yet, so that updatingSong makes its deck of lyric slides along with it.
    MediaItem item(QRVNSupport::UUID::random(), MediaKind::deck, song.title.empty() ? "Song" : song.title, "made",
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    drawSong(item.updatingSong(song), std::nullopt, host, std::move(done),
             [arguments, song, section, after](AgentService& service, AgentHost& host, MediaItem drawn) {
                 service.apply(host, ShowEdit::addMedia(drawn));
                 SlidesCue slides;
                 slides.deckID = drawn.id;
                 Cue cue;
                 cue.id = QRVNSupport::UUID::random();
                 cue.name = drawn.name;
                 cue.kind = CueKind::slides(slides);
                 applyCommon(cue, arguments);
                 service.apply(host, ShowEdit::insertCue(cue, section, after));
                 const auto now = host.show();
                 const Cue* added = now ? now->cue(cue.id) : nullptr;
                 return JSONValue::object(
                     {{"cue", service.cueSummary(added ? *added : cue, host)}, {"song", songSummary(song)}});
             });
}

void AgentService::startUpdateSong(const JSONValue& arguments, AgentHost& host, Finish done)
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
    const bool followsTitle = item->name == old.title && !song.title.empty();
    drawSong(item->updatingSong(song), *item, host, std::move(done),
             [song, followsTitle](AgentService& service, AgentHost& host, MediaItem drawn) {
                 if (followsTitle) {
                     drawn.name = song.title;
                 }
                 service.apply(host, ShowEdit::updateMedia(drawn));
                 return songSummary(song);
             });
}

} // namespace QRVNLiveAgent
