#include "platform/NameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QByteArray>

namespace platform {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// The user's language; the POSIX locale (no language set) orders capitals before all small
// letters, which is no order for names, so it gets the language-neutral rules.
icu::Locale collationLocale()
{
    const icu::Locale locale = icu::Locale::getDefault();
    const bool posix = QByteArray(locale.getVariant()).compare("POSIX", Qt::CaseInsensitive) == 0 ||
                       QByteArray(locale.getLanguage()).isEmpty() ||
                       QByteArray(locale.getLanguage()) == "c";
    return posix ? icu::Locale::getRoot() : locale;
}

}  // namespace

NameOrder::NameOrder()
{
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
    if (U_SUCCESS(status) && collator) {
        collator->setStrength(icu::Collator::SECONDARY);
        collator_ = std::move(collator);
    }
}

bool NameOrder::operator()(const QString& a, const QString& b) const
{
    if (!collator_) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    return collator_->compare(toIcu(a), toIcu(b), status) == UCOL_LESS;
}

}  // namespace platform
