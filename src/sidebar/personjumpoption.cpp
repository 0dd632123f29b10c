/*
 * Builds the list with a switch on the selected person; `other` breaks out to the shared return
 * naming both hosts.
 */
#include "personjumpoption.h"

QList<PersonJumpOption> PersonJumpOption::options(SettingsPerson selected) {
    switch (selected.value()) {
    case SettingsPerson::brix:
        return {{SettingsPerson::calum, true}};
    case SettingsPerson::calum:
        return {{SettingsPerson::brix, true}};
    case SettingsPerson::other:
        break;
    }
    return {{SettingsPerson::brix, true}, {SettingsPerson::calum, true}};
}
