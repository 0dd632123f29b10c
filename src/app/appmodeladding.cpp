// Adding posts: links pasted into a row, pages sent from the browser, dropped images.
#include "appmodel.h"
#include "chromecontroller.h"
#include "plotboarderror.h"

#include <QPointer>

// Writes the parsed link to *url only on success. On failure it has already set the error status
// and left *url alone, so callers simply return.
bool AppModel::validLink(const QString& text, QUrl* url) {
    const QString trimmed = text.trimmed();
    // Strict mode rejects malformed text instead of repairing it. Text without a scheme, such as a
    // bare host name, parses as relative and is refused below; an upper-case HTTPS passes because
    // the scheme is lowered first.
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (trimmed.isEmpty() || !parsed.isValid() || parsed.isRelative() ||
        (scheme != u"http" && scheme != u"https") || parsed.host().isEmpty()) {
        setStatus(QStringLiteral("Paste a valid post or article link."), true);
        return false;
    }
    *url = parsed;
    return true;
}

// The text and section are taken by value because the coroutine can outlive the caller's
// arguments. True is returned only after the service took the post and the reload has ended.
QCoro::Task<bool> AppModel::addPost(QString linkText, std::optional<QString> sectionID,
                                    qint64 position) {
    QUrl url;
    if (!validLink(linkText, &url))
        co_return false;
    if (!m_service) {
        setStatus(PlotboardError::configurationMissing().errorDescription(), true);
        co_return false;
    }
    // The model can be destroyed while the coroutine is suspended, so this guard is checked after
    // an await before any member is touched.
    const QPointer<AppModel> self(this);
    // A copy in the coroutine's own frame, so the call does not depend on m_service while it is
    // suspended.
    const SupabaseService service = *m_service;
    std::exception_ptr failure;
    try {
        co_await service.addPost(url, sectionID, position);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorStatus(failure);
        co_return false;
    }
    co_await loadPosts(false, false);
    if (!self)
        co_return false;
    setStatus(QStringLiteral("Post added."), false);
    co_return true;
}

// An empty field is a valid request: the empty link tells runSubmission to take the address of the
// browser's active tab.
void AppModel::addPage() {
    const QString link = m_pageLinkText.trimmed();
    if (!link.isEmpty()) {
        QUrl url;
        if (!validLink(link, &url))
            return; // the field keeps its text
    }
    // Cleared before sending, not after, so another page can be entered while this one is still on
    // its way.
    setPageLinkText(QString());
    if (m_isError) {
        m_isError = false;
        emit isErrorChanged();
    }
    submitPage(link);
}

// The entry must be in the list before runSubmission starts, since updateSubmission finds it by id
// and does nothing when it is missing.
void AppModel::submitPage(const QString& link) {
    const QUuid id = QUuid::createUuid();
    QList<PageSubmission> submissions = m_pageSubmissions;
    submissions.append({id, link, PageSubmission::State::sending()});
    setPageSubmissions(std::move(submissions));
    runSubmission(id, link);
}

