#pragma once

// What the slide worker owes the open show: the one owner of that line of work. It holds the items
// whose slides are being drawn (as the latest request left each), the new songs among them with
// how each lands in the show it was asked for, how long the worker has made no step, and the items
// whose pages the disk refused, drawn again on a back-off (1 s doubling to 30 s) until it takes
// them. The app model keeps the show and asks it.
//
// Everything here runs on the model's thread. A drawing in flight ends by its answer, whatever
// show is open by then; one reset (`reset`) ends what is owed: the pages and their retry.

#include "QRVNLiveModel/Editing/ShowEdit.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/Backoff.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/Silence.hpp"
#include "QRVNSupport/UUID.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace QRVNLive {

class SlidesOwed : public std::enable_shared_from_this<SlidesOwed> {
public:
    using UUID = QRVNSupport::UUID;
    using MediaItem = QRVNLiveModel::MediaItem;
    using Show = QRVNLiveModel::Show;
    // How a new song lands in a show as it stands then: its item, and its cue where it was asked.
    using Placing = std::function<std::vector<QRVNLiveModel::ShowEdit>(const Show&, const MediaItem&)>;

    // `realClock` is the second clock the worker's silence is counted on (tests give their own).
    explicit SlidesOwed(QRVNSupport::Executor& executor,
                        const QRVNSupport::MonotonicClock& realClock = QRVNSupport::steadyClock());
    ~SlidesOwed();
    SlidesOwed(const SlidesOwed&) = delete;
    SlidesOwed& operator=(const SlidesOwed&) = delete;

    // MARK: words being drawn

    // A drawing of `item` was asked. `workerIdle`: the worker had nothing in hand, so its silence
    // is counted from now, from `steps`.
    void asked(const MediaItem& item, bool workerIdle, std::uint64_t steps);
    // A drawing of the item answered: once its last one has, it and its new song's landing go.
    void answered(const UUID& itemID);
    // The item as the latest drawing asked it, while one is in flight.
    std::optional<MediaItem> drawing(const UUID& itemID) const;
    // A new song, in no show until its drawing lands, and how it lands in `showID`'s show.
    void newSong(const UUID& itemID, const UUID& showID, Placing placing);
    // The edits that place a new song being drawn in `show`; none where it isn't one. Throws what
    // the placing throws.
    std::vector<QRVNLiveModel::ShowEdit> placing(const UUID& itemID, const Show& show,
                                                 const MediaItem& item) const;
    // The items being drawn as asked, named by their pages, where they differ from `show`'s: each
    // it holds, and each new song asked for it.
    std::vector<MediaItem> wordsBeingDrawn(const std::optional<Show>& show) const;
    // `show` holding those items: each one it holds changed, each new song placed.
    Show withWordsBeingDrawn(Show show, const std::vector<MediaItem>& drawn) const;

    // MARK: the worker's silence

    // How long the worker has made no step, given its steps now: counted in real time too, so
    // time that jumps on a test's virtual clock while the worker works is no silence.
    QRVNSupport::Duration silence(std::uint64_t steps);

    // MARK: pages owed

    // The disk refused the item's pages in `showID`'s show: they are owed, and `retry` runs once
    // the back-off's next wait has passed (that wait is answered). Another show's pages owed go.
    // `quietly`: pages an open found missing, whose retries leave the status line to the open's
    // words until they are drawn; an edit's refusal owed later is said again.
    QRVNSupport::Duration owe(const UUID& showID, const UUID& itemID, std::function<void()> retry,
                              bool quietly = false);
    bool owes() const { return !owed_.empty(); }
    bool owes(const UUID& itemID) const { return owed_.contains(itemID); }
    bool owesQuietly(const UUID& itemID) const { return quiet_.contains(itemID); }
    // The items owed, if they are `showID`'s show's.
    std::set<UUID> owedTo(const UUID& showID) const;
    // The item's pages landed, or it needs them no more: once nothing is owed the back-off starts
    // afresh.
    void paid(const UUID& itemID);
    // A retry waits for its time.
    bool retryWaits() const { return retry_.has_value(); }
    // Ends what is owed: the items, whose show they were, the retry waiting and the back-off.
    void reset();

private:
    QRVNSupport::Executor& executor_;
    const QRVNSupport::MonotonicClock& realClock_;
    struct Drawing {
        MediaItem item;
        int waiting = 0;
    };
    std::map<UUID, Drawing> drawing_;
    struct NewSong {
        UUID showID;
        Placing placing;
    };
    std::map<UUID, NewSong> newSongs_;
    // Made at the first drawing asked.
    std::optional<QRVNSupport::Silence> silence_;
    std::set<UUID> owed_;
    std::set<UUID> quiet_;
    std::optional<UUID> owedShow_;
    std::optional<QRVNSupport::Executor::TimerID> retry_;
    QRVNSupport::Backoff backoff_;
};

} // namespace QRVNLive
