/*
 * Turns a catalogue of ad reads into the day's list and keeps the done marks and the current
 * position that go with it. Construction takes the catalogue from the preference store, builds the
 * day from it and queues `loadCatalog()`, which later replaces the catalogue, builds the day again
 * and stores the new copy. The date key ties it together: it seeds the shuffle and names the
 * setting that holds the done marks, so it must be set before either is used. After each rebuild
 * the position is set and the marks are restored, in that order.
 */
#include "adreadtrackermodel.h"

#include "jsonreader.h"
#include "supabaseservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

AdReadTrackerModel::AdReadTrackerModel(Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {
    const QByteArray cached = QSettings().value(cacheKey).toByteArray();
    if (!cached.isEmpty()) {
        try {
            m_catalog = JsonReader::decodeArray<AdRead>(cached);
            // Set directly, without a signal: nobody can be connected during construction.
            m_emptyMessage = noneMessage;
        } catch (const DecodingError&) {
            // An unreadable cache is ignored; the network load follows.
        }
    }
    refreshForCurrentDay();
    // Started once construction is over, like any task: its outcome arrives later.
    QMetaObject::invokeMethod(
        this, [this] { loadCatalog(); }, Qt::QueuedConnection);
}

void AdReadTrackerModel::setAdReads(QList<AdRead> reads) {
    if (m_adReads == reads)
        return;
    m_adReads = std::move(reads);
    emit adReadsChanged();
}

void AdReadTrackerModel::setCompletedIDs(QSet<qint64> ids) {
    if (m_completedIDs == ids)
        return;
    m_completedIDs = std::move(ids);
    emit completedIDsChanged();
}

void AdReadTrackerModel::setCurrentIndex(int index) {
    if (m_currentIndex == index)
        return;
    m_currentIndex = index;
    emit currentIndexChanged();
}

void AdReadTrackerModel::setMinimized(bool minimized) {
    if (m_isMinimized == minimized)
        return;
    m_isMinimized = minimized;
    emit isMinimizedChanged();
}

void AdReadTrackerModel::setEmptyMessage(const QString& message) {
    if (m_emptyMessage == message)
        return;
    m_emptyMessage = message;
    emit emptyMessageChanged();
}

// The parts are not padded: 5 March 2025 gives "2025-2-5". The text feeds both the shuffle's seed
// and the settings key, so another format would change the order and lose sight of the day's
// marks.
QString AdReadTrackerModel::currentDateKey(const QDateTime& now) {
    QTimeZone zone("America/Los_Angeles");
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    const QDate date = now.toTimeZone(zone).date();
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month() - 1).arg(date.day());
}

void AdReadTrackerModel::refreshForCurrentDay() {
    const QString key = currentDateKey(m_clock->now());
    // Cheap to call often: on the same day it leaves list, position and marks alone. The first
    // call gets through because the key starts empty.
    if (key == m_dateKey)
        return;
    m_dateKey = key;
    setAdReads(dailyAdReads(key));
    setCurrentIndex(0);
    restoreCompletionState();
}

qint32 AdReadTrackerModel::seed(const QString& key) {
    // Unsigned, because overflow of a signed integer is undefined in C++ while this wraps. For
    // "12" the steps are 49, then 49 × 31 + 50 = 1569.
    quint32 h = 0; // wraps like a 32-bit signed integer
    for (const char32_t scalar : key.toUcs4())
        h = h * 31u + quint32(scalar);
    return qint32(h);
}

// A shuffle from the end down to the second place, driven by the key alone. It starts from the
// catalogue's order, so two machines agree only if they hold the same reads in the same order.
QList<AdRead> AdReadTrackerModel::dailyAdReads(const QString& key) const {
    qint64 h = seed(key);
    QList<AdRead> rest = m_catalog;
    std::optional<AdRead> first;
    const auto ruzi = std::find_if(rest.begin(), rest.end(), [](const AdRead& read) {
        return read.company.compare(QStringLiteral("RUZI"), Qt::CaseInsensitive) == 0;
    });
    if (ruzi != rest.end()) {
        first = *ruzi;
        rest.erase(ruzi);
    }
    // The shuffle is computed in 64-bit floating point exactly as written, so every machine
    // gets the same order.
    for (qsizetype i = rest.size() - 1; i >= 1; --i) {
        // The product stays below about 2.4e18, so it fits a `qint64`, but it can pass 2^53, where
        // a double rounds. That rounding is part of the result: integer arithmetic here would give
        // another order.
        const double e = double(h) * 1103515245.0 + 12345.0;
        const qint64 f = qint64(std::trunc(e));
        // Keeps the low 31 bits, which also drops the sign, so `j` cannot be negative.
        const qint64 masked = f & 0x7FFFFFFF;
        const auto j = qsizetype(double(masked) / 2147483647.0 * double(i + 1));
        // The fraction can reach 1: with `i` 3 and a masked value of 2147483647, `j` is 4, one
        // past the places still open. The test turns that away, along with a swap of a place with
        // itself.
        if (j < i)
            std::swap(rest[i], rest[j]);
        h = masked;
    }
    if (first)
        rest.prepend(*first);
    return rest;
}

