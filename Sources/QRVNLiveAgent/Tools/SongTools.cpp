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

AgentService::Outcome AgentService::addSong(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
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
    const auto package = host.package();
    const auto show = host.show();
    if (!package || !show) {
        throw AgentFailure("No show is open.");
    }
    if (!platform_) {
        throw AgentFailure("Quorvane isn't ready.");
    }
    item = platform_->drawSongSlides(item.updatingSong(song), *package, libraryOf(*show));
    apply(host, ShowEdit::addMedia(item));

    SlidesCue slides;
    slides.deckID = item.id;
    Cue cue;
    cue.id = QRVNSupport::UUID::random();
    cue.name = item.name;
    cue.kind = CueKind::slides(slides);
    applyCommon(cue, arguments);
    apply(host, ShowEdit::insertCue(cue, section, after));
    const auto now = host.show();
    const Cue* added = now ? now->cue(cue.id) : nullptr;
    return JSONValue::object({{"cue", cueSummary(added ? *added : cue, host)}, {"song", songSummary(song)}});
}

AgentService::Outcome AgentService::updateSong(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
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
    const auto package = host.package();
    const auto show = host.show();
    if (!package || !show) {
        throw AgentFailure("No show is open.");
    }
    if (!platform_) {
        throw AgentFailure("Quorvane isn't ready.");
    }
    MediaItem updated = platform_->drawSongSlides(item->updatingSong(song), *package, libraryOf(*show));
    if (item->name == old.title && !song.title.empty()) {
        updated.name = song.title;
    }
    apply(host, ShowEdit::updateMedia(updated));
    return songSummary(song);
}

} // namespace QRVNLiveAgent