// Carries one submission from sending to sent or failed, reporting through its own list entry and
// not through the status line as addPost does.
QCoro::Task<> AppModel::runSubmission(QUuid id, QString link) {
    const QPointer<AppModel> self(this);
    QUrl url;
    if (link.isEmpty()) {
        std::exception_ptr failure;
        try {
            url = co_await ChromeController::activeTabURL(ChromeController::WithoutBrowser::start);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        const bool present = co_await noteBrowserOutcome(failure);
        if (!present)
            co_return;
        if (failure) {
            updateSubmission(id, PageSubmission::State::failed(localizedDescription(failure)));
            co_return;
        }
    } else {
        // The link has passed validLink or was stored by an earlier attempt, but it travels as
        // text and so is parsed again.
        url = QUrl(link, QUrl::StrictMode);
        if (!url.isValid()) {
            updateSubmission(
                id, PageSubmission::State::failed(PlotboardError::invalidURL().errorDescription()));
            co_return;
        }
    }

    // From here on a retry reuses this link instead of asking the browser again.
    QList<PageSubmission> submissions = m_pageSubmissions;
    // Looked up by id because the list may have changed during the awaits above. If the entry was
    // dismissed meanwhile, the link is not stored but the page is still sent.
    const auto it = std::find_if(submissions.begin(), submissions.end(),
                                 [&](const PageSubmission& s) { return s.id == id; });
    if (it != submissions.end()) {
        // Fully encoded, so that the strict parse accepts the same text on a retry.
        it->link = url.toString(QUrl::FullyEncoded);
        setPageSubmissions(std::move(submissions));
    }

    if (!m_service) {
        updateSubmission(id, PageSubmission::State::failed(
                                 PlotboardError::configurationMissing().errorDescription()));
        co_return;
    }
    const SupabaseService service = *m_service;
    std::exception_ptr failure;
    try {
        co_await service.addPost(url, std::nullopt, 0);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        updateSubmission(id, PageSubmission::State::failed(localizedDescription(failure)));
        co_return;
    }
    // Marked before the reload, so the entry does not stay at sending while the board loads.
    updateSubmission(id, PageSubmission::State::sent());
    co_await loadPosts(false, false);
    if (!self)
        co_return;
    Clock* clock = m_clock;
    try {
        // The sent entry stays visible for this pause and then removes itself. A cancelled sleep
        // only ends the pause early.
        co_await clock->sleep(sentSubmissionPauseMs);
    } catch (const CancelledError&) {
        // dismissed at once
    }
    if (self)
        dismissSubmission(id);
}

void AppModel::updateSubmission(const QUuid& id, const PageSubmission::State& state) {
    QList<PageSubmission> submissions = m_pageSubmissions;
    const auto it = std::find_if(submissions.begin(), submissions.end(),
                                 [&](const PageSubmission& s) { return s.id == id; });
    if (it == submissions.end())
        return;
    it->state = state;
    setPageSubmissions(std::move(submissions));
}

void AppModel::dismissSubmission(const QUuid& id) {
    QList<PageSubmission> submissions = m_pageSubmissions;
    submissions.removeIf([&](const PageSubmission& s) { return s.id == id; });
    setPageSubmissions(std::move(submissions));
}

// Only a failed submission can be retried; repeating one still being sent could add the page
// twice. The retry is a new entry with a new id at the end of the list. If the browser never gave
// an address, the stored link is still empty and the browser is asked again.
void AppModel::retrySubmission(const QUuid& id) {
    const auto it = std::find_if(m_pageSubmissions.cbegin(), m_pageSubmissions.cend(),
                                 [&](const PageSubmission& s) { return s.id == id; });
    if (it == m_pageSubmissions.cend() || !it->state.isFailed())
        return;
    // Copied first, because dismissSubmission replaces the list that the iterator points into.
    const QString link = it->link;
    dismissSubmission(id);
    submitPage(link);
}

void AppModel::uploadDroppedImages(const QList<DroppedPlotboardImage>& images,
                                   const QString& sectionID, qint64 position) {
    // A drop that arrives during an upload is ignored without a message, leaving the running
    // upload's status in place.
    if (images.isEmpty() || m_isUploadingImages)
        return;
    // Checked for every image before any is sent: a drop goes whole or not at all.
    if (std::any_of(images.cbegin(), images.cend(), [](const DroppedPlotboardImage& image) {
            return image.data.size() > largestImage;
        })) {
        setStatus(QStringLiteral("Images must be smaller than 25 MB."), true);
        return;
    }
    if (!m_service) {
        setStatus(PlotboardError::configurationMissing().errorDescription(), true);
        return;
    }
    // The position becomes the id of the post now standing there, which still names that post if
    // the row shifts during the uploads. In a row of posts 10, 20, 30, position 1 gives 20,
    // position -2 counts as 0 and gives 10, and position 3 leaves the anchor empty.
    std::optional<qint64> anchor;
    for (const PlotboardRow& row : m_rows) {
        if (row.id != sectionID)
            continue;
        const qint64 index = std::max<qint64>(position, 0);
        if (index < row.posts.size())
            anchor = row.posts[index].id;
        break;
    }
    setUploadingImages(true);
    setStatus(images.size() == 1 ? QStringLiteral("Uploading image…")
                                 : QStringLiteral("Uploading %1 images…").arg(images.size()),
              false);
    runUploads(images, sectionID, anchor);
}

// Sends the images one at a time in drop order; the first failure ends the loop, so later ones are
// not sent. It needs m_service to be set, which uploadDroppedImages has checked.
QCoro::Task<> AppModel::runUploads(QList<DroppedPlotboardImage> images, QString sectionID,
                                   std::optional<qint64> anchor) {
    const QPointer<AppModel> self(this);
    const SupabaseService service = *m_service;
    for (const DroppedPlotboardImage& image : images) {
        std::exception_ptr failure;
        try {
            co_await service.uploadImage(image, sectionID, anchor);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            setErrorStatus(failure);
            setUploadingImages(false);
            co_return;
        }
    }
    co_await loadPosts(false, false);
    if (!self)
        co_return;
    setStatus(images.size() == 1 ? QStringLiteral("Image uploaded.")
                                 : QStringLiteral("Images uploaded."),
              false);
    // Cleared only after the reload, so new drops are refused until then. The failure path must
    // clear it too, or no further drop would be accepted.
    setUploadingImages(false);
}
