#pragma once

#include <QVariant>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace QRVNLive {

// The house segmented switch: options in a row, each selected when its value equals the
// selection. A press writes its option's value even when it is selected already; Left and Right
// write the neighbouring option's value.
class Segmented final : public QWidget {
    Q_OBJECT
public:
    using Option = std::pair<QString, QVariant>;

    Segmented(std::vector<Option> options, std::function<QVariant()> selection,
              std::function<void(const QVariant&)> select, QWidget* parent = nullptr);

    // Where each option lies, for tests and accessibility.
    QRect optionRect(std::size_t index) const;
    bool isSelected(std::size_t index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<int> widths() const;

    std::vector<Option> options_;
    std::function<QVariant()> selection_;
    std::function<void(const QVariant&)> select_;
};

} // namespace QRVNLive