void AdReadTrackerModel::restoreCompletionState() {
    QSettings preferences;
    const QVariant stored = preferences.value(completedIDsKeyPrefix + m_dateKey);
    if (stored.isValid()) {
        const QVariantList elements = stored.toList();
        QSet<qint64> ids;
        bool allIntegers = true;
        for (const QVariant& element : elements) {
            bool ok = false;
            const qint64 id = element.toLongLong(&ok);
            // Stored as numbers; an INI file gives them back as digits.
            const bool integral = ok && (element.typeId() != QMetaType::QString ||
                                         element.toString().trimmed() == QString::number(id));
            // One element that is no whole number rejects the entire list, and the older form is
            // tried instead.
            if (!integral) {
                allIntegers = false;
                break;
            }
            ids.insert(id);
        }
        if (allIntegers) {
            QSet<qint64> known;
            // Only ids in the catalogue are kept in memory. Nothing is saved on this path, so
            // marks stored for reads that a cached or empty catalogue lacks survive until the
            // loaded one is restored against.
            for (const AdRead& read : m_catalog) {
                if (ids.contains(read.id))
                    known.insert(read.id);
            }
            setCompletedIDs(known);
            return;
        }
    }
    // The older form: company names. Carried over to the id key; not deleted.
    const QStringList companies =
        preferences.value(olderCompletedKeyPrefix + m_dateKey).toStringList();
    QSet<qint64> ids;
    for (const AdRead& read : m_catalog) {
        if (companies.contains(read.company))
            ids.insert(read.id);
    }
    setCompletedIDs(ids);
    // With an empty catalogue no name can match, and saving would record a day with nothing done
    // before the reads are known.
    if (!m_catalog.isEmpty())
        saveCompletionState();
}

void AdReadTrackerModel::saveCompletionState() {
    QList<qint64> sorted(m_completedIDs.cbegin(), m_completedIDs.cend());
    // A set has no fixed order; sorting makes the same marks always give the same stored list.
    std::sort(sorted.begin(), sorted.end());
    QVariantList values;
    for (qint64 id : sorted)
        values << QVariant::fromValue(id);
    QSettings().setValue(completedIDsKeyPrefix + m_dateKey, values);
}

void AdReadTrackerModel::showPrevious() {
    if (m_adReads.isEmpty())
        return;
    // Adding the size before taking one away keeps the value from going negative: from 0 of 5
    // reads, (0 + 5 - 1) % 5 is 4, the last.
    setCurrentIndex(int((m_currentIndex + m_adReads.size() - 1) % m_adReads.size()));
}

void AdReadTrackerModel::completeCurrentAndShowNext() {
    if (m_adReads.isEmpty())
        return;
    if (m_currentIndex >= 0 && m_currentIndex < m_adReads.size()) {
        QSet<qint64> ids = m_completedIDs;
        ids.insert(m_adReads[m_currentIndex].id);
        setCompletedIDs(ids);
    }
    saveCompletionState();
    // Wraps from the last read to the first, and does not skip reads already done.
    setCurrentIndex(int((m_currentIndex + 1) % m_adReads.size()));
}

void AdReadTrackerModel::setCompleted(const QString& id, bool completed) {
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (!ok)
        return;
    QSet<qint64> ids = m_completedIDs;
    if (completed)
        ids.insert(value);
    else
        ids.remove(value);
    setCompletedIDs(ids);
    saveCompletionState();
}

void AdReadTrackerModel::resetCompletion() {
    setCompletedIDs({});
    saveCompletionState();
}

QCoro::Task<> AdReadTrackerModel::loadCatalog() {
    const QPointer<AdReadTrackerModel> self(this);
    QList<AdRead> fetched;
    bool failed = false;
    try {
        const SupabaseService service(SupabaseConfiguration::load());
        fetched = co_await service.fetchAdReads();
    } catch (...) {
        failed = true;
    }
    // The model may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    if (failed) {
        // A failed load keeps the reads already shown; the message is for an empty list only.
        if (m_adReads.isEmpty())
            setEmptyMessage(failedMessage);
        emit catalogLoaded();
        co_return;
    }
    // Midnight may have passed during the wait. The day is settled first, so the read remembered
    // next belongs to the list of the right day.
    refreshForCurrentDay();
    const std::optional<qint64> current = m_currentIndex >= 0 && m_currentIndex < m_adReads.size()
                                              ? std::optional<qint64>(m_adReads[m_currentIndex].id)
                                              : std::nullopt;
    const bool catalogChanges = m_catalog != fetched;
    m_catalog = fetched;
    if (catalogChanges)
        emit catalogChanged();
    // Needed even after the refresh above, which does nothing on the same day and so would leave
    // the old catalogue's list in place.
    setAdReads(dailyAdReads(m_dateKey));
    int index = 0;
    if (current) {
        for (qsizetype i = 0; i < m_adReads.size(); ++i) {
            // The read shown large is found again by id, since a changed catalogue may shuffle it
            // elsewhere; if it is gone, the first one is shown.
            if (m_adReads[i].id == *current)
                index = int(i);
        }
    }
    setCurrentIndex(index);
    restoreCompletionState();
    QJsonArray array;
    for (const AdRead& read : fetched)
        array.append(read.toJson());
    QSettings().setValue(cacheKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    setEmptyMessage(noneMessage);
    emit catalogLoaded();
}

namespace {

QVariantList readsVariant(const QList<AdRead>& reads) {
    QVariantList list;
    for (const AdRead& read : reads) {
        // Ids go out as text, because a JavaScript number is exact only up to 2^53.
        list << QVariantMap{{QStringLiteral("id"), QString::number(read.id)},
                            {QStringLiteral("company"), read.company},
                            {QStringLiteral("content"), read.content},
                            {QStringLiteral("color"), read.color}};
    }
    return list;
}

} // namespace

QVariantList AdReadTrackerModel::adReadsVariant() const {
    return readsVariant(m_adReads);
}

QVariantList AdReadTrackerModel::catalogVariant() const {
    return readsVariant(m_catalog);
}

QVariantList AdReadTrackerModel::completedIDsVariant() const {
    QVariantList list;
    for (qint64 id : m_completedIDs)
        list << QString::number(id);
    return list;
}
