/*
 * Builds the refusal of a show edit and fixes its wording when the error is made. Each factory
 * ends in the one constructor, which has describe turn the case and its payload into the text that
 * what() returns.
 */
#include "QRVNLiveModel/Editing/ShowEditError.hpp"

namespace QRVNLiveModel {

// The base is initialised before the members, so describe reads the names and the sentence before
// they are moved away.
ShowEditError::ShowEditError(Case kind, std::vector<std::string> cueNames, std::string sentence)
    : std::runtime_error(describe(kind, cueNames, sentence)), case_(kind), cueNames_(std::move(cueNames)),
      sentence_(std::move(sentence)) {}

ShowEditError ShowEditError::mediaInUse(std::vector<std::string> cueNames) {
    return ShowEditError(Case::mediaInUse, std::move(cueNames));
}

ShowEditError ShowEditError::invalidCueGroup(std::string sentence) {
    return ShowEditError(Case::invalidCueGroup, {}, std::move(sentence));
}

std::string ShowEditError::describe(Case kind, const std::vector<std::string>& cueNames,
                                    const std::string& sentence) {
    switch (kind) {
    case Case::mediaInUse: {
        // One name gives "Still used by cue Intro."; two give "Still used by cues Intro, Outro."
        std::string text = cueNames.size() == 1 ? "Still used by cue " : "Still used by cues ";
        for (std::size_t i = 0; i < cueNames.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += cueNames[i];
        }
        return text + ".";
    }
    case Case::invalidCueGroup:
        return sentence;
    case Case::cueNotFound:
        return "That cue no longer exists.";
    case Case::sectionNotFound:
        return "That section no longer exists.";
    case Case::mediaNotFound:
        return "That media is missing from the show.";
    case Case::emptyName:
        return "Names can't be empty.";
    case Case::locked:
        return "Show Mode is on. Return to Edit to make changes.";
    case Case::cueGroupNotFound:
        return "That cue group no longer exists.";
    }
    // The switch has no default, so only a value outside the enumerators gets here; it yields an
    // empty text.
    return {};
}

} // namespace QRVNLiveModel
