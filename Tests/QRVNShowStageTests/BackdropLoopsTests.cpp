/*
 * Tests the looping backdrop movies: where they are stored, how one frame is drawn, and how make
 * turns frames into a file. The movies are made small and short in temporary folders, then read
 * back with ffprobe and ffmpeg, so both tools must be installed. A finished movie is reused, two
 * makes at the same time end in one file, and a failed or cancelled make throws and leaves no
 * file.
 */
#include "QRVNShowStage/BackdropLoops.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QProcess>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <fstream>
#include <thread>

using namespace QRVNShowStage;
using namespace QRVNShowStage::BackdropLoops;
namespace fs = std::filesystem;

namespace {

// Runs one of the FFmpeg tools with a fixed argument list and a time limit; its standard output.
QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // The limit is 60 seconds. A tool that could not be started also ends up here, because
    // waitForFinished returns false for it.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess isn't destroyed while it still
        // runs.
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString probe(const fs::path& movie, const QString& entries) {
    // Counting frames makes ffprobe decode the stream, so the count is of frames that can really
    // be read and not a number from the header. The values come back on one line with commas, in
    // ffprobe's own order.
    return runTool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=" + entries, "-of", "csv=p=0", QString::fromStdString(movie.string())});
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code a missing folder gives an empty list and no exception, so an empty
    // result means no folder or nothing in it.
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path().filename());
    return files;
}

// The largest difference in a single channel: (10, 20, 30) and (12, 15, 30) are 5 apart.
int colourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

TEST(BackdropLoops, CacheLivesInTheUsersOwnDataFolder) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The variable must be set for the test run. Stopping here keeps a null pointer out of the
    // path below.
    ASSERT_NE(dataHome, nullptr);
    EXPECT_EQ(folder(), fs::path(dataHome) / "Quorvane" / "Looks");
    EXPECT_EQ(url(BuiltInBackdrop::ocean, folder()).filename(), "ocean-v1.mov");
    EXPECT_EQ(url(BuiltInBackdrop::drift, "/x").string(), "/x/drift-v1.mov");
}

TEST(BackdropLoops, GlowsStartOnTheirPathsAndCloseTheLoop) {
    const auto start = glowCentres(0);
    EXPECT_NEAR(start[0].x(), 0.48, 1e-12);
    EXPECT_NEAR(start[0].y(), 0.40, 1e-12);
    EXPECT_NEAR(start[1].x(), 0.619, 1e-3);
    EXPECT_NEAR(start[1].y(), 0.723, 1e-3);
    EXPECT_NEAR(start[2].x(), 0.392, 1e-3);
    EXPECT_NEAR(start[2].y(), 0.195, 1e-3);
    // One whole turn of the phase is one loop. Sine and cosine of 2π are not exact in floating
    // point, hence the small tolerance.
    const auto end = glowCentres(2 * std::numbers::pi);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(end[k].x(), start[k].x(), 1e-12);
        EXPECT_NEAR(end[k].y(), start[k].y(), 1e-12);
    }
    const Palette drift(BuiltInBackdrop::drift);
    EXPECT_EQ(drift.base, (RGB{8 / 255.0, 10 / 255.0, 28 / 255.0}));
    QImage first(160, 90, QImage::Format_ARGB32_Premultiplied);
    QImage after(160, 90, QImage::Format_ARGB32_Premultiplied);
    draw(first, drift, 0);
    draw(after, drift, 2 * std::numbers::pi);
    // Whole images can be compared exactly, since the tiny phase error vanishes when colours are
    // rounded to 8 bits.
    EXPECT_EQ(first, after) << "the frame after the last equals the first";
    // Glow 1 is brightest near its centre (0.48 W, 0.40 H from the bottom).
    const QColor nearGlow = first.pixelColor(77, 90 - 36);
    // The centre is 0.48 × 160 = 76.8 across and 0.40 × 90 = 36 up, which is row 54 from the top.
    // The base colour has blue 28, so the glow must add more than 40.
    EXPECT_GT(nearGlow.blue(), 28 + 40);
    EXPECT_EQ(first.pixelColor(0, 0).alpha(), 255);
}

