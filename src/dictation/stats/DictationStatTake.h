#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <optional>

// One recorded take inside the statistics' window of kept takes.
struct DictationStatTake {
    int words = 0;
    double spokenSeconds = 0;
    QDateTime at;

    // The time typing the words at `wordsPerMinute` would take beyond the time spent
    // speaking them; never negative, 0 when it is not a number.
    double savedSeconds(double wordsPerMinute) const;

    QJsonObject toJson() const;
    static std::optional<DictationStatTake> fromJson(const QJsonValue& value);

    friend bool operator==(const DictationStatTake&, const DictationStatTake&) = default;
};
