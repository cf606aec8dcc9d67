#include "ProductionResult.h"

#include <iterator>
#include <utility>

namespace kv {

namespace {

// The one list of the words: the log's column, the log command's --result and its help.
constexpr std::pair<ProductionResult, const char*> Words[] = {
    {ProductionResult::Programmed, "programmed"}, {ProductionResult::Unchanged, "unchanged"},
    {ProductionResult::Refused, "refused"},       {ProductionResult::Failed, "failed"},
    {ProductionResult::Spoiled, "spoiled"},       {ProductionResult::Allocated, "allocated"},
};
static_assert(std::size(Words) == std::size_t(ProductionResult::Allocated) + 1, "a word for every result");

} // namespace

QString ProductionResultWord(ProductionResult result) {
    for (const auto& [value, word] : Words)
        if (value == result)
            return QString::fromLatin1(word);
    return QString();
}

std::optional<ProductionResult> ProductionResultFromWord(const QString& word) {
    for (const auto& [value, text] : Words)
        if (word == QLatin1String(text))
            return value;
    return std::nullopt;
}

QStringList ProductionResultWords() {
    QStringList words;
    for (const auto& entry : Words)
        words << QString::fromLatin1(entry.second);
    return words;
}

} // namespace kv
