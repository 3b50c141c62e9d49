/*
 * Test file helpers: readAll gives "<missing>" for an unreadable file, and writeFile stops the run
 * when it cannot open one.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testing {

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write a test file");
    file.write(bytes);
}

} // namespace testing
