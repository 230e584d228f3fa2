/*
 * Brings text to Unicode's composed form NFC through ICU, and hands it back unchanged when it is
 * already composed or ICU fails.
 */
#include "core/ComposedText.h"

#include <algorithm>
#include <limits>

#include <unicode/unorm2.h>

QString composedText(const QString& text)
{
    // Nothing below the combining marks at U+0300 composes or decomposes, and most words are
    // written in such letters.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; })) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status) || text.size() > std::numeric_limits<int32_t>::max()) {
        return text;
    }
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(text.size());
    if (unorm2_isNormalized(nfc, source, length, &status) && U_SUCCESS(status)) {
        return text;
    }
    status = U_ZERO_ERROR;
    // Without a buffer this only measures: "e" followed by U+0301, two units, needs 1.
    const int32_t needed = unorm2_normalize(nfc, source, length, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return text;
    }
    QString composed(qsizetype(needed), Qt::Uninitialized);
    // The measuring call normally leaves U_BUFFER_OVERFLOW_ERROR, and ICU does nothing when handed
    // a failed status.
    status = U_ZERO_ERROR;
    // The exact fit leaves no room for a terminator, which ICU reports as a warning that U_SUCCESS
    // accepts.
    unorm2_normalize(nfc, source, length, reinterpret_cast<UChar*>(composed.data()), needed, &status);
    return U_SUCCESS(status) ? composed : text;
}
