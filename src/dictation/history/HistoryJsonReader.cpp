#include "dictation/history/HistoryJsonReader.h"

#include "core/ApplicationSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

// The strict reader's vector code scans strings and blanks 16 bytes at a time.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace {

using rapidjson::SizeType;

// Containers nested deeper are left to the tolerant reader (which allows 1024 levels); this also
// bounds the recursion of the strict one.
constexpr int kDeepestNesting = 64;

// A plain decimal, the form this application writes ("4.2", "20"), has an exact reading of its
// own: with at most 15 digits and no exponent, both its digits and the power of ten are exact
// doubles, and one division rounds correctly, as QByteArray::toDouble does.
std::optional<double> plainDecimal(const char* text, SizeType length)
{
    constexpr int kMostDigits = 15;
    static constexpr std::array<double, kMostDigits + 1> kPowersOfTen = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* at = text;
    const char* const end = text + length;
    const bool negative = at < end && *at == '-';
    at += negative ? 1 : 0;
    qint64 digits = 0;
    int count = 0;
    int decimals = 0;
    bool inFraction = false;
    for (; at < end; ++at) {
        if (*at == '.') {
            inFraction = true;
            continue;
        }
        if (*at < '0' || *at > '9' || ++count > kMostDigits) {
            return std::nullopt;  // an exponent, or more digits than are exact
        }
        digits = digits * 10 + (*at - '0');
        decimals += inFraction ? 1 : 0;
    }
    const double value = double(digits) / kPowersOfTen[size_t(decimals)];
    return negative ? -value : value;
}

// QJsonDocument turns a number into a double as QByteArray::toDouble does (and rejects the
// document when that fails, on an underflow too); a whole number it keeps as an integer, which
// has no negative zero.
std::optional<double> numberAsTheDocumentReadsIt(const char* text, SizeType length)
{
    std::optional<double> number = plainDecimal(text, length);
    if (!number) {
        bool ok = false;
        number = QByteArray::fromRawData(text, qsizetype(length)).toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return *number == 0 ? 0.0 : *number;
}

// The strict reader hands over a string's UTF-8 with its escapes resolved, where the document
// tree keeps the two apart: a leading byte order mark survives QString::fromUtf8 only when it
// was escaped, and an escaped lone low surrogate has no UTF-8 at all. Such strings are left to
// the tolerant reader. (Surrogates written as raw UTF-8 fail the UTF-8 check before.)
bool readsTheSameAsTheDocument(const char* text, SizeType length)
{
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        return false;
    }
    const char* const end = text + length;
    for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, '\xED', size_t(end - at)))); ++at) {
        if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) {
            return false;
        }
    }
    return true;
}

enum class Member { none, id, text, createdAt, durationSeconds, wordCount, appName, appBundleID };

Member memberNamed(const char* key, SizeType length)
{
    const auto is = [key, length](std::string_view name) {
        return length == name.size() && std::memcmp(key, name.data(), name.size()) == 0;
    };
    for (const auto& [name, member] : {std::pair{std::string_view("id"), Member::id},
                                       {"text", Member::text},
                                       {"createdAt", Member::createdAt},
                                       {"durationSeconds", Member::durationSeconds},
                                       {"wordCount", Member::wordCount},
                                       {"appName", Member::appName},
                                       {"appBundleID", Member::appBundleID}}) {
        if (is(name)) {
            return member;
        }
    }
    return Member::none;
}

// Builds the entries while the strict reader walks the text: the root array holds entry objects,
// whose members of any other name are skipped whatever they hold. Returning false stops the
// reader, and the document goes to the tolerant one.
class EntriesHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EntriesHandler> {
public:
    QList<HistoryEntry> entries;

    bool Null() { return value(HistoryJsonMember::Kind::null); }
    bool Bool(bool) { return value(HistoryJsonMember::Kind::other); }

    bool RawNumber(const char* text, SizeType length, bool)
    {
        // Every number counts, a skipped one too: one the document tree cannot read fails it.
        const auto number = numberAsTheDocumentReadsIt(text, length);
        if (!number) {
            return false;
        }
        HistoryJsonMember* member = nullptr;
        if (!value(HistoryJsonMember::Kind::number, &member)) {
            return false;
        }
        if (member) {
            member->number = *number;
        }
        return true;
    }

