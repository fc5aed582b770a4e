// Regenerating a song's lyric slides while the operator's edits, added slides and deletions survive.
#include "QRVNLiveModel/Show/MediaItem.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace QRVNLiveModel {

namespace {

using QRVNSupport::UUID;

// Keeps a slide with no boxes apart from one whose first box is empty: nullopt never equals an
// empty string, yet two sides without boxes compare equal and so can match each other.
std::optional<std::string> firstBoxText(const std::vector<TextBox>& boxes) {
    if (boxes.empty())
        return std::nullopt;
    return boxes.front().text;
}

// Baseline box i takes the identity of box i of `identities`, as far as both lists go.
void takeBoxIdentities(std::vector<TextBox>& boxes, const std::vector<TextBox>& identities) {
    // Boxes beyond the shorter list keep the ids they have: three boxes against two identities
    // change only boxes 0 and 1.
    for (std::size_t i = 0; i < boxes.size() && i < identities.size(); ++i)
        boxes[i].id = identities[i].id;
}

// The page is left out on purpose of the comparison, so a caller that needs one exact slide has to
// compare pages as well.
bool sameSinging(const LyricSlideSource& a, const LyricSlideSource& b) {
    return a.sectionID == b.sectionID && a.occurrence == b.occurrence;
}

} // namespace

// Pairs each new section with at most one old section, then returns a copy in which the sections
// and the order both use the old ids. Matching is greedy, from the strongest evidence to the
// weakest, and the first free old section that fits wins.
Song Song::preservingSectionIDs(const Song& old) const {
    const std::size_t oldCount = old.sections.size();
    std::vector<bool> available(oldCount, true);
    std::vector<std::optional<std::size_t>> matched(sections.size());
    const auto lowerName = [](const std::string& name) {
        return QRVNSupport::Unicode::normalizedNFC(QRVNSupport::Unicode::lowercased(name));
    };
    // Each pass covers all sections before a weaker one starts, so a weak match cannot take an old
    // section that a stronger one needs. With old Chorus/"la" and new Chorus/"hey" and
    // Bridge/"la", pass 2 gives the old id to Bridge, and pass 3 finds nothing left for Chorus.
    for (int pass = 1; pass <= 3; ++pass) {
        for (std::size_t n = 0; n < sections.size(); ++n) {
            if (matched[n])
                continue;
            const SongSection& mine = sections[n];
            for (std::size_t o = 0; o < oldCount; ++o) {
                if (!available[o])
                    continue;
                const SongSection& theirs = old.sections[o];
                bool matches = false;
                if (pass == 1)
                    matches = mine.id == theirs.id || (mine.name == theirs.name && mine.text == theirs.text);
                else if (pass == 2)
                    matches = mine.text == theirs.text;
                else
                    matches = lowerName(mine.name) == lowerName(theirs.name);
                if (matches) {
                    matched[n] = o;
                    available[o] = false;
                    break;
                }
            }
        }
    }

    // Maps an id used in the new song to the id that replaces it, while `taken` holds the old ids
    // already handed out. Both must be complete before the unmatched sections are examined below.
    std::unordered_map<UUID, UUID> renamed;
    std::unordered_set<UUID> taken;
    for (std::size_t n = 0; n < sections.size(); ++n) {
        if (!matched[n])
            continue;
        const UUID& oldID = old.sections[*matched[n]].id;
        renamed.emplace(sections[n].id, oldID);
        taken.insert(oldID);
    }
    // A section that found no match but carries an identity given to another one gets a new identity,
    // so that no two sections (and no entry of the order) come to mean the same section.
    for (std::size_t n = 0; n < sections.size(); ++n)
        if (!matched[n] && taken.count(sections[n].id) && !renamed.count(sections[n].id))
            renamed.emplace(sections[n].id, UUID::random());

    Song result = *this;
    // A matched section reads its id straight from its own match and not through `renamed`, which
    // holds just one entry per new id.
    for (std::size_t n = 0; n < result.sections.size(); ++n) {
        if (matched[n])
            result.sections[n].id = old.sections[*matched[n]].id;
        else if (auto found = renamed.find(sections[n].id); found != renamed.end())
            result.sections[n].id = found->second;
    }
    // The order names sections by id, so it needs the same translation; an entry left with a
    // replaced id would find no section in madeSlides and its slides would vanish. Ids without an
    // entry in `renamed` stay as they are.
    for (UUID& id : result.order)
        if (auto found = renamed.find(id); found != renamed.end())
            id = found->second;
    return result;
}

