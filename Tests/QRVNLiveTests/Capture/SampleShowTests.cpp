/*
 * Calls Snapshot::makeSampleShow and checks both halves of its result: the Show in memory and the
 * package on disk, with its show.json, page pictures, logo and sting. Four tests build packages
 * through SampleShowTest, whose temp_ holds the folder they land in; the song test parses a text
 * in memory and needs no fixture. Expected values stand in tables compared by position, so adding,
 * removing or moving a cue or library item also shifts the indices used further down. ASSERT is
 * kept for counts, optionals and files that later lines depend on, EXPECT for the rest.
 */
#include "QRVNLive/Capture/SampleShow.hpp"

#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "TemporaryFolderAsTMPDIR.hpp"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <map>

using namespace QRVNLive;
using namespace QRVNLiveModel;
using QRVNTestSupport::readText;
namespace fs = std::filesystem;

namespace {

// Every package of a test goes to a temporary folder of its own.
class SampleShowTest : public ::testing::Test {
protected:
    // Has to exist before makeSampleShow is called: the first test expects the package's parent
    // folder to be exactly this path.
    TemporaryFolderAsTMPDIR temp_;
};

// UUIDs and page hashes numbered by first appearance, so two runs compare equal.
std::string normalised(std::string text) {
    // Upper-case UUIDs or runs of 64 lower-case hex digits. An identifier written in the other
    // case would stay in the text and make two runs differ.
    static const QRegularExpression pattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}|[0-9a-f]{64}"));
    QString source = QString::fromStdString(text);
    QString out;
    // Number given to each identifier so far. A repeated identifier gets its first number again,
    // so links between parts of the text survive: ids A, B, A become <id 0>, <id 1>, <id 0>.
    std::map<QString, int> seen;
    qsizetype at = 0;
    for (auto it = pattern.globalMatch(source); it.hasNext();) {
        const auto match = it.next();
        out += source.mid(at, match.capturedStart() - at);
        // The size is read before the insertion, so numbering starts at 0. For an identifier
        // already in the map emplace changes nothing and returns the existing entry.
        const auto [entry, added] = seen.emplace(match.captured(), static_cast<int>(seen.size()));
        out += QStringLiteral("<id %1>").arg(entry->second);
        at = match.capturedEnd();
    }
    // The text after the last match; with no match at all, at is still 0 and the whole text passes
    // through unchanged.
    out += source.mid(at);
    return out.toStdString();
}

// What one cue of the run of show must look like. Name, kind and follow vary from cue to cue; the
// values that all cues share are checked in the loop itself.
struct Row {
    std::string name;
    CueKind::Case kind;
    Follow follow;
};

} // namespace

