/*
 * Runs the agent's media tools against a real show package on disk and checks both the JSON answer
 * and what happened to the show. Imports go through a scripted platform object: its fields are set
 * before the request and decide which files play, which page reports arrive, how long the import
 * takes and when it is canceled. The tests then compare the imported, failed and warnings lists
 * with the host's library, cues, notes and edits. Tests that watch an import in progress call the
 * service directly and step the clock by hand, while the others use the fixture's ok and refusal
 * helpers. The last two tests cover finding NDI sources and adding them to the library.
 */
#include "AgentServiceFixture.hpp"

#include <fstream>
#include <tuple>

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;
namespace fs = std::filesystem;

// Starts tests with one cue already in the show, so imported cues appear from index 1 onward. The
// three files cover a video, a text file the import refuses and an image; their contents are plain
// text because playability is scripted by the platform, not read from real media.
class MediaToolsTest : public AgentServiceTest {
protected:
    MediaToolsTest()
    {
        open(makeShow({makeSection("Main", {makeCue("Walk in")})}));
        // Each stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before a test asks for the import.
        std::ofstream(folder / "intro.mp4") << "video bytes";
        std::ofstream(folder / "notes.txt") << "text";
        std::ofstream(folder / "logo.png") << "png bytes";
    }
};

TEST_F(MediaToolsTest, importAddsWhatCopiedAndListsWhatDidNot)
{
    // Of the four paths, two land, notes.txt is refused as unplayable and the relative one is
    // refused for its form. The failure names only the last part of the path, logo.png, and the
    // full path to a file of that name still imports.
    JSONValue result = ok("import_media", JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string(),
                                                                                           (folder / "notes.txt").string(),
                                                                                           "relative/logo.png",
                                                                                           (folder / "logo.png").string()})},
                                                             {"add_cues", true}}));
    const JSONValue::Array& imported = *result.member("imported")->arrayValue();
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(*imported[0].member("name"), JSONValue("intro"));
    EXPECT_EQ(*imported[1].member("kind"), JSONValue("image"));
    // The order differs from the request: the relative path was third but is listed first, because
    // path refusals come before failures met while importing.
    EXPECT_EQ(*result.member("failed"),
              JSONValue::array({JSONValue::object({{"file", "logo.png"}, {"reason", "Give the full path, starting with / or ~."}}),
                                JSONValue::object({{"file", "notes.txt"}, {"reason", "notes.txt isn't a file Quorvane can play."}})}));
    // Media and cue notes alternate file by file, and the closing count covers the two files that
    // landed, not the four requested.
    EXPECT_EQ(host->notes, (std::vector<std::string>{"Agent: added media intro", "Agent: added cue intro", "Agent: added media logo",
                                                     "Agent: added cue logo", "Agent imported 2 file(s)"}));
    const auto show = host->show();
    auto cues = show->allCues();
    // Three cues are the Walk in cue from the fixture plus one for each of the two imported files.
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[1]->kind.kind(), CueKind::Case::video);
    EXPECT_EQ(cues[1]->kind.get<CueKind::Case::video>()->layer, LayerKind::media);
    EXPECT_EQ(cues[2]->kind.kind(), CueKind::Case::image);
    EXPECT_TRUE(fs::exists(host->package()->mediaFolder() / "Video" / "intro.mp4"));
}

TEST_F(MediaToolsTest, filesImportedThatCannotPlayAreNamedWithTheReason)
{
    // Keyed by file name. An unplayable file differs from a refused one: it is still copied and
    // counted as imported, and its reason goes under warnings while failed stays an empty array.
    platform->unplayable["logo.png"] = "The file is empty.";
    JSONValue result = ok("import_media", JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string(),
                                                                                           (folder / "logo.png").string()})}}));
    EXPECT_EQ(result.member("imported")->arrayValue()->size(), 2u) << "imported all the same";
    EXPECT_EQ(*result.member("failed"), JSONValue::array({}));
    EXPECT_EQ(*result.member("warnings"),
              JSONValue::array({JSONValue::object({{"file", "logo.png"}, {"reason", "The file is empty."}})}));

    platform->unplayable.clear();
    result = ok("import_media", JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string()})}}));
    // A null pointer here means the key is absent. Callers must not expect an empty warnings
    // array, unlike failed, which is present even when empty.
    EXPECT_EQ(result.member("warnings"), nullptr) << "named only when there are some";
}

