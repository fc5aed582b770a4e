#pragma once

// Songs long enough that drawing their slides takes a while, for the tests of waits on drawing.

#include "QRVNTestSupport/ChildProcess.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace LongSongs {

// Lyrics of `sections` verses of two lines each: a slide per verse.
inline std::string verses(int sections) {
    std::string lyrics;
    for (int section = 1; section <= sections; ++section) {
        const auto number = std::to_string(section);
        lyrics += "[Verse " + number + "]\nVerse " + number + " begins\nVerse " + number + " ends\n";
    }
    return lyrics;
}

// The same with its title, as the agent's add_song takes them.
inline std::string lyrics(const std::string& title, int sections) { return "Title: " + title + "\n" + verses(sections); }

// Until a page of slides was written below the folder (the drawing has begun), reading what the
// application says meanwhile.
inline bool waitForAPage(QRVNTestSupport::ChildProcess& application, const std::filesystem::path& folder) {
    using Clock = QRVNTestSupport::ChildProcess::Clock;
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    std::string out;
    while (Clock::now() < deadline) {
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
             !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
            if (entry->path().extension() == ".png") {
                return true;
            }
        }
        application.read(out, Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

} // namespace LongSongs
