#pragma once

#include <QByteArray>
#include <QString>

// The two API keys of a local backend, made at random on first start and kept in a file beside
// the database that only its owner can read. The anon key is what the app is configured with; the
// service key may do what the ingestion endpoint does (tests and tools use it to set up data).
struct ServerKeys {
    QByteArray anonKey;
    QByteArray serviceKey;

    // Reads the key file, or creates it; throws std::runtime_error when neither is possible.
    static ServerKeys loadOrCreate(const QString& path);
};
