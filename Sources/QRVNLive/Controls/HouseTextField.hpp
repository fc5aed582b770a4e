#pragma once

#include <QLineEdit>

#include <functional>

namespace QRVNLive {

class CommitOnOutsideClick;

enum class TextFace { standard, mono };

// The house one-line field. Return clears its focus, then commits; a press outside clears its
// focus without committing. The text changes with every keystroke (textEdited).
class HouseTextField final : public QLineEdit {
    Q_OBJECT
public:
    explicit HouseTextField(QString placeholder, TextFace face = TextFace::standard,
                            std::function<void()> onCommit = {}, QWidget* parent = nullptr);

    void setOnCommit(std::function<void()> onCommit) { onCommit_ = std::move(onCommit); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onCommit_;
    CommitOnOutsideClick* outsideClick_;
};

} // namespace QRVNLive
