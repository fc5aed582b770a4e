/*
 * Checks what a capture run writes down: the silent acceptance show and its cues, the JSON
 * summary, the search for missing pictures, and the rehearsal's text. The functions under test are
 * called directly on small hand-made values, and only the completeness test touches the disk, in
 * temporary folders. Cues are always built from the show that acceptanceShow returned, since they
 * point to items of its library by id.
 */
#include "QRVNLive/Capture/CaptureRecords.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace QRVNLive;
using namespace QRVNLiveModel;
namespace fs = std::filesystem;

namespace {

// Starts with displays named, the last output flag on and a house level of 0.8, so a copy that
// silenced nothing would differ from what the tests expect.
Show emptyShow(std::vector<MediaItem> library = {}) {
    return Show(QRVNSupport::UUID::random(), "Sunday", "", {}, std::move(library),
                OutputSetup({"display-1"}, std::string("display-2"), true), AudioSetup(std::nullopt, std::nullopt, 0.8),
                HoldingScreen(), std::nullopt);
}

MediaItem sound(std::string name) {
    return MediaItem(QRVNSupport::UUID::random(), MediaKind::audio, std::move(name), name + ".wav", 30.0, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// The text is no real image, which is enough where only the kind of file counts. The stream is a
// temporary, so the file is written and closed when the statement ends.
void touch(const fs::path& path) { std::ofstream(path) << "png"; }

// Fills the two fields a rehearsal step line prints, as "name [detail]"; the others keep their
// defaults.
RunningCue run(std::string name, std::string detail) {
    RunningCue cue;
    cue.name = std::move(name);
    cue.detail = std::move(detail);
    return cue;
}

} // namespace

TEST(AcceptanceShow, SilencesTheShowAndAddsTheWelcomeSectionWithABedOnTheFirstSound) {
    const auto first = sound("Organ");
    // Two sounds go in, so the test can tell that the music bed takes the first and not just the
    // only one.
    const auto show = Snapshot::acceptanceShow(emptyShow({first, sound("Choir")}), "Video/drift.mp4");
    EXPECT_EQ(show.title, "Lindenbrook Community Church — Sunday service rehearsal");
    EXPECT_TRUE(show.outputs.effectiveScreens().empty());
    EXPECT_FALSE(show.outputs.audienceWindowForTesting);
    EXPECT_EQ(show.audio.houseLevel, 0);
    // The two sounds plus the loop, which is added at the end, so back() finds it.
    ASSERT_EQ(show.library.size(), 3u);
    const auto& loop = show.library.back();
    EXPECT_EQ(loop.name, "Sunday welcome loop");
    EXPECT_EQ(loop.fileName, "Video/drift.mp4");
    EXPECT_EQ(loop.duration, 6.0);

    const auto cues = Snapshot::acceptanceCues(show);
    std::vector<std::string> names;
    for (const auto& cue : cues) {
        names.push_back(cue.name);
        EXPECT_EQ(cue.follow, Follow::manual);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Welcome video — community and service information", "Service countdown",
                                               "Welcome team lower third", "Family check-in message",
                                               "Quiet pre-service music bed"}));
    // The name list above fixes the positions used from here: 0 is the video, 2 the lower third
    // and 4 the bed.
    const auto* video = cues[0].kind.get<CueKind::Case::video>();
    EXPECT_EQ(video->mediaID, loop.id);
    EXPECT_TRUE(video->loops);
    EXPECT_EQ(video->level, 0);
    EXPECT_EQ(video->musicRule, VideoMusicRule::leave);
    EXPECT_EQ(cues[2].kind.get<CueKind::Case::graphic>()->title, "Welcome to Lindenbrook");
    const auto* bed = cues[4].kind.get<CueKind::Case::audio>();
    EXPECT_EQ(bed->mediaID, first.id);
    EXPECT_EQ(bed->role, SoundRole::music);
    EXPECT_TRUE(bed->loops);

    // Without a sound the section has four cues.
    EXPECT_EQ(Snapshot::acceptanceCues(Snapshot::acceptanceShow(emptyShow(), "Video/drift.mp4")).size(), 4u);
}

TEST(AcceptanceShow, SilencedCopyKeepsEverythingButOutputsAndHouseLevel) {
    const auto show = emptyShow({sound("Organ")});
    const auto copy = Snapshot::silencedCopy(show);
    EXPECT_EQ(copy.audio.houseLevel, 0);
    // Compared as a whole, so a display or flag left over from the original fails the test.
    EXPECT_EQ(copy.outputs, OutputSetup({}, std::nullopt, false));
    EXPECT_EQ(copy.library, show.library);
    EXPECT_EQ(copy.title, show.title);
}

