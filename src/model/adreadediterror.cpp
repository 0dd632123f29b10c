/*
 * Gives each refusal reason the sentence shown for it. The constructor looks it up once and keeps
 * the bytes, so what() only returns a pointer that lasts as long as the error.
 */
#include "adreadediterror.h"

namespace {

// The limits are written out in these sentences, so a change to AdReadDraft's constants has to be
// made here as well.
const char* textFor(AdReadEditError::Reason reason) {
    using Reason = AdReadEditError::Reason;
    switch (reason) {
    case Reason::companyEmpty:
        return "A read needs a company.";
    case Reason::companyTooLong:
        return "A company can be at most 80 characters long.";
    case Reason::contentEmpty:
        return "A read needs its text.";
    case Reason::contentTooLong:
        return "A read’s text can be at most 2,000 characters long.";
    case Reason::colorInvalid:
        return "A colour is # and six hex digits, like #2563EB.";
    case Reason::companyRefused:
        return "The backend refused the company: 1 to 80 characters.";
    case Reason::contentRefused:
        return "The backend refused the text: 1 to 2,000 characters.";
    case Reason::readMissing:
        return "That read is no longer there. Another copy may have removed it.";
    }
    // Reached only by a value outside the enum.
    return "";
}

} // namespace

AdReadEditError::AdReadEditError(Reason reason)
    : m_reason(reason)
    , m_what(textFor(reason)) {}
