#include "ProductionResult.h"

#include <iterator>

namespace kv {

namespace {

// The one list of the words, indexed by the result: the log's column, the log command's --result
// and its help. Stored in logs: a word once used stays as it is.
constexpr const char* Words[] = {"programmed", "unchanged", "refused", "failed",
                                 "spoiled",    "allocated", "started", "interrupted"};
static_assert(std::size(Words) == std::size_t(ProductionResult::Interrupted) + 1, "one word for every result");

} // namespace

QString ProductionResultWord(ProductionResult result) {
    return QString::fromLatin1(Words[std::size_t(result)]);
}

std::optional<ProductionResult> ProductionResultFromWord(const QString& word) {
    for (std::size_t i = 0; i < std::size(Words); ++i)
        if (word == QLatin1String(Words[i]))
            return ProductionResult(i);
    return std::nullopt;
}

QStringList ProductionResultWords() {
    QStringList words;
    for (const char* word : Words)
        words << QString::fromLatin1(word);
    return words;
}

QString ProductionRecordState(const QString& resultWord) {
    const auto result = ProductionResultFromWord(resultWord);
    return result == ProductionResult::Started || result == ProductionResult::Interrupted
               ? ProductionResultWord(ProductionResult::Interrupted)
               : QStringLiteral("completed");
}

} // namespace kv
