/*
 * Starts a program with posix_spawn and talks to it over three pipes. The constructor builds the
 * environment and launches the child; after that, callers write to its input, read its output
 * against deadlines and collect its exit status. readLine and remainingOutput share one buffer, so
 * bytes that arrive behind a line are kept for the next call. A child that reads to the end of its
 * input needs closeInput before remainingOutput or waitForExit can finish early.
 */
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A child process with its three standard streams on pipes; killed if still running at the end.
class ChildProcess {
public:
    // environment: variables to set (a value) or remove (no value) on top of ours.
    ChildProcess(const std::vector<std::string>& arguments,
        const std::map<std::string, std::optional<std::string>>& environment, const std::string& workingFolder = "")
    {
        int in[2], out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2
        // below lose that flag and survive. Without it the child would hold the write end of its
        // own input and never see it end.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (!workingFolder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        }
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=');
            // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
            // An entry without one becomes a name with an empty value.
            variables[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
        }
        for (const auto& [name, value] : environment) {
            if (value) {
                variables[name] = *value;
            } else {
                variables.erase(name);
            }
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : variables) {
            envText.push_back(name + "=" + value);
        }
        // Pointers are taken only once envText is complete, because a growing vector moves its
        // strings and would leave earlier pointers dangling. Both arrays must end with a null
        // pointer.
        std::vector<char*> envp;
        for (auto& text : envText) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argumentCopies = arguments;
        std::vector<char*> argv;
        for (auto& text : argumentCopies) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        // argv[0] is used as a path as it stands; posix_spawn does not search PATH.
        int result = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The child's ends are closed here in the parent, so reads on stdout_ and stderr_ report
        // the end once the last process holding a write end has gone.
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
        if (result != 0) {
            throw std::runtime_error("spawn failed");
        }
    }

    ~ChildProcess()
    {
        // A child not yet reaped still owns its pid, even if it has already ended, so the kill
        // cannot hit another process. The waitpid then leaves no zombie.
        closeInput();
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        ::close(stdout_);
        ::close(stderr_);
    }

    bool writeLine(const std::string& line) { return writeRaw(line + "\n"); }

    bool writeRaw(const std::string& bytes)
    {
        // A pipe may take only part of the bytes, so the loop resumes at offset; it blocks while
        // the pipe is full.
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            ssize_t written = ::write(stdin_, bytes.data() + offset, bytes.size() - offset);
            if (written <= 0) {
                return false;
            }
            offset += static_cast<std::size_t>(written);
        }
        return true;
    }

    void closeInput()
    {
        if (stdin_ >= 0) {
            ::close(stdin_);
        }
        // The reset makes a second call, such as the destructor's, harmless, and later writes fail
        // instead of reaching a reused descriptor.
        stdin_ = -1;
    }

    // The next line of standard output without its line feed; no value at its end or after the limit.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // The buffer is searched before the clock is checked, so a complete line is returned
            // even with a limit of zero. If "a\nb" arrives, "a" is returned and "b" stays in
            // output_ until its line feed comes; at the end of the stream it is left for
            // remainingOutput.
            auto feed = output_.find('\n');
            if (feed != std::string::npos) {
                std::string line = output_.substr(0, feed);
                output_.erase(0, feed + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd entry{stdout_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[65536];
            ssize_t count = ::read(stdout_, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            output_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Everything left on standard output until it closes (or the limit passes); standard error is
    // drained at the same time so that a talkative child never blocks on a full pipe.
    std::string remainingOutput(std::chrono::milliseconds limit = std::chrono::seconds(240))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        bool outOpen = true;
        bool errOpen = true;
        while (outOpen && std::chrono::steady_clock::now() < deadline) {
            // poll ignores a negative descriptor, so a finished standard error no longer wakes the
            // loop. The 100 ms timeout lets the deadline be checked again while the child is
            // silent.
            pollfd entries[2] = {{stdout_, POLLIN, 0}, {errOpen ? stderr_ : -1, POLLIN, 0}};
            if (::poll(entries, 2, 100) <= 0) {
                continue;
            }
            char chunk[65536];
            // Any event counts, not just POLLIN: a hang-up must lead to the read that returns 0
            // and marks the end.
            if (entries[0].revents != 0) {
                ssize_t count = ::read(stdout_, chunk, sizeof chunk);
                if (count <= 0) {
                    outOpen = false;
                } else {
                    output_.append(chunk, static_cast<std::size_t>(count));
                }
            }
            if (errOpen && entries[1].revents != 0) {
                ssize_t count = ::read(stderr_, chunk, sizeof chunk);
                if (count <= 0) {
                    errOpen = false;
                } else {
                    errors_.append(chunk, static_cast<std::size_t>(count));
                }
            }
        }
        // The buffer is returned without being cleared, so it begins with what readLine left over,
        // and a second call returns the same text again.
        return output_;
    }

    // Takes what is waiting without blocking and returns all standard error gathered so far,
    // including what remainingOutput drained.
    std::string errorOutput()
    {
        pollfd entry{stderr_, POLLIN, 0};
        char chunk[4096];
        while (::poll(&entry, 1, 0) > 0) {
            ssize_t count = ::read(stderr_, chunk, sizeof chunk);
            // At the end of the stream poll keeps reporting a hang-up, so this break is what ends
            // the loop.
            if (count <= 0) {
                break;
            }
            errors_.append(chunk, static_cast<std::size_t>(count));
        }
        return errors_;
    }

    // The exit status, or no value when it did not end within the limit (or ended by a signal).
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // Nothing is drained while waiting, so a child with more output than a pipe holds has to
        // be read first.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // Set for an end by signal too: the child is reaped, and the destructor must not
                // signal a pid that may be reused.
                exited_ = true;
                if (WIFEXITED(status)) {
                    return WEXITSTATUS(status);
                }
                return std::nullopt;
            }
            ::usleep(5000);
        }
        return std::nullopt;
    }

    pid_t pid() const { return pid_; }

    // Bytes written to standard input that the child has not read yet.
    int unreadInput() const
    {
        // Gives -1 once the input is closed or when the query fails, so 0 really means an empty
        // pipe.
        int bytes = 0;
        return stdin_ >= 0 && ::ioctl(stdin_, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    // Bytes read from the child but not yet handed out by readLine.
    std::string output_;
    std::string errors_;
    bool exited_ = false;
};
