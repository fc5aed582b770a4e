#pragma once

#include <QWidget>

namespace QRVNLive {

// A capitals label over its content; content without a name of its own is named by the label.
class Field final : public QWidget {
    Q_OBJECT
public:
    Field(const QString& label, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

private:
    QWidget* content_;
};

} // namespace QRVNLive