    bool String(const char* text, SizeType length, bool)
    {
        const Member which = depth_ == kEntryDepth ? member_ : Member::none;
        if (which != Member::none && !readsTheSameAsTheDocument(text, length)) {
            return false;
        }
        const QUtf8StringView utf8(text, qsizetype(length));
        if (which == Member::id || which == Member::createdAt) {
            member_ = Member::none;
            if (which == Member::id) {
                members_.id = parseUuid(utf8);
            } else {
                members_.createdAt = parseIso8601Strict(utf8);
            }
            return true;
        }
        HistoryJsonMember* member = nullptr;
        if (!value(HistoryJsonMember::Kind::string, &member)) {
            return false;
        }
        if (member) {
            member->string = QString::fromUtf8(text, qsizetype(length));
        }
        return true;
    }

    bool Key(const char* text, SizeType length, bool)
    {
        if (depth_ != kEntryDepth) {
            return true;
        }
        member_ = memberNamed(text, length);
        // The document tree keeps the last value of a key given twice; not worth the care here.
        const unsigned bit = 1u << unsigned(member_);
        if (member_ != Member::none && (seen_ & bit)) {
            return false;
        }
        seen_ |= bit;
        return true;
    }

    bool StartObject()
    {
        if (depth_ != kRootDepth) {
            return startContainer();
        }
        ++depth_;
        return true;
    }

    bool EndObject(SizeType)
    {
        if (--depth_ != kRootDepth) {
            return true;
        }
        auto entry = HistoryEntry::fromMembers(std::exchange(members_, {}));
        seen_ = 0;
        if (!entry) {
            return false;
        }
        entries.append(std::move(*entry));
        return true;
    }

    bool StartArray()
    {
        if (depth_ != 0) {
            return startContainer();
        }
        ++depth_;
        return true;
    }

    bool EndArray(SizeType)
    {
        --depth_;
        return true;
    }

private:
    static constexpr int kRootDepth = 1;   // inside the root array
    static constexpr int kEntryDepth = 2;  // inside an entry object

    // A value of the given kind: the root is an array of objects, and anything else standing in
    // it fails the document (which the tolerant reader then rules on). A value of a known
    // member is noted; for a string or a number, `member` is where its content goes.
    bool value(HistoryJsonMember::Kind kind, HistoryJsonMember** member = nullptr)
    {
        if (depth_ < kEntryDepth) {
            return false;
        }
        if (depth_ > kEntryDepth) {
            return true;
        }
        HistoryJsonMember* target = memberFor(std::exchange(member_, Member::none));
        if (target) {
            target->kind = kind;
        }
        if (member) {
            *member = target;
        }
        return true;
    }

    // The identifier and the date stay none unless they are strings in their form.
    HistoryJsonMember* memberFor(Member which)
    {
        switch (which) {
        case Member::text:
            return &members_.text;
        case Member::durationSeconds:
            return &members_.durationSeconds;
        case Member::wordCount:
            return &members_.wordCount;
        case Member::appName:
            return &members_.appName;
        case Member::appBundleID:
            return &members_.appBundleID;
        default:
            return nullptr;
        }
    }

    bool startContainer()
    {
        if (!value(HistoryJsonMember::Kind::other) || depth_ >= kDeepestNesting) {
            return false;
        }
        ++depth_;
        return true;
    }

    int depth_ = 0;
    HistoryJsonMembers members_;
    Member member_ = Member::none;  // the known member whose value comes next
    unsigned seen_ = 0;             // the known members this entry has had
};

}  // namespace

std::optional<QList<HistoryEntry>> readPlainHistoryJson(const QByteArray& bytes)
{
    // Checked whole and at once, by the checker the document tree's own UTF-8 decoding uses:
    // outside strings a valid document is ASCII anyway.
    if (bytes.size() >= std::numeric_limits<int>::max() || !bytes.isValidUtf8()) {
        return std::nullopt;
    }
    // Read in place, in a copy: strings are unescaped where they stand. The vector code reads
    // whole aligned blocks, also past the terminating NUL, so the copy is padded to cover them.
    constexpr qsizetype kPadding = 16;
    QByteArray text(bytes.size() + kPadding, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData(), size_t(bytes.size()));
    std::memset(text.data() + bytes.size(), 0, size_t(kPadding));
    rapidjson::InsituStringStream stream(text.data());
    EntriesHandler handler;
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
    // The stream reads a NUL byte as its end, so a document must have been read to its last byte.
    if (!reader.Parse<flags>(stream, handler) || stream.Tell() != size_t(bytes.size())) {
        return std::nullopt;
    }
    return std::move(handler.entries);
}

std::optional<QList<HistoryEntry>> readHistoryJsonDocument(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isArray()) {
        return std::nullopt;
    }
    QList<HistoryEntry> entries;
    const QJsonArray array = json.array();
    entries.reserve(array.size());
    for (const QJsonValue& value : array) {
        auto entry = HistoryEntry::fromJson(value);
        if (!entry) {
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }
    return entries;
}
