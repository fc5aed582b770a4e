/*
 * Builds the page's widgets once and from then on updates them in place. Display changes come in
 * through refreshDisplays and show changes through refresh, which reads the current OutputSetup
 * and brings the panels, the NDI warning and the default picture output in line with it. The
 * toggles and the add menu write to the model rather than to the page, and the page catches up
 * through the model's showChanged signal. The lock state is applied at the end of a refresh, so
 * that panels just built get it too.
 */
#include "QRVNLive/Outputs/OutputsPage.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/OutputPanels.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Controls/WebLink.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <ranges>

namespace QRVNLive {

namespace {


ToneLabel* help(const QString& text, QWidget* parent) {
    return new ToneLabel(text, 12, QFont::Normal, ToneLabel::Tone::muted, parent);
}

} // namespace

// The last call here is refreshDisplays, which runs refresh for the first time. Every widget
// pointer that refresh, refreshDefaults and refreshLock touch must therefore be assigned before
// it. When previewDisplays is given it stays set, and refreshDisplays reads it in place of the
// model's displays each time.
OutputSettingsContent::OutputSettingsContent(AppModel& model, std::optional<std::vector<DisplayInfo>> previewDisplays,
                                             QWidget* parent)
    : QWidget(parent), model_(model), previewDisplays_(std::move(previewDisplays)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->addWidget(new Caps("Screens", 13, std::nullopt, this));
    header->addStretch(1);
    refreshButton_ = new CapsButton("Refresh", std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                                    [this] { refreshDisplays(); }, this);
    header->addWidget(refreshButton_);
    addScreen_ = new SettingsPicker("Add screen", [this](QMenu& menu) {
        for (const auto role : OutputRoutingPresentation::allRoles) {
            // The action reaches the model through a QPointer to the page, so a choice that
            // arrives after the page is destroyed does nothing instead of reading a dead object.
            addPlainAction(menu, OutputRoutingPresentation::roleName(role), [self = QPointer(this), role] {
                if (self) {
                    OutputRoutingActions::addScreen(role, self->model_);
                }
            });
        }
    }, this);
    addScreen_->setFixedWidth(150);
    addScreen_->setAccessibleName("Add screen");
    header->addWidget(addScreen_);
    layout->addLayout(header);
    layout->addWidget(help("Name each screen for its job, then choose a display, NDI output, or a placeholder. Its name, "
                           "cue routes, and look stay together when the connection changes.",
                           this));
    empty_ = help("No screens configured. Add an Audience, Stage Display, Stream, or Lobby screen to get started.", this);
    layout->addWidget(empty_);
    panelColumn_ = new QVBoxLayout;
    panelColumn_->setSpacing(22);
    layout->addLayout(panelColumn_);

    auto* ndiRow = new QHBoxLayout;
    ndiRow->setSpacing(8);
    link_ = new WebLink(QStringLiteral("NDI®"), QUrl(QStringLiteral("https://ndi.video/")),
                        QRVNShowStage::FontAliases::systemFont(13, QFont::Medium), this);
    ndiRow->addWidget(link_, 0, Qt::AlignTop);
    ndiRow->addWidget(help("Network video · picture only. Audio stays on its selected sound output.", this), 1);
    layout->addLayout(ndiRow);
    runtime_ = new ToneLabel({}, 12, QFont::Normal, ToneLabel::Tone::warn, this);
    runtime_->setObjectName("ndiRuntime");
    layout->addWidget(runtime_);
    layout->addWidget(help("Program follows the output selected in its monitor menu. Composition preview combines all "
                           "audience layers on the operator's screen. To receive network video, add an NDI source from the "
                           "Library.",
                           this));
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));

    // One parent widget holds the whole block, so refreshLock can switch it on or off with a
    // single call.
    defaults_ = new QWidget(this);
    auto* block = new QVBoxLayout(defaults_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    block->addWidget(new Caps("Default picture output", 13, std::nullopt, defaults_));
    everyScreen_ = new HouseToggle("Use every configured audience screen", true, [this](bool on) {
        // The setup is replaced as a whole by what DefaultRoutesLogic returns for the new state.
        // The choices below this toggle change when refreshDefaults next reads the show.
        OutputRoutingActions::editOutputs(model_, [on](OutputSetup& outputs) { outputs = DefaultRoutesLogic::everyScreen(outputs, on); });
    }, defaults_);
    block->addWidget(everyScreen_, 0, Qt::AlignLeft);
    choiceColumn_ = new QVBoxLayout;
    choiceColumn_->setContentsMargins(28, 0, 0, 0);
    choiceColumn_->setSpacing(12);
    block->addLayout(choiceColumn_);
    noneChosen_ = new ToneLabel("Inherited cues currently have no audience screen selected.", 12, QFont::Normal,
                                ToneLabel::Tone::warn, defaults_);
    block->addWidget(noneChosen_);
    block->addWidget(help("These choices include Audience, Stream, and Lobby screens. Stage Display has its own layout. Cues "
                          "using the show default follow changes here.",
                          defaults_));
    count_ = help({}, defaults_);
    block->addWidget(count_);
    applyToAll_ = new CapsButton("Apply to all cues", std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural, [this] {
        model_.edit(QRVNLiveModel::ShowEdit::resetVisualOverrides());
    }, defaults_);
    applyToAll_->setToolTip("Remove cue-specific picture output choices so every cue uses this show default. You can undo this.");
    block->addWidget(applyToAll_, 0, Qt::AlignLeft);
    block->addWidget(help("Apply to all cues removes their individual picture output choices.", defaults_));
    layout->addWidget(defaults_);
    layout->addStretch(1);

    connect(&model, &AppModel::showChanged, this, &OutputSettingsContent::refresh);
    connect(&model, &AppModel::historyChanged, this, &OutputSettingsContent::refreshLock);
    // geometryChanged belongs to a single screen, so each screen needs a connection of its own.
    // Those present now get it in the loop, and those plugged in later get it from the screenAdded
    // handler.
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &OutputSettingsContent::refreshDisplays);
    };
    for (auto* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        refreshDisplays();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &OutputSettingsContent::refreshDisplays);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &OutputSettingsContent::refreshDisplays);
    // No panel exists yet, so the early return in refreshDisplays cannot apply and the page is
    // filled even when the display list is empty.
    refreshDisplays();
}

void OutputSettingsContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reads the displays again each time the page appears. If they are unchanged and panels exist,
    // this ends after the comparison.
    refreshDisplays();
}

void OutputSettingsContent::refreshDisplays() {
    auto next = previewDisplays_ ? *previewDisplays_ : model_.availableDisplays();
    // An equal list is enough to stop only when there are panels to keep. Without panels the full
    // refresh runs, which covers the first call and a show with no screens.
    if (next == displays_ && !panels_.empty()) {
        return;
    }
    displays_ = std::move(next);
    refresh();
}

// Follows order_, the order on the page, not the map's order by key. The at() call relies on
// refresh keeping a panel for each id in order_.
std::vector<LogicalScreenSettings*> OutputSettingsContent::panels() const {
    std::vector<LogicalScreenSettings*> list;
    for (const auto& id : order_) {
        list.push_back(panels_.at(id));
    }
    return list;
}

// Returns null for an id without a panel, and unlike operator[] adds no empty slot to the map.
LogicalScreenSettings* OutputSettingsContent::panel(const std::string& screenID) const {
    const auto found = panels_.find(screenID);
    return found == panels_.end() ? nullptr : found->second;
}

// Works in three passes: build or update a panel per screen id, drop panels whose id is gone, then
// arrange the rest. For example, if the page shows a, b, c and the show now has c, a, the panels
// of c and a are kept, b is dropped, and c goes to position 0 and a to position 1. Afterwards
// panels_ holds exactly the ids in order_.
void OutputSettingsContent::refresh() {
    const OutputSetup outputs = currentOutputs(model_);
    const auto screens = outputs.effectiveScreens();
    std::vector<std::string> order;
    for (const auto& screen : screens) {
        // Two screens sharing an id get one panel: the first.
        if (std::find(order.begin(), order.end(), screen.id) != order.end()) {
            continue;
        }
        order.push_back(screen.id);
        // This refers to the map slot itself. For a new id operator[] creates a null slot, and
        // assigning through the reference stores the new panel there.
        auto*& panel = panels_[screen.id];
        if (!panel) {
            panel = new LogicalScreenSettings(model_, this);
            ++panelsBuilt_;
        }
        // Kept panels get this call as well, which is how a new name, destination or display list
        // reaches them.
        panel->setScreen(screen, displays_,
                         previewDisplays_ ? StatusLogic::DisplaySource::preview : StatusLogic::DisplaySource::connected);
    }
    for (auto it = panels_.begin(); it != panels_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            // deleteLater keeps the panel alive until control is back in the event loop, so a call
            // still running inside it can finish. Hiding takes it off the page at once.
            it->second->deleteLater();
            it->second->hide();
            it = panels_.erase(it);
        } else {
            ++it;
        }
    }
    // An unchanged order leaves the layout alone, so an edit inside one panel moves nothing.
    if (order != order_) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            auto* panel = panels_.at(order[i]);
            // Positions are filled from 0 upwards, so each insert lands behind the panels already
            // placed. Removing a panel that is not in the layout yet has no effect. A panel built
            // while the page is visible starts hidden, hence the show call.
            panelColumn_->removeWidget(panel);
            panelColumn_->insertWidget(static_cast<int>(i), panel);
            panel->show();
        }
        order_ = std::move(order);
    }
    empty_->setVisible(screens.empty());
    const auto runtime = model_.ndiRuntimeStatus();
    runtime_->setVisible(!runtime.isAvailable);
    runtime_->setText(qs(runtime.message));
    refreshDefaults(outputs);
    // Runs after the panels are built, so a new one takes on the lock state straight away.
    refreshLock();
}

