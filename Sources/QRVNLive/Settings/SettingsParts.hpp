#pragma once

// The small pieces every settings page is built from: texts in a palette role, the page heading,
// the scroll frame and the show-settings notice.

#include "QRVNLive/Settings/SettingsLogic.hpp"

#include <QLabel>

#include <functional>

class QLayout;
class QScrollArea;
class QVBoxLayout;

namespace QRVNLive {

class AppModel;

namespace SettingsParts {

QFont font(double sizePoints, QFont::Weight weight = QFont::Normal, bool condensed = false, bool mono = false);
// 34 points, black, condensed.
QFont headingFont();

// The page's scroll view on the surface colour, holding `content`.
QScrollArea* scrollPage(QWidget* content, QWidget* parent);
// A column with its padding and spacing, for a page's content.
QVBoxLayout* column(QWidget* owner, int padding, int spacing);
// Takes every item out; widgets leave their parent at once and are deleted later, since the
// change may come from a press inside one of them.
void clearLayout(QLayout& layout);

} // namespace SettingsParts

// Plain text (never markup) in a palette role, recoloured when the mood changes.
class SettingsText final : public QLabel {
    Q_OBJECT
public:
    using Role = SettingsLogic::TextRole;
    SettingsText(const QString& text, const QFont& font, Role role, QWidget* parent = nullptr);
    void setRole(Role role);
    Role role() const { return role_; }
    void setSelectable();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recolour();
    Role role_;
    bool recolouring_ = false;
};

// The line above a show's settings: the Show Mode lock, or that changes save with the show.
class ShowSettingsNotice final : public QWidget {
    Q_OBJECT
public:
    ShowSettingsNotice(AppModel& model, QWidget* parent = nullptr);
    QString text() const;
    bool showsLock() const { return notice_.lock; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    SettingsLogic::Notice notice_;
};

} // namespace QRVNLive
