#pragma once

#include <optional>
#include <string>

namespace QRVNLiveModel {

// What the stage display shows the speaker.
struct ConfidenceState {
    std::optional<int> slideNumber; // from 1, present while a deck's slide is shown
    std::optional<int> slideCount;
    std::string sectionName;
    std::optional<std::string> currentSlide; // file paths of page pictures
    std::optional<std::string> nextSlide;    // absent at the last slide
    std::string notes;
    std::optional<std::string> stageMessage;

    friend bool operator==(const ConfidenceState&, const ConfidenceState&) = default;
};

} // namespace QRVNLiveModel
