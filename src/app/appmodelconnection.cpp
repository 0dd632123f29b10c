/*
 * Sets up the service and its assignment coordinator once: connectTo returns false when already
 * connected, and both methods announce changes through connectionChanged.
 */
#include "appmodel.h"

void AppModel::setChoosingConnection(bool choosing) {
    if (m_isChoosingConnection == choosing)
        return;
    m_isChoosingConnection = choosing;
    emit connectionChanged();
}

bool AppModel::connectTo(const SupabaseConfiguration& configuration) {
    if (m_service)
        return false;
    m_service.emplace(configuration);
    m_assignmentCoordinator.emplace(*m_service);
    m_isChoosingConnection = false;
    m_configurationProblem.clear();
    setStatus({}, false);
    emit connectionChanged();
    return true;
}
