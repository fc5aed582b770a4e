#pragma once

#include <QString>

#include <optional>

namespace QRVNShowStage {

// What the stage display shows the speaker. The live engine publishes it; it lives here, below
// the engine, because the stage picture draws it.
struct ConfidenceState {
    std::optional<int> slideNumber; // present while a deck is shown
    std::optional<int> slideCount;
    QString sectionName;
    std::optional<QString> currentSlide; // file paths of page images
    std::optional<QString> nextSlide;
    QString notes;
    std::optional<QString> stageMessage;

    friend bool operator==(const ConfidenceState&, const ConfidenceState&) = default;
};

} // namespace QRVNShowStage
