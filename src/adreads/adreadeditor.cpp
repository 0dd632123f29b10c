/*
 * Checks what is typed for an ad read and sends additions, changes and removals to the backend,
 * one write at a time. Each write passes through run(), which keeps the saving flag and the
 * message in step with it and emits the signals that tell of its end. A call made while a write is
 * under way is dropped without a message.
 */
#include "adreadeditor.h"

#include "plotboarderror.h"
#include "supabaseservice.h"

#include <QPointer>

namespace {

// Drops the number that adding returns, so that run() can take all three kinds of write as the
// same task type.
QCoro::Task<> added(QCoro::Task<qint64> write) {
    co_await std::move(write);
}

// A backend client as the tracker makes one for its loads; the configuration is read per write,
// so a broken one fails the write with its own text.
SupabaseService service() {
    return SupabaseService(SupabaseConfiguration::load());
}

} // namespace

AdReadEditor::AdReadEditor(QObject* parent)
    : QObject(parent) {}

QStringList AdReadEditor::swatches() {
    return {QStringLiteral("#F97316"), QStringLiteral("#DC2626"), QStringLiteral("#16A34A"),
            QStringLiteral("#2563EB"), QStringLiteral("#7C3AED"), QStringLiteral("#FDE68A")};
}

QString AdReadEditor::problem(const QString& company, const QString& content,
                              const QString& color) const {
    // The draft is built just as the writing methods build it, so the check sees the same values
    // that would be sent. An empty string means there is no problem.
    const auto reason = AdReadDraft::fromTyped(company, content, color).problem();
    return reason ? AdReadEditError(*reason).text() : QString();
}

QString AdReadEditor::typingProblem(const QString& company, const QString& content,
                                    const QString& color) const {
    const auto reason = AdReadDraft::fromTyped(company, content, color).problem(false);
    return reason ? AdReadEditError(*reason).text() : QString();
}

bool AdReadEditor::isColor(const QString& text) const {
    return AdReadDraft::isColor(text.trimmed());
}

void AdReadEditor::addRead(const QString& company, const QString& content, const QString& color) {
    if (m_isSaving)
        return;
    const AdReadDraft draft = AdReadDraft::fromTyped(company, content, color);
    try {
        // A failure inside the awaited write is reported by run(); the catch below is for what is
        // thrown before that, such as by loading the configuration. In that case saving was never
        // set and written() is not emitted.
        run(added(service().addAdRead(draft)), QStringLiteral("Read added."),
            QStringLiteral("Couldn’t add the read: %1"));
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Couldn’t add the read: %1").arg(localizedDescription(error)),
                   true);
    }
}

void AdReadEditor::updateRead(const QString& id, const QString& company, const QString& content,
                              const QString& color) {
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    // An id that is not a whole number, such as "12a", is ignored without a message.
    if (m_isSaving || !ok)
        return;
    const AdReadDraft draft = AdReadDraft::fromTyped(company, content, color);
    try {
        run(service().updateAdRead(value, draft), QStringLiteral("Read saved."),
            QStringLiteral("Couldn’t save the read: %1"));
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Couldn’t save the read: %1").arg(localizedDescription(error)),
                   true);
    }
}

void AdReadEditor::removeRead(const QString& id) {
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (m_isSaving || !ok)
        return;
    try {
        run(service().removeAdRead(value), QStringLiteral("Read removed."),
            QStringLiteral("Couldn’t remove the read: %1"));
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Couldn’t remove the read: %1").arg(localizedDescription(error)),
                   true);
    }
}

void AdReadEditor::clearMessage() {
    setMessage({}, false);
}

// The texts are taken by value because the coroutine outlives the call that started it, and
// references to the caller's temporaries would dangle after the first suspension.
QCoro::Task<> AdReadEditor::run(QCoro::Task<> write, QString done, QString failed) {
    const QPointer<AdReadEditor> self(this);
    setSaving(true);
    // Clearing first also makes a repeated result visible: a second "Read saved." would otherwise
    // equal the current message and emit nothing.
    setMessage({}, false);
    std::exception_ptr failure;
    try {
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    // The editor can be destroyed while the write is under way; from here on its members may be
    // touched only if it still exists.
    if (!self)
        co_return;
    // Saving ends before the signals below, so a handler of saved() or written() can start another
    // write without being turned away.
    setSaving(false);
    if (failure) {
        setMessage(failed.arg(localizedDescription(failure)), true);
        // A read another copy removed is gone here too once the catalogue is read again.
        emit written();
        co_return;
    }
    setMessage(done, false);
    emit saved();
    emit written();
}

void AdReadEditor::setSaving(bool saving) {
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    emit isSavingChanged();
}

void AdReadEditor::setMessage(const QString& message, bool isError) {
    // The text and the error flag share one signal, so a change in either emits it, and both are
    // set before it goes out.
    if (m_message == message && m_isError == isError)
        return;
    m_message = message;
    m_isError = isError;
    emit messageChanged();
}
