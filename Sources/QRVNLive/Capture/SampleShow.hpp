#pragma once

// The show capture mode photographs: a one-day conference built afresh on every run in a package
// of its own in the temporary folder, with the media its screens need to look real. Everything
// but the identifiers and the package's place is fixed, so two runs draw the same pictures.
// Main thread only (the slide maker draws there).

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QByteArray>

#include <optional>
#include <string_view>
#include <utility>

namespace QRVNLive::Snapshot {

// The fictitious product of the sample conference and the artist of its songs.
inline constexpr std::string_view sampleProduct = "Tallyroute";
inline constexpr std::string_view sampleSongAuthor = "Mara Quell";

// A new package "qrvn-snapshot-<UUID>.quorvane" in the temporary folder holding the sample show.
// No value only when the package cannot be created; every later failure leaves a file out and
// still gives the show.
std::optional<std::pair<QRVNLiveModel::Show, QRVNLiveModel::ShowPackage>> makeSampleShow();

// The made-slide deck "Break slides" with the pages the slide maker drew into the package; without
// pages when it could not draw or write them.
QRVNLiveModel::MediaItem sampleMadeSlides(const QRVNLiveModel::ShowPackage& package);

// The sound "Applause sting": six seconds of a 330 Hz tone, quiet, then swelling and fading with a
// slow tremolo, written as "Audio/Applause sting.caf" (32-bit float, 22,050 Hz, mono). The item
// comes back whether or not the file could be written.
QRVNLiveModel::MediaItem sampleSting(const QRVNLiveModel::ShowPackage& package);
// Sample i of the sting: the tone, its envelope and its tremolo at i / 22,050 s.
float stingSample(std::int64_t frame);
inline constexpr int stingRate = 22050;
inline constexpr std::int64_t stingFrames = 132300;
// The sting as a CAF file's bytes; no value when FFmpeg can't write it.
std::optional<QByteArray> stingCAF();

// One 1920 x 1080 opaque sample slide as PNG: the conference header, an accent bar, the wrapped
// title and, from 1 up, the page number at the lower right. No value when it can't be drawn.
std::optional<QByteArray> slidePNG(std::string_view title, std::int64_t number);

// The sample song's text in the lyrics format: exactly 400 bytes of UTF-8.
std::string_view sampleSongText();

} // namespace QRVNLive::Snapshot