// Freshly generated slides carry random source ids; this gives them back the ids of the old
// sources they continue. The order and number of slides don't change. A slide without a match
// keeps its new id, and updatingSong recognizes new lyrics by exactly that.
std::vector<MadeSlide> MediaItem::reconcileGenerated(std::vector<MadeSlide> generated,
                                                     const std::vector<LyricSlideSource>& sources) {
    // Old sources by singing, each list in ascending index order.
    std::map<std::pair<UUID, std::int64_t>, std::vector<std::size_t>> bySinging;
    for (std::size_t i = 0; i < sources.size(); ++i)
        bySinging[{sources[i].sectionID, sources[i].occurrence}].push_back(i);
    // Shared by both passes, so an old source is handed out at most once and two generated slides
    // never end up with the same old id.
    std::vector<bool> available(sources.size(), true);
    std::vector<std::optional<std::size_t>> assigned(generated.size());

    // Returns a pointer into `bySinging`, which stays valid because the map is not changed after
    // it is filled; null means this singing did not exist before.
    const auto candidates = [&](const LyricSlideSource& source) -> const std::vector<std::size_t>* {
        auto found = bySinging.find({source.sectionID, source.occurrence});
        return found == bySinging.end() ? nullptr : &found->second;
    };
    // First pass: the same singing and the same first-box text.
    for (std::size_t g = 0; g < generated.size(); ++g) {
        const auto& source = generated[g].lyricSource;
        if (!source)
            continue;
        const auto* list = candidates(*source);
        if (!list)
            continue;
        // Text goes before page number so that an inserted page does not shift the identities
        // after it. Old pages "A", "B" against new pages "N", "A", "B": A and B keep their sources
        // although their pages moved by one, and N finds none free.
        const auto text = firstBoxText(source->baseline.boxes);
        for (std::size_t s : *list) {
            if (available[s] && firstBoxText(sources[s].baseline.boxes) == text) {
                assigned[g] = s;
                available[s] = false;
                break;
            }
        }
    }
    // Second pass: the same singing, the same page when there is one.
    for (std::size_t g = 0; g < generated.size(); ++g) {
        const auto& source = generated[g].lyricSource;
        if (!source || assigned[g])
            continue;
        const auto* list = candidates(*source);
        if (!list)
            continue;
        // This pass catches pages whose words changed. Old "A", "B" against new "A", "B2": the
        // first pass links page 0, and here page 1 finds the free source with page 1.
        std::optional<std::size_t> first;
        std::optional<std::size_t> samePage;
        for (std::size_t s : *list) {
            if (!available[s])
                continue;
            if (!first)
                first = s;
            if (sources[s].page == source->page) {
                samePage = s;
                break;
            }
        }
        // Without a free source of the same page, the lowest free one of that singing is used, so
        // a reworded lyric that also moved still keeps an identity.
        if (auto chosen = samePage ? samePage : first) {
            assigned[g] = *chosen;
            available[*chosen] = false;
        }
    }

    for (std::size_t g = 0; g < generated.size(); ++g) {
        if (!assigned[g])
            continue;
        const LyricSlideSource& old = sources[*assigned[g]];
        MadeSlide& slide = generated[g];
        // Only the source id is taken over; the slide's own id stays the generated one.
        slide.lyricSource->id = old.id;
        // The slide and its baseline are both set from this one list, so their boxes carry the
        // same ids.
        std::vector<TextBox> boxes = slide.lyricSource->baseline.boxes;
        takeBoxIdentities(boxes, old.baseline.boxes);
        slide.boxes = boxes;
        slide.lyricSource->baseline.boxes = std::move(boxes);
    }
    return generated;
}

