#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace QRVNLiveModel {

// The refusal of a show edit; what() is the operator's sentence. Equal when the case and the
// payload are equal.
class ShowEditError : public std::runtime_error {
public:
    enum class Case {
        mediaInUse,
        invalidCueGroup,
        cueNotFound,
        sectionNotFound,
        mediaNotFound,
        emptyName,
        locked,
        cueGroupNotFound,
    };

    // The cues (or library items) that still use what was to be removed.
    static ShowEditError mediaInUse(std::vector<std::string> cueNames);
    // A playback-group refusal that carries its own sentence.
    static ShowEditError invalidCueGroup(std::string sentence);
    static ShowEditError cueNotFound() { return ShowEditError(Case::cueNotFound); }
    static ShowEditError sectionNotFound() { return ShowEditError(Case::sectionNotFound); }
    static ShowEditError mediaNotFound() { return ShowEditError(Case::mediaNotFound); }
    static ShowEditError emptyName() { return ShowEditError(Case::emptyName); }
    static ShowEditError locked() { return ShowEditError(Case::locked); }
    static ShowEditError cueGroupNotFound() { return ShowEditError(Case::cueGroupNotFound); }

    Case kind() const { return case_; }
    // mediaInUse's names; empty for every other case.
    const std::vector<std::string>& cueNames() const { return cueNames_; }
    // invalidCueGroup's sentence; empty for every other case.
    const std::string& groupSentence() const { return sentence_; }
    // The operator's sentence (the same text as what()).
    std::string errorDescription() const { return what(); }

    friend bool operator==(const ShowEditError& a, const ShowEditError& b) {
        return a.case_ == b.case_ && a.cueNames_ == b.cueNames_ && a.sentence_ == b.sentence_;
    }

private:
    explicit ShowEditError(Case kind, std::vector<std::string> cueNames = {}, std::string sentence = {});
    static std::string describe(Case kind, const std::vector<std::string>& cueNames, const std::string& sentence);

    Case case_;
    std::vector<std::string> cueNames_;
    std::string sentence_;
};

} // namespace QRVNLiveModel
