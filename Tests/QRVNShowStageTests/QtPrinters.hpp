/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup when it prints a QString
 * or QColor in a failed check.
 */
#pragma once

#include <QColor>
#include <QString>

#include <ostream>

// Readable failure messages for Qt values.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QColor& color, std::ostream* os) {
    *os << "rgba(" << color.red() << ", " << color.green() << ", " << color.blue() << ", " << color.alpha() << ")";
}
