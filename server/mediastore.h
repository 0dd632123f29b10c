#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Images the server stores or makes (uploads, cards), one file each in a folder beside the
// database, served under /media/{name}.
class MediaStore {
public:
    explicit MediaStore(QString folder);

    // Stores the bytes under a new random name with the extension; returns the name.
    QString save(const QByteArray& bytes, const QString& extension);

    struct Media {
        QByteArray bytes;
        QByteArray contentType;
    };
    // Only names this store makes are served: anything else (a path, dots) is absent.
    std::optional<Media> load(const QString& name) const;

    const QString& folder() const { return m_folder; }

    // The image type of the bytes by their signature: png, jpg, gif, webp; empty if none.
    static QString imageExtension(const QByteArray& bytes);

private:
    QString m_folder;
};
