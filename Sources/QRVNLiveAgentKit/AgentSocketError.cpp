/*
 * Builds each error of the control socket by pairing a case, which code tests through errorCase(),
 * with the sentence that what() returns. Most cases have one fixed sentence here, while system and
 * refused carry text from the caller. Equality compares sentences for those two cases alone, so
 * rewording a fixed sentence leaves comparisons unchanged.
 */
#include "QRVNLiveAgentKit/AgentSocketError.hpp"

#include <cstring>

namespace QRVNLiveAgentKit {

AgentSocketError AgentSocketError::system(std::string sentence)
{
    return AgentSocketError(Case::system, sentence);
}

AgentSocketError AgentSocketError::system(const std::string& prefix, int errorNumber)
{
    // The number is passed in because errno may change in any later call, so callers save it
    // before they clean up. ENOTDIR with the prefix "Couldn't create the control socket's folder"
    // reads "Couldn't create the control socket's folder: Not a directory" in the C locale.
    return AgentSocketError(Case::system, prefix + ": " + std::strerror(errorNumber));
}

AgentSocketError AgentSocketError::pathTooLong()
{
    return AgentSocketError(Case::pathTooLong, "The control socket's path is too long.");
}

AgentSocketError AgentSocketError::invalidPath()
{
    return AgentSocketError(Case::invalidPath, "The control socket path must be an absolute path without null characters.");
}

AgentSocketError AgentSocketError::notRunning()
{
    return AgentSocketError(Case::notRunning,
        "Quorvane isn't running or its local connection is unavailable. Open Quorvane; check Settings \u2192 Agent control for connection errors.");
}

AgentSocketError AgentSocketError::busy()
{
    // The sentence may promise that nothing happened because this case means the request was never
    // sent.
    return AgentSocketError(Case::busy,
        "Quorvane didn't take the request because all of its agent connections are busy, so the action did not "
        "happen. Try again once another agent is done.");
}

AgentSocketError AgentSocketError::notAnswering()
{
    return AgentSocketError(Case::notAnswering,
        "Quorvane isn't answering (it may be stopped or frozen), so the action did not happen. Check Quorvane on its "
        "computer, then try again.");
}

AgentSocketError AgentSocketError::closed()
{
    return AgentSocketError(Case::closed, "Quorvane closed the connection.");
}

AgentSocketError AgentSocketError::timedOut()
{
    // Here the request may already have run, so the sentence asks for a look at the state before a
    // retry, which could repeat the action.
    return AgentSocketError(Case::timedOut,
        "Quorvane did not answer in time. The action may have happened; read get_show before retrying it.");
}

AgentSocketError AgentSocketError::responseLost()
{
    return AgentSocketError(Case::responseLost,
        "Quorvane closed the connection before answering. The action may have happened; read get_show before retrying it.");
}

AgentSocketError AgentSocketError::alreadyServing()
{
    return AgentSocketError(Case::alreadyServing,
        "Another copy of Quorvane is already answering on the control socket. Quit it, then turn agent control on again.");
}

AgentSocketError AgentSocketError::pathOccupied()
{
    return AgentSocketError(Case::pathOccupied,
        "Something other than a control socket is at the control socket's path. Move it away, then turn agent control on again.");
}

AgentSocketError AgentSocketError::refused(const std::string& sentence)
{
    return AgentSocketError(Case::refused, sentence);
}

} // namespace QRVNLiveAgentKit
