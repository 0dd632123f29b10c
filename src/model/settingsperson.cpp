/*
 * Maps persons to their display names and back; the lookup compares against rawValue() itself, so
 * both directions share one set of spellings.
 */
#include "settingsperson.h"

std::optional<SettingsPerson> SettingsPerson::fromRawValue(QStringView rawValue) {
    for (SettingsPerson person : allCases()) {
        if (person.rawValue() == rawValue)
            return person;
    }
    return std::nullopt;
}

QString SettingsPerson::rawValue() const {
    switch (m_value) {
    case brix:
        return QStringLiteral("Brix");
    case calum:
        return QStringLiteral("Calum");
    case other:
        return QStringLiteral("Other");
    }
    Q_UNREACHABLE();
    return {};
}
