/*
 * Shows a rich-text anchor whose address and title are escaped before they enter the markup. The
 * anchor carries its colour inline, so a palette change or a show has to rebuild the text.
 */
#include "QRVNLive/Controls/WebLink.hpp"

#include "QRVNLive/Theme/Theme.hpp"

#include <QDesktopServices>
#include <QEvent>

namespace QRVNLive {

WebLink::WebLink(QString title, QUrl url, const QFont& font, QWidget* parent)
    : QLabel(parent), title_(std::move(title)), url_(std::move(url)) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this on, QLabel would open the link itself and not emit linkActivated, which the
    // connection below relies on.
    setOpenExternalLinks(false);
    setFont(font);
    setAccessibleName(title_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QLabel::linkActivated, this, [this] { QDesktopServices::openUrl(url_); });
    recolour();
}

void WebLink::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        recolour();
    }
}

void WebLink::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    recolour();
}

void WebLink::recolour() {
    // One arg call fills all three places at once, so a %20 in the encoded address isn't read as a
    // placeholder.
    const QString text = QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                             .arg(url_.toString(QUrl::FullyEncoded).toHtmlEscaped(), treePalette(this).bright.name(),
                                  title_.toHtmlEscaped());
    if (QLabel::text() != text) {
        setText(text);
    }
}

} // namespace QRVNLive
