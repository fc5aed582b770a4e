/*
 * Builds the settings panel of one output screen: its name, role, destination, connection status,
 * look, network feed and tests. Data enters through LogicalScreenSettings::setScreen, which keeps
 * a copy of the screen and passes it down to the child panels. Control goes the other way: a
 * choice in a menu or field becomes an edit of the show's outputs, sent through
 * OutputRoutingActions or the model. The copies change when setScreen or setFeed is called again,
 * not when an edit is sent. The status and test parts also refresh on the engine's signals, and
 * the tests poll once a second while they are shown.
 */
#include "QRVNLive/Outputs/OutputPanels.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/ScreenDestinationOptions.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Outputs/LayerSelection.hpp"
#include "QRVNLive/Settings/AdaptiveGrid.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

namespace QRVNLive {

namespace {


// The layout is installed on `widget`, which then owns it; the one margin applies to all four
// sides.
QVBoxLayout* column(QWidget* widget, int spacing, int margin = 0) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

CapsButton* plainButton(const QString& title, std::function<void()> action, QWidget* parent) {
    return new CapsButton(title, std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural, std::move(action), parent);
}

} // namespace

// MARK: ToneLabel

ToneLabel::ToneLabel(const QString& text, double sizePoints, QFont::Weight weight, Tone tone, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    setFont(QRVNShowStage::FontAliases::systemFont(sizePoints, weight));
    // Word wrap gives the label its height for a width; a size policy set here would drop that.
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    applyTone();
}

void ToneLabel::setTone(Tone tone) {
    tone_ = tone;
    applyTone();
}

// Looks the palette up from the widget's place in the tree on every call, so a changed theme or a
// new parent is picked up. The last return covers a value outside the enumeration.
QColor ToneLabel::color() const {
    const Palette palette = treePalette(this);
    switch (tone_) {
    case Tone::text: return palette.text;
    case Tone::muted: return palette.muted;
    case Tone::warn: return palette.warn;
    case Tone::bright: return palette.bright;
    }
    return palette.text;
}

// setPalette() sends a PaletteChange event, which leads through changeEvent() back here. applying_
// ends that loop, and the comparison saves setting a palette whose text colour is already right.
void ToneLabel::applyTone() {
    if (applying_) {
        return;
    }
    applying_ = true;
    const QColor wanted = color();
    if (palette().color(QPalette::WindowText) != wanted) {
        QPalette shade = palette();
        shade.setColor(QPalette::WindowText, wanted);
        setPalette(shade);
    }
    applying_ = false;
}

void ToneLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new parent can mean another palette, so the colour is worked out again for it as for a
    // palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyTone();
    }
}

void ToneLabel::showEvent(QShowEvent* event) {
    // Done before the base class shows the label, so its first painting already has the right
    // colour.
    applyTone();
    QLabel::showEvent(event);
}

// MARK: CommitLine

CommitLine::CommitLine(AppModel& model, const QString& placeholder, std::function<void(const std::string&)> commit,
                       QWidget* parent)
    : QWidget(parent), model_(model), commit_(std::move(commit)) {
    // The parameter `commit` hides the method of that name here, hence `this->`. Both this
    // callback and editingFinished lead to commit(); if one Return sets off both, the second finds
    // the text already committed and does nothing.
    field_ = new HouseTextField(placeholder, TextFace::standard, [this] { this->commit(); }, this);
    column(this, 0)->addWidget(field_);
    connect(field_, &QLineEdit::editingFinished, this, [this] { this->commit(); });
    // textEdited comes from the user's typing and not from setText(), so setStored() doesn't stage
    // an edit. Typing "Halls" over "Hall" stages one, and deleting the "s" withdraws it.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        if (field_->text().toStdString() == lastCommitted_) {
            model_.withdrawPendingEdit(this);
            return;
        }
        // Staged under this widget's address, which is also the key for withdrawing it. The model
        // can then commit text still being typed without waiting for the field to lose focus.
        model_.stagePendingEdit(this, [self = QPointer(this)] {
            if (self) {
                self->commit();
            }
        });
    });
}

// Takes the staged edit back, so the model keeps no entry under the address of a widget that is
// gone.
CommitLine::~CommitLine() { model_.withdrawPendingEdit(this); }

// Takes the text the show now holds. A repeat of the same text changes nothing, so a name the
// owner refused stays in the field to be corrected. While the field has focus its text is left
// alone, but lastCommitted_ moves on, so whatever is typed is later compared with the new stored
// text.
void CommitLine::setStored(const std::string& text) {
    if (text == stored_) {
        return;
    }
    stored_ = text;
    lastCommitted_ = text;
    if (!field_->hasFocus()) {
        field_->setText(qs(text));
    }
}

