#pragma once

// A link to a web page: its title in the mood's bright colour, opened in the default browser.
// The colour is read again when the mood changes, as a rich-text link takes it from the text.

#include <QLabel>
#include <QUrl>

namespace QRVNLive {

class WebLink final : public QLabel {
    Q_OBJECT
public:
    WebLink(QString title, QUrl url, const QFont& font, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QUrl url() const { return url_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recolour();
    QString title_;
    QUrl url_;
};

} // namespace QRVNLive
