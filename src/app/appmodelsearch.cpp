// Finding a post: the filter the person types and the rows it shows.
#include "appmodel.h"

void AppModel::setPostFilter(const QString& text) {
    if (m_postFilter == text)
        return;
    m_postFilter = text;
    m_postFilterTerms = PostSearch::terms(text);
    m_shownRowsSource.clear();
    updateShownRows();
    emit postFilterChanged();
    emit shownRowsChanged();
    if (isFilteringPosts())
        setEditingGrid(false);
}

int AppModel::shownPostCount() const {
    qsizetype count = 0;
    for (const PlotboardRow& row : m_shownRows)
        count += row.posts.size();
    return int(count);
}

void AppModel::updateShownRows() {
    if (m_postFilterTerms.isEmpty()) {
        m_shownRows = m_rows;
        m_shownRowsSource.clear();
        return;
    }
    // A reload that found nothing changed hands back the same rows: the same result stands.
    if (!m_shownRowsSource.isEmpty() && m_rows.isSharedWith(m_shownRowsSource))
        return;
    m_shownRows = m_postSearch.filter(m_rows, m_postFilterTerms);
    m_shownRowsSource = m_rows;
}
