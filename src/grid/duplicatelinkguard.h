#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppModel;

// Stops a link that is already on the board once: the first press names the row that holds it
// ("Already on the board in {row}."), a second press of the same link lets it through.
class DuplicateLinkGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel* model MEMBER m_model NOTIFY modelChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using QObject::QObject;

    const QString& notice() const { return m_notice; }

    // True when the link may be added now.
    Q_INVOKABLE bool allows(const QString& linkText);
    // The text changed: any warning is for a link no longer there.
    Q_INVOKABLE void reset();

signals:
    void modelChanged();
    void noticeChanged();

private:
    void setNotice(const QString& notice);

    QPointer<AppModel> m_model;
    QString m_notice;
    QString m_warnedLink;
};