TEST_F(SampleShowTest, BuildsTheConferenceOfItsTablesInAPackageThatOpens) {
    const auto made = Snapshot::makeSampleShow();
    ASSERT_TRUE(made);
    // References into made, not copies, so made has to outlive every use of show and package.
    const auto& [show, package] = *made;

    const auto name = package.url.filename().string();
    EXPECT_EQ(package.url.parent_path(), temp_.path());
    EXPECT_TRUE(name.starts_with("qrvn-snapshot-") && name.ends_with(".quorvane")) << name;
    // Reads the package back from disk and compares it with the Show in memory, so a field lost or
    // altered in writing fails here even if no line below names it.
    EXPECT_EQ(package.open(), show);

    EXPECT_EQ(show.title, "Ostrelle Summit 2026");
    EXPECT_EQ(show.subtitle, "Day 1 · Main Hall");
    EXPECT_EQ(show.holding.title, "Ostrelle Summit");
    EXPECT_EQ(show.holding.subtitle, "We'll be right back");
    EXPECT_FALSE(show.outputs.audienceWindowForTesting);
    EXPECT_TRUE(show.outputs.effectiveScreens().empty());
    EXPECT_EQ(show.audio.houseLevel, 1);
    EXPECT_FALSE(show.cueGroups);
    EXPECT_FALSE(show.slideDissolve);

    ASSERT_EQ(show.sections.size(), 3u);
    // Title, planned start, planned minutes and number of cues. Starts count minutes from
    // midnight: 510 is 8:30, and the keynote's 552 + 20 = 572 is where the break begins. The
    // counts 3 + 6 + 4 must add up to the 13 rows below.
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::size_t>> sections{
        {"Doors", 510, 30, 3}, {"Keynote — Ines Dralow", 552, 20, 6}, {"Break", 572, 13, 4}};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& [title, start, minutes, count] = sections[i];
        EXPECT_EQ(show.sections[i].title, title);
        EXPECT_EQ(show.sections[i].plannedStart, start);
        EXPECT_EQ(show.sections[i].plannedMinutes, minutes);
        EXPECT_EQ(show.sections[i].cues.size(), count) << title;
    }

    using K = CueKind::Case;
    // All sections' cues in one run: indices 0 to 2 are Doors, 3 to 8 the keynote, 9 to 12 the
    // break. The payload checks at the end of this test use these same indices, so a new row means
    // renumbering them.
    const std::vector<Row> rows{
        {"Pre-show mix", K::spotifyPlaylist, Follow::manual},
        {"Doors countdown", K::timer, Follow::manual},
        {"Sponsor loop", K::video, Follow::manual},
        {"Walk-on — Ines", K::spotifyTrack, Follow::manual},
        {"Lower third — Ines Dralow", K::graphic, Follow::withPrevious},
        {"Keynote deck", K::slides, Follow::manual},
        {"Speaker timer", K::timer, Follow::manual},
        {"Demo video", K::video, Follow::manual},
        {"Walk-off", K::spotifyTrack, Follow::afterPrevious},
        {"Back soon", K::message, Follow::manual},
        {"Break countdown", K::timer, Follow::manual},
        {"Break slides", K::slides, Follow::manual},
        {"Applause sting", K::audio, Follow::manual},
    };
    const auto cues = show.allCues();
    // Stops on a wrong count, since the loop and the later checks index cues without testing the
    // range.
    ASSERT_EQ(cues.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(cues[i]->name, rows[i].name);
        EXPECT_EQ(cues[i]->kind.kind(), rows[i].kind) << rows[i].name;
        EXPECT_EQ(cues[i]->follow, rows[i].follow) << rows[i].name;
        EXPECT_TRUE(cues[i]->isEnabled);
        EXPECT_EQ(cues[i]->preWait, 0);
        // One check for four optional overrides: a value in any of them makes the whole expression
        // true and fails the cue.
        EXPECT_FALSE(cues[i]->geometry || cues[i]->visualOutputIDs || cues[i]->audioDeviceID || cues[i]->musicHandoff);
    }

    // Library: six items in order, and the files that exist and those that never do.
    ASSERT_EQ(show.library.size(), 6u);
    // Kind, name, file name and seconds. Only the videos and the audio carry a duration; decks and
    // the image must have none, which is different from 0.
    const std::vector<std::tuple<MediaKind, std::string, std::string, std::optional<double>>> items{
        {MediaKind::deck, "Scaling Field Ops", "Scaling Field Ops.key", std::nullopt},
        {MediaKind::image, "Ostrelle logo", "logo.png", std::nullopt},
        {MediaKind::video, "Tallyroute in 90 seconds", "tallyroute.mov", 90.0},
        {MediaKind::video, "Sponsor loop", "sponsors.mov", 130.0},
        {MediaKind::deck, "Break slides", "made", std::nullopt},
        {MediaKind::audio, "Applause sting", "Audio/Applause sting.caf", 6.0},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& [kind, itemName, file, duration] = items[i];
        EXPECT_EQ(show.library[i].kind, kind);
        EXPECT_EQ(show.library[i].name, itemName);
        EXPECT_EQ(show.library[i].fileName, file);
        EXPECT_EQ(show.library[i].duration, duration) << itemName;
    }
    // File names in the library and in deck pages are relative to this folder, so each one is
    // joined to it before looking on disk.
    const fs::path media = package.mediaFolder();
    EXPECT_TRUE(fs::is_regular_file(media / "logo.png"));
    EXPECT_TRUE(fs::is_regular_file(media / "Audio/Applause sting.caf"));
    for (const auto* missing : {"Scaling Field Ops.key", "tallyroute.mov", "sponsors.mov"}) {
        EXPECT_FALSE(fs::exists(media / missing)) << missing;
    }

    // The deck that names a source and has no made slides, unlike library[4] further down. Its
    // notes are fewer than its pages, 5 against 12, so the two lists can't be assumed to have
    // equal length.
    const auto& deck = *show.library[0].deck;
    ASSERT_EQ(deck.pages.size(), 12u);
    EXPECT_EQ(deck.pages[0], "Deck/page-001.png");
    EXPECT_EQ(deck.pages[11], "Deck/page-012.png");
    EXPECT_EQ(deck.notes.size(), 5u);
    EXPECT_EQ(deck.notes[3], "Pause here. Ask who has lost a senior tech this year. Wait for hands, then click.");
    EXPECT_EQ(deck.groups, (std::vector<DeckGroup>{{"Intro", 0}, {"Problem", 3}, {"Approach", 9}}));
    EXPECT_EQ(deck.source, "Keynote");
    EXPECT_FALSE(deck.made);

    // The deck whose slides are kept as data in made. Slides and pages must agree in number, three
    // each, and every page must already be a picture on disk.
    const auto& made2 = *show.library[4].deck;
    ASSERT_TRUE(made2.made);
    EXPECT_EQ(made2.made->size(), 3u);
    EXPECT_EQ(made2.pages.size(), 3u);
    EXPECT_EQ((*made2.made)[1].text, "Panel: scaling field teams\nDemo: Tallyroute live\nClosing remarks");
    EXPECT_EQ(made2.notes.front(), "Bring the room back gently.");
    for (const auto& page : made2.pages) {
        EXPECT_TRUE(fs::is_regular_file(media / page)) << page;
    }

    // Payloads that the captures rely on.
    const auto* mix = cues[0]->kind.get<K::spotifyPlaylist>();
    EXPECT_EQ(mix->reference, "spotify:playlist:x");
    EXPECT_TRUE(mix->shuffle);
    EXPECT_EQ(mix->level, 40);
    const auto* doors = cues[1]->kind.get<K::timer>();
    ASSERT_TRUE(doors->mode.asCountTo());
    // 540 is 9:00, the end of the Doors section: its start 510 plus its 30 minutes. Moving that
    // section means moving this target as well.
    EXPECT_EQ(doors->mode.asCountTo()->minuteOfDay, 540);
    ASSERT_TRUE(doors->look);
    EXPECT_EQ(doors->look->layout, CountdownLayout::fullScreen);
    EXPECT_EQ(std::get<BuiltInBackdrop>(doors->look->backdrop.value), BuiltInBackdrop::drift);
    EXPECT_TRUE(cues[2]->kind.get<K::video>()->loops);
    // Cues refer to library items by id. Ids are new in each run, so the expected one is taken
    // from the item's position in the library and not written out.
    EXPECT_EQ(cues[2]->kind.get<K::video>()->mediaID, show.library[3].id);
    const auto* walkOff = cues[8]->kind.get<K::spotifyTrack>();
    EXPECT_EQ(walkOff->artist, "Mara Quell");
    EXPECT_EQ(walkOff->startAt, 72);
    EXPECT_EQ(walkOff->playFor, 45.0);
    EXPECT_EQ(cues[5]->kind.get<K::slides>()->deckID, show.library[0].id);
    EXPECT_EQ(cues[11]->kind.get<K::slides>()->deckID, show.library[4].id);
    const auto* sting = cues[12]->kind.get<K::audio>();
    EXPECT_EQ(sting->mediaID, show.library[5].id);
    EXPECT_EQ(sting->inPoint, 1.5);
    EXPECT_EQ(sting->fadeIn, 0.5);
    EXPECT_EQ(sting->fadeOut, 1);
    EXPECT_EQ(cues[9]->kind.get<K::message>()->target, MessageTarget::audience);
    // The break countdown is shown to the audience without a look of its own, while the speaker
    // timer at index 6 must stay off the audience screen.
    EXPECT_FALSE(cues[10]->kind.get<K::timer>()->look);
    EXPECT_TRUE(cues[10]->kind.get<K::timer>()->showOnAudience);
    EXPECT_FALSE(cues[6]->kind.get<K::timer>()->showOnAudience);
}

