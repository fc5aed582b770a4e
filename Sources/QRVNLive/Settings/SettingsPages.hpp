#pragma once

// The General, History and About pages of the Settings window.

#include "QRVNLive/Settings/SettingsLogic.hpp"

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace QRVNLive {

class AppModel;
class CapsButton;
class CommitTextField;
class SettingsText;

// The show's default dissolve and its safe slide. The window puts it in a scroll view.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsView(AppModel& model, QWidget* parent = nullptr);

    CommitTextField& dissolveField() const { return *field_; }
    CapsButton& resetButton() const { return *reset_; }
    // The refusal under the field; empty while there is none.
    QString refusal() const;
    QWidget& section() const { return *section_; }

private:
    void follow();

    AppModel& model_;
    QWidget* section_;
    CommitTextField* field_;
    CapsButton* reset_;
    SettingsText* error_;
};

// The operator history newest first, with a search.
class SettingsHistoryView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsHistoryView(AppModel& model, QWidget* parent = nullptr);

    QLineEdit& search() const { return *search_; }
    // The texts of the rows shown, top to bottom, or the one empty-state line.
    QStringList shownTexts() const;
    // The selectable text of an entry's row while it is shown; null otherwise.
    QLabel* rowText(const QRVNSupport::UUID& entryID) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refilter();
    void reread();
    void rebuild();
    // Rows for entries that arrived, on top; rows of entries the engine let go, removed. False
    // when the history is not the one shown with entries added and dropped.
    bool follow(const std::vector<QRVNLiveModel::HistoryEntry>& history);
    void showEmptyLine(bool shown);

    AppModel& model_;
    QLineEdit* search_;
    QWidget* list_;
    QVBoxLayout* rows_;
    QScrollArea* scroll_;
    std::unique_ptr<SettingsLogic::HistoryFilter> filter_;
    std::vector<QRVNLiveModel::HistoryEntry> history_; // as shown, oldest first
    std::map<QRVNSupport::UUID, QWidget*> rowsByID_;
    QWidget* empty_ = nullptr;
};

class AboutSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsView(QWidget* parent = nullptr);
    static QString versionLine();
};

} // namespace QRVNLive
