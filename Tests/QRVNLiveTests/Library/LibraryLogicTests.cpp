// The library's tables, worked out without widgets.

#include "Library/IdlePlayer.hpp"

#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/BackdropStill.hpp"
#include "QRVNLive/Library/LibraryLogic.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNLive/Library/TrimGeometry.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <tuple>
#include <QPainter>

using namespace QRVNLive::Library;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

namespace {

// Each item gets a new random identifier, so two made with the same name remain distinct. Without
// a duration, the item stands for media whose length isn't known.
MediaItem item(MediaKind kind, std::string name = "Clip", std::optional<double> duration = std::nullopt) {
    MediaItem made;
    made.id = QRVNSupport::UUID::random();
    made.kind = kind;
    made.name = std::move(name);
    made.fileName = "clip.mov";
    made.duration = duration;
    return made;
}

QRVNLiveModel::Show showWith(std::vector<MediaItem> library) {
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala");
    // The template's own library is replaced as a whole, so the show lists exactly the items that
    // the test passed in.
    show.library = QRVNSupport::SharedList<MediaItem>(std::move(library));
    return show;
}

std::vector<std::string> names(const std::vector<MediaItem>& items) {
    std::vector<std::string> out;
    for (const auto& listed : items) {
        out.push_back(listed.name);
    }
    return out;
}

} // namespace

// Tries every tab from both states of the loops flag and counts the selected ones, which catches
// two tabs lit at once as well as none.
TEST(LibraryTabs, ExactlyOneTabIsSelectedAfterEveryChoice) {
    for (const bool startStock : {false, true}) {
        for (const Tab tab : allTabs) {
            const Selection chosen = choose(tab, Selection{std::nullopt, startStock});
            int selected = 0;
            for (const Tab other : allTabs) {
                selected += isSelected(other, chosen) ? 1 : 0;
            }
            EXPECT_EQ(selected, 1) << title(tab).toStdString();
            // The count alone would also pass if a single wrong tab were lit.
            EXPECT_TRUE(isSelected(tab, chosen)) << title(tab).toStdString();
        }
    }
}

TEST(LibraryTabs, LoopsKeepsTheKindAndAnyOtherTabClearsLoops) {
    Selection selection = choose(Tab::video, {});
    selection = choose(Tab::loops, selection);
    // The video kind survives the switch to loops, but the Video tab no longer counts as selected:
    // the flag outranks the kind. Choosing All then clears both.
    EXPECT_EQ(selection, (Selection{MediaKind::video, true}));
    EXPECT_FALSE(isSelected(Tab::video, selection));
    EXPECT_EQ(choose(Tab::all, selection), (Selection{std::nullopt, false}));
}

TEST(LibraryTabs, ItemsKeepTheStoredOrderAndLoopsShowsNoEmptyState) {
    // The names are out of alphabetical order, so a list that sorted them would read A, B, C and
    // fail.
    const auto show = showWith({item(MediaKind::audio, "B"), item(MediaKind::video, "A"), item(MediaKind::audio, "C")});
    struct Case {
        Selection selection;
        std::vector<std::string> listed;
        bool empty;
        bool backgrounds;
    };
    // The fourth and fifth cases have the loops flag set: nothing is listed, and yet no empty
    // state shows, since the backgrounds fill the view. An unfiltered selection shows both items
    // and backgrounds, and a kind without loops hides the backgrounds.
    const std::vector<Case> cases{
        {{}, {"B", "A", "C"}, false, true},
        {{MediaKind::audio, false}, {"B", "C"}, false, false},
        {{MediaKind::deck, false}, {}, true, false},
        {{std::nullopt, true}, {}, false, true},
        {{MediaKind::deck, true}, {}, false, true},
    };
    for (const auto& c : cases) {
        const auto listed = items(show, c.selection);
        EXPECT_EQ(names(listed), c.listed);
        EXPECT_EQ(showsEmptyState(listed, c.selection), c.empty);
        EXPECT_EQ(showsBackgrounds(c.selection), c.backgrounds);
    }
    EXPECT_TRUE(items(std::nullopt, {}).empty());
}