// Links the deck's existing slides to the lyric pages they came from, so that later updates can
// tell them apart. Returns true only when it filled the list.
bool MediaItem::prepareSongSlidesForEditing() {
    // The presence of the list, even an empty one, marks the deck as prepared, so the linking by
    // position below happens once and not again after the operator has rearranged slides.
    if (!song || !deck || deck->lyricSources)
        return false;
    const std::vector<MadeSlide> generated = song->madeSlides();
    // A deck without made slides takes the generated ones, and each of those is then found through
    // its own link.
    std::vector<MadeSlide> slides = deck->made ? *deck->made : generated;
    // Stops one slide from being claimed by two lyric pages.
    std::vector<bool> used(slides.size(), false);
    std::vector<LyricSlideSource> sources;

    for (std::size_t p = 0; p < generated.size(); ++p) {
        if (!generated[p].lyricSource)
            continue;
        LyricSlideSource source = *generated[p].lyricSource;
        std::optional<std::size_t> k;
        // By identity: a slide already linked to this section, singing and page.
        for (std::size_t i = 0; i < slides.size() && !k; ++i) {
            const auto& linked = slides[i].lyricSource;
            if (!used[i] && linked && sameSinging(*linked, source) && linked->page == source.page)
                k = i;
        }
        // Else by position, when the counts agree or the first texts do.
        if (!k && p < slides.size() && !used[p] && !slides[p].lyricSource) {
            // With 5 slides and 5 generated pages, slide 2 belongs to page 2 even if its text was
            // edited. With 6 slides and 5 pages the positions prove less, so the first text must
            // still agree.
            const bool sameCount = slides.size() == generated.size();
            if (sameCount || firstBoxText(slides[p].effectiveBoxes()) == firstBoxText(source.baseline.boxes))
                k = p;
        }
        if (k) {
            used[*k] = true;
            MadeSlide& slide = slides[*k];
            if (!slide.lyricSource) {
                // The source takes the slide's id, not the reverse, so the slide keeps its
                // identity and the two ids are equal; updatingSong relies on that equality when it
                // decides whether a slide may be dropped.
                source.id = slide.id;
                takeBoxIdentities(source.baseline.boxes, slide.effectiveBoxes());
                slide.lyricSource = source;
            } else {
                // An existing link wins over the regenerated source, so the list holds the same
                // source id as the slide.
                source = *slide.lyricSource;
            }
        }
        // A page that no slide claimed is recorded too. Its id then counts as known in
        // updatingSong, which is how a deleted slide stays deleted.
        sources.push_back(std::move(source));
    }
    deck->made = std::move(slides);
    deck->lyricSources = std::move(sources);
    return true;
}

