/*
 * Carries a failure as a Kind that callers can branch on and a sentence to show; the static
 * factories are the only way to start one, since the constructor is private.
 */
#pragma once

#include <QString>

#include <stdexcept>

namespace QRVNLiveEngine {

// Raised when an NDI object cannot be made; what() is the operator's sentence.
class NDIError : public std::runtime_error {
public:
    enum class Kind { unavailable, creationFailed, invalidSource };

    static NDIError unavailable(const QString& statusMessage) { return {Kind::unavailable, statusMessage}; }
    static NDIError creationFailed(const QString& sentence) { return {Kind::creationFailed, sentence}; }
    static NDIError invalidSource() { return {Kind::invalidSource, QStringLiteral("Choose an NDI source before starting this cue.")}; }

    Kind kind() const { return kind_; }
    QString description() const { return description_; }

private:
    // Keeps the sentence twice: as UTF-8 for what(), and as the QString that description() returns
    // without converting back.
    NDIError(Kind kind, const QString& description)
        : std::runtime_error(description.toStdString()), kind_(kind), description_(description) {}

    Kind kind_;
    QString description_;
};

} // namespace QRVNLiveEngine