TEST(MediaCardDetail, ReadsAsTheCardShowsIt) {
    auto ndi = item(MediaKind::video);
    ndi.ndiSource = QRVNLiveModel::NDISourceReference("Camera 1", std::nullopt);
    auto onePage = item(MediaKind::deck);
    onePage.deck = QRVNLiveModel::DeckInfo({"Decks/a/page-001.png"}, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt);
    auto emptyDeck = item(MediaKind::deck);
    emptyDeck.deck = QRVNLiveModel::DeckInfo({}, {}, {}, "Keynote", std::nullopt, std::nullopt, std::nullopt);
    // A stored deck may say nothing of where it came from: no separator then leads to nothing.
    auto noSource = item(MediaKind::deck);
    noSource.deck = QRVNLiveModel::DeckInfo(std::vector<std::string>(12, "Decks/a/page.png"), {}, {}, "", std::nullopt,
                                            std::nullopt, std::nullopt);
    // Durations drop the fraction and show hours when needed: 3725 s is 1 h 2 min 5 s, so
    // "1:02:05", and 75.4 s reads "1:15". A length too large to display becomes "--:--". A deck
    // item without deck information still gets a line, with "Deck" in place of the source.
    const std::vector<std::pair<MediaItem, QString>> cases{
        {ndi, QStringLiteral("Live NDI source")},
        {item(MediaKind::video), QStringLiteral("Video")},
        {item(MediaKind::video, "v", 3725), QStringLiteral("Video · 1:02:05")},
        {item(MediaKind::audio), QStringLiteral("Audio")},
        {item(MediaKind::audio, "a", 75.4), QStringLiteral("Audio · 1:15")},
        {item(MediaKind::audio, "huge", 1e300), QStringLiteral("Audio · --:--")},
        {item(MediaKind::image), QStringLiteral("Image")},
        {item(MediaKind::deck), QStringLiteral("0 slides · Deck")},
        {onePage, QStringLiteral("1 slide · PDF")},
        {emptyDeck, QStringLiteral("0 slides · Keynote")},
        {noSource, QStringLiteral("12 slides")},
    };
    for (const auto& [card, expected] : cases) {
        EXPECT_EQ(detail(card), expected) << card.name;
        // The deck item that carries no deck information is passed over here, as are the other
        // kinds, so slideLine is tried where there is a deck to describe.
        if (card.deck) {
            EXPECT_EQ(slideLine(card), expected) << "the preview's line reads as the card's";
        }
    }
}

TEST(LibraryImportLine, OnlyTheFileNameShortens) {
    using QRVNLiveModel::ImportProgress;
    // The second file name contains " · ", the same mark that separates the page count in the
    // line. A span found by searching for that mark would cut this name short.
    for (const auto& progress : {ImportProgress{"clip.mov", 0, 0}, ImportProgress{"Talk · final.pdf", 120, 5000}}) {
        const QString line = importLine(progress, false);
        const TextSpan name = importFileName(progress, false);
        // The span's start and length must pick out exactly the file name from the finished line,
        // since that is the part allowed to shorten.
        EXPECT_EQ(line.mid(name.from, name.length), QString::fromStdString(progress.fileName)) << line.toStdString();
    }
    EXPECT_EQ(importFileName(std::nullopt, false), TextSpan{});
    EXPECT_EQ(importFileName(ImportProgress{"Talk.pdf", 120, 5000}, true), TextSpan{}) << "canceling names no file";
}

