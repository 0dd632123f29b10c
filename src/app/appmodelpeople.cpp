// The person at this copy, assigning posts to hosts, and reading articles.
#include "appmodel.h"
#include "plotboarderror.h"

#include <QPointer>
#include <QSettings>

void AppModel::choosePerson(SettingsPerson person) {
    if (m_selectedSettingsPerson != person) {
        m_selectedSettingsPerson = person;
        emit selectedSettingsPersonChanged();
    }
    QSettings().setValue(settingsPersonKey, person.rawValue());
    if (selectedSettingsPersonDidChange)
        selectedSettingsPersonDidChange(person);
}

void AppModel::choosePerson(const QString& rawValue) {
    if (const auto person = SettingsPerson::fromRawValue(rawValue))
        choosePerson(*person);
}

bool AppModel::postIsAssigned(const PlotboardPost& post, const QString& name) {
    if (!post.users)
        return false;
    for (const QString& piece : post.users->split(u',', Qt::SkipEmptyParts)) {
        if (piece.trimmed().toLower() == name)
            return true;
    }
    return false;
}

void AppModel::assignSelectedPerson(const PlotboardPost& post) {
    if (m_selectedSettingsPerson.value() == SettingsPerson::other || !m_assignmentCoordinator)
        return;
    runAssignment(m_selectedSettingsPerson.lowercasedName(), post.id);
}

QCoro::Task<> AppModel::runAssignment(QString name, qint64 postID) {
    const QPointer<AppModel> self(this);
    const PostAssignmentCoordinator coordinator = *m_assignmentCoordinator;
    std::exception_ptr failure;
    try {
        co_await coordinator.assign(name, postID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorStatus(failure);
        co_return;
    }
    co_await loadPosts(false, false);
}

std::optional<ArticleText> AppModel::cachedArticleText(const QUuid& id) const {
    const auto cached = m_articleTextCache.find(id);
    if (cached == m_articleTextCache.end())
        return std::nullopt;
    return cached->second;
}

QCoro::Task<std::optional<ArticleText>> AppModel::fetchArticleText(QUuid id) {
    if (!m_service)
        throw PlotboardError::configurationMissing();
    // A copy: QCoro moves from whatever lvalue co_return names, which would empty the cache.
    if (std::optional<ArticleText> cached = cachedArticleText(id))
        co_return std::move(*cached);
    const QPointer<AppModel> self(this);
    const SupabaseService service = *m_service;
    // The sidebar's button says "Loading summary…" while the latest article asked for is on its
    // way; an older fetch that ends later leaves it to the newer one.
    setLoadingArticleID(id);
    std::optional<ArticleText> text;
    try {
        text = co_await service.fetchArticleText(id);
    } catch (...) {
        if (self && m_loadingArticleID == id)
            setLoadingArticleID(std::nullopt);
        throw;
    }
    if (self) {
        if (m_loadingArticleID == id)
            setLoadingArticleID(std::nullopt);
        if (text)
            m_articleTextCache[id] = *text;
        else
            m_articleTextCache.erase(id);
    }
    co_return text;
}

bool AppModel::prepareArticleReader(const PlotboardPost& post) {
    if (!post.articleID)
        return false;
    // The reader opens at once and loads the text itself, showing its progress and any failure.
    setReadingArticle(post);
    setSelectedPostID(post.id);
    assignSelectedPerson(post);
    return true;
}
