#pragma once

// The current made slide at 16:9 with its text boxes outlined over its page: select, move,
// resize, nudge, restack, add, duplicate and delete boxes, and type into one in place. Every
// change is one single-slide change through the app model. Main thread only.

#include "QRVNLive/SlideEditor/SlideEditorLogic.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QMenu;

namespace QRVNLive {

class AppModel;
class SlideTypingField;

// The editor's box selection, lent to the canvas and the panel.
struct BoxSelection {
    std::function<std::optional<QRVNSupport::UUID>()> get;
    std::function<void(std::optional<QRVNSupport::UUID>)> set;
};

class SlideCanvas final : public QWidget {
    Q_OBJECT

public:
    using MadeSlide = QRVNLiveModel::MadeSlide;
    using TextBox = QRVNLiveModel::TextBox;
    using UUID = QRVNSupport::UUID;

    SlideCanvas(AppModel& model, const UUID& deckID, const MadeSlide& slide, std::optional<std::string> page,
                BoxSelection selection, QWidget* parent = nullptr);
    ~SlideCanvas() override;

    // The slide as the show holds it now (same id), and its page.
    void setSlide(const MadeSlide& slide, std::optional<std::string> page);
    const MadeSlide& slide() const { return slide_; }
    // The selection changed elsewhere.
    void selectionChanged();

    // The canvas's rectangle inside the widget.
    QRectF canvasRect() const;
    QRectF boxRect(const TextBox& box) const;

    void startTyping(const TextBox& box);
    void finishTyping();
    const std::optional<UUID>& typingBoxID() const { return typingBoxID_; }
    QWidget* typingField() const;

    void addBox();
    void duplicateBox(const TextBox& box);
    void removeBox(const UUID& boxID);
    void reorder(const UUID& boxID, int offset);
    void changeBox(const UUID& boxID, const SlideEditing::BoxChange& change);

    // The menus as they open at a point of the widget, for tests.
    QMenu* makeContextMenu(const QPointF& at);
    // The selected box's words, for accessibility.
    QString selectedWords() const;
    // The help of what lies under a point: the resize handle's, else none.
    QString helpAt(const QPointF& point) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class SlideTypingField;
    enum class Drag { none, pending, moving, resizing };

    std::optional<TextBox> boxAt(const QPointF& point) const;
    bool onHandle(const QPointF& point) const;
    void placeTypingField();
    void typed(const QString& text);
    void endTypingWithoutWriting();

    AppModel& model_;
    UUID deckID_;
    MadeSlide slide_;
    std::optional<std::string> page_;
    BoxSelection selection_;

    Drag drag_ = Drag::none;
    bool pressOnHandle_ = false;
    std::optional<UUID> pressBox_;
    QPointF pressAt_;
    QPointF moving_;
    QPointF resizing_;

    std::optional<UUID> typingBoxID_;
    QString typed_;
    QPointer<SlideTypingField> field_;
    QPointer<QWidget> fieldBorder_;
};

} // namespace QRVNLive
