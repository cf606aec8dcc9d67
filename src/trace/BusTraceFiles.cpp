/*
 * Turns a list of recorded bus steps into the bytes of a saved file, either as tab-separated text
 * or as CSV. Each step's operation is looked up through the recorder to get its name and chip.
 * Times and step text come from the model's StepMilliseconds and StepText helpers, and the result
 * is UTF-8.
 */
#include "BusTraceFiles.h"

#include "BusStepRecorder.h"
#include "BusTraceModel.h"

#include <QStringList>

namespace kv {

QByteArray BusTraceText(const BusStepRecorder& recorder, const std::vector<const BusStep*>& steps) {
    QString text;
    const BusStep* before = nullptr;
    for (const BusStep* step : steps) {
        const BusOperation& operation = recorder.operation(step->operation);
        // A heading is written only when the operation differs from the previous step's. Steps of
        // operations a, a, b, a therefore get three headings, one per run rather than one per
        // operation.
        if (!before || before->operation != step->operation)
            text += OperationText(operation) + QLatin1Char('\n');
        text += QStringList{operation.name, StepMilliseconds(recorder, *step), StepText(*step), step->meaning}.join(
                    QLatin1Char('\t')) +
                QLatin1Char('\n');
        before = step;
    }
    return text.toUtf8();
}

QString CsvField(const QString& text) {
    // A field is quoted only when it holds a comma, quote, CR or LF. For example, say "hi" becomes
    // "say ""hi""", while plain text passes through unchanged.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray BusTraceCsv(const BusStepRecorder& recorder, const std::vector<const BusStep*>& steps) {
    QString text = QStringLiteral("operation,chip,time_ms,step,meaning\r\n");
    for (const BusStep* step : steps) {
        const BusOperation& operation = recorder.operation(step->operation);
        QStringList fields{operation.name, operation.chip, StepMilliseconds(recorder, *step), StepText(*step),
                           step->meaning};
        for (QString& f : fields)
            f = CsvField(f);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

} // namespace kv
