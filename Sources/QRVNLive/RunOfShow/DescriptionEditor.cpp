/*
 * Builds a small popup that edits one cue's description override and hands the text to the model.
 * Return, Escape, the Done button and the reset button go through finish(), which saves and then
 * closes, while hideEvent() saves when the popup is hidden in some other way, such as a click
 * outside it. save() compares the field with opened_, the text loaded in the constructor, to
 * decide whether there is anything to write.
 */
#include "QRVNLive/RunOfShow/DescriptionEditor.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace QRVNLive::RunOfShow {

DescriptionEditor::DescriptionEditor(AppModel& model, const QRVNSupport::UUID& cueID, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(model), cueID_(cueID) {
    // Closing schedules the popup's deletion, so a pointer to it must not be used once finish()
    // has run and control is back in the event loop.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(360);
    const auto p = treePalette(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(new Caps(QStringLiteral("What it does"), 13, std::nullopt, this));
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Automatic description"));
    field_->setFrame(false);
    field_->setTextMargins(10, 10, 10, 10);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; font-size: 14px; }")
                              .arg(p.raised.name(), withOpacity(p.ink, 0.2).name(QColor::HexArgb)));
    if (const auto& show = model_.currentShow()) {
        if (const auto* cue = show->cue(cueID_); cue && cue->descriptionOverride) {
            opened_ = QString::fromStdString(*cue->descriptionOverride);
        }
    }
    field_->setText(opened_);
    connect(field_, &QLineEdit::returnPressed, this, &DescriptionEditor::finish);
    column->addWidget(field_);
    auto* note = new QLabel(QStringLiteral("A note for the operator. Playback settings stay the same."), this);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(p.muted.name()));
    column->addWidget(note);
    auto* buttons = new QHBoxLayout();
    auto* reset = new QPushButton(QStringLiteral("Reset to automatic"), this);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setDefault(true);
    connect(reset, &QPushButton::clicked, this, &DescriptionEditor::resetToAutomatic);
    connect(done, &QPushButton::clicked, this, &DescriptionEditor::finish);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);
    field_->setFocus();
}

void DescriptionEditor::save() {
    if (finished_) {
        return;
    }
    // Set before the comparison and the write: close() hides the popup, and hideEvent() then calls
    // save() a second time.
    finished_ = true;
    // Untouched text is not written: someone else may have changed the description meanwhile.
    if (field_->text() == opened_) {
        return;
    }
    model_.setCueDescription(cueID_, field_->text().toStdString());
}

void DescriptionEditor::finish() {
    save();
    close();
}

// A cue without an override opens with an empty field, and clearing it leaves it empty. Replacing
// opened_ makes the two texts differ, so save() still sends the empty text.
void DescriptionEditor::resetToAutomatic() {
    field_->clear();
    opened_ = QStringLiteral("\x01"); // whatever was there, clearing counts as a change
    finish();
}

void DescriptionEditor::hideEvent(QHideEvent* event) {
    save();
    QFrame::hideEvent(event);
}

void DescriptionEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(); // Escape closes the popover and keeps what was typed
        return;
    }
    QFrame::keyPressEvent(event);
}

void DescriptionEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), treePalette(parentWidget()).bg);
}

} // namespace QRVNLive::RunOfShow