TEST(MatrixSummary, WritesItsMembersInKeyOrderWithEscapedSlashes) {
    const std::vector<Snapshot::CaptureRecord> records{{"cues-video-1080x680.png", 1080, 680},
                                                       {"library-built-in-loops.png", 340, 620}};
    const QByteArray text = Snapshot::matrixSummary(records, QStringLiteral("/tmp/qrvn-snapshot-A.quorvane"));
    // Looked for in the raw text because a parser reads an escaped slash and a bare one as the
    // same string. QJsonDocument's own writer leaves slashes bare.
    EXPECT_TRUE(text.contains(R"("fixture": "\/tmp\/qrvn-snapshot-A.quorvane")")) << text.constData();
    const QList<QByteArray> order{"\"captures\"", "\"fixture\"", "\"localAudioMuted\"", "\"networkFeedsConfigured\"",
                                  "\"physicalOutputsConfigured\"", "\"purpose\"", "\"streamingAppsControlled\""};
    qsizetype at = 0;
    for (const auto& key : order) {
        // Each search starts where the last key was found. A key that is absent or comes too early
        // gives -1, which is below `at`.
        const auto found = text.indexOf(key, at);
        ASSERT_GE(found, at) << key.constData();
        at = found;
    }
    // First occurrences, so these two lines compare the members inside the first capture record.
    EXPECT_LT(text.indexOf("\"file\""), text.indexOf("\"height\""));
    EXPECT_LT(text.indexOf("\"height\""), text.indexOf("\"width\""));

    const auto parsed = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(parsed.size(), 7);
    EXPECT_EQ(parsed["fixture"].toString(), "/tmp/qrvn-snapshot-A.quorvane");
    EXPECT_TRUE(parsed["localAudioMuted"].toBool());
    // The default of true makes an absent member fail here too, instead of passing as false.
    EXPECT_FALSE(parsed["physicalOutputsConfigured"].toBool(true));
    EXPECT_FALSE(parsed["networkFeedsConfigured"].toBool(true));
    EXPECT_FALSE(parsed["streamingAppsControlled"].toBool(true));
    EXPECT_EQ(parsed["purpose"].toString(), "Visual acceptance artifacts; clicks, physical outputs and audible playback "
                                            "require separate verification.");
    const auto captures = parsed["captures"].toArray();
    ASSERT_EQ(captures.size(), 2);
    EXPECT_EQ(captures[1].toObject()["file"].toString(), "library-built-in-loops.png");
    EXPECT_EQ(captures[1].toObject()["width"].toInt(), 340);
    EXPECT_EQ(captures[1].toObject()["height"].toInt(), 620);
}

TEST(MatrixCompleteness, CountsOnlyRegularFilesAndClearsTheWayWithoutFollowingLinks) {
    QRVNTestSupport::TemporaryFolder folder;
    // A second folder, so the link's target lies outside the one being cleared.
    QRVNTestSupport::TemporaryFolder elsewhere;
    const QString path = QString::fromStdString(folder.path().string());
    touch(folder / "a.png");
    fs::create_directory(folder / "b.png");
    touch(elsewhere / "target.png");
    fs::create_symlink(elsewhere / "target.png", folder / "c.png");
    // One of each kind: a.png is a regular file, b.png a directory, c.png a link to a regular
    // file, and d.png isn't there. Only a.png counts as taken, and the others are named in the
    // order of the records.
    const std::vector<Snapshot::CaptureRecord> records{{"a.png", 1, 1}, {"b.png", 1, 1}, {"c.png", 1, 1}, {"d.png", 1, 1}};
    EXPECT_EQ(Snapshot::missingCaptures(path, records), "Missing captures: b.png, c.png, d.png");
    EXPECT_EQ(Snapshot::missingCaptures(path, {{"a.png", 1, 1}}), std::nullopt);

    // d.png is included to show that clearing the way for a picture that was never there does no
    // harm.
    for (const auto* name : {"a.png", "b.png", "c.png", "d.png"}) {
        Snapshot::removeEarlierCapture(path, QString::fromLatin1(name));
    }
    // symlink_status looks at the entry itself, where a plain exists would follow a link to its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "a.png")));
    // A directory stays where it is, so a picture of that name is still reported missing
    // afterwards.
    EXPECT_TRUE(fs::is_directory(folder / "b.png"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "c.png")));
    EXPECT_TRUE(fs::is_regular_file(elsewhere / "target.png")) << "a link's target is never removed";
}

TEST(Rehearsal, RecordsEachStepAndTheWarnings) {
    // Step 1 has neither a cue name nor anything running, step 2 has two cues running, and the
    // history mixes a fired entry with two warnings.
    const std::vector<QString> lines{
        Snapshot::rehearsalStepLine(1, "", {}),
        Snapshot::rehearsalStepLine(2, "Walk-on", {run("Walk-on", "0:02 of 3:10"), run("Deck", "Slide 2 of 12")}),
        Snapshot::rehearsalWarningsLine({HistoryEntry(HistoryEntry::Kind::fired, "Walk-on", {}),
                                         HistoryEntry(HistoryEntry::Kind::warning, "Clip missing", {}),
                                         HistoryEntry(HistoryEntry::Kind::warning, "No sound device", {})}),
    };
    // The empty name leaves two spaces after "GO 1:", and the fired entry is left out of the
    // warnings. Lines are joined by a line break, with none after the last.
    EXPECT_EQ(QString::fromUtf8(Snapshot::rehearsalText(lines)),
              QStringLiteral("GO 1:  \u2192 running: \n"
                             "GO 2: Walk-on \u2192 running: Walk-on [0:02 of 3:10], Deck [Slide 2 of 12]\n"
                             "Warnings: Clip missing | No sound device"));
    EXPECT_EQ(Snapshot::rehearsalWarningsLine({HistoryEntry(HistoryEntry::Kind::fired, "GO", {})}), "Warnings: none");
    // Padded to two digits, so that the names sort in step order: 7 gives go-07, while 60 needs no
    // zero.
    EXPECT_EQ(Snapshot::rehearsalCaptureName(7), "go-07");
    EXPECT_EQ(Snapshot::rehearsalCaptureName(60), "go-60");
}
