/*
 * Keeps what the article reader shows in step with the model's article and the text fetched for
 * it. start() takes the post and any cached text, and loadArticle() fetches when there is none;
 * tryAgain() goes straight to the fetch. Results pass through setArticle() and setLoadState(),
 * which emit the signals the QML properties listen to. Loads are numbered, so a late answer cannot
 * overwrite a newer one.
 */
#include "articlereader.h"

#include "appmodel.h"
#include "cancellation.h"

#include <QRegularExpression>

ArticleReader::ArticleReader(QObject* parent)
    : QObject(parent) {}

AppModel* ArticleReader::model() const {
    return m_model;
}

void ArticleReader::setModel(AppModel* model) {
    if (m_model == model)
        return;
    // Without this the old model's changes would still reach readingArticleChanged(), which reads
    // the new m_model.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model)
        connect(model, &AppModel::readingArticleChanged, this,
                &ArticleReader::readingArticleChanged);
    emit modelChanged();
}

QString ArticleReader::siteOf(const PlotboardPost& post) {
    const QString host = post.destinationURL.host();
    return host.isEmpty() ? QStringLiteral("Article") : host;
}

QString ArticleReader::titleOf(const PlotboardPost& post) {
    // Only an absent title falls through to the post's text; a title that is present but empty is
    // used as it is.
    if (post.articleTitle)
        return *post.articleTitle;
    if (post.textContent)
        return *post.textContent;
    return QStringLiteral("Article");
}

QStringList ArticleReader::summaryParagraphs(const std::optional<QString>& summary) {
    QStringList paragraphs;
    if (!summary)
        return paragraphs;
    // Line breaks of every kind end a paragraph; spaces and tabs around each are dropped.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}"
                                                             "\\x{85}\\x{2028}\\x{2029}]"));
    static const QRegularExpression edges(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    // "One\r\n\r\n  Two" splits into "One", "" and "  Two"; the empty piece is dropped and the
    // spaces go, which leaves "One" and "Two".
    for (QString piece : summary->trimmed().split(lineBreak)) {
        piece.remove(edges);
        if (!piece.isEmpty())
            paragraphs.append(piece);
    }
    return paragraphs;
}

QString ArticleReader::site() const {
    return m_post ? siteOf(*m_post) : QStringLiteral("Article");
}

QString ArticleReader::title() const {
    return m_post ? titleOf(*m_post) : QStringLiteral("Article");
}

QString ArticleReader::authors() const {
    return m_post ? m_post->articleAuthors.join(QStringLiteral(", ")) : QString();
}

void ArticleReader::setShowFullArticle(bool full) {
    if (m_showFullArticle == full)
        return;
    m_showFullArticle = full;
    // Both signals are needed: the notice and the full text depend on the tab too, but they notify
    // through bodyChanged.
    emit showFullArticleChanged();
    emit bodyChanged();
}

bool ArticleReader::showsSummaryNotice() const {
    // An article without summary paragraphs shows this notice on the summary tab, together with
    // the full text from showsFullText().
    return m_article && !m_showFullArticle && m_paragraphs.isEmpty();
}

bool ArticleReader::showsFullText() const {
    return m_article && (m_showFullArticle || m_paragraphs.isEmpty());
}

void ArticleReader::start() {
    if (!m_model)
        return;
    m_post = m_model->readingArticle();
    emit postChanged();
    if (m_post && m_post->articleID)
        setArticle(m_model->cachedArticleText(*m_post->articleID));
    if (!m_article)
        loadArticle();
}

void ArticleReader::tryAgain() {
    loadArticle();
}

void ArticleReader::backToGrid() {
    if (m_model)
        m_model->closeArticleReader();
}

void ArticleReader::readingArticleChanged() {
    // Another post of the same article keeps this reader; it shows that post's title and site.
    const auto& reading = m_model->readingArticle();
    // A post of another article is ignored here, and so is an unchanged one, which would only
    // cause a needless signal.
    if (reading && m_post && reading->articleID == m_post->articleID && *reading != *m_post) {
        m_post = reading;
        emit postChanged();
    }
}

void ArticleReader::setLoadState(bool loading, const QString& errorMessage) {
    // loadStateChanged goes out only for a real change, and both fields are set before it, so
    // listeners never see a new flag with an old message.
    if (m_isLoading == loading && m_errorMessage == errorMessage)
        return;
    m_isLoading = loading;
    m_errorMessage = errorMessage;
    emit loadStateChanged();
}

void ArticleReader::setArticle(const std::optional<ArticleText>& article) {
    m_article = article;
    // The paragraphs are derived before either signal, since listeners read them at once.
    m_paragraphs = article ? summaryParagraphs(article->summary) : QStringList();
    emit loadStateChanged();
    emit bodyChanged();
}

QCoro::Task<> ArticleReader::loadArticle() {
    // The reader may be destroyed while the fetch is suspended, so this is checked before any
    // member is touched again.
    const QPointer<ArticleReader> self(this);
    // If a first load (1) is still waiting when a retry starts (2), the first finds 1 != 2 on its
    // return and leaves the state to the second.
    const quint64 generation = ++m_loadGeneration;
    setLoadState(true, QString());
    // Copied, because m_post may be replaced during the wait.
    const std::optional<QUuid> articleID = m_post ? m_post->articleID : std::nullopt;
    const QPointer<AppModel> model(m_model);
    if (!articleID || !model) {
        setLoadState(false, unavailableMessage);
        co_return;
    }
    std::optional<ArticleText> text;
    QString failure;
    bool cancelled = false;
    try {
        text = co_await model->fetchArticleText(*articleID);
        if (!text)
            failure = unavailableMessage;
    } catch (const CancelledError&) {
        // A cancelled load ends without an error message.
        cancelled = true;
    } catch (...) {
        failure = failedMessage;
    }
    // A reader that went away meanwhile shows nothing, and an older load gives way.
    if (!self || m_loadGeneration != generation)
        co_return;
    // A failed load leaves an earlier article in place.
    if (text)
        setArticle(text);
    setLoadState(false, cancelled ? QString() : failure);
}
