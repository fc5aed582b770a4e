/*
 * Registers one object as Qt's handler for http, https and mailto links and passes each valid one,
 * fully encoded, to xdg-open as a single argument.
 */
#include "QRVNLive/Services/LinkOpener.hpp"

#include "QRVNSupport/DetachedProcess.hpp"

#include <QDesktopServices>
#include <QStandardPaths>

namespace QRVNLive {

namespace {

const char* const linkSchemes[] = {"http", "https", "mailto"};

} // namespace

LinkOpener::LinkOpener() {
    for (const char* scheme : linkSchemes) {
        // Qt finds the slot by this name through the meta-object, so renaming `open` means
        // changing the string too.
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
}

LinkOpener::~LinkOpener() {
    for (const char* scheme : linkSchemes) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void LinkOpener::open(const QUrl& url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !url.isValid()) {
        return;
    }
    QRVNSupport::startDetached(opener.toStdString(), {url.toString(QUrl::FullyEncoded).toStdString()});
}

} // namespace QRVNLive
