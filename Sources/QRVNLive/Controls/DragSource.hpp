#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QMimeData;
class QWidget;

namespace QRVNLive {

enum class DragWhen { always, never };

// Makes a view a drag source of a plain-text payload. With `never` the view is left as it is.
// Returns the source, owned by the view, or null.
class DragSource;
DragSource* makeDraggable(QWidget& view, const QString& payload, DragWhen when);

class DragSource final : public QObject {
    Q_OBJECT
public:
    DragSource(QWidget& view, QString payload);

    QString payload() const { return payload_; }
    // What a drag carries: the payload as text/plain.
    QMimeData* makeMimeData() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Sent just before a drag starts, for tests and for views that dim their source.
    void dragStarting();

private:
    QWidget* view_;
    QString payload_;
    std::optional<QPoint> pressedAt_;
};

} // namespace QRVNLive