// A missing default list and an empty one mean different things. With no list the main toggle is
// on and there are no per-screen toggles. With an empty list the per-screen toggles appear, all
// off, along with the warning. With choices a and b and a list holding b, toggle a is off and b is
// on.
void OutputSettingsContent::refreshDefaults(const OutputSetup& outputs) {
    everyScreen_->setOn(!outputs.defaultVisualOutputIDs.has_value());
    const auto ids = outputs.defaultVisualOutputIDs ? DefaultRoutesLogic::choices(outputs) : std::vector<std::string>{};
    // Toggles are rebuilt only when the ids or their order change. The loop below pairs ids[i]
    // with choiceToggles_[i], so both must keep the same length and order.
    if (ids != choiceIDs_) {
        // The change may come from a click on one of these toggles: they go after it returns.
        for (auto* toggle : choiceToggles_) {
            choiceColumn_->removeWidget(toggle);
            toggle->hide();
            toggle->deleteLater();
        }
        choiceToggles_.clear();
        for (const auto& id : ids) {
            // The toggle remembers its screen id, not its position, and applies the click to the
            // setup as it stands at that moment.
            auto* toggle = new HouseToggle({}, false, [this, id](bool on) {
                OutputRoutingActions::editOutputs(model_, [&](OutputSetup& o) { o = DefaultRoutesLogic::chosen(o, id, on); });
            }, defaults_);
            choiceColumn_->addWidget(toggle, 0, Qt::AlignLeft);
            choiceToggles_.push_back(toggle);
        }
        choiceIDs_ = ids;
    }
    const auto chosen = outputs.defaultVisualOutputIDs.value_or(std::vector<std::string>{});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const QString title = qs(OutputRoutingPresentation::name(ids[i], outputs));
        // New toggles start with empty text and get their title here. A renamed screen takes the
        // same path, so a rename needs no rebuild, just a new size request.
        if (choiceToggles_[i]->text() != title) {
            choiceToggles_[i]->setText(title);
            choiceToggles_[i]->setAccessibleName(title);
            choiceToggles_[i]->updateGeometry();
        }
        choiceToggles_[i]->setOn(std::find(chosen.begin(), chosen.end(), ids[i]) != chosen.end());
    }
    noneChosen_->setVisible(outputs.defaultVisualOutputIDs && outputs.defaultVisualOutputIDs->empty());
    const auto& show = model_.currentShow();
    // With no show open a null pointer is passed on, and the count that comes back also decides
    // whether there is anything to reset.
    const std::size_t own = DefaultRoutesLogic::ownChoiceCount(show ? &*show : nullptr);
    count_->setText(qs(DefaultRoutesLogic::ownChoiceSentence(own)));
    applyToAll_->setEnabled(own > 0);
}

// The Refresh button is left out because it reads displays and does not edit the show.
void OutputSettingsContent::refreshLock() {
    const bool editable = !model_.isLocked();
    addScreen_->setEnabled(editable);
    defaults_->setEnabled(editable);
    for (const auto& entry : panels_) {
        entry.second->refreshLock();
    }
}

QString OutputSettingsContent::countText() const { return count_->text(); }

// isHidden reports the label's own state. isVisible would also be false whenever the page itself
// is not on screen, which would make this text depend on the window.
QString OutputSettingsContent::runtimeText() const { return runtime_->isHidden() ? QString() : runtime_->text(); }

bool OutputSettingsContent::showsEmptyText() const { return !empty_->isHidden(); }

} // namespace QRVNLive
