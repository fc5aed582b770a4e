#pragma once

#include <stdexcept>
#include <string>

namespace QRVNLiveAgentKit {

// The error of both ends of the control socket; what() is the sentence callers show.
class AgentSocketError : public std::runtime_error {
public:
    enum class Case {
        system,
        pathTooLong,
        invalidPath,
        notRunning,
        // The server did not take the connection in time (it is at its connection cap and none of
        // them came free), so the request was never sent.
        busy,
        // Nothing answered the connection at all (the application is stopped or hung), so the
        // request was never sent.
        notAnswering,
        closed,
        timedOut,
        responseLost,
        // Start refused: another instance answers on the path.
        alreadyServing,
        // Start refused: something other than a socket is at the path.
        pathOccupied,
        // The server said why it couldn't take the connection, and closed it: nothing was sent.
        refused,
    };

    static AgentSocketError system(std::string sentence);
    // "<prefix>: <strerror(errorNumber)>"
    static AgentSocketError system(const std::string& prefix, int errorNumber);
    static AgentSocketError pathTooLong();
    static AgentSocketError invalidPath();
    static AgentSocketError notRunning();
    static AgentSocketError busy();
    static AgentSocketError notAnswering();
    static AgentSocketError closed();
    static AgentSocketError timedOut();
    static AgentSocketError responseLost();
    static AgentSocketError alreadyServing();
    static AgentSocketError pathOccupied();
    // The server's own sentence.
    static AgentSocketError refused(const std::string& sentence);

    Case errorCase() const { return case_; }

    friend bool operator==(const AgentSocketError& a, const AgentSocketError& b)
    {
        return a.case_ == b.case_
            && ((a.case_ != Case::system && a.case_ != Case::refused) || std::string(a.what()) == b.what());
    }

private:
    AgentSocketError(Case errorCase, const std::string& sentence) : std::runtime_error(sentence), case_(errorCase) {}
    Case case_;
};

} // namespace QRVNLiveAgentKit
