/*
 * Takes a typed link through the duplicate check and then an asynchronous add to the model. A
 * refused link stops before anything is sent, and the guard's notice is passed on through
 * stateChanged. m_isSubmitting is set before the coroutine starts and blocks both a second submit
 * and a reset until it finishes.
 */
#include "addpostform.h"

#include "appmodel.h"

AddPostForm::AddPostForm(QObject* parent)
    : QObject(parent) {
    connect(&m_guard, &DuplicateLinkGuard::noticeChanged, this, &AddPostForm::stateChanged);
}

void AddPostForm::setModel(AppModel* model) {
    if (m_model == model)
        return;
    m_model = model;
    // The guard has no setter for its model, so it is set through the property system.
    m_guard.setProperty("model", QVariant::fromValue(model));
    emit modelChanged();
}

void AddPostForm::setLinkText(const QString& text) {
    if (m_linkText == text)
        return;
    m_linkText = text;
    m_guard.reset();
    emit linkTextChanged();
    emit stateChanged();
}

void AddPostForm::reset() {
    if (m_isSubmitting)
        return;
    setLinkText(QString());
    m_errorMessage.clear();
    m_guard.reset();
    emit stateChanged();
}

void AddPostForm::submit() {
    if (!canSubmit() || !m_model)
        return;
    m_errorMessage.clear();
    if (!m_guard.allows(m_linkText)) {
        emit stateChanged();
        return;
    }
    m_isSubmitting = true;
    emit stateChanged();
    run(m_linkText);
}

QCoro::Task<> AddPostForm::run(QString link) {
    // The form may be destroyed while the add is awaited, so no member may be touched afterwards
    // before this check.
    const QPointer<AddPostForm> self(this);
    const QPointer<AppModel> model(m_model);
    // Named locals, not temporaries of the awaited call (see docs/architecture.md).
    const std::optional<QString> section = m_sectionID;
    const qint64 position = m_appendPosition;
    const bool ok = co_await model->addPost(link, section, position);
    if (!self)
        co_return;
    m_isSubmitting = false;
    if (!ok && model)
        m_errorMessage = model->status();
    emit stateChanged();
    if (ok)
        emit added();
}
