#pragma once

#include "appmodel.h"
#include "supabaseconfiguration.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>

// Where this copy's board is, and the three ways to choose one: a board served from this
// computer, a colleague's (by the join code they give), or a hosted project. Every choice is
// tried first (ConnectionTest) and saved only when it works, owner-only, where the app reads its
// configuration. A copy without a board opens the new one at once; one that had a board opens it
// when restarted.
class ConnectionSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool isLocal READ isLocal NOTIFY changed)
    Q_PROPERTY(bool isShared READ isShared NOTIFY changed)
    Q_PROPERTY(QString joinCode READ joinCode NOTIFY changed)
    Q_PROPERTY(QString joinAddress READ joinAddress NOTIFY changed)
    Q_PROPERTY(bool needsRestart READ needsRestart NOTIFY changed)

public:
    explicit ConnectionSetup(QObject* parent = nullptr);

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    bool isBusy() const { return m_busy; }
    const QString& problem() const { return m_problem; }
    // Where this copy is connected, in a few words.
    QString summary() const;
    bool isLocal() const;
    bool isShared() const;
    // What a colleague pastes to join this computer's board, while it is shared.
    QString joinCode() const;
    QString joinAddress() const;
    bool needsRestart() const { return m_needsRestart; }

    Q_INVOKABLE void useThisComputer();
    Q_INVOKABLE void join(const QString& code);
    Q_INVOKABLE void useHostedProject(const QString& url, const QString& key,
                                      const QString& serverAddress);
    Q_INVOKABLE void setShared(bool shared);
    Q_INVOKABLE void clearProblem();
    Q_INVOKABLE void copyJoinCode() const;
    Q_INVOKABLE void restart();

    // Starts this computer's server again, in the background, when the saved configuration is
    // for it and it is not running (after a reboot, or if it was stopped).
    static QCoro::Task<> resumeLocalServer();
    // How the app starts again; tests replace it.
    static std::function<void()> relaunch;

signals:
    void modelChanged();
    void changed();

private:
    std::optional<SupabaseConfiguration> current() const;
    QCoro::Task<> tryAndSave(QCoro::Task<SupabaseConfiguration> making);
    void setBusy(bool busy);
    void setProblem(const QString& problem);

    QPointer<AppModel> m_model;
    bool m_busy = false;
    QString m_problem;
    bool m_needsRestart = false;
};