TEST(LibraryImportLine, ReadsHowFarTheImportIs) {
    using QRVNLiveModel::ImportProgress;
    // The two numbers are pages done and pages in total. A total of zero means no page count is
    // shown, as for a video, while zero done of a known total still shows one. The plural follows
    // the total, so 1 of 1 gives "page". Canceling overrides whatever progress there is.
    const std::vector<std::tuple<std::string, std::optional<ImportProgress>, bool, QString>> cases = {
        {"before the first report", std::nullopt, false, QStringLiteral("Importing…")},
        {"a file without pages", ImportProgress{"clip.mov", 0, 0}, false, QStringLiteral("Importing clip.mov…")},
        {"a deck's pages", ImportProgress{"Talk.pdf", 120, 5000}, false, QStringLiteral("Importing Talk.pdf · 120 of 5,000 pages")},
        {"none drawn yet", ImportProgress{"Talk.pdf", 0, 1234567}, false, QStringLiteral("Importing Talk.pdf · 0 of 1,234,567 pages")},
        {"one page", ImportProgress{"One.pdf", 1, 1}, false, QStringLiteral("Importing One.pdf · 1 of 1 page")},
        {"canceled", ImportProgress{"Talk.pdf", 120, 5000}, true, QStringLiteral("Canceling the import…")},
    };
    for (const auto& [title, progress, canceling, expected] : cases) {
        EXPECT_EQ(importLine(progress, canceling), expected) << title;
    }
    // The values sit where grouping tends to slip: 999 and 1000 on either side of the first comma,
    // 100000 where a comma could wrongly lead, and a negative number whose sign mustn't count as a
    // digit.
    const std::vector<std::pair<std::int64_t, QString>> counts = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {99999, "99,999"}, {100000, "100,000"}, {-12345, "-12,345"}};
    for (const auto& [count, text] : counts) {
        EXPECT_EQ(groupedCount(count), text) << count;
    }
}

TEST(MediaCardPayload, IsMediaAndTheUpperCaseIdentifier) {
    const auto id = QRVNSupport::UUID::random();
    const QString payload = dragPayload(id);
    // The prefix "media:" has 6 characters and a UUID with its hyphens has 36.
    ASSERT_EQ(payload.size(), 6 + 36);
    EXPECT_TRUE(payload.startsWith(QStringLiteral("media:")));
    EXPECT_EQ(payload.mid(6), payload.mid(6).toUpper());
    // Reading the payload back must yield the same identifier, while text with a different prefix
    // is refused and doesn't give a wrong one.
    EXPECT_EQ(itemFromPayload(payload), id);
    EXPECT_EQ(itemFromPayload(QStringLiteral("qrvn-rail:timer")), std::nullopt);
}

namespace {
// Dividers become a dash in the list, so one comparison covers the entries, their order and where
// the menu is split.
std::vector<QString> texts(const std::vector<MenuEntry>& menu) {
    std::vector<QString> out;
    for (const auto& entry : menu) {
        out.push_back(entry.action == MenuEntry::Action::divider ? QStringLiteral("—") : entry.text);
    }
    return out;
}
} // namespace

TEST(MediaCardMenu, OffersEachKindItsEntriesAndOnlyPreviewInShowMode) {
    using V = std::vector<QString>;
    auto song = item(MediaKind::deck);
    // A song is a deck with song data on top, so its menu offers "Edit lyrics" as well as "Edit
    // slides".
    song.deck = QRVNLiveModel::DeckInfo({}, {}, {}, "Lyrics", std::nullopt, std::nullopt, std::nullopt);
    song.song = QRVNLiveModel::Song();
    auto ndiAudio = item(MediaKind::audio);
    // The NDI source is what takes "Add to playlist" out of this menu; the audio item without one,
    // listed just before it, keeps the entry.
    ndiAudio.ndiSource = QRVNLiveModel::NDISourceReference("Desk", std::nullopt);
    const std::vector<std::pair<MediaItem, V>> cases{
        {item(MediaKind::image), {"Preview and details", "Add as a cue", "Rename", "Use as the safe slide", "—", "Remove from the show"}},
        {item(MediaKind::audio), {"Preview and details", "Add as a cue", "Add to playlist", "Rename", "—", "Remove from the show"}},
        {ndiAudio, {"Preview and details", "Add as a cue", "Rename", "—", "Remove from the show"}},
        {song, {"Preview and details", "Add as a cue", "Edit slides", "Edit lyrics", "Rename", "—", "Remove from the show"}},
    };
    for (const auto& [card, expected] : cases) {
        EXPECT_EQ(texts(cardMenu(card, false, {})), expected) << card.name;
        // In Show Mode the kind no longer matters: the cards all come down to the preview, without
        // even a divider.
        EXPECT_EQ(texts(cardMenu(card, true, {})), V{"Preview and details"});
    }
}

