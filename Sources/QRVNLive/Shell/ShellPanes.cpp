/*
 * Supplies the factories that fill the shell's panes and sheets, so the code placing them needn't
 * know the concrete view classes. A default ShellPanes makes labelled placeholders for the library
 * and transport; standard() starts from that and assigns the real views over it. Each factory gets
 * the model and a parent widget when it is called, so nothing is built until a pane is wanted.
 */
#include "QRVNLive/Shell/ShellPanes.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Inspector/InspectorView.hpp"
#include "QRVNLive/Outputs/OutputsSheet.hpp"
#include "QRVNLive/Outputs/StageDisplay.hpp"
#include "QRVNLive/Present/LyricsSheet.hpp"
#include "QRVNLive/Present/PresentView.hpp"
#include "QRVNLive/Present/SlidesView.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/TransportBar.hpp"
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"
#include "QRVNLive/Settings/ReadyView.hpp"
#include "QRVNLive/Settings/SettingsWindow.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QPainter>
#include <QWidget>

namespace QRVNLive {

namespace {

class PlaceholderPane final : public QWidget {
public:
    PlaceholderPane(const QString& name, QWidget* parent) : QWidget(parent), name_(name) {
        setAccessibleName(name);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override { return {160, 90}; }
    // Zero lets a layout squeeze the pane to nothing, so a placeholder never forces the window
    // wider or taller.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Read on each paint, so a changed palette shows at the next repaint.
        const Palette palette = treePalette(this);
        painter.setPen(withOpacity(palette.ink, 0.12));
        // The one-pixel pen is centred on its path: the half-pixel inset puts the frame on whole
        // pixels and keeps the right and bottom edges inside. A width of 160 is drawn from 0.5 to
        // 159.5.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setFont(capsFont(11));
        painter.setPen(palette.muted);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, name_.toUpper());
    }

private:
    QString name_;
};

} // namespace

QWidget* makePlaceholderPane(const QString& name, QWidget* parent) { return new PlaceholderPane(name, parent); }

PaneFactory placeholderPane(const QString& name) {
    // The name is captured by value because the factory outlives this call.
    return [name](AppModel&, QWidget* parent) { return makePlaceholderPane(name, parent); };
}

// These two factories take an extra argument, a callback or the compact flag, so placeholderPane's
// two-argument form doesn't fit them.
ShellPanes::ShellPanes()
    : library([](AppModel&, std::function<void()>, QWidget* parent) {
          return makePlaceholderPane(QStringLiteral("Library"), parent);
      }),
      transport([](AppModel&, bool, QWidget* parent) { return makePlaceholderPane(QStringLiteral("Transport"), parent); }) {}

ShellPanes ShellPanes::standard() {
    // What isn't assigned below keeps its default; the library therefore stays a placeholder until
    // it is installed.
    ShellPanes panes;
    // Each view built in its own folder plugs in here with one line. The library needs the
    // engine's preview and inspection, so the application installs it.
    panes.runOfShow = makePane<RunOfShowView>;
    panes.inspector = makePane<InspectorView>;
    panes.rail = makePane<OperatorRail>;
    panes.outputsSheet = makePane<OutputsSheet>;
    panes.stageDisplay = makePane<ConfidenceView>;
    panes.slides = makePane<SlidesView>;
    panes.present = makePane<PresentView>;
    panes.lyricsSheet = &LyricsSheet::make;
    panes.transport = [](AppModel& model, bool compact, QWidget* parent) -> QWidget* {
        return new TransportBar(model, compact ? TransportBar::Form::compact : TransportBar::Form::wide, parent);
    };
    panes.settings = makePane<SettingsWindow>;
    panes.readySheet = [](AppModel& model, QWidget* parent) -> QWidget* {
        return new ReadyView(model, ReadyView::Place::sheet, nullptr, nullptr, parent);
    };
    return panes;
}

} // namespace QRVNLive
