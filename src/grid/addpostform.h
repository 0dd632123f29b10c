#pragma once

#include "duplicatelinkguard.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AppModel;

// The add-post popover's state: the link typed, one add at a time, the error of the last try
// (the model's status) and the warning for a link already on the board.
class AddPostForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString sectionID MEMBER m_sectionID NOTIFY targetChanged)
    Q_PROPERTY(qint64 appendPosition MEMBER m_appendPosition NOTIFY targetChanged)
    Q_PROPERTY(QString linkText READ linkText WRITE setLinkText NOTIFY linkTextChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString duplicateNotice READ duplicateNotice NOTIFY stateChanged)

public:
    explicit AddPostForm(QObject* parent = nullptr);

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    const QString& linkText() const { return m_linkText; }
    void setLinkText(const QString& text);
    bool canSubmit() const { return !m_isSubmitting && !m_linkText.trimmed().isEmpty(); }
    bool isSubmitting() const { return m_isSubmitting; }
    const QString& errorMessage() const { return m_errorMessage; }
    const QString& duplicateNotice() const { return m_guard.notice(); }

    // A fresh form, as each opening of the popover starts.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void submit();

signals:
    void modelChanged();
    void targetChanged();
    void linkTextChanged();
    void stateChanged();
    // The post is on the board: the popover closes.
    void added();

private:
    QCoro::Task<> run(QString link);

    QPointer<AppModel> m_model;
    QString m_sectionID;
    qint64 m_appendPosition = 0;
    QString m_linkText;
    bool m_isSubmitting = false;
    QString m_errorMessage;
    DuplicateLinkGuard m_guard;
};