TEST(MediaCardMenu, PlaylistSubmenuHasADividerOnlyAfterPlaylists) {
    const auto sound = item(MediaKind::audio);
    const auto alone = cardMenu(sound, false, {});
    // Index 2 is "Add to playlist" in the menu of a plain audio item. With no playlists there is
    // nothing to set apart, so the submenu starts at "New playlist" without a divider.
    EXPECT_EQ(texts(alone[2].submenu), (std::vector<QString>{"New playlist"}));
    QRVNLiveModel::Cue walkIn;
    walkIn.id = QRVNSupport::UUID::random();
    // Qt menus take a single ampersand as the mark of a shortcut letter, so it is doubled to
    // appear as written. The tags stay as they are, because menu text is plain.
    walkIn.name = "Walk-in & <b>doors</b>";
    const auto withOne = cardMenu(sound, false, {walkIn});
    EXPECT_EQ(texts(withOne[2].submenu), (std::vector<QString>{"Walk-in && <b>doors</b>", "—", "New playlist"}));
    // The entry carries the cue's identifier, so the choice doesn't depend on the escaped title or
    // on names being unique.
    EXPECT_EQ(withOne[2].submenu[0].playlistCueID, walkIn.id);
}

TEST(PreviewMetadata, ListsDurationSizeSoundPictureAndName) {
    // The values are duration, width, height, frame rate, whether there is sound, and size in
    // bytes. Sizes use decimal units: 1,234,567 bytes read as 1.2 MB, and 999 stay in bytes.
    FileDetails video{75.4, 1920, 1080, 29.97f, true, 1'234'567};
    FileDetails sound{10, std::nullopt, std::nullopt, std::nullopt, false, 999};
    FileDetails noRate{10, 640, 360, std::nullopt, true, 0};
    EXPECT_EQ(metadataLines(video, "Videos/intro.mov"),
              (std::vector<QString>{"1:15 · 1.2 MB · Has audio", "1920 × 1080 · 29.97 fps", "intro.mov"}));
    // Without a picture size the middle line disappears altogether, and without a frame rate it
    // ends after the size.
    EXPECT_EQ(metadataLines(sound, "song.wav"), (std::vector<QString>{"0:10 · 999 bytes · No audio track", "song.wav"}));
    EXPECT_EQ(metadataLines(noRate, "a.mp4")[1], QStringLiteral("640 × 360"));
    // When the details couldn't be read, the name is still shown, cut down to the last part of its
    // path.
    EXPECT_EQ(metadataLines(std::nullopt, "x/y/z.mov"), (std::vector<QString>{"z.mov"}));
}

