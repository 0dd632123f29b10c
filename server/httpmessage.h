#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <algorithm>

// A request as the server's handlers see it, independent of the HTTP library, so that the REST
// interface can also be driven in-process (benchmarks).
struct HttpRequest {
    QByteArray method; // upper case
    QString path;      // decoded path
    QByteArray rawQuery;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Whether the client keeps the connection open after the answer.
    bool keepAlive = true;

    // The value of a header, matched without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(QByteArrayView name) const {
        for (const auto& pair : headers) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

struct HttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpReply json(int status, QByteArray body) {
        return {status, {{"Content-Type", "application/json; charset=utf-8"}}, std::move(body)};
    }
    static HttpReply text(int status, const QString& text) {
        return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, text.toUtf8() + '\n'};
    }
    QByteArray header(QByteArrayView name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(QByteArrayView name) const {
        return std::any_of(headers.cbegin(), headers.cend(), [name](const auto& pair) {
            return pair.first.compare(name, Qt::CaseInsensitive) == 0;
        });
    }
};
