/*
 * Supplies the server's two keys, the same ones on each start: an existing file is read and
 * checked, and only when there is none are random keys made and saved. Failures are thrown, so a
 * caller never receives keys that were not read from the file or committed to it.
 */
#include "serverkeys.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

#include <stdexcept>

namespace {

// The generator fills whole 32-bit words, so the length must be a multiple of four. The 32 bytes
// become 43 characters of unpadded base64, above the minimum usable() asks for.
QByteArray randomKey() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool usable(const QByteArray& key) {
    return key.size() >= 32;
}

} // namespace

ServerKeys ServerKeys::loadOrCreate(const QString& path) {
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the key file " + path.toStdString());
        const QJsonObject object = QJsonDocument::fromJson(existing.readAll()).object();
        ServerKeys keys{object.value(QStringLiteral("anonKey")).toString().toUtf8(),
                        object.value(QStringLiteral("serviceKey")).toString().toUtf8()};
        // Malformed JSON or a missing entry ends up as an empty key and is caught here. The file
        // is left in place, not overwritten.
        if (!usable(keys.anonKey) || !usable(keys.serviceKey))
            throw std::runtime_error("the key file " + path.toStdString() +
                                     " is damaged; remove it to make new keys");
        return keys;
    }

    const ServerKeys keys{randomKey(), randomKey()};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the key file " + path.toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QJsonObject object{{QStringLiteral("anonKey"), QString::fromUtf8(keys.anonKey)},
                             {QStringLiteral("serviceKey"), QString::fromUtf8(keys.serviceKey)}};
    file.write(QJsonDocument(object).toJson());
    // QSaveFile puts the file at its path only now, and commit also fails if an earlier write did.
    if (!file.commit())
        throw std::runtime_error("cannot write the key file " + path.toStdString());
    return keys;
}
