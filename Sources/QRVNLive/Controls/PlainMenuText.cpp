/*
 * Adds entries and submenus to a menu with each "&" of their text doubled. The addPlainAction
 * overloads turn their text into a QString and end in the QString one, which does the doubling and
 * connects the callback.
 */
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QAction>
#include <QMenu>

namespace QRVNLive {

QString plainMenuText(const QString& text) {
    QString doubled = text;
    // Double a text once only: "A & B" becomes "A && B" and shows as typed, while a second pass
    // would show two signs.
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Names from the show: a menu measures every item, so it gets their beginning.
QString plainMenuText(const std::string& text) { return plainMenuText(titleBeginning(text)); }

QAction* addPlainAction(QMenu& menu, const QString& text, std::function<void()> chosen, bool enabled) {
    auto* action = menu.addAction(plainMenuText(text));
    action->setEnabled(enabled);
    if (chosen) {
        // The action is also the connection's context, so the stored callback goes away with it.
        QObject::connect(action, &QAction::triggered, action, [chosen = std::move(chosen)] { chosen(); });
    }
    return action;
}

QAction* addPlainAction(QMenu& menu, const std::string& text, std::function<void()> chosen, bool enabled) {
    return addPlainAction(menu, titleBeginning(text), std::move(chosen), enabled);
}

QAction* addPlainAction(QMenu& menu, const char* text, std::function<void()> chosen, bool enabled) {
    return addPlainAction(menu, QString::fromUtf8(text), std::move(chosen), enabled);
}

QMenu* addPlainMenu(QMenu& menu, const QString& title) { return menu.addMenu(plainMenuText(title)); }

} // namespace QRVNLive
