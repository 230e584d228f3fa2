/*
 * Keeps the lifetime dictation totals and a window of recent takes, and converts them to and from
 * JSON. Updates return a new document and leave the old one alone. recordingTake() appends a take,
 * raises the totals and lets foldOldTakes() archive what has left the window; seededFrom() fills
 * an untouched document from the history. Saved time depends on the typing speed, so it is
 * recomputed for takes in the window, while the archived part stays as it was.
 */
#include "dictation/stats/DictationStatsDocument.h"

#include "core/ApplicationSupport.h"
#include "core/SpeechChecks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// JSON has no NaN or infinity: such a value would make the document unwritable for good.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

// A take's length as it counts: negative, NaN or infinite seconds count as none.
double countedSeconds(double seconds)
{
    return (std::isfinite(seconds) && seconds > 0) ? seconds : 0;
}

std::optional<int> integerMember(const QJsonObject& object, const char* key)
{
    return jsonInteger(object.value(QLatin1String(key)));
}

// None for a missing key too, because value() then returns an undefined value. A number written as
// a string is not converted.
std::optional<double> numberMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toDouble();
}

}  // namespace

double DictationStatTake::savedSeconds(double wordsPerMinute) const
{
    // Written as !(x > 0) so that a NaN speed is caught as well; x <= 0 would let it through.
    if (words <= 0 || !(wordsPerMinute > 0)) {
        return 0;
    }
    // 80 words at 40 words per minute take 120 seconds to type; spoken in 30 seconds they save 90,
    // spoken in 150 they save 0.
    const double saved = std::max(0.0, words / wordsPerMinute * 60 - spokenSeconds);
    return finiteOrZero(saved);
}

QJsonObject DictationStatTake::toJson() const
{
    return {{"at", iso8601Text(at)}, {"spokenSeconds", finiteOrZero(spokenSeconds)}, {"words", words}};
}

std::optional<DictationStatTake> DictationStatTake::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto words = integerMember(object, "words");
    const auto spoken = numberMember(object, "spokenSeconds");
    const QJsonValue at = object.value(QLatin1String("at"));
    const auto date = at.isString() ? parseIso8601Strict(at.toString()) : std::nullopt;
    // toObject() yields an empty object for a value of another type, so the lookups above are well
    // defined and the type can be checked here with the rest.
    if (!value.isObject() || !words || !spoken || !date) {
        return std::nullopt;
    }
    return DictationStatTake{*words, *spoken, *date};
}

// One shared instance, built on first use and alive until the program ends, so the reference may
// be kept.
const DictationStatsDocument& DictationStatsDocument::empty()
{
    static const DictationStatsDocument document;
    return document;
}

double DictationStatsDocument::computeSavedSeconds(const QList<DictationStatTake>& takes, double wordsPerMinute)
{
    double total = 0;
    for (const DictationStatTake& take : takes) {
        total += take.savedSeconds(wordsPerMinute);
    }
    return total;
}

DictationStatsDocument DictationStatsDocument::foldOldTakes(const DictationStatsDocument& document,
                                                            const QDateTime& now, double wordsPerMinute)
{
    const QDateTime cutoff = now.addMSecs(-qint64(kStatsTakeWindowSeconds * 1000));
    DictationStatsDocument folded = document;
    folded.takes.clear();
    for (const DictationStatTake& take : document.takes) {
        // A take exactly as old as the window is still kept; only strictly older ones are
        // archived.
        if (take.at < cutoff) {
            // The take leaves the list as its saving enters the archive, so folding again cannot
            // count it twice. A later change of speed no longer affects this amount.
            folded.archivedSavedSeconds += take.savedSeconds(wordsPerMinute);
        } else {
            folded.takes.append(take);
        }
    }
    // With 100 seconds archived and kept takes saving 90 and 20, the total is 210. The words and
    // spokenSeconds totals are not touched by folding.
    folded.savedSeconds = computeSavedSeconds(folded.takes, wordsPerMinute) + folded.archivedSavedSeconds;
    return folded;
}

DictationStatsDocument DictationStatsDocument::seededFrom(const QList<HistoryEntry>& history) const
{
    DictationStatsDocument result = *this;
    // Besides the flag, the totals and takes must be empty, so that history is not added on top of
    // figures already recorded.
    const bool untouched = !seeded && words == 0 && spokenSeconds == 0 && takes.isEmpty();
    if (untouched) {
        for (const HistoryEntry& entry : history) {
            // Counted afresh: a stored count may disagree with the text.
            const int entryWords = wordCount(entry.text);
            const double seconds = countedSeconds(entry.durationSeconds);
            // Old entries are added too, and savedSeconds is not updated here; both are settled
            // when foldOldTakes() next runs.
            result.takes.append({entryWords, seconds, entry.createdAt});
            result.words += entryWords;
            result.spokenSeconds += seconds;
        }
    }
    // Set even when the history was empty, so entries that appear later are not seeded on another
    // call.
    result.seeded = true;
    return result;
}

DictationStatsDocument DictationStatsDocument::recordingTake(const QString& text, double seconds,
                                                             const QDateTime& now, double wordsPerMinute) const
{
    DictationStatsDocument result = *this;
    const int takeWords = wordCount(text);
    const double takeSeconds = countedSeconds(seconds);
    result.takes.append({takeWords, takeSeconds, now});
    result.words += takeWords;
    result.spokenSeconds += takeSeconds;
    // From here on seededFrom() adds nothing, so seeding from the history has to come before the
    // first recorded take.
    result.seeded = true;
    return foldOldTakes(result, now, wordsPerMinute);
}

QByteArray DictationStatsDocument::encode() const
{
    QJsonArray takeArray;
    for (const DictationStatTake& take : takes) {
        takeArray.append(take.toJson());
    }
    return encodeDocument(QJsonObject{
        {"archivedSavedSeconds", finiteOrZero(archivedSavedSeconds)},
        {"savedSeconds", finiteOrZero(savedSeconds)},
        {"seeded", seeded},
        {"spokenSeconds", finiteOrZero(spokenSeconds)},
        {"takes", takeArray},
        {"words", words},
    });
}

std::optional<DictationStatsDocument> DictationStatsDocument::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.object();
    const auto words = integerMember(object, "words");
    const auto spoken = numberMember(object, "spokenSeconds");
    const auto saved = numberMember(object, "savedSeconds");
    const QJsonValue seeded = object.value(QLatin1String("seeded"));
    const QJsonValue takes = object.value(QLatin1String("takes"));
    if (!words || !spoken || !saved || !seeded.isBool() || !takes.isArray()) {
        return std::nullopt;
    }
    DictationStatsDocument document;
    document.words = *words;
    document.spokenSeconds = *spoken;
    document.savedSeconds = *saved;
    document.seeded = seeded.toBool();
    const QJsonValue archived = object.value(QLatin1String("archivedSavedSeconds"));
    // The one optional key: absent or null leaves the archived total at 0, while another type,
    // such as a string, rejects the document.
    if (!archived.isUndefined() && !archived.isNull()) {
        if (!archived.isDouble()) {
            return std::nullopt;
        }
        document.archivedSavedSeconds = archived.toDouble();
    }
    for (const QJsonValue& value : takes.toArray()) {
        const auto take = DictationStatTake::fromJson(value);
        if (!take) {
            // One unreadable take rejects the whole document, so a caller does not receive totals
            // alongside a shortened list of takes.
            return std::nullopt;
        }
        document.takes.append(*take);
    }
    return document;
}
