#pragma once

// The inspector pane: the selected cue's number and name, whether edits are accepted, its tab
// strip and the current tab's editors in a scrolling area. Built afresh when another cue is
// selected; a change of the same cue refreshes the editors in place, keeping what is typed.

#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QHBoxLayout;

namespace QRVNLive {

class AppModel;
class EditorBinding;
class MoodLabel;

class InspectorTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    InspectorTabButton(const QString& title, InspectorTab tab, QWidget* parent);
    InspectorTab tab() const { return tab_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InspectorTab tab_;
    bool current_ = false;
};

// The strip takes focus; Left and Right move to the neighbouring tab.
class InspectorTabStrip final : public QWidget {
    Q_OBJECT
public:
    InspectorTabStrip(AppModel& model, QWidget* parent);
    void setTabs(const std::vector<std::pair<QString, InspectorTab>>& tabs);
    void setCurrent(InspectorTab tab, bool scroll);
    const std::vector<InspectorTabButton*>& buttons() const { return buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    QScrollArea* scroll_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    std::vector<InspectorTabButton*> buttons_;
};

class InspectorView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("Select a cue to see and change everything about it.");
    static inline const QString editingText = QStringLiteral("Edits apply instantly, even mid-show");
    static inline const QString lockedText = QStringLiteral("Show Mode \u2014 editing disabled");

    InspectorView(AppModel& model, QWidget* parent = nullptr);
    ~InspectorView() override;
    // The library's trim strip for video and sound cues; their editors show none without it.
    void setTrimStrip(TrimStripMaker maker);

    // For tests and the capture: what is shown now.
    bool isEmptyState() const;
    QString titleText() const;
    QString titleHelp() const;
    QString modeText() const;
    InspectorTabStrip* tabStrip() const { return strip_; }
    QWidget* content() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void rebuildContent();
    void refreshHeader();

    AppModel& model_;
    QStackedWidget* stack_;
    MoodLabel* empty_;
    QWidget* pane_;
    MoodLabel* title_;
    MoodLabel* mode_;
    InspectorTabStrip* strip_;
    QScrollArea* scroll_;
    QPointer<QWidget> content_;
    std::unique_ptr<EditorBinding> binding_;
    TrimStripMaker trimStrip_;
    std::optional<QRVNSupport::UUID> shownCue_;
    std::optional<InspectorTab> shownTab_;
    int shownKind_ = -1;
};

} // namespace QRVNLive
