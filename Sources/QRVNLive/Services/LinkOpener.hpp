#pragma once

#include <QObject>
#include <QUrl>

namespace QRVNLive {

// While one lives, the links the views open through QDesktopServices (web and mail) go to the
// desktop's opener (xdg-open) started as every program this application starts
// (QRVNSupport::startDetached): the browser it starts takes SIGTERM and SIGHUP, which this process
// blocks on every thread, as any program does.
class LinkOpener : public QObject {
    Q_OBJECT
public:
    LinkOpener();
    ~LinkOpener() override;
    LinkOpener(const LinkOpener&) = delete;
    LinkOpener& operator=(const LinkOpener&) = delete;

public slots:
    void open(const QUrl& url);
};

} // namespace QRVNLive
