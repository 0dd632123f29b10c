// Past shows: the list of shows that ended, and one show's board as it was.
#include "boardassembly.h"
#include "supabaseservice.h"

#include <QJsonDocument>

#include <algorithm>

namespace {

using QueryItems = SupabaseService::QueryItems;

// Each row labelled __show__ stands for one show. The filters apply together, so a row with that
// label in the __current__ group is left out.
QueryItems pastShowsQuery() {
    return {{QStringLiteral("select"), QStringLiteral("archive_group,metadata")},
            {QStringLiteral("row_label"), QStringLiteral("eq.__show__")},
            {QStringLiteral("archive_group"), QStringLiteral("neq.__current__")}};
}

// Posts belong to a show by having exactly its stamp in archived_at. The stamp goes in as the text
// it came as, since a rounded or reformatted time could match nothing.
QueryItems showPostsQuery(const QString& stamp) {
    return {{QStringLiteral("select"),
             QStringLiteral("id,content,location,row_label,row_position,users,grid_section,type")},
            {QStringLiteral("archived_at"), QStringLiteral("eq.") + stamp},
            {QStringLiteral("order"), QStringLiteral("location.asc")}};
}

// The other half of pastShowsQuery: the rows of one show's group without its __show__ row, which
// would otherwise reach the assembly as metadata of a board row.
QueryItems showMetadataQuery(const QString& name) {
    return {{QStringLiteral("select"), QStringLiteral("row_label,metadata")},
            {QStringLiteral("archive_group"), QStringLiteral("eq.") + name},
            {QStringLiteral("row_label"), QStringLiteral("neq.__show__")},
            {QStringLiteral("order"), QStringLiteral("row_label.asc")}};
}

// No filter names a show, so each past show is assembled from the same list of articles.
QueryItems showArticlesQuery() {
    return {{QStringLiteral("select"),
             QStringLiteral("id,url,canonical_url,title,image_url,description,authors")},
            {QStringLiteral("order"), QStringLiteral("scraped_at.desc")}};
}

} // namespace

QCoro::Task<QList<PastShowRecord>> SupabaseService::fetchPastShows() const {
    const SupabaseService service = *this;
    // The query asks for no order, so the sort below alone decides it. Being stable, it leaves
    // shows with equal end times as the answer had them.
    QList<PastShowRecord> shows = co_await service.fetch<PastShowRecord>(
        QStringLiteral("archive_row_metadata"), pastShowsQuery());
    // The latest first.
    std::stable_sort(
        shows.begin(), shows.end(),
        [](const PastShowRecord& a, const PastShowRecord& b) { return a.ended > b.ended; });
    co_return shows;
}

// Unlike fetch, this hands the body back undecoded, so that fetchPastShow can decode its three
// answers in one background job. The service itself is used only to build the request, before the
// first suspension.
QCoro::Task<QByteArray> SupabaseService::readAnswer(QUrl url) const {
    const HttpClient::Response response = co_await HttpClient::send(readRequest(url), "GET", {});
    if (!response.status)
        throw PlotboardError::requestFailed(0);
    if (*response.status < 200 || *response.status > 299)
        throw PlotboardError::requestFailed(*response.status);
    co_return response.body;
}

// Posts are found by the record's stamp and the rows' metadata by its name, so both must come from
// the same show.
QCoro::Task<PlotboardSnapshot> SupabaseService::fetchPastShow(PastShowRecord show) const {
    const SupabaseService service = *this;
    // The three reads side by side; a failure of one is thrown once the others have ended.
    auto postsTask =
        service.readAnswer(service.restURL(QStringLiteral("sms"), showPostsQuery(show.endedAt)));
    // A QCoro task runs from the call up to its first suspension, so the request is under way
    // before the task is awaited.
    auto metadataTask = service.readAnswer(
        service.restURL(QStringLiteral("archive_row_metadata"), showMetadataQuery(show.name)));
    auto articlesTask = service.readAnswer(
        service.restURL(QStringLiteral("plotboard-articles"), showArticlesQuery()));
    // Each await has its own try block, because a throw from the first would skip the other two.
    // The failure kept is the first in the order of the awaits, not in time: if posts and articles
    // both fail, the caller gets the error of the posts.
    std::exception_ptr failure;
    QByteArray posts, metadata, articles;
    try {
        posts = co_await std::move(postsTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        metadata = co_await std::move(metadataTask);
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    try {
        articles = co_await std::move(articlesTask);
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);

    using Made = std::pair<PlotboardSnapshot, std::exception_ptr>;
    // The job works on its own copies, and the text site is worked out before it starts, so it
    // needs nothing from this coroutine or the service.
    QFuture<Made> making = QtConcurrent::run(
        [posts, metadata, articles, textSite = service.articleTextSite()]() -> Made {
            // QFuture would pass on an exception that does not derive from QException as
            // QUnhandledException. Carried as a pointer, it reaches the caller with its own type.
            try {
                const BoardAssembly::ArticleIndex index =
                    BoardAssembly::makeArticleIndex(BoardAnswers::decodeArticles(articles));
                return {BoardAssembly::assemble(BoardAnswers::decodePosts(posts), index,
                                                BoardAnswers::decodeMetadata(metadata), textSite),
                        nullptr};
            } catch (...) {
                return {{}, std::current_exception()};
            }
        });
    Made made = co_await making;
    if (made.second)
        std::rethrow_exception(made.second);
    // made.first is a member, which co_return would copy without the explicit move.
    co_return std::move(made.first);
}
