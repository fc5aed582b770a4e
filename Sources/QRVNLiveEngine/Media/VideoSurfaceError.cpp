/*
 * Builds the errors a failed preparation can give, each pairing a case that code can compare with
 * a sentence for people.
 */
#include "QRVNLiveEngine/Media/VideoSurfaceError.hpp"

#include "QRVNSupport/OutOfThreads.hpp"

namespace QRVNLiveEngine {

VideoSurfaceError::VideoSurfaceError(Kind kind, std::string text, const std::string& description)
    : std::runtime_error(description)
    , kind_(kind)
    , text_(std::move(text))
{
}

VideoSurfaceError VideoSurfaceError::loadFailed(const std::string& text)
{
    // The text is passed twice: as text(), which operator== compares for this case, and as what().
    return {Kind::loadFailed, text, text};
}

VideoSurfaceError VideoSurfaceError::noPlayableDuration()
{
    return {Kind::noPlayableDuration, {}, "The video has no playable duration."};
}

VideoSurfaceError VideoSurfaceError::noVideoTrack()
{
    return {Kind::noVideoTrack, {}, "The file has no video track."};
}

VideoSurfaceError VideoSurfaceError::notReadyInTime()
{
    return {Kind::notReadyInTime, {}, "The video was not ready in time."};
}

VideoSurfaceError VideoSurfaceError::fileDidNotAnswer()
{
    return {Kind::fileDidNotAnswer, {}, "The video's file didn't answer; the disk or share may have stopped answering."};
}

std::string VideoSurfaceError::reason() const
{
    // Only a lack of threads has a reason that differs from what(); the other cases give their
    // full sentence.
    return kind_ == Kind::outOfThreads ? std::string(QRVNSupport::outOfThreads) : std::string(what());
}

VideoSurfaceError VideoSurfaceError::outOfThreads()
{
    return {Kind::outOfThreads, {}, QRVNSupport::outOfThreadsSentence};
}

} // namespace QRVNLiveEngine
