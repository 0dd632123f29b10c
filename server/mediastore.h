#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class BoardStore;

// Images the server stores or makes (uploads, cards), one file each in a folder beside the
// database, served under /media/{name}. Over PostgreSQL they are kept in the database instead, so
// every server on it serves what any of them stored.
class MediaStore {
public:
    // `database` is the board's store: media go into it when it is PostgreSQL.
    explicit MediaStore(QString folder, BoardStore* database = nullptr);

    // Stores the bytes under a new random name with the extension; returns the name.
    QString save(const QByteArray& bytes, const QString& extension);

    // Drops a stored image (one whose post could not be kept); a failure leaves it in place.
    void remove(const QString& name) noexcept;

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
    BoardStore* m_database = nullptr; // set when media are kept in PostgreSQL
};
