#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What a colleague needs to join a board served from another computer: the server's address and
// its key, as one "plotboard:join?url=…&key=…" link. The same text, pasted or typed, is what
// the app accepts; so is the address and the key on their own, separated by spaces or lines.
struct JoinCode {
    QUrl url;
    QString key;

    QString toText() const;
    // The code in `text`, or none when it is not one: the address must be an http or https
    // address of a host, the key one word of visible ASCII.
    static std::optional<JoinCode> fromText(const QString& text);
    // The reason `text` is not a join code, for the person who pasted it.
    static QString problemWith(const QString& text);
};