void CommitLine::commit() {
    model_.withdrawPendingEdit(this);
    const std::string text = field_->text().toStdString();
    if (text == lastCommitted_) {
        return;
    }
    // Set before the callback runs, so a nested commit() during the edit finds nothing new and
    // doesn't send the same text twice.
    lastCommitted_ = text;
    if (commit_) {
        commit_(text);
    }
}

// MARK: connection status

OutputConnectionStatus::OutputConnectionStatus(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = column(this, 5);
    summary_ = new ToneLabel({}, 12, QFont::DemiBold, ToneLabel::Tone::bright, this);
    figures_ = new ToneLabel({}, 11, QFont::Medium, ToneLabel::Tone::muted, this);
    figures_->setFont(QRVNShowStage::FontAliases::systemFont(11, QFont::Medium, QRVNShowStage::FontAliases::Width::standard,
                                                             QRVNShowStage::FontAliases::Design::monospaced));
    error_ = new ToneLabel({}, 12, QFont::Normal, ToneLabel::Tone::warn, this);
    detail_ = new ToneLabel({}, 11, QFont::Normal, ToneLabel::Tone::muted, this);
    for (auto* line : {summary_, figures_, error_, detail_}) {
        layout->addWidget(line);
    }
    // Both signals lead to the same refresh: one when the engine's state changes, one when the
    // engine itself does.
    connect(&model, &AppModel::engineStateChanged, this, &OutputConnectionStatus::refresh);
    connect(&model, &AppModel::engineChanged, this, &OutputConnectionStatus::refresh);
}

void OutputConnectionStatus::setScreen(const LogicalScreen& screen, const std::vector<DisplayInfo>& displays,
                                       StatusLogic::DisplaySource source) {
    screen_ = screen;
    displays_ = displays;
    source_ = source;
    refresh();
}

void OutputConnectionStatus::refresh() {
    const auto& engine = model_.engine();
    // With no engine the health is asked for with a null state, so the panel still gets lines to
    // show.
    const auto health = StatusLogic::health(screen_.id, engine ? &engine->state() : nullptr);
    const auto next = StatusLogic::lines(screen_, StatusLogic::shownHealth(screen_, health, displays_, source_));
    // Unchanged lines are skipped, which spares the labels a new layout at each engine signal. The
    // test on the summary lets the first refresh through even when its lines equal the default
    // ones.
    if (next == lines_ && !summary_->text().isEmpty()) {
        return;
    }
    lines_ = next;
    summary_->setText(qs(lines_.summary));
    summary_->setTone(lines_.healthy ? ToneLabel::Tone::bright : ToneLabel::Tone::warn);
    // A line with no value is hidden as well as emptied, so it takes no room in the column.
    const auto show = [](ToneLabel* label, const std::optional<std::string>& text) {
        label->setVisible(text.has_value());
        label->setText(qs(text.value_or("")));
    };
    show(figures_, lines_.figures);
    show(error_, lines_.error);
    show(detail_, lines_.detail);
}

// MARK: output tests

OutputTestControls::OutputTestControls(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = column(this, 9);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    identify_ = plainButton("Identify · 5 sec", [this] {
        // Live outputs may be absent, in which case the press only refreshes the controls.
        if (auto* outputs = model_.liveOutputs()) {
            outputs->identifyOutput(screen_.id, 5);
        }
        refresh();
    }, buttons_);
    patterns_ = new SettingsPicker("Test pattern", [this](QMenu& menu) {
        QPointer self(this);
        // Makes the action of one menu entry. The pattern is fixed when the entry is built, while
        // the screen's id is read when it is chosen; no pattern means a return to the live
        // picture.
        const auto set = [self](std::optional<QRVNLiveModel::OutputTestPattern> pattern) {
            return [self, pattern] {
                if (!self) {
                    return;
                }
                if (auto* outputs = self->model_.liveOutputs()) {
                    outputs->setOutputTestPattern(pattern, self->screen_.id);
                }
                // Shows the new state at once instead of at the next poll, up to a second later.
                self->refresh();
            };
        };
        for (const auto pattern : TestLogic::patterns) {
            addPlainAction(menu, TestLogic::patternEntry(pattern, screen_.name), set(pattern));
        }
        menu.addSeparator();
        addPlainAction(menu, TestLogic::returnEntry(screen_.name), set(std::nullopt));
    }, buttons_);
    patterns_->setMaximumWidth(210);
    view_ = plainButton("View", [this] {
        model_.perform(QRVNLiveModel::EngineCommand::selectProgramOutput(screen_.id));
    }, buttons_);
    row->addWidget(identify_);
    row->addWidget(patterns_, 1);
    row->addStretch(0);
    row->addWidget(view_);
    layout->addWidget(buttons_);

    status_ = new QWidget(this);
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    statusText_ = new ToneLabel({}, 12, QFont::DemiBold, ToneLabel::Tone::warn, status_);
    statusRow->addWidget(statusText_, 1);
    statusRow->addWidget(plainButton("Return to live", [this] {
        if (auto* outputs = model_.liveOutputs()) {
            outputs->setOutputTestPattern(std::nullopt, screen_.id);
        }
        refresh();
    }, status_));
    // Stays hidden until refresh() finds a test pattern on this screen.
    status_->hide();
    layout->addWidget(status_);
    layout->addWidget(new ToneLabel(
        "Identify and test patterns temporarily replace only this screen's picture. They do not fire cues.", 11,
        QFont::Normal, ToneLabel::Tone::muted, this));
    connect(&model, &AppModel::engineChanged, this, &OutputTestControls::refresh);
}

