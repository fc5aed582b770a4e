#pragma once

// Where kept changes go, judged once from what a look at the show's folder found: a plain
// function of the copy and the look, so every case is one row of a table.

#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include <optional>
#include <string>

namespace QRVNLive {

// What a look at a kept copy's show folder found.
struct KeptFolderLook {
    // holds: its show.json was read (`digest`); lost: the folder is there without one; gone: no
    // folder; unreadable: its disk errs or didn't answer (`reason` says which).
    enum class Case { holds, lost, gone, unreadable } kind = Case::holds;
    std::optional<std::string> digest;
    std::string reason;
    std::string restored; // a show.json a dead save left aside, put back: said once
};

struct KeptFolderJudgement {
    enum class Way {
        // A show of their own beside the folder, to be placed with Save As (`why` says why).
        ownShow,
        // Another's save is there: the operator chooses (the agent gets ownShow).
        ask,
        // The same show at its own place, saved there once its disk answers, only over the
        // show.json the changes were made on.
        waitForItsDisk,
        // The same show at its own place, whose folder lost its show.json: saved there.
        intoLostFolder,
        // Into the show opened from its folder, which holds what they were made on (or them).
        intoFolder,
    } way = Way::intoFolder;
    std::string why;
    // The folder holds exactly the kept show already.
    bool holdsTheChanges = false;
    friend bool operator==(const KeptFolderJudgement&, const KeptFolderJudgement&) = default;
};

KeptFolderJudgement judgeKeptFolder(const QRVNLiveModel::KeptCopy& copy, const KeptFolderLook& look, bool asAgent);

} // namespace QRVNLive
