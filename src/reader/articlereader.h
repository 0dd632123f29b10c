#pragma once

#include "articletext.h"
#include "plotboardpost.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>

class AppModel;

// The article reader's state: the post being read (the model's readingArticle when the reader
// starts), its text from the model's cache or fetched, whether it is loading or failed, and
// which tab shows. One reader per article: the panel makes a new one when another article opens.
class ArticleReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString site READ site NOTIFY postChanged)
    Q_PROPERTY(QString title READ title NOTIFY postChanged)
    Q_PROPERTY(QString authors READ authors NOTIFY postChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadStateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY loadStateChanged)
    Q_PROPERTY(bool hasArticle READ hasArticle NOTIFY loadStateChanged)
    Q_PROPERTY(bool showFullArticle READ showFullArticle WRITE setShowFullArticle NOTIFY
                   showFullArticleChanged)
    // What the body shows for the article and the tab: the notice, the full text or paragraphs.
    Q_PROPERTY(bool showsSummaryNotice READ showsSummaryNotice NOTIFY bodyChanged)
    Q_PROPERTY(bool showsFullText READ showsFullText NOTIFY bodyChanged)
    Q_PROPERTY(QString fullText READ fullText NOTIFY loadStateChanged)
    Q_PROPERTY(QStringList paragraphs READ paragraphs NOTIFY loadStateChanged)

public:
    static inline const QString unavailableMessage =
        QStringLiteral("This article is no longer available.");
    static inline const QString failedMessage =
        QStringLiteral("Couldn’t load this article. Please try again.");

    explicit ArticleReader(QObject* parent = nullptr);

    AppModel* model() const;
    void setModel(AppModel* model);

    QString site() const;
    QString title() const;
    QString authors() const;
    bool isLoading() const { return m_isLoading; }
    const QString& errorMessage() const { return m_errorMessage; }
    bool hasArticle() const { return m_article.has_value(); }
    bool showFullArticle() const { return m_showFullArticle; }
    void setShowFullArticle(bool full);
    bool showsSummaryNotice() const;
    bool showsFullText() const;
    QString fullText() const { return m_article ? m_article->bodyText : QString(); }
    const QStringList& paragraphs() const { return m_paragraphs; }

    // The reader appears: takes the model's post and its cached text, and loads when none is.
    Q_INVOKABLE void start();
    // "Try again".
    Q_INVOKABLE void tryAgain();
    // The header's grid button: the panel shows the grid again.
    Q_INVOKABLE void backToGrid();

    // The rules behind what the reader shows, for any post and summary.
    static QString siteOf(const PlotboardPost& post);
    static QString titleOf(const PlotboardPost& post);
    static QStringList summaryParagraphs(const std::optional<QString>& summary);

signals:
    void modelChanged();
    void postChanged();
    void loadStateChanged();
    void showFullArticleChanged();
    void bodyChanged();

private:
    QCoro::Task<> loadArticle();
    void setLoadState(bool loading, const QString& errorMessage);
    void setArticle(const std::optional<ArticleText>& article);
    void readingArticleChanged();

    QPointer<AppModel> m_model;
    std::optional<PlotboardPost> m_post;
    std::optional<ArticleText> m_article;
    QStringList m_paragraphs;
    bool m_isLoading = false;
    QString m_errorMessage;
    bool m_showFullArticle = false;
    quint64 m_loadGeneration = 0; // only the latest load may change what the reader shows
};