// Cancels the waiting poll, as hideEvent() does, so the executor isn't left holding a timer for a
// dead widget.
OutputTestControls::~OutputTestControls() { stopPolling(); }

void OutputTestControls::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    // A second show event while a poll is waiting must not start another chain, or each one would
    // go on rescheduling itself.
    if (!poll_) {
        schedule();
    }
}

void OutputTestControls::hideEvent(QHideEvent* event) {
    stopPolling();
    QWidget::hideEvent(event);
}

void OutputTestControls::stopPolling() {
    if (poll_) {
        model_.executor().cancel(*poll_);
        poll_.reset();
    }
}

void OutputTestControls::setScreen(const LogicalScreen& screen) {
    screen_ = screen;
    // The tooltip's "five seconds" states the 5 passed to identifyOutput(), so the two have to
    // change together.
    identify_->setToolTip("Show the name on " + titleBeginning(screen.name) + " for five seconds, then restore its picture");
    view_->setToolTip("View " + titleBeginning(screen.name) + " in the Program monitor");
    refresh();
}

// A one-shot timer that sets up its successor, giving one refresh about every second until
// stopPolling() cancels it. poll_ is emptied first because its timer has fired; schedule() then
// stores the new id, the one a later cancel must use.
void OutputTestControls::schedule() {
    poll_ = model_.executor().schedule(QRVNSupport::duration(1.0), [self = QPointer(this)] {
        if (!self) {
            return;
        }
        self->poll_.reset();
        self->refresh();
        self->schedule();
    });
}

void OutputTestControls::refresh() {
    const bool hasEngine = model_.engine() != nullptr;
    buttons_->setEnabled(hasEngine);
    auto* outputs = model_.liveOutputs();
    // Without an engine or live outputs no pattern is reported, which hides the status row along
    // with its "Return to live" button.
    const auto pattern = hasEngine && outputs ? outputs->testPattern(screen_.id) : std::nullopt;
    status_->setVisible(pattern.has_value());
    if (pattern) {
        statusText_->setText(textBeginning(TestLogic::covering(*pattern, screen_.name), shownLongTextBytes));
    }
}

// isHidden() asks whether the row itself was hidden, so the text can be read even while the window
// around it isn't shown.
QString OutputTestControls::statusText() const { return status_->isHidden() ? QString() : statusText_->text(); }

// MARK: look settings

