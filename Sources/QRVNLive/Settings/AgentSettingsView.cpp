/*
 * Builds the settings page on which the user permits agent actions, sees the connection status and
 * copies setup texts. The constructor creates all widgets once; from then on `follow` carries the
 * model's values into them, while the toggles write the user's choice back to the model. The
 * bridge path is read once at construction, and the instructions, the command and the config entry
 * are all made from that one value.
 */
#include "QRVNLive/Settings/AgentSettingsView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace QRVNLive {

using namespace SettingsLogic;

namespace {

// All three copy buttons go through here, and the text replaces whatever the clipboard held.
void copy(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// The raised box with its one-point border around a text.
class Box final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The palette is looked up at each paint rather than stored, so the box keeps no colours of
    // its own that could go stale.
    void paintEvent(QPaintEvent*) override {
        const Palette p = treePalette(this);
        QPainter painter(this);
        painter.fillRect(rect(), p.raised);
        painter.setPen(withOpacity(p.ink, 0.16));
        // A one-point pen is centred on its path, so the path is moved in by half a point. In a
        // box 100 wide it runs from 0.5 to 99.5 and the line covers 0 to 100; on the bare edge,
        // half of it would be clipped.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

AgentSettingsView::AgentSettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), path_(bridgePath()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Created without a parent and filled first; `scrollPage` receives it at the end, with its
    // contents complete.
    auto* column = new QWidget;
    auto* layout = SettingsParts::column(column, 28, 18);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(new SettingsText(QStringLiteral("AGENT CONTROL"), SettingsParts::headingFont(), SettingsText::Role::text, column));
    layout->addWidget(new SettingsText(
        QStringLiteral("Let an AI agent such as Claude work with Quorvane on this computer. It connects locally and uses the "
                       "same controls you do. Your own GO and Panic stay available. Actions that change the show or "
                       "playback are recorded in history. Document edits can be undone; playback already performed "
                       "cannot be reversed."),
        SettingsParts::font(13), SettingsText::Role::muted, column));

    auto* connection = new QWidget(column);
    auto* connectionLayout = SettingsParts::column(connection, 0, 10);
    connectionLayout->addWidget(new SettingsText(
        QStringLiteral("Local agent connection is always available while Quorvane is open."),
        SettingsParts::font(13, QFont::Medium), SettingsText::Role::text, connection));
    // Starts from the model's value and passes the user's change to the model. `follow` sets the
    // toggle again from the model, so the model decides what is shown.
    run_ = new HouseToggle(QStringLiteral("Run the show \u2014 GO, Panic, slides, messages, clears"), model.agentMayRun(),
                           [this](bool on) { model_.setAgentMayRun(on); }, connection);
    edit_ = new HouseToggle(QStringLiteral("Build and edit shows \u2014 cues, songs, media, screens (never in Show Mode)"),
                            model.agentMayEdit(), [this](bool on) { model_.setAgentMayEdit(on); }, connection);
    connectionLayout->addWidget(run_);
    connectionLayout->addWidget(edit_);
    // Both lines start empty; the `follow` call that ends the constructor fills them.
    status_ = new SettingsText({}, SettingsParts::font(12), SettingsText::Role::muted, connection);
    error_ = new SettingsText({}, SettingsParts::font(12), SettingsText::Role::warn, connection);
    connectionLayout->addWidget(status_);
    connectionLayout->addWidget(error_);
    layout->addWidget(connection);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, column));