TEST(PreviewSharesHouse, ComparesTheEffectiveDevices) {
    using O = std::optional<std::string>;
    struct Case {
        O headphones, house, fallback;
        bool shares;
    };
    // An unset device stands for the fallback, and the two results are compared. "sink-a" against
    // an unset house shares when the fallback is "sink-a" but not when the fallback is unknown
    // too. Three unset values count as shared, since both sides then use the same default.
    const std::vector<Case> cases{
        {{}, {}, {}, true},           {{}, {}, "sink-a", true},       {"sink-a", "sink-a", {}, true},
        {"sink-a", {}, "sink-a", true}, {"sink-b", {}, "sink-a", false}, {"sink-a", {}, {}, false},
        {{}, "sink-b", "sink-a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sharesHouse(c.headphones, c.house, c.fallback), c.shares);
    }
}

TEST(BackdropStill, GlowsSitAtThePhaseZeroCentresWithYTurnedDown) {
    const auto centres = stillCentres();
    // Centres are fractions of the picture, with y measured from the top: 34.56 of 72 is 0.48
    // across, and 24 of 40 is 0.6 down.
    EXPECT_NEAR(centres[0].x() * 72, 34.56, 1e-9);
    EXPECT_NEAR(centres[0].y() * 40, 24, 1e-9);
    EXPECT_NEAR(centres[1].x(), 0.6192246, 1e-6);
    EXPECT_NEAR(centres[1].y(), 0.2773581, 1e-6);
    EXPECT_NEAR(centres[2].x(), 0.3921426, 1e-6);
    EXPECT_NEAR(centres[2].y(), 0.8045891, 1e-6);
    // The radius grows with the width: 39.6 is 0.55 of 72.
    EXPECT_NEAR(stillRadius(72), 39.6, 1e-9);
}

TEST(BackdropStill, EveryBackdropShowsItsBaseBrightenedByItsGlows) {
    for (const auto backdrop : allBackdrops) {
        QImage still(72, 40, QImage::Format_ARGB32_Premultiplied);
        // The picture starts transparent, so the full alpha checked below proves that the drawing
        // covers the background itself.
        still.fill(Qt::transparent);
        QPainter painter(&still);
        drawBackdropStill(painter, QRectF(0, 0, 72, 40), backdrop);
        // Painting has to be finished before the pixels are read, as the painter works on the
        // image until then.
        painter.end();
        const auto colors = stillColors(backdrop);
        // The pixel at (34, 24) contains the first glow's centre, which lies at x = 34.56.
        const QColor atGlow = still.pixelColor(34, 24);
        const QColor corner = still.pixelColor(71, 0);
        EXPECT_EQ(atGlow.alpha(), 255);
        // The first glow's centre is lighter than the base and leans towards the glow's colour.
        EXPECT_GT(atGlow.red() + atGlow.green() + atGlow.blue(),
                  colors.base.red() + colors.base.green() + colors.base.blue());
        // Equality is allowed here, unlike in the comparison with the base, because the corner may
        // be lit by the glows as well.
        EXPECT_GE(atGlow.red() + atGlow.green() + atGlow.blue(), corner.red() + corner.green() + corner.blue());
    }
    const auto ocean = stillColors(QRVNLiveModel::BuiltInBackdrop::ocean);
    EXPECT_EQ(ocean.base, QColor(4, 16, 31));
    EXPECT_EQ(ocean.glows[1], QColor(32, 124, 131));
}

TEST(BackgroundText, HelpKeepsTheNameInItsOwnCase) {
    const auto text = backgroundText(QRVNLiveModel::BuiltInBackdrop::ocean);
    EXPECT_EQ(text.description, QStringLiteral("Deep blue and sea glass · 10 s loop"));
    // The backdrop's name stands in the middle of a sentence and keeps its capital letter.
    EXPECT_EQ(text.backgroundHelp, QStringLiteral("Add Ocean as a silent, looping background cue"));
    EXPECT_EQ(text.timerHelp, QStringLiteral("Add a five-minute audience countdown over Ocean"));
}

TEST(TrimScale, MapsTimeAndPositionAndClamps) {
    // The width of 144 leaves 100 points for time once a 22-point margin is taken off at either
    // side. Five seconds of ten thus lie at 22 + 50 = 72, and going back, (72 - 22) / 100 of 10 s
    // gives 5.
    const TrimScale scale{144, 10};
    EXPECT_DOUBLE_EQ(scale.usable(), 100);
    EXPECT_DOUBLE_EQ(scale.x(0), 22);
    EXPECT_DOUBLE_EQ(scale.x(5), 72);
    // Times outside the clip stop at the edges of the usable range, 22 and 122. Not-a-number goes
    // to the left edge, so no invalid coordinate reaches the drawing.
    EXPECT_DOUBLE_EQ(scale.x(-3), 22);
    EXPECT_DOUBLE_EQ(scale.x(99), 122);
    EXPECT_DOUBLE_EQ(scale.x(1e300), 122);
    EXPECT_DOUBLE_EQ(scale.x(std::nan("")), 22);
    EXPECT_DOUBLE_EQ(scale.seconds(72), 5);
    EXPECT_DOUBLE_EQ(scale.seconds(0), 0);
    EXPECT_DOUBLE_EQ(scale.seconds(500), 10);
    // At 44 points or less the margins use up the whole width. The usable part is held at 1 point,
    // which keeps the conversion back to seconds from dividing by zero, and the end then lies at
    // 22 + 1 = 23.
    for (const double narrow : {45.0, 44.0, 10.0, 0.0}) {
        const TrimScale small{narrow, 10};
        EXPECT_DOUBLE_EQ(small.usable(), 1) << narrow;
        EXPECT_DOUBLE_EQ(small.x(10), 23) << narrow;
    }
}

TEST(TrimShapes, FadesStopAtTheOtherMarkAndStoredInPastTheEndDrawsAtTheEnd) {
    const TrimScale scale{144, 10};
    TrimMarks marks{2, 6, 10, std::nullopt, std::nullopt};
    // In at 2 s lies at x = 42 and Out at 6 s at x = 82. Both fades ask for 30 s, but there are
    // only 4 s between the marks, so each line runs from one mark to the other. With y growing
    // downwards, the fade-in rises from 100 to 0.
    auto shapes = trimShapes(scale, marks, 100, 30, 30, 50);
    ASSERT_TRUE(shapes.fadeIn && shapes.fadeOut);
    EXPECT_EQ(*shapes.fadeIn, QLineF(42, 100, 82, 0));
    EXPECT_EQ(*shapes.fadeOut, QLineF(42, 0, 82, 100));
    EXPECT_DOUBLE_EQ(shapes.headWidth, 42);
    // The part after Out is what remains of the full width: 144 - 82 = 62.
    EXPECT_DOUBLE_EQ(shapes.tailWidth, 62);
    // A playhead at 50 s is past the end and is held at x = 122; its left edge lies one point
    // before that.
    EXPECT_DOUBLE_EQ(shapes.playheadLeft, 121);
    // An In mark stored at 25 s in a 10 s clip is drawn at the end, x = 122, while the header goes
    // on showing the stored 0:25. Fades of zero length produce no line at all.
    shapes = trimShapes(scale, TrimMarks{25, std::nullopt, 10, std::nullopt, std::nullopt}, 100, 0, 0, 0);
    EXPECT_FALSE(shapes.fadeIn || shapes.fadeOut);
    EXPECT_DOUBLE_EQ(shapes.inX, 122);
    EXPECT_EQ(trimHeader(25, std::nullopt, 10), QStringLiteral("0:25 – 0:10 of 0:10"));
    EXPECT_EQ(trimHeader(0, std::nullopt, 1e300), QStringLiteral("0:00 – --:-- of --:--"));
}

TEST(TrimWaveformBars, AreCentredInTheirSlotsAndSilenceKeepsOnePoint) {
    EXPECT_TRUE(waveformBars({}, 100, 100).isEmpty());
    // Two samples share 100 points, so a slot is 50 wide and its bar 49.5, which leaves a narrow
    // gap. A full sample takes 88 of the 100 points in height and starts at y = 6; silence keeps 1
    // point around the middle.
    EXPECT_EQ(waveformBars({0.0f, 1.0f}, 100, 100), (QVector<QRectF>{QRectF(0, 49.5, 49.5, 1), QRectF(50, 6, 49.5, 88)}));
    EXPECT_EQ(waveformBars({0.5f}, 0.5, 100), (QVector<QRectF>{QRectF(0, 28, 1, 44)})) << "a bar is at least 1 point wide";
    // An invalid sample is drawn like silence.
    EXPECT_EQ(waveformBars({std::nanf("")}, 10, 100)[0].height(), 1);
}

TEST(TrimDragTable, HandlesFollowTheTrimRules) {
    const TrimScale scale{144, 10};
    const TrimRules rules = standardTrimRules();
    const TrimDrag drag;
    using K = TrimStep::Kind;
    struct Case {
        const char* what;
        TrimDrag::Handle handle;
        double pointerX;
        bool showMode;
        std::vector<TrimStep> changed;
        std::vector<TrimStep> ended;
    };
    // The expected steps follow from the scale: x = 120 means 9.8 s, which is past Out at 6 s, so
    // In stops at 5.9 s. Out dragged to x = 0 stops at 2.1 s, just after In. Out dragged to the
    // clip's full length is stored as absent and yet still seeks to 10 s.
    const std::vector<Case> cases{
        {"In past Out stays 0.1 s before it", TrimDrag::Handle::in, 120, false,
         {{K::pause, {}}, {K::seekQuick, 5.9}}, {{K::setIn, 5.9}, {K::seekPrecise, 5.9}}},
        {"In beyond the start clamps to 0", TrimDrag::Handle::in, -40, false,
         {{K::pause, {}}, {K::seekQuick, 0.0}}, {{K::setIn, 0.0}, {K::seekPrecise, 0.0}}},
        {"Out at the end stores absent", TrimDrag::Handle::out, 400, false,
         {{K::pause, {}}, {K::seekQuick, 10.0}}, {{K::setOut, std::nullopt}, {K::seekPrecise, 10.0}}},
        {"Out before In stays 0.1 s after it", TrimDrag::Handle::out, 0, false,
         {{K::pause, {}}, {K::seekQuick, 2.1}}, {{K::setOut, 2.1}, {K::seekPrecise, 2.1}}},
        {"Show Mode moves nothing", TrimDrag::Handle::in, 100, true, {}, {}},
    };
    for (const auto& c : cases) {
        // The marks are made anew for each case, since change() writes the dragged position into
        // them and end() reads it back from there.
        TrimMarks marks{2, 6, 10, std::nullopt, std::nullopt};
        const auto changed = drag.change(c.handle, c.pointerX, scale, marks, c.showMode, rules);
        ASSERT_EQ(changed.size(), c.changed.size()) << c.what;
        for (std::size_t i = 0; i < changed.size(); ++i) {
            EXPECT_EQ(changed[i].kind, c.changed[i].kind) << c.what;
            // Steps without a time, such as a pause, compare as -1 on both sides, a value that no
            // clamped time can take.
            EXPECT_NEAR(changed[i].seconds.value_or(-1), c.changed[i].seconds.value_or(-1), 1e-9) << c.what;
        }
        const auto ended = drag.end(c.handle, marks, rules);
        ASSERT_EQ(ended.size(), c.ended.size()) << c.what;
        for (std::size_t i = 0; i < ended.size(); ++i) {
            EXPECT_EQ(ended[i].kind, c.ended[i].kind) << c.what;
            EXPECT_EQ(ended[i].seconds.has_value(), c.ended[i].seconds.has_value()) << c.what;
            EXPECT_NEAR(ended[i].seconds.value_or(-1), c.ended[i].seconds.value_or(-1), 1e-9) << c.what;
        }
        // The dragged positions must be cleared at the end, also in Show Mode, or the marks would
        // go on showing a drag that is over.
        EXPECT_FALSE(marks.draggingIn || marks.draggingOut) << c.what;
    }
}

TEST(TrimDragTable, OnlyTheFirstChangePauses) {
    const TrimScale scale{144, 10};
    TrimMarks marks{0, std::nullopt, 10, std::nullopt, std::nullopt};
    const TrimDrag drag;
    // x = 32 is 1 s and yields a pause and a seek; x = 42 is 2 s and yields the seek alone. The
    // drag object is const, so what tells a first change from a later one is kept in the marks.
    EXPECT_EQ(drag.change(TrimDrag::Handle::in, 32, scale, marks, false, standardTrimRules()).size(), 2u);
    EXPECT_EQ(drag.change(TrimDrag::Handle::in, 42, scale, marks, false, standardTrimRules()).size(), 1u);
    EXPECT_DOUBLE_EQ(marks.effectiveIn(), 2);
}

TEST(TrimLiveControls, ActOnTheFirstRunAndNeverSeekBeforeZero) {
    using QRVNLiveModel::EngineCommand;
    const auto cue = QRVNSupport::UUID::random();
    QRVNLiveModel::RunningCue first;
    first.id = QRVNSupport::UUID::random();
    first.cueID = cue;
    first.elapsed = 3;
    // The copy has the same cue and a new identifier, which gives two runs of one cue at the same
    // time.
    auto second = first;
    second.id = QRVNSupport::UUID::random();
    QRVNLiveModel::EngineState state;
    state.running = {second, first};
    // The run made second is listed first in the state, so this shows that the order of the
    // running list decides.
    EXPECT_EQ(liveRun(&state, cue)->id, second.id);
    EXPECT_EQ(liveRun(nullptr, cue), std::nullopt);
    EXPECT_EQ(liveRun(&state, QRVNSupport::UUID::random()), std::nullopt);

    const auto buttons = liveButtons(first);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].title, QStringLiteral("Pause live"));
    EXPECT_EQ(buttons[0].command, EngineCommand::pause(first.id));
    EXPECT_EQ(buttons[2].title, QStringLiteral("\u2212" "5 s"));
    // The run is 3 s in, so five seconds back would be -2 and is held at 0, while five seconds
    // forward gives 8.
    EXPECT_EQ(buttons[2].command, EngineCommand::seek(first.id, 0));
    EXPECT_EQ(buttons[3].command, EngineCommand::seek(first.id, 8));
    first.isPaused = true;
    EXPECT_EQ(liveButtons(first)[0].title, QStringLiteral("Resume live"));
    EXPECT_EQ(liveButtons(first)[0].glyph, LiveButton::Glyph::play);
    EXPECT_EQ(liveElapsed(first), QStringLiteral("0:03 into cue"));
}