ScreenLookSettings::ScreenLookSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = column(this, 12);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    look_ = new SettingsPicker({}, [this](QMenu& menu) {
        QPointer self(this);
        addPlainAction(menu, "Custom for this screen", [self] {
            if (self) {
                // Copies the look as it resolves at the moment of the choice into the screen
                // itself, so the layers and lines stay as they are and only the tie to the saved
                // look is cut.
                const auto look = currentOutputs(self->model_).resolvedLook(self->screen_);
                self->setCustom(look.layers, look.lyricLines);
            }
        });
        const auto& show = model_.currentShow();
        // Without a show the list is empty and the menu offers just the custom entry. Each action
        // copies the look's id, not a reference into the show, which may have changed by the time
        // it is chosen.
        for (const auto& saved : show ? show->outputs.looks : std::vector<QRVNLiveModel::OutputLook>{}) {
            addPlainAction(menu, saved.name, [self, id = saved.id] {
                if (self) {
                    OutputRoutingActions::editScreen(self->screen_, self->model_, [&](LogicalScreen& s) { s.lookID = id; });
                }
            });
        }
        // Deleting is offered only while this screen uses a saved look, and it is that look's id
        // the action carries.
        if (screen_.lookID) {
            menu.addSeparator();
            auto* remove = addPlainAction(menu, "Delete saved look", [self, id = *screen_.lookID] {
                if (self) {
                    OutputRoutingActions::editOutputs(self->model_,
                                                      [&](OutputSetup& outputs) { outputs = LookLogic::deletedLook(outputs, id); });
                }
            });
            remove->setToolTip("Remove the saved preset. Screens using it keep their current appearance.");
        }
    }, this);
    row->addWidget(new Field("Look", look_, this), 1);
    row->addWidget(plainButton("Save look", [this] { openSavePrompt(); }, this), 0, Qt::AlignBottom);
    layout->addLayout(row);
    // Each of the two pickers knows half of a look. The other half is read from the resolved look,
    // so changing the layers keeps the lyric lines and changing the lines keeps the layers.
    layers_ = new LayerSelection([this](const QRVNLiveModel::LayerSet& layers) {
        setCustom(LookLogic::ordered(layers), currentOutputs(model_).resolvedLook(screen_).lyricLines);
    }, this);
    lyrics_ = new LyricLineSelection([this](std::optional<std::int64_t> lines) {
        setCustom(currentOutputs(model_).resolvedLook(screen_).layers, lines);
    }, this);
    layout->addWidget(layers_);
    layout->addWidget(lyrics_);
    note_ = new ToneLabel("Changing layers or lyric lines creates a custom look for this screen. Other screens keep their "
                          "saved look.",
                          11, QFont::Normal, ToneLabel::Tone::muted, this);
    layout->addWidget(note_);
}

void ScreenLookSettings::setScreen(const LogicalScreen& screen) {
    screen_ = screen;
    // The look is resolved against the show's current outputs, because a screen with a lookID
    // takes its appearance from the saved look.
    const auto look = currentOutputs(model_).resolvedLook(screen);
    look_->setFace(titleBeginning(look.name));
    layers_->setLayers(QRVNLiveModel::LayerSet(look.layers.begin(), look.layers.end()));
    lyrics_->setLines(look.lyricLines);
    // The note explains leaving a saved look, so it is shown only for a screen that has one.
    note_->setVisible(screen.lookID.has_value());
}

// Writes layers and lines together and clears the saved look's id in the same edit, so the screen
// carries its whole look itself. The saved look isn't touched, and other screens using it stay as
// they are.
void ScreenLookSettings::setCustom(std::vector<LayerKind> layers, std::optional<std::int64_t> lines) {
    OutputRoutingActions::editScreen(screen_, model_, [&](LogicalScreen& stored) {
        stored.lookID.reset();
        stored.layers = layers;
        stored.lyricLines = lines;
    });
}

void ScreenLookSettings::openSavePrompt() {
    // One prompt at a time: a second press brings the open one forward and keeps the name typed in
    // it.
    if (prompt_) {
        prompt_->raise();
        return;
    }
    auto* dialog = new QDialog(this);
    prompt_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle("Save this screen's look");
    auto* layout = column(dialog, 12, 18);
    layout->addWidget(new ToneLabel("Save this screen's look", 13, QFont::DemiBold, ToneLabel::Tone::text, dialog));
    layout->addWidget(new ToneLabel("Save the layer and lyric choices for use on other screens.", 12, QFont::Normal,
                                    ToneLabel::Tone::muted, dialog));
    auto* name = new QLineEdit(qs(screen_.name + " look"), dialog);
    name->setObjectName("lookName");
    name->setPlaceholderText("Look name");
    layout->addWidget(name);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* save = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    // A name of spaces alone trims to nothing and keeps Save disabled. It is run once by hand
    // below, because textChanged isn't sent for the text the field was created with.
    const auto allow = [name, save] {
        save->setEnabled(!QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(name->text().toStdString()).empty());
    };
    allow();
    connect(name, &QLineEdit::textChanged, dialog, allow);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The dialog is the context of the connection, so the handler goes with it and the captured
    // pointers aren't used after it closes. If savedLook() returns nothing the outputs stay as
    // they were, and the dialog closes either way.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, name] {
        const std::string text = name->text().toStdString();
        OutputRoutingActions::editOutputs(model_, [&](OutputSetup& outputs) {
            if (auto saved = LookLogic::savedLook(outputs, screen_, text, QRVNSupport::UUID::random())) {
                outputs = std::move(*saved);
            }
        });
        dialog->accept();
    });
    // Returns at once instead of waiting for an answer, which is why the handlers capture by
    // value.
    dialog->open();
}

