#pragma once

// Menu texts made from names the operator typed (sections, cues, decks, media, screens): every
// "&" is doubled, so a name never becomes a mnemonic and shows as typed. Every menu item or
// submenu whose title holds such a name is made through these. Main thread only.

#include <QString>

#include <functional>
#include <string>

class QAction;
class QMenu;

namespace QRVNLive {

QString plainMenuText(const QString& text);
QString plainMenuText(const std::string& text);

// A menu entry whose text is plain: "&" stays "&".
QAction* addPlainAction(QMenu& menu, const QString& text, std::function<void()> chosen, bool enabled = true);
QAction* addPlainAction(QMenu& menu, const std::string& text, std::function<void()> chosen, bool enabled = true);
QAction* addPlainAction(QMenu& menu, const char* text, std::function<void()> chosen, bool enabled = true);
// A submenu whose title is plain.
QMenu* addPlainMenu(QMenu& menu, const QString& title);

} // namespace QRVNLive
