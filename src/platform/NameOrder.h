#pragma once

#include <QString>

#include <unicode/uversion.h>

#include <memory>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace platform {

// The order of names in a list the user reads: the rules of the user's language, without
// regard to letter case. Copies share one collator; use on one thread at a time.
class NameOrder {
public:
    NameOrder();

    // Whether a comes before b.
    bool operator()(const QString& a, const QString& b) const;

private:
    std::shared_ptr<icu::Collator> collator_;
};

}  // namespace platform