TEST_F(MediaToolsTest, aShowChangedDuringTheCopyGetsNothing)
{
    // The second package has to exist before the import starts, since the callback below opens it
    // in the middle of the copy.
    ShowPackage::create(folder / "Other.quorvane", makeShow({makeSection("Other", {})}));
    platform->whileImporting = [&] { host->agentOpenShow(folder / "Other.quorvane", [](std::optional<std::string>) {}); };
    EXPECT_EQ(refusal("import_media", JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string()})}})),
              "The show changed while the files were copied; nothing was added. Import them again.");
    // Both checks read the show that is open after the switch, so a file copied for the first show
    // must not turn up in the second one's library or history.
    EXPECT_TRUE(host->show()->library.empty());
    EXPECT_TRUE(host->edits.empty());
}

TEST_F(MediaToolsTest, aHostGoneDuringTheCopyStillGetsOneAnswer)
{
    // Destroys the host while its import is under way. The test can look only at the answer
    // afterwards, because host is null from here on; the same sentence as for a changed show is
    // expected.
    platform->whileImporting = [&] { host.reset(); };
    EXPECT_EQ(refusal("import_media", JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string()})}})),
              "The show changed while the files were copied; nothing was added. Import them again.");
}

// The operator's Cancel: what came before it is added and answered; the file it stopped in and
// the ones after it are named among the failures with the cancel, after the paths refused up front.
TEST_F(MediaToolsTest, aCanceledImportAnswersWhatLandedAndNamesTheRestAsCanceled)
{
    const std::string canceled = "The operator canceled the import before this file was imported.";
    // canceledAfter counts the files the import has dealt with, whether they landed or failed. The
    // relative path is refused earlier and does not count.
    struct Case {
        std::size_t canceledAfter;
        std::size_t imported;
        std::vector<std::string> canceledFiles;
    };
    // With 2, intro.mp4 lands and notes.txt is refused, so one file is imported and only logo.png
    // is canceled. With 3 the cancel comes too late to stop anything. The rounds share one show,
    // so the checks read each answer rather than the library, which keeps growing.
    for (const Case& c : {Case{0, 0, {"intro.mp4", "notes.txt", "logo.png"}}, Case{1, 1, {"notes.txt", "logo.png"}},
                          Case{2, 1, {"logo.png"}}, Case{3, 2, {}}}) {
        SCOPED_TRACE(c.canceledAfter);
        platform->canceledAfter = c.canceledAfter;
        JSONValue result = ok("import_media", JSONValue::object({{"paths", JSONValue::array({"relative/clip.mp4",
                                                                                               (folder / "intro.mp4").string(),
                                                                                               (folder / "notes.txt").string(),
                                                                                               (folder / "logo.png").string()})}}));
        EXPECT_EQ(result.member("imported")->arrayValue()->size(), c.imported);
        JSONValue::Array failed = {JSONValue::object({{"file", "clip.mp4"}, {"reason", "Give the full path, starting with / or ~."}})};
        // notes.txt gets its own reason only once the import has reached it, as the second file.
        // With 0 or 1 it is listed as canceled instead.
        if (c.canceledAfter >= 2) {
            failed.push_back(JSONValue::object({{"file", "notes.txt"}, {"reason", "notes.txt isn't a file Quorvane can play."}}));
        }
        for (const std::string& file : c.canceledFiles) {
            failed.push_back(JSONValue::object({{"file", file}, {"reason", canceled}}));
        }
        EXPECT_EQ(*result.member("failed"), JSONValue(failed));
    }
}

