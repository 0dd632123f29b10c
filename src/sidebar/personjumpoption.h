#pragma once

#include "settingsperson.h"

#include <QList>

// A host the footer offers to jump to.
struct PersonJumpOption {
    SettingsPerson person;
    bool isAvailable = true;

    friend bool operator==(const PersonJumpOption&, const PersonJumpOption&) = default;

    // The other hosts, as seen by `selected`: Brix and Calum see each other, anyone else both.
    static QList<PersonJumpOption> options(SettingsPerson selected);
};