// MARK: network feed

NetworkFeedSettings::NetworkFeedSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = column(this, 14);
    name_ = new CommitLine(model, "Quorvane Program", [this](const std::string& text) { commitName(text); }, this);
    layout->addWidget(new Field("NDI source name shown to receivers", name_, this));

    source_ = new SettingsPicker({}, [this](QMenu& menu) {
        for (const auto& entry : FeedLogic::sourceEntries(screen_, currentOutputs(model_))) {
            // An entry without a source marks a break between groups, not a choice.
            if (!entry.source) {
                menu.addSeparator();
                continue;
            }
            addPlainAction(menu, entry.text, [self = QPointer(this), source = *entry.source] {
                if (self) {
                    // Sets one field through update(), like the other choices here, so each passes
                    // the same checks before it reaches the show.
                    self->update([&](NetworkFeed& feed) { feed.source = source; });
                }
            });
        }
    }, this);
    layout->addWidget(new Field("Picture source", source_, this));

    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(14);
    size_ = new SettingsPicker({}, [this](QMenu& menu) {
        for (const auto& [w, h, title] : {std::tuple{1920, 1080, "1920 × 1080 · Full HD"}, std::tuple{1280, 720, "1280 × 720 · HD"},
                                          std::tuple{3840, 2160, "3840 × 2160 · Ultra HD"}}) {
            // `w = w` copies the values into the action; names from a structured binding can't be
            // captured plainly before C++20.
            addPlainAction(menu, title, [self = QPointer(this), w = w, h = h] {
                if (self) {
                    self->update([&](NetworkFeed& feed) {
                        feed.width = w;
                        feed.height = h;
                    });
                }
            });
        }
        menu.addSeparator();
        addPlainAction(menu, "Custom size…", [self = QPointer(this)] {
            if (self) {
                // Changes no format yet; it opens the number fields, whose values are sent by
                // "Apply custom format".
                self->setCustomFormat(true);
            }
        });
    }, this);
    rate_ = new SettingsPicker({}, [this](QMenu& menu) {
        for (const auto& rate : QRVNLiveModel::VideoFrameRate::presets()) {
            addPlainAction(menu, FeedLogic::rateFace(rate), [self = QPointer(this), rate] {
                if (self) {
                    self->update([&](NetworkFeed& feed) { feed.frameRate = rate; });
                }
            });
        }
        menu.addSeparator();
        addPlainAction(menu, "Custom frame rate…", [self = QPointer(this)] {
            if (self) {
                self->setCustomFormat(true);
            }
        });
    }, this);
    formatRow->addWidget(new Field("Picture size", size_, this), 1, Qt::AlignTop);
    formatRow->addWidget(new Field("Frame rate", rate_, this), 1, Qt::AlignTop);
    layout->addLayout(formatRow);

    // Flips the fields' own hidden flag, so the same button opens and closes them.
    customToggle_ = plainButton("Custom format", [this] { setCustomFormat(custom_->isHidden()); }, this);
    layout->addWidget(customToggle_, 0, Qt::AlignLeft);
    custom_ = new QWidget(this);
    auto* customColumn = column(custom_, 0);
    // Columns of at least 170 points as the width allows: one in a narrow frame.
    auto* grid = new AdaptiveGridLayout(170, 14, 12);
    grid->setContentsMargins(0, 10, 0, 0);
    for (std::size_t i = 0; i < FeedLogic::formatKeys.size(); ++i) {
        const QString label = qs(std::string(FeedLogic::formatKeys[i]));
        auto* field = new HouseTextField(label, TextFace::mono, {}, custom_);
        field->setAccessibleName(label);
        // Typing is kept as a draft and sent nowhere. As setText() doesn't emit textEdited,
        // filling the fields from the feed leaves no draft behind.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            drafts_[std::string(FeedLogic::formatKeys[i])] = text.toStdString();
        });
        format_[i] = field;
        auto* cell = new QWidget(custom_);
        auto* cellRow = new QHBoxLayout(cell);
        cellRow->setContentsMargins(0, 0, 0, 0);
        cellRow->setSpacing(4);
        cellRow->addWidget(field, 1);
        // The first two fields are the width and height, measured in pixels; the other two make up
        // the frame rate and have no unit.
        if (i < 2) {
            cellRow->addWidget(new ToneLabel("px", 11, QFont::Normal, ToneLabel::Tone::muted, cell));
        }
        grid->addWidget(cell);
    }
    customColumn->addLayout(grid);
    customColumn->addSpacing(8);
    customColumn->addWidget(new ToneLabel("For 29.97 fps use 30000 / 1001. Sizes support 16–8192 pixels per side with an "
                                          "even width. Rates support 1–120 fps.",
                                          11, QFont::Normal, ToneLabel::Tone::muted, custom_));
    customColumn->addSpacing(8);
    customColumn->addWidget(plainButton("Apply custom format", [this] { applyCustomFormat(); }, custom_), 0, Qt::AlignLeft);
    custom_->hide();
    layout->addWidget(custom_);

    alpha_ = new SettingsPicker({}, [this](QMenu& menu) {
        for (const auto mode : {QRVNLiveModel::NDIAlphaMode::off, QRVNLiveModel::NDIAlphaMode::straight,
                                QRVNLiveModel::NDIAlphaMode::premultiplied}) {
            addPlainAction(menu, FeedLogic::alphaFace(mode), [self = QPointer(this), mode] {
                if (self) {
                    self->update([&](NetworkFeed& feed) { feed.alphaMode = mode; });
                }
            });
        }
    }, this);
    layout->addWidget(new Field("Alpha / keying", alpha_, this));
    alphaHelp_ = new ToneLabel({}, 12, QFont::Normal, ToneLabel::Tone::muted, this);
    layout->addWidget(alphaHelp_);
    sound_ = new HouseToggle("Send video sound", false, [this](bool on) {
        // Off leaves the value absent, as a feed that never sent sound.
        update([on](NetworkFeed& feed) { feed.sendsSound = on ? std::optional<bool>(true) : std::optional<bool>(); });
    }, this);
    layout->addWidget(sound_, 0, Qt::AlignLeft);
    layout->addWidget(new ToneLabel("Sends the sound of playing videos with this picture, at their cue levels, alongside the "
                                    "room's speakers. Sound files, Spotify, and Music aren't sent yet.",
                                    12, QFont::Normal, ToneLabel::Tone::muted, this));
    errorLabel_ = new ToneLabel({}, 12, QFont::Normal, ToneLabel::Tone::warn, this);
    errorLabel_->setObjectName("feedError");
    errorLabel_->hide();
    layout->addWidget(errorLabel_);
    layout->addWidget(new ToneLabel("Changing source or format briefly reconnects receivers. The sent-frame rate is measured "
                                    "at Quorvane; it is not confirmation of a receiver's displayed frames.",
                                    11, QFont::Normal, ToneLabel::Tone::muted, this));
}

