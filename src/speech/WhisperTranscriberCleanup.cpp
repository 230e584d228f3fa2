/*
 * Turns raw recognizer output into plain text through regex passes over an ICU copy of the string.
 * Special tokens and bracketed noise words become spaces first, then whitespace runs collapse,
 * then the ends are trimmed, so the spaces left by removed tags are absorbed by the later steps.
 * If only bracketed groups remain, the result is a null string.
 */
#include "speech/WhisperTranscriber.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The patterns are fixed and known to compile; a failure would leave the text as it was.
icu::UnicodeString replaceAll(const icu::UnicodeString& text, const char16_t* pattern, uint32_t flags,
                              const icu::UnicodeString& replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString(pattern), text, flags, status);
    if (U_FAILURE(status)) {
        return text;
    }
    icu::UnicodeString result = matcher.replaceAll(replacement, status);
    return U_FAILURE(status) ? text : result;
}

bool contains(const icu::UnicodeString& text, const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString(pattern), text, 0, status);
    // An error while compiling or matching counts as no match, so the caller keeps its text.
    return U_SUCCESS(status) && matcher.find(status) && U_SUCCESS(status);
}

// Whitespace and line breaks at both ends, by the Unicode White_Space property.
icu::UnicodeString trimmed(const icu::UnicodeString& text)
{
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && u_isUWhiteSpace(text.charAt(start))) {
        ++start;
    }
    while (end > start && u_isUWhiteSpace(text.charAt(end - 1))) {
        --end;
    }
    return icu::UnicodeString(text, start, end - start);
}

const char16_t* const specialTokenTag = uR"(<\|[^|>]*\|>)";
// The brackets must hold nothing but the noise word: "[BLANK_AUDIO]" matches, "[music playing]"
// does not. Case is ignored only through the flag passed with it.
const char16_t* const noiseTag =
    uR"(\[(?:\s*(?:blank[\s_]*audio|silence|music|inaudible|noise)\s*)\]|\((?:\s*(?:blank[\s_]*audio|silence|music|inaudible|noise)\s*)\))";
const char16_t* const whitespaceRun = uR"(\s+)";
// Matches "(laughs) [door]" but not "(laughs) hello"; nested brackets do not match.
const char16_t* const onlyBracketedGroups =
    uR"(^(?:\[[^\[\]]+\]|\([^()]+\))(?:\s+(?:\[[^\[\]]+\]|\([^()]+\)))*$)";

}  // namespace

QString WhisperTranscriber::cleanTranscript(const QString& text)
{
    // A space rather than nothing, so that "one<|x|>two" becomes "one two" and not "onetwo".
    const icu::UnicodeString space(u" ");
    icu::UnicodeString working = replaceAll(toIcu(text), specialTokenTag, 0, space);
    working = replaceAll(working, noiseTag, UREGEX_CASE_INSENSITIVE, space);
    working = replaceAll(working, whitespaceRun, 0, space);
    working = trimmed(working);
    if (contains(working, onlyBracketedGroups)) {
        return QString();
    }
    return fromIcu(working);
}