    auto* header = new QWidget(column);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto* headerTexts = new QWidget(header);
    auto* headerTextsLayout = SettingsParts::column(headerTexts, 0, 4);
    headerTextsLayout->addWidget(new Caps(QStringLiteral("Instructions for your agent"), 12, std::nullopt, headerTexts));
    headerTextsLayout->addWidget(new SettingsText(
        QStringLiteral("One text to paste into any AI agent: how to connect, the rules, and how to build a show."),
        SettingsParts::font(13), SettingsText::Role::muted, headerTexts));
    headerLayout->addWidget(headerTexts, 1);
    // No action is passed here because the click handler has to change the button itself, and
    // `copy_` is only assigned once the button exists.
    copy_ = new CapsButton(QStringLiteral("Copy instructions"), std::nullopt, ButtonTone::highlight, 34, ButtonWidth::natural,
                           nullptr, header);
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        // The text comes from the same function and path as the one in the box below, so what is
        // copied matches what is shown.
        copy(agentInstructions(path_));
        copy_->setText(QStringLiteral("Copied"));
        // The accessible name is set along with the label, so a screen reader also learns of the
        // change.
        copy_->setAccessibleName(QStringLiteral("Copied"));
        // The button is as wide as its label, so the layout has to be told that its preferred size
        // changed.
        copy_->updateGeometry();
    });
    headerLayout->addWidget(copy_);
    layout->addWidget(header);

    // The instruction box shows what fits in 170 points; the copy carries the whole text.
    auto* box = new Box(column);
    box->setFixedHeight(170);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    auto* instructions = new SettingsText(agentInstructions(path_), SettingsParts::font(11, QFont::Medium, false, true),
                                          SettingsText::Role::bright, box);
    instructions->setObjectName(QStringLiteral("agentInstructions"));
    instructions->setSelectable();
    instructions->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Ignoring the height hint lets the label be shorter than its text. The box leaves it 170 - 12
    // - 12 = 146 points, and a longer text is cut off instead of pressing against the fixed
    // height.
    instructions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    boxLayout->addWidget(instructions);
    layout->addWidget(box);

    auto* direct = new Caps(QStringLiteral("Or connect Claude directly"), 12, std::nullopt, column);
    layout->addSpacing(6);
    layout->addWidget(direct);
    // Builds a bordered row with a selectable text and its button. The button is handed back
    // through a reference to the member pointer, so the caller can name it afterwards. The lambda
    // captures locals by reference and must not be kept beyond the constructor.
    const auto snippet = [&](const QString& text, CapsButton*& button) {
        auto* row = new Box(column);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 12, 12, 12);
        rowLayout->setSpacing(10);
        auto* shown = new SettingsText(text, SettingsParts::font(12, QFont::Medium, false, true), SettingsText::Role::text, row);
        shown->setSelectable();
        rowLayout->addWidget(shown, 1, Qt::AlignTop);
        // The text is captured by value, because the click comes long after the argument that
        // `text` refers to is gone.
        button = new CapsButton(QStringLiteral("Copy"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural,
                                [text] { copy(text); }, row);
        rowLayout->addWidget(button, 0, Qt::AlignTop);
        return row;
    };
    layout->addWidget(new SettingsText(QStringLiteral("In Claude Code, run this once in Terminal:"), SettingsParts::font(13),
                                       SettingsText::Role::muted, column));
    layout->addWidget(snippet(claudeCommand(path_), copyCommand_));
    // Both snippet buttons are labelled "Copy", so only the accessible name tells them apart. The
    // member is already set here, since the row was built in the line above.
    copyCommand_->setAccessibleName(QStringLiteral("Copy the Claude Code command"));
    layout->addWidget(new SettingsText(QStringLiteral("In Claude Desktop, add this under \"mcpServers\" in its config:"),
                                       SettingsParts::font(13), SettingsText::Role::muted, column));
    layout->addWidget(snippet(configEntry(path_), copyEntry_));
    copyEntry_->setAccessibleName(QStringLiteral("Copy the mcpServers entry"));
    outer->addWidget(SettingsParts::scrollPage(column, this));

    // Each of the four signals runs the whole refresh, so the order in which they arrive doesn't
    // matter. With `this` as receiver, Qt ends the connections when the view is destroyed.
    connect(&model, &AppModel::agentMayRunChanged, this, &AgentSettingsView::follow);
    connect(&model, &AppModel::agentMayEditChanged, this, &AgentSettingsView::follow);
    connect(&model, &AppModel::agentConnectionsChanged, this, &AgentSettingsView::follow);
    connect(&model, &AppModel::agentErrorChanged, this, &AgentSettingsView::follow);
    // Has to come after the widgets are created, because `follow` uses both toggles and both lines
    // without checking them for null.
    follow();
}

QString AgentSettingsView::statusLine() const { return status_->text(); }
// `isHidden` tells whether the line itself was hidden by `follow`, not whether the page is on
// screen, so the answer also holds before the view is shown.
QString AgentSettingsView::errorLine() const { return error_->isHidden() ? QString() : error_->text(); }

void AgentSettingsView::follow() {
    run_->setOn(model_.agentMayRun());
    edit_->setOn(model_.agentMayEdit());
    // Text and role come from one result, so the colour can't describe another state than the
    // words.
    const auto status = agentStatus(model_.agentConnections());
    status_->setText(status.text);
    status_->setRole(status.role);
    const auto& error = model_.agentError();
    // Without an error the old text is cleared as well as hidden, so no stale message remains in
    // the widget.
    error_->setText(error ? QString::fromStdString(*error) : QString());
    error_->setVisible(error.has_value());
}

} // namespace QRVNLive
