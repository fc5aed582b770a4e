#pragma once

// How a timer looks on the audience screens: layout, what fills the picture behind the time and,
// full screen only, a logo. The editor hands every new look to its owner and sends no edit itself.

#include "QRVNLiveModel/Show/Show.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace QRVNLive {

class AppModel;
class Field;
class Segmented;

namespace CountdownLookRules {
inline constexpr std::array<std::int64_t, 6> solidColors{0x000000, 0x0B1633, 0x10261C, 0x2E0B12, 0x24242A, 0x3A2A0A};
inline const QString noBackground = QStringLiteral("No background");
inline const QString solidHelp = QStringLiteral("Solid color");
inline const QString mediaHelp = QStringLiteral("Your own image, or a video that loops silently");
inline const QString mediaFallback = QStringLiteral("Image or video\u2026");
inline const QString noMedia = QStringLiteral("Import an image or video first");
inline const QString noLogo = QStringLiteral("No logo");

// 0xRRGGBB as an opaque sRGB colour.
QColor color(std::int64_t rgb);
// The built-in background's name and what it is.
QString builtInHelp(QRVNLiveModel::BuiltInBackdrop backdrop);
// The image-or-video menu's face: the chosen item's name, else "Image or video…".
QString mediaLabel(const QRVNLiveModel::Show* show, const QRVNLiveModel::CountdownLook& look);
// The logo's name, else "No logo".
QString logoLabel(const QRVNLiveModel::Show* show, const QRVNLiveModel::CountdownLook& look);

struct MenuEntry {
    QString text;
    std::optional<QRVNSupport::UUID> id;
    bool acts = true;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
// Videos and images in library order, or one line that does nothing.
std::vector<MenuEntry> backgroundMenu(const QRVNLiveModel::Show* show);
// "No logo", then the images in library order.
std::vector<MenuEntry> logoMenu(const QRVNLiveModel::Show* show);
} // namespace CountdownLookRules

// One 28 × 28 square of the background row.
class LookSwatch final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Face { none, color, builtIn };
    LookSwatch(Face face, std::int64_t rgb, QRVNLiveModel::BuiltInBackdrop builtIn, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face face_;
    std::int64_t rgb_;
    QRVNLiveModel::BuiltInBackdrop builtIn_;
    bool selected_ = false;
};

// A capitals face with a thin border that opens a menu made afresh at each click.
class LookMenuButton final : public QAbstractButton {
    Q_OBJECT
public:
    LookMenuButton(std::function<std::vector<CountdownLookRules::MenuEntry>()> entries,
                   std::function<void(const CountdownLookRules::MenuEntry&)> onPick, QWidget* parent = nullptr);
    void setFace(const QString& text, bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    QMenu* makeMenu();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<std::vector<CountdownLookRules::MenuEntry>()> entries_;
    std::function<void(const CountdownLookRules::MenuEntry&)> onPick_;
    bool highlighted_ = false;
};

// The editor's rows; they join their owner's layout. Owned by the background row.
class CountdownLookEditor final : public QObject {
    Q_OBJECT
public:
    using Look = QRVNLiveModel::CountdownLook;
    CountdownLookEditor(AppModel& model, Look look, std::function<void(const Look&)> onChange);

    Field* layoutRow() const { return layoutRow_; }
    Field* backgroundRow() const { return backgroundRow_; }
    Field* logoRow() const { return logoRow_; }
    // Shows another look, or the same look over a changed library.
    void setLook(const Look& look);
    // Whether the rows are meant to be seen (the logo row also needs the full-screen layout).
    void setShown(bool shown);

    const std::vector<LookSwatch*>& swatches() const { return swatches_; }
    LookMenuButton* mediaMenu() const { return media_; }
    LookMenuButton* logoMenu() const { return logo_; }

private:
    void hand(Look changed);

    AppModel& model_;
    Look look_;
    std::function<void(const Look&)> onChange_;
    bool shown_ = true;
    Field* layoutRow_ = nullptr;
    Field* backgroundRow_ = nullptr;
    Field* logoRow_ = nullptr;
    Segmented* layout_ = nullptr;
    std::vector<LookSwatch*> swatches_;
    LookMenuButton* media_ = nullptr;
    LookMenuButton* logo_ = nullptr;
};

} // namespace QRVNLive
