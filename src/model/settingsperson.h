#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The person using this copy of the application. The raw value is the display name; its lower-case
// form names the person in posts' users field and in settings and preference keys.
class SettingsPerson {
public:
    enum Value : quint8 { brix, calum, other };

    constexpr SettingsPerson(Value value)
        : m_value(value) {}

    // Exact, case-sensitive match of "Brix", "Calum" or "Other"; anything else is no person.
    static std::optional<SettingsPerson> fromRawValue(QStringView rawValue);
    static QList<SettingsPerson> allCases() { return {brix, calum, other}; }

    QString rawValue() const;
    QString identity() const { return rawValue(); }
    // "brix", "calum", "other".
    QString lowercasedName() const { return rawValue().toLower(); }

    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    friend constexpr bool operator==(SettingsPerson, SettingsPerson) = default;

private:
    Value m_value;
};

inline size_t qHash(SettingsPerson person, size_t seed = 0) {
    return qHash(static_cast<int>(person.value()), seed);
}

template <>
struct std::hash<SettingsPerson> {
    size_t operator()(SettingsPerson person) const { return qHash(person, 0); }
};