// Works on a copy and leaves this item unchanged. The steps build on each other: link the old
// slides, carry over section ids, regenerate, carry over source ids, merge or drop each current
// slide, and last put the new slides in place.
MediaItem MediaItem::updatingSong(const Song& newSong) const {
    MediaItem copy = *this;
    // Without an earlier song there are no edits to keep, so the deck is built directly from the
    // generated slides.
    if (!copy.song) {
        std::vector<MadeSlide> slides = newSong.madeSlides();
        std::vector<LyricSlideSource> sources;
        for (const MadeSlide& slide : slides)
            if (slide.lyricSource)
                sources.push_back(*slide.lyricSource);
        copy.song = newSong;
        copy.deck = DeckInfo({}, {}, {}, "Lyrics", std::move(slides), std::move(sources), std::nullopt);
        return copy;
    }
    copy.prepareSongSlidesForEditing();
    // With a song but no deck there is nothing to update, and the copy goes back with its old
    // song.
    if (!copy.deck)
        return copy;
    DeckInfo& deck = *copy.deck;

    // Must come before the slides are generated: reconcileGenerated looks up old sources by
    // section id, and sections with new ids would match nothing.
    Song song = newSong.preservingSectionIDs(*copy.song);
    // The deck's lists are replaced at the end: take them instead of copying.
    const std::vector<LyricSlideSource> oldSources =
        deck.lyricSources ? std::move(*deck.lyricSources) : std::vector<LyricSlideSource>{};
    // Separates the two reasons why a regenerated lyric has no slide: a known id means that its
    // slide was removed, an unknown id that the lyric is new.
    std::unordered_set<UUID> known;
    for (const LyricSlideSource& source : oldSources)
        known.insert(source.id);

    const std::vector<MadeSlide> regenerated = reconcileGenerated(song.madeSlides(), oldSources);
    std::vector<LyricSlideSource> newSources;
    std::unordered_map<UUID, std::size_t> bySource; // the first regenerated slide of each source
    for (std::size_t i = 0; i < regenerated.size(); ++i) {
        if (!regenerated[i].lyricSource)
            continue;
        newSources.push_back(*regenerated[i].lyricSource);
        bySource.emplace(regenerated[i].lyricSource->id, i);
    }

    std::vector<MadeSlide> current = deck.made ? std::move(*deck.made) : std::vector<MadeSlide>{};

    // The order check: the linked slides still stand in their generated order, each once.
    std::vector<UUID> linked;
    for (const MadeSlide& slide : current)
        if (slide.lyricSource)
            linked.push_back(slide.lyricSource->id);
    const std::unordered_set<UUID> linkedSet(linked.begin(), linked.end());
    std::vector<UUID> generatedOrder;
    // Sources without a slide are left out, so a deletion alone does not break the order. For
    // sources A, B, C the slides A, C still hold; C, A or A, A, C do not.
    for (const LyricSlideSource& source : oldSources)
        if (linkedSet.count(source.id))
            generatedOrder.push_back(source.id);
    const bool orderHolds = linked == generatedOrder;

    std::vector<MadeSlide> remaining;
    remaining.reserve(current.size());
    for (MadeSlide& slide : current) {
        if (!slide.lyricSource) {
            remaining.push_back(std::move(slide));
            continue;
        }
        const UUID& sourceID = slide.lyricSource->id;
        // The lyric still exists, so the slide is merged with its regenerated version instead of
        // being replaced by it.
        if (auto found = bySource.find(sourceID); found != bySource.end()) {
            remaining.push_back(slide.mergingLyrics(regenerated[found->second]));
        } else if (known.count(sourceID) && slide.id == sourceID && !slide.hasManualLyricEdits()) {
            continue; // its lyric is gone and the operator never touched it
        } else {
            // The lyric is gone but the slide was edited, or its own id differs from its source's.
            // It stays as a plain slide, because its source will not be in the new list.
            slide.lyricSource.reset();
            remaining.push_back(std::move(slide));
        }
    }

    std::vector<MadeSlide> result;
    if (!orderHolds) {
        // Keep the operator's order; new lyrics go before the next slide of a later lyric part.
        result = std::move(remaining);
        // For new lyrics N1, N2 before B and slides B, A, N1 goes in front of B, then N2 in front
        // of B, giving N1, N2, B, A. When no later lyric has a slide, find_if returns the end and
        // the new slide goes last.
        for (std::size_t q = 0; q < regenerated.size(); ++q) {
            const MadeSlide& slide = regenerated[q];
            if (!slide.lyricSource || known.count(slide.lyricSource->id))
                continue;
            std::unordered_set<UUID> later;
            for (std::size_t after = q + 1; after < regenerated.size(); ++after)
                if (regenerated[after].lyricSource)
                    later.insert(regenerated[after].lyricSource->id);
            auto before = std::find_if(result.begin(), result.end(), [&](const MadeSlide& placed) {
                return placed.lyricSource && later.count(placed.lyricSource->id);
            });
            result.insert(before, slide);
        }
    } else {
        // Rebuild in the new sung order; plain slides travel with the lyric slide before them.
        std::size_t index = 0;
        // Plain slides ahead of the first lyric slide have no lyric to travel with, so they stay
        // at the front.
        while (index < remaining.size() && !remaining[index].lyricSource)
            result.push_back(std::move(remaining[index++]));
        std::unordered_map<UUID, std::vector<MadeSlide>> groups;
        // Here remaining[index] is linked at the start of each round, since the plain slides
        // before it are already consumed. Slides P, L1, Q, L2 form the groups L1 with Q, and L2;
        // if L2 is now sung first, the result is P, L2, L1, Q.
        while (index < remaining.size()) {
            std::vector<MadeSlide>& group = groups[remaining[index].lyricSource->id];
            group.push_back(std::move(remaining[index++]));
            while (index < remaining.size() && !remaining[index].lyricSource)
                group.push_back(std::move(remaining[index++]));
        }
        for (const MadeSlide& slide : regenerated) {
            if (!slide.lyricSource)
                continue;
            const UUID& sourceID = slide.lyricSource->id;
            if (auto group = groups.find(sourceID); group != groups.end()) {
                for (MadeSlide& member : group->second)
                    result.push_back(std::move(member));
                // The members have been moved from, so the group must not be found a second time.
                groups.erase(group);
            } else if (!known.count(sourceID)) {
                result.push_back(slide);
            }
        }
    }

    // The deck is never left without slides: one blank solid slide stands in when the new song
    // gives none and nothing of the old deck remains.
    if (result.empty())
        result.emplace_back(UUID::random(), MadeSlide::Layout::solid, std::string(), std::string(), 0,
                            std::nullopt, std::string(), std::vector<TextBox>{}, false, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt);

    // Slides, sources and song are replaced together, as the sources refer to the section ids of
    // exactly this song.
    deck.made = std::move(result);
    deck.lyricSources = std::move(newSources);
    copy.song = std::move(song);
    return copy;
}

} // namespace QRVNLiveModel
