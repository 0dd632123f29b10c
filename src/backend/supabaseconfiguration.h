#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The backend's address and key, read from the property list "SupabaseConfig.plist", plus the
// deployment data that used to be built in: the ingestion endpoint, the article-text site and
// the two message numbers. When those are absent, the ingestion endpoint is the project URL with
// the path "/api/sms", the article-text site is the project URL, and the numbers are fixed.
struct SupabaseConfiguration {
    static inline const QString fileName = QStringLiteral("SupabaseConfig.plist");
    static inline const QString defaultFromNumber = QStringLiteral("+15555550100");
    static inline const QString defaultToNumber = QStringLiteral("+15555550199");

    QString url;
    QString anonKey;
    std::optional<QString> ingestionURL;
    std::optional<QString> articleTextURL;
    std::optional<QString> fromNumber;
    std::optional<QString> toNumber;
    // Where "Check for Updates…" reads the release feed; without it updates are not configured.
    std::optional<QString> updateFeedURL;

    // Decodes an XML or binary property list: "url" and "anonKey" must be strings; the optional
    // entries may be missing but not of another type. Throws DecodingError.
    static SupabaseConfiguration fromPropertyList(const QByteArray& data);

    // Loads the configuration the app is meant to use: the file named by PLOTBOARD_CONFIG, else
    // the one beside the executable, else under the installed data folder (share/plotboard), else
    // in the user's config folder (plotboard/). Throws PlotboardError::configurationMissing when
    // there is none, and the read or decoding error when it cannot be used.
    static SupabaseConfiguration load();
    // Where load() looks, in order.
    static QStringList searchPaths();
    static SupabaseConfiguration loadFile(const QString& path);
    // Where this copy writes the configuration it was set up with: the file named by
    // PLOTBOARD_CONFIG, else plotboard/ in the user's config folder (the last place load() looks).
    static QString userPath();

    // The configuration as an XML property list, the entries that are set only.
    QByteArray toPropertyList() const;
    // Writes it to `path` whole or not at all, readable by its owner only (it holds the key).
    // Throws std::runtime_error when it cannot.
    void save(const QString& path) const;

    friend bool operator==(const SupabaseConfiguration&, const SupabaseConfiguration&) = default;
};
