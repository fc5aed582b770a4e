#pragma once

// Typed messages to the speaker (Stage Display) or the audience (a banner), and the one that is up
// on each with a button that takes it down. The typed text lives only here.

#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Show/MessageCue.hpp"

#include <functional>

#include <QWidget>

namespace QRVNLive {

class AppModel;
class CapsButton;
class HouseTextField;
class IconButton;
class TextLine;

class ActiveMessage final : public QWidget {
    Q_OBJECT
public:
    ActiveMessage(QString label, std::function<void()> clear, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    IconButton& clearButton() const { return *clear_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLine* message_;
    IconButton* clear_;
};

class MessagePanel final : public QWidget {
    Q_OBJECT
public:
    MessagePanel(AppModel& model, QWidget* parent = nullptr);
    void setState(const QRVNLiveModel::EngineState& state);

    HouseTextField& field() const { return *field_; }
    CapsButton& toSpeaker() const { return *toSpeaker_; }
    CapsButton& toAudience() const { return *toAudience_; }
    ActiveMessage& speakerRow() const { return *speaker_; }
    ActiveMessage& audienceRow() const { return *audience_; }

private:
    void send(QRVNLiveModel::MessageTarget target);
    void refreshButtons();

    AppModel& model_;
    HouseTextField* field_;
    QWidget* buttons_;
    CapsButton* toSpeaker_;
    CapsButton* toAudience_;
    ActiveMessage* speaker_;
    ActiveMessage* audience_;
};

} // namespace QRVNLive