void NetworkFeedSettings::setFeed(const NetworkFeed& feed, const LogicalScreen& screen) {
    // Any difference in the feed, even in its name, drops the typed drafts. An identical feed
    // keeps them, so a refresh caused by something else doesn't wipe a half-typed size.
    const bool changed = !(feed == feed_);
    feed_ = feed;
    screen_ = screen;
    if (changed) {
        drafts_.clear();
    }
    name_->setStored(feed.name);
    source_->setFace(qs(FeedLogic::sourceName(feed, screen, currentOutputs(model_))));
    size_->setFace(qs(FeedLogic::sizeFace(feed)));
    rate_->setFace(qs(FeedLogic::rateFace(feed.frameRate)));
    alpha_->setFace(qs(FeedLogic::alphaFace(feed.alphaMode)));
    alphaHelp_->setText(qs(FeedLogic::alphaHelp(feed.alphaMode)));
    // An absent value counts as off, matching the toggle, which stores no value for off.
    sound_->setOn(feed.sendsSound.value_or(false));
    showFormat();
}

// A draft wins over the stored value: with a width of 1920 and "25" typed so far, the field keeps
// "25". Text that is already right isn't set again, since setText() would move the cursor to the
// end.
void NetworkFeedSettings::showFormat() {
    for (std::size_t i = 0; i < format_.size(); ++i) {
        const auto draft = drafts_.find(std::string(FeedLogic::formatKeys[i]));
        const QString text = draft != drafts_.end() ? qs(draft->second) : QString::number(FeedLogic::formatValue(feed_, i));
        if (format_[i]->text() != text) {
            format_[i]->setText(text);
        }
    }
}

void NetworkFeedSettings::setCustomFormat(bool open) { custom_->setVisible(open); }

void NetworkFeedSettings::showError() {
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(qs(error_.value_or("")));
}

