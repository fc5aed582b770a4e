/*
 * Builds the show that the inspector tests edit and opens it in an app model running on virtual
 * time. A test first calls openShow, which fills the cue members, writes the package to disk and
 * hands its URL to the model. From then on the members serve mainly for their ids, while stored
 * and storedPayload read the show as the model holds it now. The clock is set through
 * setLocalTime, a playing cue is faked by publishing an engine state, and volumes sent to the
 * music applications end up in a shared recorder.
 */
#pragma once

// A show of every cue kind the inspector edits, opened in the app model on virtual time.

#include "AppModelFixture.hpp"

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/Calendar.hpp"

namespace InspectorTesting {

using namespace AppModelTesting;
using namespace QRVNLiveModel;

// Each call draws a new id, so two cues of one name stay distinct and a test must keep the
// returned cue to address it later.
inline Cue cueOf(std::string name, CueKind kind) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), Follow::manual, 0, true, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// The id comes from the caller because cue payloads refer to media by id. Pass std::nullopt as the
// length where the kind has none, as for images and decks.
inline MediaItem itemOf(const UUID& id, MediaKind kind, std::string name, std::optional<double> seconds,
                        std::optional<DeckInfo> deck = std::nullopt) {
    MediaItem item(id, kind, std::move(name), "Video/x.mp4", seconds, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt);
    item.deck = std::move(deck);
    return item;
}

// Records the volumes sent to the music applications.
class VolumeRecorder final : public QRVNLive::MusicRemote {
public:
    std::optional<QRVNLive::NowPlayingTrack> nowPlaying(StreamApp) override { return std::nullopt; }
    void setVolume(StreamApp app, std::int64_t percent) override { sent.emplace_back(app, percent); }
    std::vector<std::pair<StreamApp, std::int64_t>> sent;
};

class InspectorTest : public AppModelTest {
protected:
    // Local time is UTC here, so the virtual wall clock reads as the clock on the wall.
    void configure(QRVNLive::AppModelServices& services) override {
        services.calendar = std::make_shared<QRVNSupport::FixedOffsetCalendar>(std::chrono::seconds(0));
        // The fixture and the services share one recorder, so a test can read what the model sent.
        services.music = music;
    }
    // The engine reports a run of this cue.
    void run(const Cue& cue) {
        // The whole state is copied, extended and published again, so cues already running stay in
        // it.
        EngineState state = engine().engineState;
        RunningCue running;
        running.id = UUID::random();
        running.cueID = cue.id;
        state.running.push_back(running);
        engine().publish(state);
    }
    void setLocalTime(int hour, int minute) {
        // The date is fixed and only the time of day varies, so a target past midnight falls on
        // the next day whenever the test runs.
        time.setWallTime(QRVNSupport::WallTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 13)) +
                         std::chrono::hours(hour) + std::chrono::minutes(minute));
    }

    // Three cues in the first section, the rest in the second.
    void openShow() {
        auto show = ShowTemplates::makeShow(ShowTemplate::blank, "Inspector");
        std::vector<std::string> pages;
        for (int i = 0; i < 12; ++i) {
            pages.push_back("Decks/page-" + std::to_string(i) + ".png");
        }
        show.library = std::vector<MediaItem>{
            itemOf(videoID, MediaKind::video, "Opener", 30),
            itemOf(shortSoundID, MediaKind::audio, "Chime", 45),
            itemOf(longSoundID, MediaKind::audio, "Walk-in music", 180),
            itemOf(imageID, MediaKind::image, "Logo", std::nullopt),
            itemOf(deckID, MediaKind::deck, "Keynote", std::nullopt,
                   DeckInfo(pages, {}, {}, "", std::nullopt, std::nullopt, std::nullopt)),
        };
        video = cueOf("Opener video", CueKind::video(VideoCue(videoID, LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt)));
        sound = cueOf("Chime", CueKind::audio(AudioCue(shortSoundID, 0, std::nullopt, 0, 0, 1, false, AudioBus::house, std::nullopt)));
        slides = cueOf("Keynote", CueKind::slides(SlidesCue(deckID, 0, std::nullopt)));
        image = cueOf("Logo", CueKind::image(ImageCue(imageID, LayerKind::media, 0)));
        message = cueOf("Wrap up", CueKind::message(MessageCue("Wrap up in 2 minutes", MessageTarget::stage, std::nullopt)));
        graphic = cueOf("Lower third", CueKind::graphic(GraphicCue("Dana Whitfield", "Host", std::nullopt)));
        walkIn = cueOf("Walk-in loop", CueKind::audio(AudioCue(longSoundID, 0, std::nullopt, 0, 0, 1, true, AudioBus::house, std::nullopt)));
        clear = cueOf("Clear slides", CueKind::clear(ClearCue(ClearTarget::slides, 0, std::nullopt)));
        timer = cueOf("Countdown", CueKind::timer(TimerCue(TimerMode::countdown(300), 60, true, true, std::nullopt, std::nullopt)));
        spotifyList = cueOf("Pre-show mix", CueKind::spotifyPlaylist(StreamPlaylistCue("spotify:playlist:abc123", "Pre-show mix", false, 0, 80)));
        // The last id has no library item: the playlist has three entries but only 180 + 45
        // seconds of known length.
        playlist = cueOf("Walk-in songs", CueKind::playlist(PlaylistCue({longSoundID, shortSoundID, UUID::random()}, false, false, 0, 0, 1, AudioBus::house)));
        // The order matters to the tests: walkIn is the fourth cue of the show, and clear is the
        // only clear cue among eleven.
        show.sections = std::vector<Section>{
            Section(UUID::random(), "Doors", std::nullopt, std::nullopt, {video, sound, slides}),
            Section(UUID::random(), "Show", std::nullopt, std::nullopt, {walkIn, image, message, graphic, clear, timer, playlist, spotifyList}),
        };
        const auto url = folder / "Inspector.quorvane";
        // The package must exist on disk before the model can open it.
        ShowPackage::create(url, show);
        model->openShow(url);
    }

    // Looks the cue up afresh on each call, so it shows the latest edit; the members keep what
    // openShow built.
    const Cue& stored(const UUID& id) const {
        const Cue* cue = model->currentShow()->cue(id);
        EXPECT_NE(cue, nullptr);
        return *cue;
    }
    // The cue must hold a payload of kind C, since the pointer from get is dereferenced unchecked.
    template <CueKind::Case C> const auto& storedPayload(const UUID& id) const { return *stored(id).kind.template get<C>(); }
    std::size_t undoSteps() const { return model->history().undoStack().size(); }

    std::shared_ptr<VolumeRecorder> music = std::make_shared<VolumeRecorder>();
    UUID videoID = UUID::random();
    UUID shortSoundID = UUID::random();
    UUID longSoundID = UUID::random();
    UUID imageID = UUID::random();
    UUID deckID = UUID::random();
    // These hold no show cues until openShow has assigned them, so a test calls it before using
    // their ids.
    Cue video, sound, slides, image, message, graphic, walkIn, clear, timer, playlist, spotifyList;
};

} // namespace InspectorTesting
