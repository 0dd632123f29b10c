#pragma once

#include "httpmessage.h"

#include <QByteArray>

class BoardStore;
class ReadCache;

// The PostgREST-compatible interface under /rest/v1/{table}: the key check, reads with
// select/filters/order/limit, filtered PATCH, POST, and PostgREST's error documents. The anon key
// may do exactly what the app does (read everything; place and assign live posts; write
// settings; add, edit and delete ad reads; call the board's functions under /rest/v1/rpc), as a
// hosted project's grants and policies allow; the service key may write and delete in any table.
// The tables' checks hold for both keys.
class RestApi {
public:
    static inline const QString prefix = QStringLiteral("/rest/v1");

    // Reads are answered from `readCache`, when given, while the database has not changed.
    RestApi(BoardStore& store, QByteArray anonKey, QByteArray serviceKey,
            ReadCache* readCache = nullptr);

    static bool handles(const QString& path);
    HttpReply handle(const HttpRequest& request);
    // Whether a key is one of this server's (compared in constant time).
    bool knowsKey(QByteArrayView key) const;

private:
    enum class Role { none, anon, service };

    Role role(const HttpRequest& request) const;
    HttpReply read(const HttpRequest& request, const QString& table);
    HttpReply patch(const HttpRequest& request, const QString& table, Role role);
    HttpReply post(const HttpRequest& request, const QString& table, Role role);
    HttpReply remove(const HttpRequest& request, const QString& table, Role role);
    HttpReply callFunction(const HttpRequest& request, const QString& name);

    BoardStore& m_store;
    QByteArray m_anonKey;
    QByteArray m_serviceKey;
    ReadCache* m_readCache = nullptr;
};