// A long import through the agent keeps the bridge's time from running out while it goes on: the
// import's reports reach the caller as files done of all files, the file in hand counted by its
// pages, with the library's line, and the caller's cancel stops it as the operator's Cancel does.
// An import whose show's disk errs waits for the disk with the show, and the agent hears so at
// once, in the words naming the show's folder (not the file, read well from this computer), whether
// or not it asked for reports; the files are added once the import lands.
TEST_F(MediaToolsTest, anImportWaitingForTheShowsErringDiskIsAnsweredAtOnceAndLandsLater)
{
    const std::string waits = "The show's folder \u201C" + host->package()->url.string() +
                              "\u201D can't be reached: Input/output error.";
    // The fourth field carries the disk's message in place of page progress, and it is this line
    // that the early answer has to repeat.
    platform->importReports = {{"intro.mp4", 0, 0, waits}};
    platform->importSeconds = 5;
    std::optional<AgentResponse> answer;
    // No watch is passed, so the early answer cannot depend on the caller having asked for
    // progress.
    service->handle(
        AgentRequest{1, "import_media",
                     JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string()})}})},
        [&](AgentResponse response) { answer = std::move(response); });
    // Half a second is well short of the five the import takes, so an answer at this point can
    // only be the early one.
    time.advance(0.5);
    ASSERT_TRUE(answer) << "the agent waited on the disk that errs";
    ASSERT_TRUE(answer->ok) << answer->error.value_or("");
    EXPECT_EQ(*answer->result->member("importing"), JSONValue(true));
    EXPECT_EQ(*answer->result->member("waiting_on"), JSONValue(host->package()->url.string()));
    EXPECT_EQ(
        *answer->result->member("note"),
        JSONValue(
            waits +
            " The import goes on once it answers, and its files are added then; the history says when."));
    EXPECT_TRUE(host->show()->library.empty());
    // Brings the total to 5.5 seconds, past the import's five. The request was answered long ago,
    // yet the file must still be added.
    time.advance(5);
    ASSERT_EQ(host->show()->library.size(), 1u) << "the import that landed later added nothing";
    EXPECT_EQ(host->show()->library[0].name, "intro");
}

TEST_F(MediaToolsTest, importReportsItsProgressAndStopsAtTheCallersCancel)
{
    std::ofstream(folder / "Talk.pdf") << "%PDF-1.4";
    // Each entry is file, page and page count, with 0 of 0 where no pages are known yet. The
    // counts come from here; Talk.pdf itself holds nothing but a header.
    platform->importReports = {{"intro.mp4", 0, 0}, {"Talk.pdf", 0, 0}, {"Talk.pdf", 1, 4}, {"Talk.pdf", 2500, 5000}};
    std::vector<std::tuple<double, std::optional<double>, std::string>> reports;
    std::function<void()> stop;
    QRVNLiveAgent::AgentService::Watch watch;
    watch.progress = [&](double done, std::optional<double> total, std::string message) {
        reports.emplace_back(done, total, std::move(message));
    };
    // The service hands over a function that stops the import. The test keeps it and calls it
    // later, as a caller canceling its request would.
    watch.onCancel = [&](std::function<void()> stopImport) { stop = std::move(stopImport); };
    std::optional<AgentResponse> answer;
    service->handle(AgentRequest{1, "import_media",
                                 JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string(),
                                                                                (folder / "Talk.pdf").string()})}})},
                    [&](AgentResponse response) { answer = std::move(response); }, watch);
    time.advance(0.5);
    using Report = std::tuple<double, std::optional<double>, std::string>;
    // Progress is files finished plus the share of pages done in the current file. Page 1 of 4 in
    // the second file gives 1 + 1/4 = 1.25, and 2,500 of 5,000 gives 1.5. The total stays at two
    // files, and page numbers are grouped by thousands in the message.
    EXPECT_EQ(reports, (std::vector<Report>{{0, 2.0, "Importing intro.mp4\u2026"},
                                            {1, 2.0, "Importing Talk.pdf\u2026"},
                                            {1.25, 2.0, "Importing Talk.pdf \u00b7 1 of 4 pages"},
                                            {1.5, 2.0, "Importing Talk.pdf \u00b7 2,500 of 5,000 pages"}}));
    ASSERT_TRUE(stop);
    EXPECT_FALSE(answer);
    // Stopping only asks; the answer is looked for after the clock has moved on. It is a success
    // with failures listed, not an error.
    stop();
    time.advance(1);
    EXPECT_EQ(platform->importStops, 1);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok) << answer->error.value_or("");
    const std::string canceled = "The operator canceled the import before this file was imported.";
    // intro.mp4 is named as canceled even though the reports had moved on to Talk.pdf. Only files
    // that the import hands back count as landed, whatever its progress said.
    EXPECT_EQ(*answer->result->member("failed"),
              JSONValue::array({JSONValue::object({{"file", "intro.mp4"}, {"reason", canceled}}),
                                JSONValue::object({{"file", "Talk.pdf"}, {"reason", canceled}})}));
    EXPECT_TRUE(host->show()->library.empty());
}

