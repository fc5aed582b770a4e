#pragma once

// "NEW SHOW": a name, one of the five templates (Conference first chosen) and Create. The sheet
// closes after Create whether or not the show could be made; the status line says why not.

#include "QRVNLiveModel/Package/ShowTemplate.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;

namespace QRVNLive {

class AppModel;
class CapsButton;
class TextLine;

inline constexpr std::array<QRVNLiveModel::ShowTemplate, 5> allTemplates{
    QRVNLiveModel::ShowTemplate::blank, QRVNLiveModel::ShowTemplate::presentation,
    QRVNLiveModel::ShowTemplate::conference, QRVNLiveModel::ShowTemplate::panel,
    QRVNLiveModel::ShowTemplate::awards};
QString templateTitle(QRVNLiveModel::ShowTemplate showTemplate);
QString templateSummary(QRVNLiveModel::ShowTemplate showTemplate);

// Makes the show and, for the presentation template, opens it on the present view.
void createShow(AppModel& model, QRVNLiveModel::ShowTemplate showTemplate, const QString& title);

class NewShowView final : public QWidget {
    Q_OBJECT
public:
    explicit NewShowView(AppModel& model, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QRVNLiveModel::ShowTemplate chosen() const { return template_; }
    CapsButton* templateButton(QRVNLiveModel::ShowTemplate showTemplate) const;
    QAbstractButton* createButton() const;
    QAbstractButton* cancelButton() const;
    QString summaryText() const;
    void create();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(QRVNLiveModel::ShowTemplate showTemplate);

    AppModel& model_;
    QLineEdit* name_;
    QRVNLiveModel::ShowTemplate template_ = QRVNLiveModel::ShowTemplate::conference;
    std::vector<CapsButton*> templateButtons_;
    TextLine* summary_;
    CapsButton* create_;
    CapsButton* cancel_;
    bool finished_ = false;
};

// One template on the start screen: its title and summary in a bordered card; the owner says
// what a click does.
class TemplateCard final : public QAbstractButton {
    Q_OBJECT
public:
    TemplateCard(QRVNLiveModel::ShowTemplate showTemplate, std::function<void()> action, QWidget* parent = nullptr);
    QRVNLiveModel::ShowTemplate showTemplate() const { return template_; }
    QSize sizeHint() const override { return {260, 118}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRVNLiveModel::ShowTemplate template_;
};

} // namespace QRVNLive
