#include "ProductionResult.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace kv {

namespace {

// The one list of the words: the log's column, the log command's --result and its help. Stored
// in logs: a word once used stays as it is.
constexpr std::pair<ProductionResult, std::string_view> Words[] = {
    {ProductionResult::Programmed, "programmed"}, {ProductionResult::Unchanged, "unchanged"},
    {ProductionResult::Refused, "refused"},       {ProductionResult::Failed, "failed"},
    {ProductionResult::Spoiled, "spoiled"},       {ProductionResult::Allocated, "allocated"},
};

// Every result once, in the enum's order, each with a word of its own.
constexpr bool OneWordEach() {
    for (std::size_t i = 0; i < std::size(Words); ++i) {
        if (Words[i].first != ProductionResult(i) || Words[i].second.empty())
            return false;
        for (std::size_t k = 0; k < i; ++k)
            if (Words[k].second == Words[i].second)
                return false;
    }
    return std::size(Words) == std::size_t(ProductionResult::Allocated) + 1;
}
static_assert(OneWordEach(), "one word for every result, in the enum's order");

QString text(std::string_view word) {
    return QString::fromLatin1(word.data(), qsizetype(word.size()));
}

} // namespace

QString ProductionResultWord(ProductionResult result) {
    return text(Words[std::size_t(result)].second);
}

std::optional<ProductionResult> ProductionResultFromWord(const QString& word) {
    for (const auto& [value, stored] : Words)
        if (word == QLatin1String(stored.data(), qsizetype(stored.size())))
            return value;
    return std::nullopt;
}

QStringList ProductionResultWords() {
    QStringList words;
    for (const auto& entry : Words)
        words << text(entry.second);
    return words;
}

} // namespace kv
