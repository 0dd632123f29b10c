/*
 * Reads the port and browser path from a browser's profile folder. The file's owner is checked
 * before its content is parsed, and what fails either step yields none.
 */
#include "devtoolsactiveport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <unistd.h>

std::optional<DevToolsActivePort> DevToolsActivePort::parse(const QByteArray& content) {
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() < 2)
        return std::nullopt;
    bool ok = false;
    // Parsed wider than quint16 so that 65536 is rejected below instead of wrapping to 0.
    const uint port = lines[0].trimmed().toUInt(&ok);
    const QString path = QString::fromUtf8(lines[1].trimmed());
    // The size check refuses the bare prefix, which identifies no browser.
    if (!ok || port == 0 || port > 65535 || !path.startsWith(u"/devtools/browser/") ||
        path.size() == qsizetype(qstrlen("/devtools/browser/")))
        return std::nullopt;
    return DevToolsActivePort{quint16(port), path};
}

std::optional<DevToolsActivePort> DevToolsActivePort::read(const QString& folder) {
    const QString path = QDir(folder).filePath(fileName);
    // A file someone else put here could send us to their endpoint.
    if (QFileInfo(path).ownerId() != uint(::geteuid()))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.read(4096));
}