// Applies `change` to the feed with this id in the show's current outputs, not to the copy in
// feed_. A refusal shows its reason and sends nothing, success clears an earlier error and sends
// the whole outputs as one edit, and the third outcome leaves even the shown error as it was.
void NetworkFeedSettings::update(const std::function<void(NetworkFeed&)>& change) {
    const auto& show = model_.currentShow();
    const auto result = FeedLogic::update(show ? &show->outputs : nullptr, feed_.id, change);
    switch (result.outcome) {
    case FeedLogic::Update::Outcome::nothing: return;
    case FeedLogic::Update::Outcome::refused:
        error_ = result.error;
        showError();
        return;
    case FeedLogic::Update::Outcome::send:
        error_.reset();
        showError();
        model_.edit(QRVNLiveModel::ShowEdit::setOutputs(result.outputs));
        return;
    }
}

// Compares the name without its surrounding white space, so " Main " is checked and stored as
// "Main". A refused name stops here with its reason shown; an accepted one still passes the checks
// of update().
void NetworkFeedSettings::commitName(const std::string& text) {
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(text);
    const auto& show = model_.currentShow();
    if (const auto refusal = FeedLogic::nameRefusal(trimmed, feed_.id, show ? &show->outputs : nullptr)) {
        error_ = refusal;
        showError();
        return;
    }
    update([&](NetworkFeed& feed) { feed.name = trimmed; });
}

void NetworkFeedSettings::applyCustomFormat() {
    const auto values = FeedLogic::customFormat(drafts_, feed_);
    // Values that can't be read as a format stop here with an error, leaving both the feed and the
    // drafts as they are.
    if (!values) {
        error_ = std::string(FeedLogic::notWhole);
        showError();
        return;
    }
    // The values follow the order of the fields: 1920, 1080, 30000, 1001 become a 1920 by 1080
    // picture at 30000/1001, about 29.97 frames a second. All four go in one change, so the checks
    // see the finished format and not a mix of old and new.
    update([&](NetworkFeed& feed) {
        feed.width = (*values)[0];
        feed.height = (*values)[1];
        feed.frameRate = {(*values)[2], (*values)[3]};
    });
}

// MARK: screen panel

LogicalScreenSettings::LogicalScreenSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = column(this, 16, 16);
    nameRow_ = new QWidget(this);
    auto* nameRow = new QHBoxLayout(nameRow_);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(16);
    name_ = new CommitLine(model, "Audience", [this](const std::string& text) { commitName(text); }, nameRow_);
    role_ = new SettingsPicker({}, [this](QMenu& menu) {
        for (const auto role : OutputRoutingPresentation::allRoles) {
            addPlainAction(menu, OutputRoutingPresentation::roleName(role), [self = QPointer(this), role] {
                if (self) {
                    // Edits the screen as it is known when the entry is chosen, so a setScreen()
                    // call after the menu was built is respected.
                    OutputRoutingActions::editScreen(self->screen_, self->model_, [&](LogicalScreen& s) { s.role = role; });
                }
            });
        }
    }, nameRow_);
    nameRow->addWidget(new Field("Screen name", name_, nameRow_), 1, Qt::AlignTop);
    auto* roleField = new Field("Role", role_, nameRow_);
    roleField->setFixedWidth(150);
    nameRow->addWidget(roleField, 0, Qt::AlignTop);
    layout->addWidget(nameRow_);
    nameErrorLabel_ = new ToneLabel({}, 12, QFont::Normal, ToneLabel::Tone::warn, this);
    nameErrorLabel_->setObjectName("nameError");
    nameErrorLabel_->hide();
    layout->addWidget(nameErrorLabel_);

    // The menu is filled from screen_ and displays_ as they stand when it is asked for, not as
    // they were at construction.
    destination_ = new SettingsPicker({}, [this](QMenu& menu) { ScreenDestinationOptions::fill(menu, model_, screen_, displays_); },
                                      this);
    destinationField_ = new Field("Send to", destination_, this);
    layout->addWidget(destinationField_);
    status_ = new OutputConnectionStatus(model, this);
    layout->addWidget(status_);
    stageNote_ = new ToneLabel(qs(std::string(ScreenSettingsLogic::stageNote)), 12, QFont::Normal, ToneLabel::Tone::muted, this);
    layout->addWidget(stageNote_);
    look_ = new ScreenLookSettings(model, this);
    layout->addWidget(look_);
    sourceNote_ = new ToneLabel({}, 12, QFont::Normal, ToneLabel::Tone::warn, this);
    layout->addWidget(sourceNote_);
    feedLine_ = new Hairline(LineDirection::horizontal, 0.1, this);
    layout->addWidget(feedLine_);
    // An empty place in the column, so feed settings made later appear between the two hairlines
    // and not at the bottom.
    feedHolder_ = new QHBoxLayout;
    feedHolder_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(feedHolder_);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    tests_ = new OutputTestControls(model, this);
    layout->addWidget(tests_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new ToneLabel("Changing the connection keeps this screen's name, cue routes, and look.", 11,
                                    QFont::Normal, ToneLabel::Tone::muted, this),
                      1);
    remove_ = plainButton("Remove screen", [this] { OutputRoutingActions::removeScreen(screen_.id, model_); }, this);
    bottom->addWidget(remove_);
    layout->addLayout(bottom);
    // The lock is looked at again when the engine changes, in addition to each setScreen().
    connect(&model, &AppModel::engineChanged, this, &LogicalScreenSettings::refreshLock);
}

