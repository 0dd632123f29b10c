#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The answers a reading thread gave lately, kept until the database changes. Copies reload the
// same board every few seconds (every second in edit mode); while nobody writes, each answer is
// the one before it, so the select, its JSON and its tag are made once instead of for each copy.
// Any commit, by this server or anyone else writing the file, changes the database's data version
// and so empties the cache. One per reading thread: not shared between threads.
class ReadCache {
public:
    struct Answer {
        QByteArray json;
        qsizetype rowCount = 0;
        QByteArray tag;
    };

    explicit ReadCache(qsizetype budgetBytes)
        : m_budget(budgetBytes) {}

    // Forgets every answer when the database is not at the version they were read at; a version
    // that could not be read (-1) keeps nothing.
    void useVersion(qint64 dataVersion);
    const Answer* find(const QString& request) const;
    // Kept unless it alone is over the budget; the cache is emptied first when it would overflow.
    void keep(const QString& request, Answer answer);
    qsizetype keptBytes() const { return m_bytes; }

private:
    const qsizetype m_budget;
    qsizetype m_bytes = 0;
    qint64 m_version = -1;
    QHash<QString, Answer> m_answers;
};