TEST(BackdropLoops, MakeWritesADecodableMovieOnce) {
    QRVNTestSupport::TemporaryFolder temporary;
    const fs::path looks = temporary / "Looks";
    EXPECT_FALSE(isReady(BuiltInBackdrop::drift, looks));
    // One second at 10 frames a second gives the 10 frames that the probe below expects.
    const fs::path movie = make(BuiltInBackdrop::drift, looks, 160, 90, 1, 10);
    EXPECT_EQ(movie, url(BuiltInBackdrop::drift, looks));
    EXPECT_TRUE(isReady(BuiltInBackdrop::drift, looks));
    EXPECT_EQ(filesIn(looks), std::vector<fs::path>{"drift-v1.mov"});
    EXPECT_EQ(probe(movie, "codec_name,width,height,r_frame_rate,nb_read_frames"), "h264,160,90,10/1,10");
    // Frame f is shown at f ÷ fps seconds.
    QStringList times;
    for (const QString& line : runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "frame=pts_time", "-of", "csv=p=0", QString::fromStdString(movie.string())})
                                   .split('\n')) {
        const QString time = line.section(',', 0, 0).trimmed(); // side data of the first frame adds a line
        if (!time.isEmpty())
            times << time;
    }
    ASSERT_EQ(times.size(), 10);
    for (int f = 0; f < 10; ++f)
        EXPECT_NEAR(times[f].toDouble(), f / 10.0, 1e-6) << f;

    // The first frame decodes to the drawing at phase 0, within what compression changes.
    const fs::path png = temporary / "first.png";
    runTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(movie.string()), "-frames:v", "1",
                       QString::fromStdString(png.string())});
    const QImage decoded(QString::fromStdString(png.string()));
    // Stops here if the picture did not load, since the pixel checks below need an image of this
    // size.
    ASSERT_EQ(decoded.size(), QSize(160, 90));
    QImage drawn(160, 90, QImage::Format_ARGB32_Premultiplied);
    draw(drawn, Palette(BuiltInBackdrop::drift), 0);
    for (const QPoint& at : {QPoint(77, 54), QPoint(5, 5), QPoint(150, 80), QPoint(99, 25)})
        EXPECT_LE(colourDistance(decoded.pixelColor(at), drawn.pixelColor(at)), 12) << at.x() << "," << at.y();

    // A loop that exists is returned at once, whatever size is asked (an odd size could not be written).
    const auto written = fs::last_write_time(movie);
    // Had this call rendered, the odd size would have made it throw; the unchanged file time shows
    // that nothing was written again.
    EXPECT_EQ(make(BuiltInBackdrop::drift, looks, 161, 91, 60, 30), movie);
    EXPECT_EQ(fs::last_write_time(movie), written);
}

TEST(BackdropLoops, TwoConcurrentMakesLeaveOneCompleteFile) {
    QRVNTestSupport::TemporaryFolder temporary;
    const fs::path looks = temporary / "Looks";
    fs::path first, second;
    // Each thread writes its own path variable, and both are joined before the paths are read, so
    // the test itself shares no unguarded data.
    std::thread a([&] { first = make(BuiltInBackdrop::ocean, looks, 128, 72, 2, 15); });
    std::thread b([&] { second = make(BuiltInBackdrop::ocean, looks, 128, 72, 2, 15); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(filesIn(looks), std::vector<fs::path>{"ocean-v1.mov"}) << "no partial file is left";
    // Two seconds at 15 frames a second make 30 frames; fewer would mean that a half-written movie
    // took the final name.
    EXPECT_EQ(probe(first, "nb_read_frames"), "30");
}

// The partial file is open before the first frame, so this is the path of a render cancelled
// part way.
TEST(BackdropLoops, ACancelledRenderStopsAndLeavesNoFileBehind) {
    QRVNTestSupport::TemporaryFolder temporary;
    const fs::path looks = temporary / "Looks";
    QRVNSupport::CancellationSource cancel;
    // Cancelling before make starts keeps the result independent of how fast the machine renders.
    cancel.cancel();
    EXPECT_THROW(make(BuiltInBackdrop::ember, looks, 1280, 720, 10, 30, cancel.token()), QRVNSupport::CancellationError);
    EXPECT_TRUE(filesIn(looks).empty());
}

TEST(BackdropLoops, FailedRenderLeavesNoFileBehind) {
    QRVNTestSupport::TemporaryFolder temporary;
    const fs::path looks = temporary / "Looks";
    // The width 161 is odd and the height even, so one odd side is enough to make the write fail.
    EXPECT_THROW(make(BuiltInBackdrop::ember, looks, 161, 90, 1, 10), BackdropLoopError);
    EXPECT_TRUE(filesIn(looks).empty());
    EXPECT_FALSE(isReady(BuiltInBackdrop::ember, looks));

    // A folder that cannot be made is an error sentence, not a crash.
    const fs::path blocked = temporary / "file";
    // An ordinary file now stands where the parent folder would have to be, so the Looks folder
    // can't be created. The temporary stream closes at the end of this statement.
    std::ofstream(blocked) << "x";
    try {
        make(BuiltInBackdrop::ember, blocked / "Looks", 160, 90, 1, 10);
        FAIL() << "no error";
    } catch (const BackdropLoopError& error) {
        // Searching backwards from position 0 tests for a prefix. The rest of the sentence is left
        // out because it depends on the temporary path.
        EXPECT_EQ(std::string(error.what()).rfind("The backdrop loop could not be written: the folder ", 0), 0u);
    }
}
