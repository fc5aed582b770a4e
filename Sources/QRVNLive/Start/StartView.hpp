#pragma once

// What the main window shows while no show is open: continue the latest show, start one from a
// template, open one, and optionally choose the colour mood; on the right the unsaved and recent
// shows and the status line. The lists are read when it is built and when the model says they
// may have changed, never per paint.

#include "QRVNLive/Shell/ShellPanes.hpp"
#include "QRVNLive/Theme/Mood.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;

namespace QRVNLive {

class AppModel;
class Caps;
class TextLine;

class StartView final : public QWidget {
    Q_OBJECT
public:
    using ChooseMood = std::function<void(Mood)>;
    StartView(AppModel& model, const ShellPanes& panes, QWidget* parent = nullptr, ChooseMood chooseMood = {});

    QLineEdit* nameField() const { return name_; }
    QString nameLabel() const;
    QAbstractButton* continueCard() const { return continue_; }
    // The rows of the shows column in order, by their first line.
    QStringList unsavedRows() const;
    QStringList keptRows() const;
    QStringList recentRows() const;
    QAbstractButton* row(const QString& firstLine) const;
    QAbstractButton* templateCard(int index) const;
    QAbstractButton* moodCard(Mood mood) const;
    QWidget* personalization() const { return personalization_; }
    void setPersonalizationShown(bool shown);
    QString statusText() const;
    void refresh();
    void open(const std::filesystem::path& url);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshMoods();

    AppModel& model_;
    ChooseMood chooseMood_;
    Caps* nameLabel_;
    QLineEdit* name_;
    QVBoxLayout* mainColumn_;
    QAbstractButton* continue_ = nullptr;
    QWidget* showsColumn_;
    QVBoxLayout* showsLayout_;
    TextLine* status_;
    QWidget* personalization_;
    QWidget* personalizationContent_;
    std::vector<QAbstractButton*> templateCards_;
    std::vector<QAbstractButton*> moodCards_;
    std::vector<QAbstractButton*> keptRows_;
    std::vector<QAbstractButton*> unsavedRows_;
    std::vector<QAbstractButton*> recentRows_;
};

} // namespace QRVNLive
