/*
 * Rewrites a show document in place so that nothing outside the removed cues still points at them,
 * and gathers the ids of the records it changed or dropped in one shared set. The entry point runs
 * three steps over separate parts of the document: provider fallback links, then failure policies
 * in acts, then control profiles together with timers. Each step looks through read access first
 * and asks for edit access only on a record that must change. Pad slots need the most work,
 * because one slot can target another, so the full set of doomed slots is worked out before a
 * control is dropped.
 */
#include "QRVNShowCore/Editor/CueReferenceRemoval.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace QRVNShowCore {

namespace {

using QRVNSupport::UUID;

bool fallsBackToRemoved(const ShowFailurePolicy& policy, const ShowEditIDSet& removed) {
    const auto cueID = policy.fallbackCueID();
    return cueID && removed.contains(*cueID);
}

// The identifier is dereferenced only for cue and slot targets, so those two cases must carry one;
// command and focus targets are never affected. The caller passes the doomed slots as well, which
// is what lets a chain of slots be followed one step at a time.
bool targetsRemoved(const ControlTarget& target, const ShowEditIDSet& removedCues, const ShowEditIDSet& removedSlots) {
    const auto id = target.identifier();
    switch (target.targetCase()) {
    case ControlTarget::Case::cue: return removedCues.contains(*id);
    case ControlTarget::Case::slot: return removedSlots.contains(*id);
    case ControlTarget::Case::command:
    case ControlTarget::Case::focus: return false;
    }
    return false;
}

// Links are handled in two passes. A link whose primary cue is gone is erased whole, even if its
// fallback is gone too, so the second pass meets only links with a surviving primary and merely
// clears their fallback.
void dropLinks(ShowDocument& document, const ShowEditIDSet& removed, ShowEditIDSet& touched) {
    // Walks backwards because an erase shifts the later links down by one; going forwards would
    // skip the link after each erased one.
    for (std::size_t index = document.providerFallbackLinks.size(); index-- > 0;) {
        const auto& link = document.providerFallbackLinks[index];
        if (removed.contains(link.primaryCueID())) {
            // The id is recorded before the erase, since the reference no longer names this link
            // afterwards.
            touched.insert(link.id());
            document.providerFallbackLinks.erase(index);
        }
    }
    for (std::size_t index = 0; index < document.providerFallbackLinks.size(); ++index) {
        const auto& fallback = document.providerFallbackLinks[index].fallbackCueID();
        if (fallback && removed.contains(*fallback)) {
            auto& link = document.providerFallbackLinks.edit(index);
            link.dropFallbackCue();
            touched.insert(link.id());
        }
    }
}

// True if the cue's own policy or that of one of its actions falls back to a removed cue. The
// callers use it to decide whether to ask for edit access at all.
bool cueNeedsPolicyChange(const Cue& cue, const ShowEditIDSet& removed) {
    return fallsBackToRemoved(cue.failurePolicy, removed) ||
           std::any_of(cue.actions.begin(), cue.actions.end(),
                       [&](const ShowAction& action) { return fallsBackToRemoved(action.failurePolicy, removed); });
}

bool sceneNeedsPolicyChange(const Scene& scene, const ShowEditIDSet& removed) {
    return fallsBackToRemoved(scene.failurePolicy, removed) ||
           std::any_of(scene.cues.begin(), scene.cues.end(),
                       [&](const Cue& cue) { return cueNeedsPolicyChange(cue, removed); });
}

// Scene, cue and action policies are tested separately, and only the id of the record whose policy
// changed is reported. If just one action fell back to a removed cue, its action id is added but
// not the ids of its cue and scene.
void holdInsteadOfRemovedFallbacks(ShowDocument& document, const ShowEditIDSet& removed, ShowEditIDSet& touched) {
    for (std::size_t actIndex = 0; actIndex < document.acts.size(); ++actIndex) {
        for (std::size_t sceneIndex = 0; sceneIndex < document.acts[actIndex].scenes.size(); ++sceneIndex) {
            // Tests the whole scene, its cues and their actions through read access, so that an
            // unaffected scene and its act are not opened for editing.
            if (!sceneNeedsPolicyChange(document.acts[actIndex].scenes[sceneIndex], removed)) {
                continue;
            }
            Scene& scene = document.acts.edit(actIndex).scenes.edit(sceneIndex);
            if (fallsBackToRemoved(scene.failurePolicy, removed)) {
                scene.failurePolicy = ShowFailurePolicy::holdOnRequiredFailure();
                touched.insert(scene.id);
            }
            for (std::size_t cueIndex = 0; cueIndex < scene.cues.size(); ++cueIndex) {
                if (!cueNeedsPolicyChange(scene.cues[cueIndex], removed)) {
                    continue;
                }
                Cue& cue = scene.cues.edit(cueIndex);
                if (fallsBackToRemoved(cue.failurePolicy, removed)) {
                    cue.failurePolicy = ShowFailurePolicy::holdOnRequiredFailure();
                    touched.insert(cue.id);
                }
                for (ShowAction& action : cue.actions) {
                    if (fallsBackToRemoved(action.failurePolicy, removed)) {
                        action.failurePolicy = ShowFailurePolicy::holdOnRequiredFailure();
                        touched.insert(action.id);
                    }
                }
            }
        }
    }
}

// Every pad slot that reaches a removed cue, directly or through other slots, in whatever order
// the profiles and pages hold them.
ShowEditIDSet slotsReachingRemovedCues(const ShowDocument& document, const ShowEditIDSet& removed) {
    // Repeats until a pass adds no slot. Say A targets B, B targets C and C targets a removed cue,
    // held in the order A, B, C: the first pass adds C, the second B, the third A, and a fourth
    // finds nothing new. The set only grows and is limited by the slots present, so the loop ends.
    // Slots that only target each other are never added.
    ShowEditIDSet slots;
    std::size_t before = 0;
    do {
        before = slots.size();
        for (const ControlProfile& profile : document.controlProfiles) {
            for (const ControlPadPage& page : profile.padPages) {
                for (const ControlPadSlot& slot : page.slots) {
                    if (targetsRemoved(slot.target, removed, slots)) {
                        slots.insert(slot.id);
                    }
                }
            }
        }
    } while (slots.size() != before);
    return slots;
}

// A binding goes for either end: its target is a removed cue or doomed slot, or its source is a
// pad whose slot is itself going.
bool bindingGoes(const ControlBinding& binding, const ShowEditIDSet& removed, const ShowEditIDSet& slots) {
    const auto* pad = binding.source.pad();
    return targetsRemoved(binding.target, removed, slots) || (pad && slots.contains(pad->slotID));
}

void dropControls(ShowDocument& document, const ShowEditIDSet& removed, ShowEditIDSet& touched) {
    // Worked out once for the whole document before a slot is erased. Erasing first would break
    // the chains, and a slot in one profile may be reached from another.
    const ShowEditIDSet slots = slotsReachingRemovedCues(document, removed);
    for (std::size_t index = 0; index < document.controlProfiles.size(); ++index) {
        const ControlProfile& current = document.controlProfiles[index];
        const bool bindingsChange = std::any_of(current.bindings.begin(), current.bindings.end(),
                                                [&](const ControlBinding& b) { return bindingGoes(b, removed, slots); });
        const bool pagesChange = std::any_of(current.padPages.begin(), current.padPages.end(), [&](const ControlPadPage& page) {
            return std::any_of(page.slots.begin(), page.slots.end(),
                               [&](const ControlPadSlot& slot) { return slots.contains(slot.id); });
        });
        if (!bindingsChange && !pagesChange) {
            continue;
        }
        ControlProfile& profile = document.controlProfiles.edit(index);
        // The predicate records the id as it decides, because the binding no longer exists once
        // the erase is done.
        std::erase_if(profile.bindings, [&](const ControlBinding& binding) {
            if (!bindingGoes(binding, removed, slots)) {
                return false;
            }
            touched.insert(binding.id);
            return true;
        });
        // Only slots are taken out; a page that loses its last slot stays in the profile.
        for (ControlPadPage& page : profile.padPages) {
            std::erase_if(page.slots, [&](const ControlPadSlot& slot) {
                if (!slots.contains(slot.id)) {
                    return false;
                }
                touched.insert(slot.id);
                return true;
            });
        }
    }

    // Timers reuse the same slot set, which still holds the ids of slots already erased above. A
    // timer is changed if it fires a removed cue itself or if its control target reaches one
    // through slots.
    for (std::size_t index = 0; index < document.timers.size(); ++index) {
        const ShowTimerCompletionPolicy& policy = document.timers[index].completionPolicy;
        const auto firedCue = policy.cueID();
        const auto* control = policy.controlTarget();
        if ((firedCue && removed.contains(*firedCue)) || (control && targetsRemoved(*control, removed, slots))) {
            ShowTimer& timer = document.timers.edit(index);
            timer.completionPolicy = ShowTimerCompletionPolicy::holdAtZero();
            touched.insert(timer.id);
        }
    }
}

} // namespace

ShowEditIDSet removeReferencesToCues(ShowDocument& document, const ShowEditIDSet& removedCueIDs) {
    ShowEditIDSet touched;
    if (removedCueIDs.empty()) {
        return touched;
    }
    dropLinks(document, removedCueIDs, touched);
    holdInsteadOfRemovedFallbacks(document, removedCueIDs, touched);
    dropControls(document, removedCueIDs, touched);
    return touched;
}

} // namespace QRVNShowCore
