// Where kept changes go, from what a look at the show's folder found: one row per case.

#include "QRVNLive/Model/Kept/KeptFolderJudgement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using QRVNLive::judgeKeptFolder;
using QRVNLive::KeptFolderJudgement;
using QRVNLive::KeptFolderLook;
using Way = KeptFolderJudgement::Way;
using Case = KeptFolderLook::Case;

struct Row {
    const char* name;
    Case kind;
    std::optional<std::string> found; // the digest of the folder's show.json
    std::optional<std::string> base;  // what the changes were made on
    std::vector<std::string> landing; // this application's own writes still on their way there
    bool asAgent;
    KeptFolderJudgement judged;
};

TEST(KeptFolderJudgement, EachLookGoesOneWay) {
    const std::string newer = "as its folder holds a newer save of the show";
    const std::vector<Row> rows{
        {"the folder holds the base", Case::holds, "base", "base", {}, false, {Way::intoFolder, {}, false}},
        {"the folder holds the changes", Case::holds, "kept", "base", {}, false, {Way::intoFolder, {}, true}},
        {"its own late write", Case::holds, "late", "base", {"late"}, false, {Way::intoFolder, {}, false}},
        {"another's save", Case::holds, "theirs", "base", {}, false, {Way::ask, newer, false}},
        {"another's save, asked by the agent", Case::holds, "theirs", "base", {}, true, {Way::ownShow, newer, false}},
        {"the base unknown", Case::holds, "base", std::nullopt, {}, false, {Way::ask, newer, false}},
        {"the base unknown, the changes there", Case::holds, "kept", std::nullopt, {}, false,
         {Way::intoFolder, {}, true}},
        {"lost its show.json", Case::lost, std::nullopt, "base", {}, false, {Way::intoLostFolder, {}, false}},
        {"lost, the base unknown", Case::lost, std::nullopt, std::nullopt, {}, false,
         {Way::ownShow, "as its folder couldn't be read (why)", false}},
        {"unreadable", Case::unreadable, std::nullopt, "base", {}, false, {Way::waitForItsDisk, {}, false}},
        {"unreadable, the base unknown", Case::unreadable, std::nullopt, std::nullopt, {}, true,
         {Way::ownShow, "as its folder couldn't be read (why)", false}},
        {"gone", Case::gone, std::nullopt, "base", {}, false, {Way::ownShow, "as its folder is gone (why)", false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QRVNLiveModel::KeptCopy copy;
        copy.base = row.base;
        copy.digest = "kept";
        copy.landing = row.landing;
        const KeptFolderLook look{row.kind, row.found, "why", {}};
        EXPECT_EQ(judgeKeptFolder(copy, look, row.asAgent), row.judged);
    }
}

} // namespace
