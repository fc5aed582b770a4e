/*
 * Stacks a label above a content widget, which the layout makes a child of the field.
 */
#include "QRVNLive/Controls/Field.hpp"

#include "QRVNLive/Controls/Caps.hpp"

#include <QVBoxLayout>

namespace QRVNLive {

Field::Field(const QString& label, QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new Caps(label, 11, std::nullopt, this), 0, Qt::AlignLeft);
    layout->addWidget(content);
    // A name set on the content before it is passed in is kept.
    if (content->accessibleName().isEmpty()) {
        content->setAccessibleName(label);
    }
}

} // namespace QRVNLive
