/*
 * Shows the NDI sources found on the local network and lets the user add each as a cue. The first
 * show starts a scan, and the Refresh button starts later ones. An answer updates the source list
 * and message, then refresh() rebuilds the rows from them. The window function brings a visible
 * window forward or replaces a hidden one. Scan state must be changed before refresh() is called,
 * since the button, message and rows are drawn from it.
 */
#include "QRVNLive/Library/NDISourcesView.hpp"

#include "QRVNLive/RunOfShow/RunOfShowActions.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Library/LibraryText.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace QRVNLive::Library {

namespace {

// One found source on a rounded, faintly filled card.
class SourceRow final : public QWidget {
public:
    // The button's callback keeps its own copy of the source, so it stays valid when the list is
    // replaced by a later scan. An empty URL is passed on as no URL. The lock is read once, here,
    // so a change shows only when the row is rebuilt.
    SourceRow(AppModel& model, NDIFound source) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(textLine(QString::fromStdString(source.name), 15, TextRole::text, QFont::DemiBold));
        names->addWidget(textLine(QStringLiteral("Live picture and sound · local network"), 11, TextRole::muted));
        row->addLayout(names, 1);
        auto* add = new CapsButton(QStringLiteral("Add cue"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural,
                                   [&model, source] { model.addNDISource(QRVNLiveModel::NDISourceReference(
                                       source.name, source.url.empty() ? std::nullopt : std::optional(source.url))); });
        add->setEnabled(!model.isLocked());
        row->addWidget(add);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The factors multiply to an opacity of 0.2.
        painter.setBrush(withOpacity(treePalette(this).ink, 0.05 * 0.4 * 10));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

NDISourcesView::NDISourcesView(AppModel& model, LibraryServices& services, QWidget* parent)
    : QWidget(parent), model_(model), services_(services) {
    setMinimumSize(560, 380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->addWidget(textLine(QStringLiteral("NDI® sources"), 17, TextRole::text, QFont::Bold));
    header->addStretch();
    auto* about = new QLabel(QStringLiteral("<a href=\"https://ndi.video/\">About NDI</a>"));
    about->setTextFormat(Qt::RichText);
    about->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated only while it does not open links itself, so this must stay off
    // for the handler below to run.
    about->setOpenExternalLinks(false);
    connect(about, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    header->addWidget(about);
    refresh_ = new CapsButton(QStringLiteral("Refresh"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural, [this] { scan(); });
    header->addWidget(refresh_);
    column->addLayout(header);
    status_ = textLine(message_, 13, TextRole::muted);
    status_->setMaximumLines(2);
    column->addWidget(status_);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rows_ = new QWidget;
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    // The stretch stays the last item of the layout and pushes the rows to the top. refresh()
    // relies on it being there.
    rows->addStretch();
    scroll->setWidget(rows_);
    column->addWidget(scroll, 1);
    auto* hint = textLine(QStringLiteral("Adding a source prepares a cue. It connects when you run the cue. A paused live input resumes at the current live picture."),
                              11, TextRole::muted);
    hint->setMaximumLines(3);
    column->addWidget(hint);
    column->addWidget(textLine(QStringLiteral("NDI® is a registered trademark of Vizrt NDI AB"), 10, TextRole::muted));
    // A history change rebuilds the rows too, which makes their Add cue buttons read the lock
    // again.
    connect(&model_, &AppModel::historyChanged, this, &NDISourcesView::refresh);
    refresh();
}

void NDISourcesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show scans. Hiding and showing the view again keeps the earlier results until
    // Refresh is pressed.
    if (!scanned_) {
        scanned_ = true;
        scan();
    }
}

void NDISourcesView::scan() {
    if (scanning_) {
        return;
    }
    scanning_ = true;
    refresh();
    // The counter rises with every scan, so each one restarts the task under a new key.
    scanTask_.restart(QString::number(++scans_));
    // The answer reaches this view only while it lives; the finder is closed either way.
    services_.scanNDI(scanSeconds, scanTask_.deliver<NDIScan>(this, [this](NDIScan result) {
        // An error changes only the message. If an earlier scan found three sources, their rows
        // stay and can still be added.
        if (result.error) {
            message_ = QString::fromStdString(*result.error);
        } else {
            sources_ = std::move(result.sources);
            message_ = sources_.empty() ? QStringLiteral("No sources found. Check the sender, local network and firewall.")
                                        : QString::number(sources_.size()) + QStringLiteral(" sources available.");
        }
        scanning_ = false;
        refresh();
    }));
}

void NDISourcesView::refresh() {
    refresh_->setText(scanning_ ? QStringLiteral("Finding sources…") : QStringLiteral("Refresh"));
    refresh_->setAccessibleName(refresh_->text());
    refresh_->setEnabled(!scanning_);
    refresh_->updateGeometry();
    status_->setText(message_);
    auto* rows = static_cast<QVBoxLayout*>(rows_->layout());
    // Stops at one item to spare the closing stretch. Taking an item hands it to this code, so it
    // is deleted here, apart from its widget.
    while (rows->count() > 1) {
        auto* item = rows->takeAt(0);
        if (auto* widget = item->widget()) {
            // Deletion is deferred because a click on a row's own button may still be running.
            // Hiding the row first keeps it from showing beside its replacement.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    int at = 0;
    for (const auto& source : sources_) {
        // Rows go in before the stretch in source order: two sources take places 0 and 1, and the
        // stretch moves to 2.
        rows->insertWidget(at++, new SourceRow(model_, source));
    }
}

void wireNDISources(RunOfShowActions& actions, AppModel& model, std::shared_ptr<LibraryServices> services) {
    // The action shares ownership of the services and so keeps them alive for as long as it
    // exists. The model is held by reference and must outlive the action.
    actions.openNDISources = [&model, services = std::move(services)] { openNDISourcesWindow(model, *services); };
}

QWidget* openNDISourcesWindow(AppModel& model, LibraryServices& services) {
    if (auto* existing = qobject_cast<QWidget*>(model.ndiSourcesWindow())) {
        if (existing->isVisible()) {
            existing->raise();
            existing->activateWindow();
            return existing;
        }
        // A hidden window is replaced rather than shown again, so opening it again gives a new
        // view, which scans afresh.
        existing->deleteLater();
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("NDI sources — Quorvane"));
    setTreeMood(*window, storedMood(model.defaults()));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NDISourcesView(model, services));
    window->resize(680, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Uses the size set just above: half of 680 × 480 puts the corner 340 left and 240 up from
        // the centre.
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->setAutoFillBackground(true);
    model.setNDISourcesWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace QRVNLive::Library