namespace {
class CountingPlayer final : public QRVNLiveTests::IdlePlayer {
public:
    // The log is held by reference and shared by several players, so it records the order in which
    // they were paused. It has to outlive them, which is why the test declares it first.
    explicit CountingPlayer(std::vector<int>& log, int name) : log_(log), name_(name) {}
    void pause() override { log_.push_back(name_); }

private:
    std::vector<int>& log_;
    int name_;
};
} // namespace

TEST(AuditionRegistry, KeepsOrderDropsDuplicatesAndReleasedPlayers) {
    std::vector<int> paused;
    int musicStops = 0;
    Audition audition([&] { ++musicStops; });
    audition.stop();
    EXPECT_EQ(musicStops, 1) << "an empty registry still stops the music test";
    auto a = std::make_shared<CountingPlayer>(paused, 1);
    auto b = std::make_shared<CountingPlayer>(paused, 2);
    auto c = std::make_shared<CountingPlayer>(paused, 3);
    audition.add(a);
    audition.add(b);
    audition.add(c);
    // Adding a player again moves it to the end and doesn't list it twice: the count stays 3, and
    // the next stop pauses 2, 3, 1.
    audition.add(a);
    EXPECT_EQ(audition.count(), 3u);
    audition.stop();
    EXPECT_EQ(paused, (std::vector<int>{2, 3, 1}));
    // The registry doesn't own its players. This reset destroys the second one, although its entry
    // is still counted.
    b.reset();
    EXPECT_EQ(audition.count(), 3u) << "a released entry stays until the next add or stop";
    paused.clear();
    audition.stop();
    EXPECT_EQ(paused, (std::vector<int>{3, 1})) << "live players stay registered and pause again";
    EXPECT_EQ(audition.count(), 2u);
    c.reset();
    // Adding clears out the released third player, and the first is already known, so a single
    // entry remains.
    audition.add(a);
    EXPECT_EQ(audition.count(), 1u);
    // stop() was called three times, and each call stopped the music test once, with or without
    // players; add() didn't stop it.
    EXPECT_EQ(musicStops, 3);
}