TEST_F(MediaToolsTest, theImportsRefusalIsTheAnswerAndNothingIsAdded)
{
    // A refusal of the import as a whole becomes the tool's error word for word, rather than a
    // failure entry for each file.
    platform->importRefusal = "Another import is running; import these files again once it has finished.";
    EXPECT_EQ(refusal("import_media", JSONValue::object({{"paths", JSONValue::array({(folder / "intro.mp4").string()})}})),
              "Another import is running; import these files again once it has finished.");
    EXPECT_TRUE(host->show()->library.empty());
    EXPECT_TRUE(host->edits.empty());
}

TEST_F(MediaToolsTest, importNeedsPaths)
{
    EXPECT_EQ(refusal("import_media", JSONValue::object({{"paths", JSONValue::array({})}})), "Give one or more file paths.");
}

TEST_F(MediaToolsTest, ndiSourcesAreListedAfterTheWait)
{
    // Listed out of order on purpose of the check below: the answer sorts by name, and a sender
    // without an address gets a null url rather than no url key.
    platform->senders = {{"STUDIO (Camera 2)", std::nullopt}, {"STUDIO (Camera 1)", "10.0.0.5:5961"}};
    JSONValue result = ok("list_ndi_sources", JSONValue::object({{"wait_seconds", 0.3}}));
    EXPECT_EQ(platform->discoveryWaits, std::vector<double>{0.3});
    EXPECT_EQ(*result.member("sources"),
              JSONValue::array({JSONValue::object({{"name", "STUDIO (Camera 1)"}, {"url", "10.0.0.5:5961"}}),
                                JSONValue::object({{"name", "STUDIO (Camera 2)"}, {"url", nullptr}})}));
    // With no wait_seconds the search lasts 2 seconds.
    ok("list_ndi_sources");
    EXPECT_EQ(platform->discoveryWaits.back(), 2.0);

    // Even after the close, the refusal is about the NDI runtime and not about a show, so listing
    // sources does not need one open.
    host->close();
    platform->discoveryFailure = "The NDI runtime is not installed. Local show playback is still available.";
    EXPECT_EQ(refusal("list_ndi_sources"), "The NDI runtime is not installed. Local show playback is still available.");
}

TEST_F(MediaToolsTest, anNDISourceIsAddedOncePerNameAndURL)
{
    // The name is trimmed and a blank url counts as none, so this request and the next describe
    // the same source and must return the same media item. Asking for a cue the second time adds
    // the cue without a second item.
    JSONValue first = ok("add_ndi_source", JSONValue::object({{"name", " Camera 1 "}, {"url", "   "}}));
    JSONValue again = ok("add_ndi_source", JSONValue::object({{"name", "Camera 1"}, {"add_cue", true}}));
    EXPECT_EQ(*first.member("media"), *again.member("media"));
    EXPECT_EQ(*again.member("cue")->member("name"), JSONValue("Camera 1"));
    EXPECT_EQ(*again.member("media")->member("ndi_source"), JSONValue::object({{"name", "Camera 1"}, {"url", nullptr}}));
    // The same name with an address is a different source, which makes the library's second item.
    ok("add_ndi_source", JSONValue::object({{"name", "Camera 1"}, {"url", "10.0.0.9"}}));
    EXPECT_EQ(host->show()->library.size(), 2u);
    // A blank cue_name is refused even though add_cue was not given.
    EXPECT_EQ(refusal("add_ndi_source", JSONValue::object({{"name", "Camera 1"}, {"cue_name", " "}})), "Give cue_name.");
}

} // namespace
} // namespace QRVNLiveAgentTests
