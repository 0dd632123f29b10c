/*
 * Finds, reads, decodes and writes the property list that holds the backend's addresses, key and
 * message numbers. load() walks searchPaths() and hands the first existing file to loadFile(),
 * which reads a bounded number of bytes for fromPropertyList() to decode. In the other direction
 * save() writes what toPropertyList() produces. The libplist trees are owned through their root
 * node, so an exception on the way frees them.
 */
#include "supabaseconfiguration.h"

#include "decodingerror.h"
#include "plotboarderror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <plist/plist.h>
#include <stdexcept>

namespace {

// plist_t is a plain void pointer, so unique_ptr<void> needs this deleter. Freeing the root frees
// its children as well.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// The string entry `key`: absent when missing, DecodingError when of another type.
std::optional<QString> stringEntry(plist_t dict, const char* key) {
    // The node still belongs to the dictionary and must not be freed here.
    plist_t node = plist_dict_get_item(dict, key);
    if (!node)
        return std::nullopt;
    if (plist_get_node_type(node) != PLIST_STRING)
        throw DecodingError(QStringLiteral("“%1” is not a string.").arg(QLatin1String(key)));
    // A string may hold NUL characters (&#0; in XML, or raw in binary lists); no address or key
    // does, and libplist's copying getter aborts on them.
    uint64_t length = 0;
    // Points into the node's own storage; the QString made below is a copy and outlives the tree.
    const char* value = plist_get_string_ptr(node, &length);
    if (!value || std::memchr(value, '\0', size_t(length)))
        throw DecodingError(QStringLiteral("“%1” holds a NUL character.").arg(QLatin1String(key)));
    return QString::fromUtf8(value, qsizetype(length));
}

QString requiredEntry(plist_t dict, const char* key) {
    const auto value = stringEntry(dict, key);
    if (!value)
        throw DecodingError(QStringLiteral("“%1” is missing.").arg(QLatin1String(key)));
    return *value;
}

} // namespace

SupabaseConfiguration SupabaseConfiguration::fromPropertyList(const QByteArray& data) {
    // The limit of 1 MiB also keeps the cast to uint32_t below from cutting the size.
    if (data.isEmpty() || data.size() > 1024 * 1024)
        throw DecodingError(QStringLiteral("the configuration is not a property list."));
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    // Takes ownership before the checks, so that the throw below does not leak the tree.
    const std::unique_ptr<void, PlistDeleter> owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        throw DecodingError(QStringLiteral("the configuration is not a property-list dictionary."));
    SupabaseConfiguration configuration;
    configuration.url = requiredEntry(root, "url");
    configuration.anonKey = requiredEntry(root, "anonKey");
    configuration.ingestionURL = stringEntry(root, "ingestionURL");
    configuration.articleTextURL = stringEntry(root, "articleTextURL");
    configuration.fromNumber = stringEntry(root, "fromNumber");
    configuration.updateFeedURL = stringEntry(root, "updateFeedURL");
    configuration.toNumber = stringEntry(root, "toNumber");
    return configuration;
}

QStringList SupabaseConfiguration::searchPaths() {
    QStringList paths;
    const QString named = qEnvironmentVariable("PLOTBOARD_CONFIG");
    // A named file is the sole candidate: if it does not exist, load() reports a missing
    // configuration and does not fall back to the other places.
    if (!named.isEmpty())
        return {named};
    const QString executableFolder = QCoreApplication::applicationDirPath();
#ifdef Q_OS_MACOS
    // In an application bundle the executable lies in Contents/MacOS, so this leads to
    // Contents/Resources.
    paths << QDir(executableFolder).filePath(QStringLiteral("../Resources/") + fileName);
#endif
    paths << QDir(executableFolder).filePath(fileName);
    paths << QDir(executableFolder).filePath(QStringLiteral("../share/plotboard/") + fileName);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty())
        paths << QDir(config).filePath(QStringLiteral("plotboard/") + fileName);
    return paths;
}

QString SupabaseConfiguration::userPath() {
    const QString named = qEnvironmentVariable("PLOTBOARD_CONFIG");
    if (!named.isEmpty())
        return named;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("plotboard/") + fileName);
}

QByteArray SupabaseConfiguration::toPropertyList() const {
    const std::unique_ptr<void, PlistDeleter> dict(plist_new_dict());
    // Absent values are left out, so they decode as absent again. The dictionary takes over each
    // new string node, which is why only the dictionary has an owner.
    const auto set = [&dict](const char* key, const std::optional<QString>& value) {
        if (value)
            plist_dict_set_item(static_cast<plist_t>(dict.get()), key,
                                plist_new_string(value->toUtf8().constData()));
    };
    set("url", url);
    set("anonKey", anonKey);
    set("ingestionURL", ingestionURL);
    set("articleTextURL", articleTextURL);
    set("fromNumber", fromNumber);
    set("toNumber", toNumber);
    set("updateFeedURL", updateFeedURL);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(dict.get()), &xml, &length);
    // Copies the text, so libplist's buffer can be freed right after.
    QByteArray bytes(xml, qsizetype(length));
    free(xml); // libplist 2.2 hands out malloc'd text
    return bytes;
}

void SupabaseConfiguration::save(const QString& path) const {
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The order matters: permissions are narrowed before the key is written, and the target is
    // replaced only by commit(). A failure at an earlier step leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(toPropertyList()) < 0 || !file.commit())
        throw std::runtime_error(QStringLiteral("The connection could not be saved to %1: %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
}

SupabaseConfiguration SupabaseConfiguration::loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("SupabaseConfig.plist could not be read: %1")
                                     .arg(file.errorString())
                                     .toStdString());
    // One byte more than fromPropertyList() accepts: a 2 MiB file arrives as 1048577 bytes and is
    // refused, instead of being cut to the limit and parsed.
    return fromPropertyList(file.read(1024 * 1024 + 1));
}

SupabaseConfiguration SupabaseConfiguration::load() {
    for (const QString& path : searchPaths()) {
        // The first file that exists decides. If it cannot be read or decoded, the error is thrown
        // and later places are not tried.
        if (QFileInfo::exists(path))
            return loadFile(path);
    }
    throw PlotboardError::configurationMissing();
}
