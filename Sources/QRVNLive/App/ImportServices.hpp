#pragma once

// The app model's import, waveform and backdrop services over the engine's back-ends.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNSupport/Executor.hpp"

#include <memory>

namespace QRVNLive {

// Media files through the engine's importer, decks exported through LibreOffice.
std::shared_ptr<MediaImporting> makeMediaImporter(QRVNSupport::Executor& executor);
// Peak levels through the engine's waveform reader.
std::shared_ptr<WaveformReading> makeWaveformReader(QRVNSupport::Executor& executor);
// Backdrop loops rendered on a worker of their own into `folder` (the shared Looks folder when empty).
std::shared_ptr<BackdropMaking> makeBackdropMaker(QRVNSupport::Executor& executor,
                                                  std::filesystem::path folder = {});

} // namespace QRVNLive
