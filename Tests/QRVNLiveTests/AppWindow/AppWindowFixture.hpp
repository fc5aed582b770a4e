/*
 * Runs tests against a real, active window, so keys, clicks and focus travel through Qt to the
 * model. SetUp builds in order of dependence: the base fixture, the editors, the open show, the
 * panes with the library installed, the window, and last the key filter; TearDown takes them down
 * from the other end. Tests then act through the input helpers and read the result from the
 * widgets the lookup helpers find.
 */
#pragma once

// The application's main window over the inspector's show of every cue kind: the panes come from
// `ShellPanes::standard()` with the application's library wiring over the engine's library
// services, the menus from the window itself, the slide editors are the application's windows.

#include "Inspector/InspectorFixture.hpp"

#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/App/LibraryWiring.hpp"
#include "QRVNLive/App/MainWindow.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Shell/AppMenus.hpp"
#include "QRVNLive/Shell/OperatorKeys.hpp"
#include "QRVNLive/Shell/RootView.hpp"
#include "QRVNLive/SlideEditor/SlideEditorWindow.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace AppWindowTesting {

using namespace InspectorTesting;

class AppWindowTest : public InspectorTest {
protected:
    // The base fills the services first, so these two assignments stand. Both members have
    // initialisers, so they are ready before SetUp runs.
    void configure(QRVNLive::AppModelServices& services) override {
        InspectorTest::configure(services);
        services.auditions = library.audition;
        services.editors = editors;
    }
    void SetUp() override {
        InspectorTest::SetUp();
        editors->attach(model);
        openShow();
        auto panes = QRVNLive::ShellPanes::standard();
        // Must come before the panes are moved into the window.
        library.install(*model, panes);
        window = std::make_unique<QRVNLive::MainWindow>(model, std::move(panes), nullptr, [this] { ++quitRequests; });
        window->show();
        window->activateWindow();
        // Without an active window there is no focus for the key helpers; a failure ends SetUp,
        // and the test body is skipped.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        keys = std::make_unique<QRVNLive::OperatorKeyFilter>(*model);
        // On the application object the filter sees key events before their receivers, in
        // whichever window they land.
        qApp->installEventFilter(keys.get());
    }
    void TearDown() override {
        qApp->removeEventFilter(keys.get());
        keys.reset();
        window.reset();
        editors->destroyAll();
        InspectorTest::TearDown();
    }

    // The menu bar's action with that id, as the operator finds it.
    QAction* menuAction(const QString& id) const {
        for (auto* action : window->menuBar()->findChildren<QAction*>()) {
            if (action->objectName() == id) {
                return action;
            }
        }
        // Some actions aren't children of the menu bar, so the window's own menus are asked next.
        // The const is cast away because tests trigger the action.
        const auto* editSlides = window->menus()->action(id);
        return const_cast<QAction*>(editSlides);
    }
    QMenu* topMenu(const QString& title) const {
        for (auto* action : window->menuBar()->actions()) {
            if (action->text() == title) {
                return action->menu();
            }
        }
        return nullptr;
    }
    // Presses a key where the operator's focus is, else on the window.
    void key(Qt::Key qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The focus may be in a slide editor's window, and the key then goes there.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, qtKey, modifiers);
        QApplication::processEvents();
    }
    void select(const Cue& cue) {
        model->setSelectedCueID(cue.id);
        QApplication::processEvents();
    }
    template <class W> W* shown() const {
        for (auto* widget : window->findChildren<W*>()) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
    template <class W> std::vector<W*> visible() const {
        std::vector<W*> shown;
        for (auto* widget : window->findChildren<W*>()) {
            if (widget->isVisible()) {
                shown.push_back(widget);
            }
        }
        return shown;
    }
    // A miss fails the test without stopping it, so callers must check for null.
    QLineEdit* lineShowing(const QString& text) const {
        for (auto* edit : visible<QLineEdit>()) {
            if (edit->text() == text) {
                return edit;
            }
        }
        ADD_FAILURE() << "no field shows " << text.toStdString();
        return nullptr;
    }
    void typeInto(QLineEdit* edit, const QString& text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(edit->hasFocus());
        // Typing replaces the old text: "7" over "12" gives "7". Return isn't pressed.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // The engine's players answer through the Qt event loop, as in the application.
    QRVNLiveEngine::QtTimerExecutor executor;
    std::shared_ptr<QRVNLive::SlideEditorWindows> editors = std::make_shared<QRVNLive::SlideEditorWindows>();
    // Declared after the executor it uses, so it is also destroyed before it.
    QRVNLive::LibraryWiring library =
        QRVNLive::LibraryWiring::make(QRVNLive::makeEngineLibraryServices(executor), nullptr);
    std::unique_ptr<QRVNLive::MainWindow> window;
    std::unique_ptr<QRVNLive::OperatorKeyFilter> keys;
    // The window's quit callback only counts: one file.quit makes this 1, and nothing closes.
    int quitRequests = 0;
};

} // namespace AppWindowTesting
