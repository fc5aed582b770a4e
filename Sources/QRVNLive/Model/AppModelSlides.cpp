/*
 * Draws the pages of decks and songs on a worker and brings the outcome back into the open show.
 * An edit builds a changed copy of a MediaItem, slideDrawing_ draws it, and the show takes the
 * copy through edit() when the drawing lands. Between asking and landing, slidesOwed_ holds the
 * item, so a further edit or the editor can start from it; it also tracks items whose pages the
 * disk refused, for later retries. Callbacks hold the model weakly and look at the show afresh,
 * because it may be closed or saved elsewhere while a drawing runs.
 */
#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNLiveModel/Songs/SlideTemplate.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

namespace QRVNLive {

using QRVNLiveModel::DeckInfo;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

// Narrows drawAndJudgeSlides to the drawn item and drops how the show holds it. That suits callers
// adding a new item; those updating an existing one need the held state and call the other method.
void AppModel::drawSlides(const MediaItem& item, const std::string& failure,
                          std::function<void(std::optional<MediaItem>)> done, bool alert, bool keepsChange) {
    drawAndJudgeSlides(
        item, failure,
        [done = std::move(done)](std::optional<QRVNLiveModel::DrawnSlides::Lands> landed) {
            done(landed ? std::optional(std::move(landed->item)) : std::nullopt);
        },
        alert, keepsChange);
}

// Calls done at once with nullopt when no show or package is open, otherwise when the drawing
// lands. If the model is gone by then, done is not called at all, so a caller must not rely on it
// for cleanup.
void AppModel::drawAndJudgeSlides(const MediaItem& item, const std::string& failure,
                                  std::function<void(std::optional<QRVNLiveModel::DrawnSlides::Lands>)> done,
                                  bool alert, bool keepsChange) {
    if (!show_ || !package_) {
        done(std::nullopt);
        return;
    }
    const std::vector<MediaItem> library(show_->library.begin(), show_->library.end());
    // The show's id is fixed at asking time, so that judge can weigh it against whatever show is
    // open at landing.
    const QRVNLiveModel::DrawnSlides::Asked asked{show_->id, std::nullopt, keepsChange};
    drawForShow(item, *package_, library,
                [weak = weak_from_this(), asked, failure, alert,
                 done = std::move(done)](SlideDrawing::Result result) {
                    const auto model = weak.lock();
                    if (!model) {
                        return;
                    }
                    // Read at landing rather than captured, and null unless both show and package
                    // are present.
                    const auto* open = model->package_ && model->show_ ? &*model->show_ : nullptr;
                    auto judged = QRVNLiveModel::DrawnSlides::judge(std::move(result), asked, open);
                    if (const auto* failed = std::get_if<QRVNLiveModel::DrawnSlides::Fails>(&judged)) {
                        // An alert carries the bare sentence; the status line puts the caller's
                        // prefix before it, such as "Couldn't redraw the song: ".
                        if (alert) {
                            model->services_.panels->alert(failed->sentence);
                        } else {
                            model->setStatus(failure + failed->sentence);
                        }
                    }
                    auto* landed = std::get_if<QRVNLiveModel::DrawnSlides::Lands>(&judged);
                    done(landed ? std::optional(std::move(*landed)) : std::nullopt);
                });
}

// Registers the item as asked, then on landing works in a fixed order: mark it answered, swap the
// result if the show's folder moved, run land, and last of all record refused pages. With the
// model gone, land still receives the raw result.
void AppModel::drawForShow(MediaItem item, ShowPackage package, std::vector<MediaItem> library,
                           SlidesLanding land, std::shared_ptr<std::atomic<std::size_t>> drawn) {
    // The worker's silence is counted from the first drawing asked while it was idle.
    slidesOwed_->asked(item, !slideDrawing_->busy(), slideDrawing_->steps());
    watchWorkers();
    // Asked while editing was on: stored even if Show Mode went on meanwhile.
    const bool editing = !history_.isLocked;
    const auto showID = show_ ? std::optional(show_->id) : std::nullopt;
    // Copied out first, because package is moved in the same call that builds the callback, and
    // the order in which arguments are evaluated is not fixed.
    auto drawnInto = package.url;
    slideDrawing_->draw(
        item, std::move(package), std::move(library),
        [weak = weak_from_this(), asked = item, showID, drawnInto = std::move(drawnInto), editing,
         land = std::move(land)](SlideDrawing::Result result) {
            const auto model = weak.lock();
            if (!model) {
                land(std::move(result));
                return;
            }
            model->slidesOwed_->answered(asked.id);
            if (showID && model->package_ && model->stillOpen(*showID)) {
                // A moved show replaces the result with the asked item, so a write refused by the
                // old folder owes no retry here; the pages missing from the new folder are looked
                // for separately.
                if (auto moved = model->drawnForMovedShow(asked, drawnInto)) {
                    result = std::move(*moved);
                }
            }
            // Pages the disk refused are drawn again once the show holds the item.
            std::optional<QRVNLiveModel::SlidesUnwritten> unwritten;
            // Copied before landing because land takes the result by move. Acting on it must wait:
            // slidesUnwritten gives up unless the show holds an equal item, and a new song is not
            // there until land has added it.
            if (const auto* refused = std::get_if<QRVNLiveModel::SlidesUnwritten>(&result)) {
                unwritten = *refused;
            }
            // A drawing asked for while editing was locked lands without the landing flag, so its
            // edits get no exemption.
            if (!editing) {
                land(std::move(result));
            } else {
                model->landDrawnSlides([&] { land(std::move(result)); });
            }
            if (unwritten) {
                model->slidesUnwritten(*unwritten);
            }
        },
        std::move(drawn));
}

// Remembers where a song should go while its slides are still being drawn;
// keepWordsOfSilentDrawings uses this if the song has to be stored before its pages arrive.
void AppModel::newSongAsked(const UUID& itemID, SongPlacing placing) {
    if (show_) {
        slidesOwed_->newSong(itemID, show_->id, std::move(placing));
    }
}

void AppModel::slidesUnwritten(const QRVNLiveModel::SlidesUnwritten& unwritten, bool quietly) {
    const auto* held = show_ ? show_->media(unwritten.item.id) : nullptr;
    // Owed only while the show holds the change: one edited since draws its own pages.
    if (!held || !package_ || *held != unwritten.item) {
        return;
    }
    // The retry takes no item with it: it goes through everything owed to the show open at that
    // moment. The returned delay is used only for the status text, so a quiet debt is retried
    // without a message.
    const auto delay = slidesOwed_->owe(
        show_->id, unwritten.item.id,
        [weak = weak_from_this()] {
            if (const auto model = weak.lock()) {
                model->retryUnwrittenSlides();
            }
        },
        quietly);
    if (quietly) {
        return;
    }
    // Whole seconds, rounded down: a delay of 2500 ms reads "Trying again in 2 s."
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    setStatus(unwritten.sentence() + " Trying again in " + std::to_string(seconds) + " s.");
}

// Goes straight to slideDrawing_ instead of through drawForShow, since the show already holds
// these items and there is no edit to land.
void AppModel::retryUnwrittenSlides() {
    // A set of its own, so paying debts inside the loop cannot disturb the iteration.
    const auto owed = show_ && package_ ? slidesOwed_->owedTo(show_->id) : std::set<UUID>{};
    if (owed.empty()) {
        slidesOwed_->reset();
        return;
    }
    const std::vector<MediaItem> library(show_->library.begin(), show_->library.end());
    for (const auto& itemID : owed) {
        const auto* item = show_->media(itemID);
        // An item removed from the show, or left without made slides, has no pages to draw, so its
        // debt is dropped.
        if (!item || !item->deck || !item->deck->made) {
            slidesOwed_->paid(itemID);
            continue;
        }
        // Drawn from the item as the show holds it, into the show's folder as it is now (a Save As
        // meanwhile takes the pages along): nothing changes in the show when they land.
        slideDrawing_->draw(
            *item, *package_, library,
            [weak = weak_from_this(), held = *item, showID = show_->id](SlideDrawing::Result result) {
                const auto model = weak.lock();
                // The answer counts only for the same show and only while the debt stands; it may
                // have been paid while this drawing waited.
                if (!model || !model->stillOpen(showID) || !model->slidesOwed_->owes(held.id)) {
                    return;
                }
                if (const auto* refused = std::get_if<QRVNLiveModel::SlidesUnwritten>(&result)) {
                    // Several items may be refused in one round. If a retry is already waiting,
                    // this item simply stays owed and that retry picks it up, instead of each
                    // refusal setting its own.
                    if (!model->slidesOwed_->retryWaits()) {
                        // Passes the item as the show held it when the retry was asked, because
                        // slidesUnwritten compares it with the show's present item and drops the
                        // debt if it was edited since.
                        model->slidesUnwritten(
                            QRVNLiveModel::SlidesUnwritten{held, refused->reason, refused->error},
                            model->slidesOwed_->owesQuietly(held.id));
                    }
                    return;
                }
                model->slidesOwed_->paid(held.id);
                if (std::holds_alternative<MediaItem>(result)) {
                    model->setStatus("The slides of " + held.name + " were drawn.");
                    // No edit announces these pages, so the views are told to look again here.
                    model->lookForMissingPicturesAgain();
                    emit model->thumbnailsChanged();
                    emit model->slideImagesChanged();
                }
            });
    }
}

std::vector<MediaItem> AppModel::wordsBeingDrawn() const {
    return slidesOwed_->wordsBeingDrawn(show_);
}

AppModel::Show AppModel::withWordsBeingDrawn(Show show, const std::vector<MediaItem>& drawn) const {
    return slidesOwed_->withWordsBeingDrawn(std::move(show), drawn);
}

QRVNSupport::Duration AppModel::drawingSilence() {
    return slidesOwed_->silence(slideDrawing_->steps());
}

// Stores the words of items still being drawn without waiting for their pages. An item the show
// holds is updated in place; one it lacks is added through the placing noted by newSongAsked. The
// landing flag is raised around each item.
void AppModel::keepWordsOfSilentDrawings() {
    for (const auto& item : wordsBeingDrawn()) {
        landDrawnSlides([&] {
            if (show_->media(item.id)) {
                edit(ShowEdit::updateMedia(item));
                return;
            }
            // A new song goes where it was asked; its landing later finds it held and adds nothing.
            std::vector<ShowEdit> edits;
            try {
                edits = slidesOwed_->placing(item.id, *show_, item);
            } catch (const std::exception&) {
                // Leaves only this item's lambda; the loop goes on to the next item.
                return;
            }
            // Applied in order, stopping at the first refused edit, since later ones may build on
            // it.
            for (const auto& each : edits) {
                if (!edit(each)) {
                    return;
                }
            }
        });
    }
}

// A silence of exactly the limit already counts as stalled, matching the test in
// whenDrawingSilent.
bool AppModel::drawingMoves() {
    return slideDrawing_->busy() && drawingSilence() < QRVNSupport::Limits::file;
}

// Runs the given work once, on whichever comes first: the drawings settle, or the worker has been
// silent for the limit. Both routes share one function object, and each takes it out before
// calling it, so the second finds it empty, even if the work itself leads back here.
void AppModel::afterDrawing(std::function<void()> again, bool sayProgress) {
    auto go = std::make_shared<std::function<void()>>(std::move(again));
    auto once = [go] {
        if (const auto run = std::exchange(*go, nullptr)) {
            run();
        }
    };
    if (sayProgress) {
        settleDrawing(std::move(once));
    } else {
        slideDrawing_->settle(std::move(once));
    }
    // Needs no check of whether settle has already run the work: the first look finds the function
    // empty and stops.
    whenDrawingSilent(go);
}

// Looks once per interval and schedules the next look itself. It ends when the work has run, the
// model is gone or the worker is idle; in the idle case the settle route is the one that runs the
// work.
void AppModel::whenDrawingSilent(std::shared_ptr<std::function<void()>> go) {
    services_.executor.schedule(QRVNSupport::Limits::fileLook, [weak = weak_from_this(), go] {
        const auto model = weak.lock();
        if (!model || !*go || !model->slideDrawing_->busy()) {
            return;
        }
        if (model->drawingSilence() >= QRVNSupport::Limits::file) {
            if (const auto run = std::exchange(*go, nullptr)) {
                run();
            }
            return;
        }
        model->whenDrawingSilent(go);
    });
}

// Starts a watch at the present step count. The caller keeps it and passes the same one to each
// slidesWaitSentence call, so that silence is measured across calls.
QRVNSupport::Silence AppModel::slidesWatch() const {
    return QRVNSupport::Silence(QRVNSupport::steadyClock(), slideDrawing_->steps());
}

// With 3 of 12 pages drawn this gives "Drawing the slides: 3 of 12." After 8 silent seconds it
// also names the package path and the 8 s. Silence is cut to whole seconds, so 900 ms counts as 0
// and adds nothing.
std::string AppModel::slidesWaitSentence(QRVNSupport::Silence& watch) const {
    const auto progress = slideDrawing_->progress();
    std::string sentence = "Drawing the slides: " + std::to_string(progress.drawn) + " of " +
                           std::to_string(progress.asked) + ".";
    const auto silent =
        std::chrono::duration_cast<std::chrono::seconds>(watch.after(slideDrawing_->steps())).count();
    if (silent >= 1 && package_) {
        sentence += " \u201C" + package_->url.string() + "\u201D hasn't answered for " +
                    std::to_string(silent) + " s.";
    }
    return sentence;
}

// Returns nullopt when the folder is unchanged and the drawn result can stand. Otherwise it
// returns the asked item with its page names filled in by withPageNames, not the drawing's own
// result.
std::optional<MediaItem> AppModel::drawnForMovedShow(const MediaItem& asked,
                                                     const std::filesystem::path& drawnInto) {
    if (!package_ || package_->url == drawnInto) {
        return std::nullopt;
    }
    // Drawn into the folder a Save As copied from: the copy may lack those pages, which are drawn
    // into it once the item has landed.
    services_.executor.post([weak = weak_from_this(), url = package_->url] {
        // Compared again when the posted work runs, so a further move or a closed show in between
        // drops it.
        if (const auto model = weak.lock(); model && model->package_ && model->package_->url == url) {
            model->drawMissingPages();
        }
    });
    return QRVNShowStage::SlideMaker::withPageNames(asked);
}

std::string AppModel::slidesBeingDrawnSentence(std::size_t drawn, std::size_t asked) {
    return "Waiting for the slides being drawn: " + std::to_string(drawn) + " of " + std::to_string(asked) +
           " drawn.";
}

// Raises the flag only while land runs. Edits must therefore be made inside land itself; work it
// posts for later no longer sees the flag.
void AppModel::landDrawnSlides(const std::function<void()>& land) {
    const bool before = landingDrawnSlides_;
    landingDrawnSlides_ = true;
    // The destructor restores the flag even if land throws. A nested landing puts back true, so
    // the flag falls only when the outermost one ends.
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{landingDrawnSlides_, before};
    land();
}

// Prefers the version still being drawn to the one in the show. If a second edit comes before the
// first has landed, it builds on the first instead of undoing it.
std::optional<MediaItem> AppModel::itemForSlideEdit(const UUID& itemID) const {
    if (auto drawing = slidesOwed_->drawing(itemID)) {
        return drawing;
    }
    const auto* found = show_ ? show_->media(itemID) : nullptr;
    return found ? std::optional<MediaItem>(*found) : std::nullopt;
}

void AppModel::drainSlides() {
    slideDrawing_->drain();
}

// Nothing enters the show until the drawing lands, so a failed drawing leaves neither a media item
// nor a cue behind.
void AppModel::newSlides() {
    if (!show_ || !package_ || history_.isLocked) {
        return;
    }
    MadeSlide slide(UUID::random(), MadeSlide::Layout::title, "", "", 0x0B0B0D, std::nullopt, "",
                    QRVNLiveModel::boxes(QRVNLiveModel::SlideTemplate::title, show_->title, ""), false,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    DeckInfo deck({}, {}, {}, "Quorvane", std::vector<MadeSlide>{slide}, std::nullopt, std::nullopt);
    MediaItem item(UUID::random(), MediaKind::deck, "Slides", "made", std::nullopt, std::nullopt,
                   std::nullopt, std::move(deck), std::nullopt, std::nullopt);
    drawSlides(item, "Couldn't make the slides: ", [weak = weak_from_this()](std::optional<MediaItem> drawn) {
        auto model = weak.lock();
        if (!model || !drawn || !model->edit(ShowEdit::addMedia(*drawn))) {
            return;
        }
        // The cue is added only after the show has accepted the media it is made from. The editor
        // then opens at index 0, the deck's single slide.
        model->add(model->makeCue(*drawn));
        model->openSlideEditor(drawn->id, 0);
    });
}

// Reports the stored item through done, or nullopt when the show is closed or locked, the drawing
// fails or the edit is refused.
void AppModel::addSong(const QRVNLiveModel::Song& song, StoredItem done) {
    // Calling an empty std::function throws, so a do-nothing one stands in and the paths below
    // need no check.
    if (!done) {
        done = [](std::optional<MediaItem>) {};
    }
    if (!show_ || !package_ || history_.isLocked) {
        done(std::nullopt);
        return;
    }
    DeckInfo deck({}, {}, {}, "Lyrics", song.madeSlides(), std::nullopt, std::nullopt);
    MediaItem item(UUID::random(), MediaKind::deck, song.title.empty() ? "Song" : song.title, "made",
                   std::nullopt, std::nullopt, std::nullopt, std::move(deck), song, std::nullopt);
    drawSlides(item, "Couldn't make the song's slides: ",
               [weak = weak_from_this(), done = std::move(done)](std::optional<MediaItem> drawn) {
                   auto model = weak.lock();
                   if (!model || !drawn || !model->edit(ShowEdit::addMedia(*drawn))) {
                       done(std::nullopt);
                       return;
                   }
                   model->add(model->makeCue(*drawn));
                   done(drawn);
               });
}

// Works on the latest version of the song, drawn or not, and stores it only if the show does not
// already hold the result.
void AppModel::updateSong(const UUID& itemID, const QRVNLiveModel::Song& song, StoredItem done) {
    if (!done) {
        done = [](std::optional<MediaItem>) {};
    }
    if (!show_ || !package_ || history_.isLocked) {
        done(std::nullopt);
        return;
    }
    auto found = itemForSlideEdit(itemID);
    if (!found || !found->song) {
        done(std::nullopt);
        return;
    }
    auto item = *found;
    // A name the operator chose stays; one that followed the song follows it on.
    if (item.name == item.song->title && !song.title.empty()) {
        // With the old title "Dawn" and the new one "Morning", an item named "Dawn" becomes
        // "Morning" and one named "Opener" keeps its name. An empty new title leaves the name
        // alone.
        item.name = song.title;
    }
    // Must follow the name test, which compares against the old song's title.
    item = item.updatingSong(song);
    drawAndJudgeSlides(
        item, "Couldn't redraw the song: ",
        [weak = weak_from_this(),
         done = std::move(done)](std::optional<QRVNLiveModel::DrawnSlides::Lands> landed) {
            using Held = QRVNLiveModel::DrawnSlides::Held;
            auto model = weak.lock();
            // Held::none means the show has no such item any more, which counts as failure.
            // Held::otherwise means it holds a different version, so the edit must succeed. In the
            // remaining case no edit is needed and done gets the item directly.
            if (!model || !landed || landed->held == Held::none ||
                (landed->held == Held::otherwise && !model->edit(ShowEdit::updateMedia(landed->item)))) {
                done(std::nullopt);
                return;
            }
            done(std::move(landed->item));
        },
        false, true);
}

// Runs change at once on a copy of the slides; the show sees the outcome only when the redrawn
// pages land.
void AppModel::updateSlides(const UUID& itemID, const std::function<void(std::vector<MadeSlide>&)>& change) {
    if (!show_ || !package_ || history_.isLocked) {
        return;
    }
    auto found = itemForSlideEdit(itemID);
    if (!found) {
        return;
    }
    auto item = *found;
    item.prepareSongSlidesForEditing();
    if (item.deck) {
        item.deck->prepareForEditing();
    }
    // An empty list is still a list: the editor's insert menu fills an empty deck.
    if (!item.deck || !item.deck->made) {
        return;
    }
    auto slides = *item.deck->made;
    change(slides);
    // Compared with the prepared list, so a change that alters nothing costs no drawing and
    // discards the preparation too.
    if (slides == *item.deck->made) {
        return;
    }
    item.deck->made = std::move(slides);
    drawAndJudgeSlides(
        item, "Couldn't redraw the slides: ",
        [weak = weak_from_this()](std::optional<QRVNLiveModel::DrawnSlides::Lands> landed) {
            auto model = weak.lock();
            if (model && landed && landed->held == QRVNLiveModel::DrawnSlides::Held::otherwise) {
                model->edit(ShowEdit::updateMedia(landed->item));
            }
        },
        false, true);
}

// The name is stored directly, without a drawing. Empty and unchanged names make no edit.
void AppModel::renameMedia(const UUID& itemID, const std::string& name) {
    if (!show_) {
        return;
    }
    const auto* found = show_->media(itemID);
    if (!found || name.empty() || name == found->name) {
        return;
    }
    auto item = *found;
    item.name = name;
    edit(ShowEdit::updateMedia(item));
}

// May store edits before the editor opens, because a song or an unprepared deck must first be
// turned into editable slides. If the show refuses such an edit, the editor stays closed.
void AppModel::openSlideEditor(const UUID& itemID, std::int64_t slideIndex) {
    if (history_.isLocked) {
        return;
    }
    // Run before anything is read, so that the item below already includes the pending edit.
    runPendingEdit();
    // The editor opens on the slides just asked for (an inserted slide), once they landed.
    if (slidesOwed_->drawing(itemID)) {
        // Comes back through this same method once the drawings settle, with the index unchanged.
        // The show id is compared so that the request is dropped if another show was opened
        // meanwhile.
        slideDrawing_->settle([weak = weak_from_this(), itemID, slideIndex,
                               showID = show_ ? std::optional(show_->id) : std::nullopt] {
            const auto model = weak.lock();
            if (model && model->show_ && std::optional(model->show_->id) == showID) {
                model->openSlideEditor(itemID, slideIndex);
            }
        });
        return;
    }
    if (!show_) {
        return;
    }
    const auto* found = show_->media(itemID);
    if (!found || !found->deck) {
        return;
    }
    auto item = *found;
    if (item.prepareSongSlidesForEditing() && !edit(ShowEdit::updateMedia(item))) {
        return;
    }
    if (!item.deck->made || item.deck->made->empty()) {
        item.deck->prepareForEditing();
        if (!edit(ShowEdit::updateMedia(item))) {
            return;
        }
    }
    if (item.deck->made && !item.deck->made->empty()) {
        const auto& made = *item.deck->made;
        // Signed arithmetic keeps the clamp valid for negative indexes: with 3 slides last is 2,
        // so index 7 selects slide 2 and -1 selects slide 0.
        const auto last = static_cast<std::int64_t>(made.size()) - 1;
        setSlideEditorSelection(
            itemID, made[static_cast<std::size_t>(std::clamp<std::int64_t>(slideIndex, 0, last))].id);
    }
    // Must be read before open, which would make the editor visible and hide that it is newly
    // shown. An editor already on screen keeps its title.
    const bool shown = slideEditors_.count(itemID) && services_.editors->isVisible(itemID);
    services_.editors->open(itemID);
    if (!shown) {
        // Looked up again, because the pointer found above dates from before the edits made here.
        const auto* current = show_ ? show_->media(itemID) : nullptr;
        services_.editors->setTitle(itemID, "Slides — " + (current ? current->name : std::string()));
    }
    slideEditors_.insert(itemID);
}

void AppModel::openInSlides(const UUID& cueID) {
    operatorViewFollow_.takeManualControl();
    setSlidesDeckCueID(cueID);
    // Only the cue list gives way to the slides view; any other centre view stays, with the chosen
    // deck set behind it.
    if (center_ == CenterView::cues) {
        setCenter(CenterView::slides);
    }
}

} // namespace QRVNLive
