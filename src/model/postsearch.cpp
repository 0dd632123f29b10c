#include "postsearch.h"

#include <QRegularExpression>

#include <algorithm>
#include <unordered_map>

QString PostSearch::fold(QStringView text) {
    const QString unfolded = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(unfolded.size());
    for (const QChar c : unfolded) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            bare.append(c);
        }
    }
    return bare.toCaseFolded();
}

QStringList PostSearch::terms(QStringView query) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return fold(query).split(blanks, Qt::SkipEmptyParts);
}

QString PostSearch::searchableText(const PlotboardPost& post) {
    QStringList fields;
    for (const std::optional<QString>& field :
         {post.textContent, post.articleTitle, post.articleDescription, post.users})
        if (field)
            fields.append(*field);
    fields.append(post.articleAuthors);
    QString site = post.destinationURL.host();
    if (site.startsWith(QStringLiteral("www.")))
        site.remove(0, 4);
    fields.append(site);
    // An X post's account is the first part of its address (x.com/{account}/status/…).
    if (site == u"x.com" || site == u"twitter.com") {
        const QString account = post.destinationURL.path().section(u'/', 1, 1);
        if (!account.isEmpty() && account != u"i")
            fields.append(account);
    }
    return fold(fields.join(u'\n'));
}

void PostSearch::index(const QList<PlotboardRow>& rows) {
    // Posts that did not change keep their folded text.
    std::unordered_map<qint64, std::pair<const PlotboardPost*, const QString*>> before;
    size_t next = 0;
    for (const PlotboardRow& row : m_rows)
        for (const PlotboardPost& post : row.posts)
            before.emplace(post.id, std::make_pair(&post, &m_texts[next++]));
    std::vector<QString> texts;
    for (const PlotboardRow& row : rows) {
        for (const PlotboardPost& post : row.posts) {
            const auto found = before.find(post.id);
            texts.push_back(found != before.end() && *found->second.first == post
                                ? *found->second.second
                                : searchableText(post));
        }
    }
    m_texts = std::move(texts);
    m_rows = rows;
}

QList<PlotboardRow> PostSearch::filter(const QList<PlotboardRow>& rows, const QStringList& terms) {
    if (terms.isEmpty())
        return rows;
    if (!rows.isSharedWith(m_rows))
        index(rows);
    QList<PlotboardRow> shown;
    std::vector<qsizetype> found;
    size_t next = 0;
    for (const PlotboardRow& row : rows) {
        found.clear();
        for (qsizetype i = 0; i < row.posts.size(); ++i) {
            const QString& text = m_texts[next++];
            if (std::all_of(terms.begin(), terms.end(),
                            [&](const QString& term) { return text.contains(term); }))
                found.push_back(i);
        }
        if (found.empty())
            continue;
        // A row found whole keeps its list; copying posts is most of a keystroke's cost.
        if (qsizetype(found.size()) == row.posts.size()) {
            shown.append(row);
            continue;
        }
        PlotboardRow kept{row.id, row.title, row.description, {}};
        kept.posts.reserve(qsizetype(found.size()));
        for (const qsizetype i : found)
            kept.posts.append(row.posts.at(i));
        shown.append(std::move(kept));
    }
    return shown;
}
