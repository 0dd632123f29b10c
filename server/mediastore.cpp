/*
 * Stores image bytes under generated names, either as rows in PostgreSQL or as files in one
 * folder. The constructor settles which, and from then on a null or set m_database steers saving,
 * removing and loading. Saving takes the extension as given, while loading answers only for the
 * four extensions that the signature check can return.
 */
#include "mediastore.h"

#include "boardstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

MediaStore::MediaStore(QString folder, BoardStore* database)
    : m_folder(std::move(folder)) {
    // Any other kind of database leaves m_database null, so the folder is used. With PostgreSQL
    // the folder is neither created nor checked.
    if (database && database->isPostgres()) {
        m_database = database;
        return;
    }
    // Uploaded images are for the server's owner alone.
    const bool made = QDir(m_folder).exists() ||
                      (QDir().mkpath(QFileInfo(m_folder).absolutePath()) &&
                       QDir().mkdir(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
    if (!made)
        throw std::runtime_error("cannot create the media folder " + m_folder.toStdString());
}

QString MediaStore::save(const QByteArray& bytes, const QString& extension) {
    // Id128 gives 32 hex digits without braces or dashes, the form load() insists on.
    const QString name = QUuid::createUuid().toString(QUuid::Id128) + u'.' + extension;
    if (m_database) {
        m_database->run(
            QStringLiteral(R"(INSERT INTO "plotboard"."media" ("name", "bytes") VALUES (?, ?))"),
            {name, bytes});
        return name;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a failed or short write
    // leaves nothing under the final name.
    QSaveFile file(QDir(m_folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot store " + name.toStdString() + ": " +
                                 file.errorString().toStdString());
    return name;
}

void MediaStore::remove(const QString& name) noexcept {
    // An exception leaving a noexcept function would end the process, so a database error is
    // logged here instead.
    try {
        if (m_database)
            m_database->run(QStringLiteral(R"(DELETE FROM "plotboard"."media" WHERE "name" = ?)"),
                            {name});
        else
            QFile::remove(QDir(m_folder).filePath(name));
    } catch (const std::exception& error) {
        qWarning("plotboard-server: cannot drop the unused image %s: %s", qPrintable(name),
                 error.what());
    }
}

std::optional<MediaStore::Media> MediaStore::load(const QString& name) const {
    // Checked before either backend is asked; the captured extension also decides the content
    // type, so "jpg" gives image/jpeg and "png" gives image/png.
    static const QRegularExpression safeName(QStringLiteral("^[0-9a-f]{32}\\.(png|jpg|gif|webp)$"));
    const QRegularExpressionMatch match = safeName.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QString extension = match.captured(1);
    const QByteArray type = extension == u"jpg" ? "image/jpeg" : "image/" + extension.toLatin1();
    if (m_database) {
        const QList<QVariantList> found = m_database->run(
            QStringLiteral(R"(SELECT "bytes" FROM "plotboard"."media" WHERE "name" = ?)"), {name});
        if (found.isEmpty())
            return std::nullopt;
        return Media{found.first().value(0).toByteArray(), type};
    }
    QFile file(QDir(m_folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Media{file.readAll(), type};
}

QString MediaStore::imageExtension(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    // RIFF is a container shared with other formats: bytes 4 to 7 hold a size, and the format's
    // own tag follows at offset 8, hence the minimum of 12 bytes.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return {};
}
