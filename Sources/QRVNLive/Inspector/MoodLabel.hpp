#pragma once

#include <QLabel>

namespace QRVNLive {

// A label in one of the palette's roles, read from its window's mood when it paints.
class MoodLabel final : public QLabel {
    Q_OBJECT
public:
    enum class Role { text, muted, warn };
    MoodLabel(const QString& text, const QFont& font, Role role, QWidget* parent = nullptr);
    void setRole(Role role);
    Role role() const { return role_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Role role_;
};

} // namespace QRVNLive
