#pragma once

// The strip along the bottom of the shell: Edit or Show Mode, an agent, the house mute, the
// schedule, the outputs, and the model's status line after them.

#include <QWidget>

class QAbstractButton;

namespace QRVNLive {

class AppModel;
class Glyph;
class TextLine;

class OperatorStatusBar final : public QWidget {
    Q_OBJECT
public:
    explicit OperatorStatusBar(AppModel& model, QWidget* parent = nullptr);

    void refresh();
    TextLine* modeLine() const { return mode_; }
    TextLine* statusLine() const { return status_; }
    QAbstractButton* outputsButton() const { return outputs_; }
    // Beside the status line while a quit waits for saves or slides: asks whether to quit without them.
    QAbstractButton* quitNowButton() const { return quitNow_; }
    bool showsAgent() const;
    bool showsMute() const;
    QString scheduleText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    Glyph* lock_;
    TextLine* mode_;
    TextLine* agent_;
    TextLine* status_;
    QAbstractButton* quitNow_;
    QWidget* mute_;
    TextLine* schedule_;
    QAbstractButton* outputs_;
    Glyph* outputsGlyph_;
    TextLine* outputsText_;
};

} // namespace QRVNLive
