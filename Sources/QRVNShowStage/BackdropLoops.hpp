#pragma once

#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNSupport/CancellationToken.hpp"

#include <QImage>
#include <QPointF>

#include <array>
#include <filesystem>
#include <stdexcept>

// The six built-in moving backgrounds, rendered on first use into short H.264 QuickTime movies
// that loop without a seam, and kept in the user's own data folder for every later show.
namespace QRVNShowStage::BackdropLoops {

using QRVNLiveModel::BuiltInBackdrop;

class BackdropLoopError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

struct Palette {
    RGB base;
    std::array<RGB, 3> glows;
    explicit Palette(BuiltInBackdrop backdrop);
};

// $XDG_DATA_HOME/Quorvane/Looks (never a shared temporary folder).
std::filesystem::path folder();
// "<case name>-v1.mov" in the folder: one loop per backdrop, whatever size was asked.
std::filesystem::path url(BuiltInBackdrop backdrop, const std::filesystem::path& folder);
bool isReady(BuiltInBackdrop backdrop, const std::filesystem::path& folder);

// Renders the loop unless it exists, and returns its path. The movie is written under a private
// ".partial.mov" name and moved into place when complete, so readers never see half a loop and
// two requests may run at once; a failed render leaves no file behind. Blocks while it writes:
// call it from a worker thread, never the main thread. Throws BackdropLoopError, or
// QRVNSupport::CancellationError within a frame of `cancel` being cancelled.
std::filesystem::path make(BuiltInBackdrop backdrop, const std::filesystem::path& folder, int width, int height,
                           int seconds, int fps, const QRVNSupport::CancellationToken& cancel = {});

// Writes one movie of `frames` frames at `fps`, frame f at phase 2π·f/frames, 3 Mbit/s.
void write(const std::filesystem::path& file, const Palette& palette, int width, int height, int frames, int fps,
           const QRVNSupport::CancellationToken& cancel = {});

// One frame: the base colour under three radial glows moving on closed paths.
void draw(QImage& into, const Palette& palette, double phase);
// The glow centres at a phase, in fractions of the picture, y upward from the lower edge.
std::array<QPointF, 3> glowCentres(double phase);

} // namespace QRVNShowStage::BackdropLoops
