#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace QRVNLive {

// While its field edits, watches every mouse press of the application (any button). A press in
// another window, or in the field's window outside the field, first clears that window's focus
// (ending text editing) and then commits; the press itself goes on unchanged.
class CommitOnOutsideClick final : public QObject {
    Q_OBJECT
public:
    CommitOnOutsideClick(QWidget& field, std::function<void()> commit);
    ~CommitOnOutsideClick() override;

    bool isEditing() const { return editing_; }
    // The application filter is present only while editing.
    void setEditing(bool editing);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> field_;
    std::function<void()> commit_;
    bool editing_ = false;
};

} // namespace QRVNLive