void LogicalScreenSettings::setScreen(const LogicalScreen& screen, const std::vector<DisplayInfo>& displays,
                                      StatusLogic::DisplaySource source) {
    screen_ = screen;
    displays_ = displays;
    const auto outputs = currentOutputs(model_);
    name_->setStored(screen.name);
    role_->setFace(qs(OutputRoutingPresentation::roleName(screen.role)));
    destination_->setFace(qs(OutputRoutingPresentation::connection(screen, outputs, displays)));
    status_->setScreen(screen, displays, source);
    const bool stage = screen.role == ScreenRole::stage;
    stageNote_->setVisible(stage);
    look_->setVisible(!stage);
    // Set even while hidden for a stage screen, so the look is up to date if the role changes
    // back.
    look_->setScreen(screen);
    const auto note = ScreenSettingsLogic::sourceNote(screen, outputs);
    sourceNote_->setVisible(note.has_value());
    sourceNote_->setText(qs(note.value_or("")));
    const auto* feed = ScreenSettingsLogic::sentFeed(screen, outputs);
    // Another feed gets a new widget, so no draft, error or opened format fields carry over from
    // the old one. Deleting the old one also withdraws a name edit still staged for it; on the
    // first feed feed_ is null and the delete does nothing.
    if (feed && (!feed_ || feed_->feed().id != feed->id)) {
        delete feed_;
        feed_ = new NetworkFeedSettings(model_, this);
        feedHolder_->addWidget(feed_);
    } else if (!feed && feed_) {
        delete feed_;
        feed_ = nullptr;
    }
    // If feed_ is set here then `feed` is too, because the branch above has removed the widget
    // when the screen sends no feed.
    if (feed_) {
        feed_->setFeed(*feed, screen);
    }
    feedLine_->setVisible(feed_ != nullptr);
    tests_->setScreen(screen);
    // Comes last, so feed settings made just now are disabled too when the model is locked.
    refreshLock();
}

// A lock disables what edits the show: name, role, destination, look, feed and removal. The status
// and the output tests stay usable, since identifying a screen or showing a pattern leaves the
// show as it is. Feed settings exist only for a screen that sends a feed, hence the test.
void LogicalScreenSettings::refreshLock() {
    const bool editable = !model_.isLocked();
    nameRow_->setEnabled(editable);
    destinationField_->setEnabled(editable);
    look_->setEnabled(editable);
    if (feed_) {
        feed_->setEnabled(editable);
    }
    remove_->setEnabled(editable);
}

void LogicalScreenSettings::commitName(const std::string& text) {
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(text);
    // Assigned on every commit, so an accepted name also clears the error of a refused one.
    nameError_ = ScreenSettingsLogic::nameRefusal(trimmed, screen_.id, currentOutputs(model_));
    nameErrorLabel_->setVisible(nameError_.has_value());
    nameErrorLabel_->setText(qs(nameError_.value_or("")));
    if (nameError_) {
        return;
    }
    // Stores the trimmed name. The field itself is brought into line when the changed screen
    // returns through setScreen().
    OutputRoutingActions::editScreen(screen_, model_, [&](LogicalScreen& s) { s.name = trimmed; });
}

// Empty unless the note is set to show; the flag read is the label's own, so the panel needn't be
// on screen.
QString LogicalScreenSettings::stageNoteText() const { return stageNote_->isHidden() ? QString() : stageNote_->text(); }

QString LogicalScreenSettings::sourceNoteText() const { return sourceNote_->isHidden() ? QString() : sourceNote_->text(); }

void LogicalScreenSettings::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.raised);
    painter.setPen(QPen(withOpacity(palette.ink, 0.16), 1));
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels: at a width of 100 the
    // sides run at 0.5 and 99.5, so the border lies wholly inside the widget and isn't clipped.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace QRVNLive
