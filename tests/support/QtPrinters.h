#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// GoogleTest prints Qt strings (and lists of them) as their text in failure messages
// instead of their bytes. Include in a test file that compares QString or QStringList.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}
