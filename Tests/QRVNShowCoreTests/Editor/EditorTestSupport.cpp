/*
 * Builds the shared inputs of the editor tests: a list of sample commands whose payloads all come
 * from one rich document, so their ids refer to items that exist in it, and a source of
 * predictable identifiers.
 */
#include "EditorTestSupport.hpp"

#include "ShowDocumentFixtures.hpp"

using namespace QRVNShowCore;

namespace QRVNShowCoreTests {

namespace {
using Command = ShowEditCommand;
}

// The position in the list matters, because the summary table test pairs it with its rows by
// index; a new command goes in the same place in both. Each front() needs richDocument() to hold
// at least one such item.
std::vector<ShowEditCommand> commandOfEveryCase() {
    const ShowDocument document = richDocument();
    const ShowAct& act = document.acts.front();
    const Scene& scene = act.scenes.front();
    const Cue& cue = scene.cues.front();
    return {
        Command::RenameShow{"New title"},
        Command::SetShowNotes{"Notes"},
        Command::UpdateSettings{document.settings},
        Command::InsertAct{act},
        Command::InsertScene{act.id, scene},
        Command::InsertCue{scene.id, cue},
        Command::InsertProviderCue{scene.id, cue, document.providerReferences.front(),
                                   document.providerFallbackLinks.front()},
        Command::RemoveActs{{act.id}},
        Command::RemoveScenes{{scene.id}},
        Command::RemoveCues{{cue.id}},
        Command::DuplicateCues{{cue.id}, scene.id, "d-"},
        Command::MoveCues{{cue.id}, scene.id, "m-"},
        Command::ReorderCues{scene.id, {cue.id}},
        Command::UpdateCues{{cue.id}, CueEditPatch{.title = "Renamed"}},
        Command::UpdateDestinations{document.destinations.toVector(), document.connections.toVector()},
        Command::UpsertPresentation{document.presentations.front(), document.presentationThemes.front()},
        Command::RemovePresentation{document.presentations.front().id},
        Command::UpsertTimer{document.timers.front()},
        Command::RemoveTimer{document.timers.front().id},
        Command::SendOperatorMessage{document.operatorMessages.front()},
        Command::RemoveOperatorMessage{document.operatorMessages.front().id},
    };
}


// The counter lives behind a shared pointer, so copies of the returned function continue one
// sequence instead of each restarting at first.
ShowIdentifierSource countingIdentifiers(int first) {
    auto next = std::make_shared<int>(first);
    return [next] { return fixtureID((*next)++); };
}

} // namespace QRVNShowCoreTests
