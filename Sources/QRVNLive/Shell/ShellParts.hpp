#pragma once

// The small pieces of the main window's bars: text lines, chips, the clock, the Show Mode switch
// and the show title. Each reads the model when it is told something changed, never per paint.

#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Theme/Mood.hpp"

#include <QAbstractButton>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QTimer;

namespace QRVNLive {

class AppModel;
class CommitOnOutsideClick;

using ColorRole = TextColor;

QFont shellFont(double sizePoints, QFont::Weight weight, bool monospaced = false, bool condensed = false);

// One line of text in a colour of the palette, cut at its width (the full text as tooltip) or,
// with no elide mode, as wide as its text.
TextLine* shellLine(const QFont& font, ColorRole color, Qt::TextElideMode elide = Qt::ElideNone,
                    QWidget* parent = nullptr);

// Shows a status sentence in `line`: only `shortened` (a path it names), found in the text,
// shortens in its middle where the line is too narrow, so the sentence keeps its point.
void showStatusText(TextLine& line, const QString& text, const QString& shortened);

// A glyph of the house icon set at a size, in a colour of the palette.
class Glyph final : public QWidget {
    Q_OBJECT
public:
    Glyph(Icon::Kind kind, double sizePoints, ColorRole color, QWidget* parent = nullptr);
    void set(Icon::Kind kind, ColorRole color);
    Icon::Kind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon::Kind kind_;
    double size_;
    ColorRole color_;
};

// The house chip: an optional dot and a capitals caption in one colour, with a light border.
// Pressable when given an action.
class Chip final : public QAbstractButton {
    Q_OBJECT
public:
    struct Face {
        QString text;
        ColorRole color;
        bool dot = false;
        std::optional<Icon::Kind> icon; // a glyph in place of the dot
        ColorRole border;
        int spacing = 7;
        ColorRole dotColor; // none: the caption's colour
    };
    Chip(Face face, std::function<void()> action, QWidget* parent = nullptr);
    void setFace(Face face);
    const Face& face() const { return face_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face face_;
};

Chip* makeAgentChip(QWidget* parent);
// The ready chip: "Ready" or "n to fix"; pressing it asks for the ready sheet.
class ReadyChip final : public QWidget {
    Q_OBJECT
public:
    ReadyChip(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    Chip* chip() const { return chip_; }

private:
    AppModel& model_;
    Chip* chip_;
    std::shared_ptr<void> midiToken_;
};

// The time of day with seconds, redrawn every second from when it was built.
class ClockView final : public QWidget {
    Q_OBJECT
public:
    using Now = std::function<QDateTime()>;
    explicit ClockView(QWidget* parent = nullptr, Now now = {}, QLocale locale = QLocale::system());
    void setNow(Now now) { now_ = std::move(now); tick(); }
    void setLocale(const QLocale& locale) { locale_ = locale; tick(); }
    QString text() const { return line_->text(); }
    void tick();

private:
    Now now_;
    QLocale locale_;
    TextLine* line_;
    QTimer* timer_;
};

// Edit / Show Mode.
class LockSwitch final : public QWidget {
    Q_OBJECT
public:
    LockSwitch(AppModel& model, bool compact, QWidget* parent = nullptr);
    QAbstractButton* editOption() const { return edit_; }
    QAbstractButton* showModeOption() const { return showMode_; }

private:
    QAbstractButton* edit_;
    QAbstractButton* showMode_;
};

// The show's name; pressed outside Show Mode it becomes a field that renames the show on Return,
// on an outside click or when it loses focus. Escape is the operator's panic key, so it never
// cancels here.
class ShowTitle final : public QWidget {
    Q_OBJECT
public:
    explicit ShowTitle(AppModel& model, QWidget* parent = nullptr);
    ~ShowTitle() override;

    bool isEditing() const { return editing_; }
    QAbstractButton* button() const { return button_; }
    QLineEdit* field() const { return field_; }
    void beginEditing();
    // A second finish does nothing.
    void finish(bool save);
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppModel& model_;
    QAbstractButton* button_;
    QLineEdit* field_;
    CommitOnOutsideClick* outsideClick_;
    bool editing_ = false;
    // The show the draft was typed for: its id and package folder.
    std::string editingFor_;
};

} // namespace QRVNLive
