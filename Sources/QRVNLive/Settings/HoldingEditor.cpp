/*
 * Edits the safe slide in place. Each control passes its new value to change(), which copies the
 * slide out of the current show, alters one member and sends the whole slide back as an edit. The
 * way back is separate: showChanged runs follow(), which rewrites the controls from the show, so
 * they hold no state that the show doesn't.
 */
#include "QRVNLive/Settings/HoldingEditor.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Settings/AdaptiveGrid.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace QRVNLive {

using namespace SettingsLogic;
using QRVNLiveModel::HoldingScreen;
using QRVNLiveModel::ShowEdit;

namespace {
// The change applied to the safe slide as the show holds it now.
void change(AppModel& model, const std::function<void(HoldingScreen&)>& apply) {
    // The edit carries a whole HoldingScreen, so the members that apply leaves alone are written
    // too. Reading the slide here, right before the edit, is what keeps them current.
    HoldingScreen holding = SettingsLogic::holding(model.currentShow());
    apply(holding);
    model.edit(ShowEdit::setHolding(std::move(holding)));
}
} // namespace

HoldingEditor::HoldingEditor(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("holdingEditor"));
    auto* layout = SettingsParts::column(this, 0, 12);
    auto* head = new QWidget(this);
    auto* headLayout = SettingsParts::column(head, 0, 6);
    headLayout->addWidget(new Caps(QStringLiteral("Safe slide"), 13, std::nullopt, head));
    headLayout->addWidget(new SettingsText(
        QStringLiteral("Safe slide (or . or S on the keyboard, or the clicker's blank button) covers the screens with this "
                       "instead of black."),
        SettingsParts::font(12), SettingsText::Role::muted, head));
    layout->addWidget(head);

    const HoldingScreen current = holding(model.currentShow());
    const auto& show = model.currentShow();
    const auto noUnit = [](const QString&) { return QString(); };
    title_ = new CommitTextField(model, QString::fromStdString(current.title),
                                 show ? titleBeginning(show->title) : QString(), FieldFace::standard, noUnit,
                                 [this](const QString& text) -> std::optional<QString> {
                                     // The inner lambda can hold text by reference because
                                     // change() calls it before returning.
                                     change(model_, [&](HoldingScreen& h) { h.title = text.toStdString(); });
                                     return std::nullopt;
                                 });
    title_->setAccessibleName(QStringLiteral("Safe slide title"));
    subtitle_ = new CommitTextField(model, QString::fromStdString(current.subtitle), QStringLiteral("We'll be right back"),
                                    FieldFace::standard, noUnit, [this](const QString& text) -> std::optional<QString> {
                                        change(model_, [&](HoldingScreen& h) { h.subtitle = text.toStdString(); });
                                        return std::nullopt;
                                    });
    subtitle_->setAccessibleName(QStringLiteral("Safe slide subtitle"));
    // The picker takes a callback instead of a list, and fillMenu() reads the show's entries each
    // time it is called.
    image_ = new SettingsPicker({}, [this](QMenu& menu) { fillMenu(menu); });
    image_->setAccessibleName(QStringLiteral("Safe slide image"));

    // Columns of at least 220 points as the width allows: a narrow frame stacks the three fields.
    auto* grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("holdingFields"));
    auto* gridLayout = new AdaptiveGridLayout(220, 16, 16, grid);
    gridLayout->addWidget(new Field(QStringLiteral("Title"), title_, grid));
    gridLayout->addWidget(new Field(QStringLiteral("Subtitle"), subtitle_, grid));
    gridLayout->addWidget(new Field(QStringLiteral("Image"), image_, grid));
    layout->addWidget(grid);

    // Connected before the first follow(), which also gives the image picker the label it was
    // created without.
    connect(&model, &AppModel::showChanged, this, &HoldingEditor::follow);
    follow();
}

void HoldingEditor::fillMenu(QMenu& menu) {
    QPointer self(this);
    for (const auto& entry : holdingMenu(model_.currentShow())) {
        // The id is copied into the action because entry lives only for one turn of the loop. The
        // QPointer turns the action into a no-op if it fires after the editor is gone.
        addPlainAction(menu, entry.title.toStdString(), [self, id = entry.id] {
            if (self) {
                change(self->model_, [&](HoldingScreen& h) { h.mediaID = id; });
            }
        });
    }
}

void HoldingEditor::follow() {
    const auto& show = model_.currentShow();
    const HoldingScreen current = holding(show);
    title_->setText(QString::fromStdString(current.title));
    // The placeholder depends on the show's own title, so it has to follow as well: renaming the
    // show changes it even when the safe slide stays the same. With no show open it is empty.
    title_->lineEdit()->setPlaceholderText(show ? titleBeginning(show->title) : QString());
    subtitle_->setText(QString::fromStdString(current.subtitle));
    image_->setFace(holdingLabel(show).toUpper());
}

} // namespace QRVNLive