TEST(PopoverPosition, BesideTheCardsTrailingEdgeElseItsLeadingOneAndAlwaysOnScreen) {
    // The expected points leave a gap of 8 between card and popover: 320 + 8 = 328 on the trailing
    // side, 1100 - 8 - 490 = 602 on the leading one.
    const QRect screen(0, 0, 1512, 944);
    const QSize popover(490, 640);
    // Level middles give y = 339 - 320 = 19, since the integer centre of a QRect from 300 to 379
    // is 339. At the bottom, y is held at 944 - 640 = 304, and with no room on either side x is
    // held at 1512 - 490 = 1022.
    const struct {
        const char* what;
        QRect card;
        QPoint at;
    } cases[] = {
        {"trailing side, middles level", QRect(0, 300, 320, 80), QPoint(328, 19)},
        {"held below the screen's top", QRect(0, 10, 320, 80), QPoint(328, 0)},
        {"held above the screen's bottom", QRect(0, 900, 320, 40), QPoint(328, 304)},
        {"no room on the trailing side: the leading one", QRect(1100, 300, 320, 80), QPoint(602, 19)},
        {"no room on either side: held inside", QRect(400, 300, 700, 80), QPoint(1022, 19)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popoverPosition(c.card, popover, screen), c.at) << c.what;
    }
    // A popover larger than the screen keeps its leading edges on it.
    EXPECT_EQ(popoverPosition(QRect(0, 0, 10, 10), QSize(2000, 2000), screen), QPoint(0, 0));
}
