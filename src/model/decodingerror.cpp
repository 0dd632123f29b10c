/*
 * The UTF-8 text is built once, so what() returns stable storage.
 */
#include "decodingerror.h"

DecodingError::DecodingError(QString detail)
    : m_detail(std::move(detail))
    , m_what(QStringLiteral("The data couldn’t be read: %1").arg(m_detail).toUtf8()) {}