TEST_F(SampleShowTest, TwoRunsDifferOnlyInIdentifiersAndPlace) {
    const auto first = Snapshot::makeSampleShow();
    const auto second = Snapshot::makeSampleShow();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->second.url, second->second.url);
    EXPECT_NE(first->first.id, second->first.id);
    const auto a = readText(first->second.url / "show.json");
    const auto b = readText(second->second.url / "show.json");
    // The raw texts must differ first. Otherwise the comparison after normalising would hold even
    // if identifiers were fixed.
    EXPECT_NE(a, b);
    // Besides the plain content this compares the links: a cue pointing at another item than in
    // the first run would get a different number in its place.
    EXPECT_EQ(normalised(a), normalised(b));
    // The pictures are drawn the same each time.
    EXPECT_EQ(readText(first->second.mediaFolder() / "Deck/page-005.png"),
              readText(second->second.mediaFolder() / "Deck/page-005.png"));
}

TEST_F(SampleShowTest, PagesAndLogoAreOpaqueSlidesWithNumbersOnlyOnPages) {
    const auto made = Snapshot::makeSampleShow();
    ASSERT_TRUE(made);
    const fs::path media = made->second.mediaFolder();
    // A dark pixel in the box of the page number at the lower right.
    const auto hasNumber = [](const QImage& image) {
        // The box is 65 by 40 pixels. The ground has a grey value of about 239 and passes as
        // light; the blue bar has about 98, so a bar reaching down into the box would be taken for
        // a number.
        for (int y = 925; y < 965; ++y) {
            for (int x = 1735; x < 1800; ++x) {
                if (qGray(image.pixel(x, y)) < 200) {
                    return true;
                }
            }
        }
        return false;
    };
    // First and last page, to cover both ends of the numbering, and the logo, which shares the
    // ground and bar but must have no number.
    for (const auto* name : {"Deck/page-001.png", "Deck/page-012.png", "logo.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QString::fromStdString((media / name).string()));
        // A file that is absent or can't be decoded gives a null image, and reading pixels from
        // that would be meaningless.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1920, 1080));
        EXPECT_FALSE(image.hasAlphaChannel());
        // No text entries in the PNG, such as a title or software name.
        EXPECT_TRUE(image.textKeys().isEmpty());
        // A point near the corner, away from bar and text. Colours may be off by 1 per channel to
        // allow for rounding.
        const QColor ground = image.pixelColor(20, 20);
        EXPECT_NEAR(ground.red(), 242, 1);
        EXPECT_NEAR(ground.green(), 240, 1);
        EXPECT_NEAR(ground.blue(), 235, 1);
        const QColor bar = image.pixelColor(200, 922);
        EXPECT_NEAR(bar.red(), 46, 1);
        EXPECT_NEAR(bar.green(), 92, 1);
        EXPECT_NEAR(bar.blue(), 235, 1);
        // With the bar found at y 922 and plain ground at 912, its upper edge must lie between
        // those rows.
        EXPECT_EQ(image.pixelColor(200, 912), ground) << "bar above its place";
        EXPECT_EQ(hasNumber(image), std::string_view(name) != "logo.png");
    }
}

TEST_F(SampleShowTest, StingReadsBackAsSixSecondsOfFloatMonoFollowingItsFormula) {
    const auto made = Snapshot::makeSampleShow();
    ASSERT_TRUE(made);
    const auto path = (made->second.mediaFolder() / "Audio/Applause sting.caf").string();
    // Has to be null, so that avformat_open_input allocates the context itself.
    AVFormatContext* context = nullptr;
    ASSERT_EQ(avformat_open_input(&context, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(context, nullptr), 0);
    ASSERT_EQ(context->nb_streams, 1u);
    const auto* parameters = context->streams[0]->codecpar;
    // The loop below reads packet bytes directly as floats, without a decoder. That works only for
    // this codec, and with one channel each float is one frame.
    EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_PCM_F32LE);
    EXPECT_EQ(parameters->sample_rate, 22050);
    EXPECT_EQ(parameters->ch_layout.nb_channels, 1);
    std::vector<float> samples;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        const auto* data = reinterpret_cast<const float*>(packet->data);
        // Size is in bytes and a sample takes 4. The values are copied because the packet's data
        // is released right after.
        samples.insert(samples.end(), data, data + packet->size / 4);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Frees the streams too, so parameters may not be used from here on; samples is a copy of its
    // own.
    avformat_close_input(&context);
    // 6 seconds at 22050 frames each.
    ASSERT_EQ(samples.size(), 132300u);

    // Quiet, silent at 1 s, a third up at 1.5 s, full at 2.5 s, falling at 5.25 s, gone at the end.
    const std::vector<std::pair<double, double>> envelope{{0.5, 0.04}, {1.0, 0}, {1.5, 0.8 / 3}, {2.5, 0.8},
                                                          {5.25, 0.4}, {6.0, 0}};
    for (const auto& [seconds, level] : envelope) {
        // 6.0 s gives frame 132300, one past the end, so it is held to 132299. 5.25 s gives
        // 115762.5 and is cut to 115762.
        const auto frame = std::min<std::int64_t>(static_cast<std::int64_t>(seconds * 22050), 132299);
        SCOPED_TRACE(seconds);
        // Exact equality is possible because the file stores 32-bit floats, with no rounding to
        // integers on the way.
        EXPECT_EQ(samples[frame], Snapshot::stingSample(frame));
        // Time is worked out again from the whole frame, so the cut above doesn't shift the phase
        // of the 330 Hz tone.
        const double t = static_cast<double>(frame) / 22050;
        // The last factor swings the loudness between 0.2 and 1. Level alone follows the envelope:
        // from 1 s to 2.5 s it rises in a line, so at 1.5 s it is 0.5 / 1.5 of 0.8.
        const double expected = std::sin(2 * M_PI * 330 * t) * level * (0.6 + 0.4 * std::sin(7 * t));
        EXPECT_NEAR(samples[frame], expected, 1e-3);
    }
    float peak = 0;
    // Looks at the whole first second, as a sine passes through zero many times. The swing reaches
    // its full 1 at about 0.22 s, so the peak comes close to the level 0.04 itself.
    for (std::size_t i = 0; i < 22050; ++i) {
        peak = std::max(peak, std::abs(samples[i]));
    }
    EXPECT_NEAR(peak, 0.04, 2e-3) << "the first second is quiet";
}

TEST(SampleSong, IsFourHundredBytesOfLyricsWithItsSungOrder) {
    const auto text = Snapshot::sampleSongText();
    // Counts bytes, not characters. The last line carries no line break, and adding one would
    // change the size as well.
    EXPECT_EQ(text.size(), 400u);
    EXPECT_NE(text.back(), '\n');
    const auto song = Song::parsing(text, LyricLook::overBackground, 4);
    EXPECT_EQ(song.title, "Brighter Days");
    EXPECT_EQ(song.author, "Mara Quell");
    EXPECT_EQ(song.ccli, "7654321");
    std::vector<std::string> names;
    for (const auto& section : song.sections) {
        names.push_back(section.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Verse 1", "Chorus", "Verse 2", "Bridge"}));
    std::vector<std::string> sung;
    // The order holds section ids, which may repeat: four sections give six entries because the
    // chorus is sung three times. An id that matches no section adds no name, so it shows up as a
    // shorter list.
    for (const auto& id : song.order) {
        for (const auto& section : song.sections) {
            if (section.id == id) {
                sung.push_back(section.name);
            }
        }
    }
    EXPECT_EQ(sung, (std::vector<std::string>{"Verse 1", "Chorus", "Verse 2", "Chorus", "Bridge", "Chorus"}));
}
