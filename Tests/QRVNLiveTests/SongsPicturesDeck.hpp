#pragma once

// A show of two songs, two pictures and a two-page deck, made by the built application itself
// (through its agent), so its folders and pages lie as an operator's show has them: for the tests
// and benchmarks that count what a share is asked when such a show is opened, saved or copied.

#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace SongsPicturesDeck {

// A PDF of `pages` blank pages, written by hand: the deck importer draws its pages.
inline void writeBlankPDF(const std::filesystem::path& file, int pages) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        kids += std::to_string(3 + page) + " 0 R ";
    }
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int page = 0; page < pages; ++page) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 180] >>");
    }
    std::ostringstream text;
    text << "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(static_cast<std::size_t>(text.tellp()));
        text << index + 1 << " 0 obj\n" << objects[index] << "\nendobj\n";
    }
    const auto table = static_cast<std::size_t>(text.tellp());
    text << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        text << line;
    }
    text << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << table << "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << text.str();
}

// Makes the show at `at` (its source files in `work`) with the application at `quorvane`, which
// must not be running; the agent is let in for it. Empty when made, else what went wrong.
inline std::string make(const std::filesystem::path& at, const std::filesystem::path& work, const std::string& quorvane) {
    using QRVNLiveAgentKit::JSONValue;
    using QRVNTestSupport::ChildProcess;
    QRVNLiveModel::ShowPackage::create(
        at, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, at.stem().string()));
    std::filesystem::create_directories(work);
    std::vector<JSONValue> files;
    for (const auto& [name, colour] : {std::pair{"Sunrise.png", Qt::darkYellow}, std::pair{"Cross.png", Qt::darkBlue}}) {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(QColor(colour));
        if (!picture.save(QString::fromStdString((work / name).string()))) {
            return "the picture couldn't be written";
        }
        files.emplace_back((work / name).string());
    }
    writeBlankPDF(work / "Talk.pdf", 2);
    files.emplace_back((work / "Talk.pdf").string());

    HungShareApplication::allowTheAgent();
    ChildProcess application(quorvane, {"-platform", "offscreen", at.string()});
    if (!application.started()) {
        return "the application didn't start";
    }
    std::string out;
    if (!HungShareApplication::waitForPreference(application, at.filename().string(), out)) {
        return "the show never opened: " + out;
    }
    std::string failure;
    {
        QRVNLiveAgentKit::AgentSocketClient agent(HungShareApplication::agentSocket().string());
        const std::vector<std::pair<std::string, JSONValue>> steps{
            {"add_song", JSONValue::object({{"lyrics", "Title: Morning\n[Verse 1]\nFirst light\n[Chorus]\nSing\n"}})},
            {"add_song", JSONValue::object({{"lyrics", "Title: Evening\n[Verse 1]\nLast light\n[Verse 2]\nRest\n"}})},
            {"import_media", JSONValue::object({{"paths", JSONValue(std::move(files))}})},
            {"save_show", JSONValue::object({})},
            {"quit_app", JSONValue::object({})}};
        for (const auto& [tool, arguments] : steps) {
            const auto answer = agent.call(tool, arguments, 120);
            if (!answer.ok) {
                failure = tool + ": " + answer.error.value_or("");
                break;
            }
        }
    }
    if (!failure.empty()) {
        application.kill();
    }
    const int status = application.wait(ChildProcess::Clock::now() + std::chrono::seconds(120), &out);
    if (failure.empty() && status != 0) {
        failure = "the application ended with " + std::to_string(status) + ": " + out;
    }
    return failure;
}

} // namespace SongsPicturesDeck
