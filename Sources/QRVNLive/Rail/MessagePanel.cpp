/*
 * Lets the operator send a typed message to the stage display or the audience screens, and shows
 * which messages are up. Sending and clearing only issue engine commands; the two message boxes
 * change when setState is called with an engine state, so they show what the engine holds and not
 * what was last typed. The text field drives the send buttons through its textChanged signal,
 * including when send empties it.
 */
#include "QRVNLive/Rail/MessagePanel.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MessageTarget;
using RailLogic::Tint;

// A bordered box with a caption, the message and a clear button. The box doesn't hide itself on a
// clear: it runs the given callback and leaves visibility to its owner.
ActiveMessage::ActiveMessage(QString label, std::function<void()> clear, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(railText(label.toUpper(), capsFont(11), Tint::warn, this));
    message_ = railText("", RailLogic::railFont(13, QFont::Medium), Tint::text, this);
    // Longer messages are cut to two lines so that the box stays low; the tooltip set in setText
    // carries the whole text it was given.
    message_->setMaximumLines(2);
    // Wider, but as tall as its lines: a fixed height of two lines under a one-line height for
    // the width squeezed the rows below it.
    auto policy = message_->sizePolicy();
    // Only the horizontal policy is replaced; the vertical one stays as the label set it.
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    message_->setSizePolicy(policy);
    lines->addWidget(message_);
    row->addLayout(lines, 1);
    clear_ = new IconButton(Icon::Kind::close, "Clear this message", 24, false, std::move(clear), this);
    row->addWidget(clear_);
}

void ActiveMessage::setText(const QString& text) {
    message_->setText(text);
    message_->setToolTip(text.toHtmlEscaped());
}

QString ActiveMessage::text() const {
    return message_->text();
}

// A one-pixel pen is centred on its path, so the rectangle is drawn half a pixel inside. For a 200
// by 40 box the path runs from 0.5 to 199.5 across, and the line covers whole pixels at the edge
// instead of being half clipped.
void ActiveMessage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(withOpacity(treePalette(this).warn, 0.5), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

MessagePanel::MessagePanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new RailGlyph(Icon::Kind::message, 13, Tint::bright, this));
    header->addWidget(new Caps("Messages", 12, std::nullopt, this));
    header->addStretch(1);
    column->addLayout(header);
    // No commit action: Return sends nothing.
    field_ = new HouseTextField("Wrap up in 2 minutes", TextFace::standard, {}, this);
    field_->setAccessibleName("Message");
    // textChanged also fires for changes made in code, so the clear at the end of send disables
    // the buttons with no extra call.
    connect(field_, &QLineEdit::textChanged, this, &MessagePanel::refreshButtons);
    column->addWidget(field_);
    // Both send buttons sit in one widget, so refreshButtons enables or disables them with a
    // single call.
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    toSpeaker_ = new CapsButton("To speaker", std::nullopt, ButtonTone::plain, 32, ButtonWidth::fill,
                                [this] { send(MessageTarget::stage); }, buttons_);
    toSpeaker_->setToolTip("Show only on the Stage Display");
    toAudience_ = new CapsButton("To audience", std::nullopt, ButtonTone::plain, 32, ButtonWidth::fill,
                                 [this] { send(MessageTarget::audience); }, buttons_);
    toAudience_->setToolTip("Show as a banner on the audience screens");
    row->addWidget(toSpeaker_);
    row->addWidget(toAudience_);
    column->addWidget(buttons_);
    // Each box clears its own target, so taking down the speaker's message leaves the audience's
    // banner up, and the reverse.
    speaker_ = new ActiveMessage("Speaker sees", [this] { model_.perform(EngineCommand::clearMessage(MessageTarget::stage)); }, this);
    audience_ = new ActiveMessage("Audience sees",
                                  [this] { model_.perform(EngineCommand::clearMessage(MessageTarget::audience)); }, this);
    column->addWidget(speaker_);
    column->addWidget(audience_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setState({});
    // The field starts empty and has sent no textChanged yet, so the buttons need this first call
    // to start out disabled.
    refreshButtons();
}

// Visibility depends on whether a message is present, not on its text, and each box is set
// separately, so both can show at once. An absent message also empties its hidden box, so no old
// text is left there. Long texts are cut to their beginning before they reach the label.
void MessagePanel::setState(const QRVNLiveModel::EngineState& state) {
    speaker_->setVisible(state.stageMessage.has_value());
    speaker_->setText(textBeginning(state.stageMessage.value_or(""), shownLongTextBytes));
    audience_->setVisible(state.audienceMessage.has_value());
    audience_->setText(textBeginning(state.audienceMessage.value_or(""), shownLongTextBytes));
}

// Blank text returns early and stays in the field, so the rule holds here too and not only through
// the disabled buttons. The text is copied out before the field is cleared.
void MessagePanel::send(MessageTarget target) {
    const auto text = field_->text();
    if (RailLogic::isBlank(text)) {
        return;
    }
    // As typed: the engine trims it.
    model_.perform(EngineCommand::sendMessage(text.toStdString(), target));
    field_->clear();
}

void MessagePanel::refreshButtons() {
    buttons_->setEnabled(!RailLogic::isBlank(field_->text()));
}

} // namespace QRVNLive
