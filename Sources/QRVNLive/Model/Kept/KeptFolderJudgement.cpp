#include "QRVNLive/Model/Kept/KeptFolderJudgement.hpp"

#include <algorithm>

namespace QRVNLive {

KeptFolderJudgement judgeKeptFolder(const QRVNLiveModel::KeptCopy& copy, const KeptFolderLook& look, bool asAgent) {
    using Way = KeptFolderJudgement::Way;
    switch (look.kind) {
    case KeptFolderLook::Case::gone:
        return {Way::ownShow, "as its folder is gone (" + look.reason + ")"};
    case KeptFolderLook::Case::unreadable:
    case KeptFolderLook::Case::lost:
        // Kept without knowing what it was made on: never saved over whatever the folder holds.
        if (!copy.base)
            return {Way::ownShow, "as its folder couldn't be read (" + look.reason + ")"};
        return {look.kind == KeptFolderLook::Case::lost ? Way::intoLostFolder : Way::waitForItsDisk, {}};
    case KeptFolderLook::Case::holds:
        break;
    }
    const bool holdsTheChanges = look.digest && look.digest == copy.digest;
    // A write of this application's that landed late is its own, not another's.
    const bool ownLateWrite = look.digest && std::ranges::find(copy.landing, *look.digest) != copy.landing.end();
    // Another's save there, or one of this computer made since the changes were kept: nothing
    // there is written over unasked.
    const bool holdsTheirs = look.digest && look.digest != copy.base && !holdsTheChanges && !ownLateWrite;
    if (holdsTheirs || (!copy.base && !holdsTheChanges) || !look.digest) {
        const std::string why = "as its folder holds a newer save of the show";
        return {asAgent ? Way::ownShow : Way::ask, why};
    }
    return {Way::intoFolder, {}, holdsTheChanges};
}

} // namespace QRVNLive
