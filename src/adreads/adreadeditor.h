#pragma once

#include "adreaddraft.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// The ad-read editor's state and actions: what a typed read breaks (said as the person types),
// and adding, saving and removing reads, one backend write each, one at a time. After a write
// `changed` asks for the catalogue again, so this copy shows it; the live feed tells the others.
// Main thread only.
class AdReadEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY messageChanged)
    Q_PROPERTY(QStringList swatches READ swatches CONSTANT)

public:
    explicit AdReadEditor(QObject* parent = nullptr);

    bool isSaving() const { return m_isSaving; }
    const QString& message() const { return m_message; }
    bool isError() const { return m_isError; }
    // The colours offered beside the hex field.
    static QStringList swatches();

    // The first rule the typed read breaks; "" when it can be sent.
    Q_INVOKABLE QString problem(const QString& company, const QString& content,
                                const QString& color) const;
    // What the form says as the person types: the same, but an empty field is plain to see and
    // not said.
    Q_INVOKABLE QString typingProblem(const QString& company, const QString& content,
                                      const QString& color) const;
    Q_INVOKABLE bool isColor(const QString& text) const;

    Q_INVOKABLE void addRead(const QString& company, const QString& content, const QString& color);
    // `id` as text, as the views hold ids.
    Q_INVOKABLE void updateRead(const QString& id, const QString& company, const QString& content,
                                const QString& color);
    Q_INVOKABLE void removeRead(const QString& id);
    Q_INVOKABLE void clearMessage();

signals:
    void isSavingChanged();
    void messageChanged();
    // A write landed: the form may close.
    void saved();
    // The catalogue changed on the backend (or may have: a failed write is read again too).
    void written();

private:
    QCoro::Task<> run(QCoro::Task<> write, QString done, QString failed);
    void setSaving(bool saving);
    void setMessage(const QString& message, bool isError);

    bool m_isSaving = false;
    QString m_message;
    bool m_isError = false;
};
