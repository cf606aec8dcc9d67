#pragma once

#include <QString>

namespace kv {

class Communication;

// Tells a lost adapter from a chip that did not answer. Once an adapter stops answering, every bus
// step reads as an empty bus (no presence, bytes FF) until a reset finds it again, which an
// operation would otherwise take for a missing chip or a wrong CRC. The watch keeps the adapter's
// loss count as an operation begins and compares it with the count later.
class AdapterWatch {
public:
    explicit AdapterWatch(Communication& comm);

    // The adapter stopped answering since the watch began.
    bool lost() const;
    // No adapter answers, though none was lost since the watch began: it was lost before, and no
    // reset has found it again since.
    bool missing() const;
    bool failed() const { return lost() || missing(); }

    // "the serial adapter /dev/ttyUSB0 stopped answering"
    QString stoppedAnswering() const;
    // What an operation that found no adapter answering says; nothingDone follows it ("Nothing was
    // read.").
    QString noAdapter(const QString& nothingDone) const;

private:
    Communication& m_comm;
    int m_losses;
};

} // namespace kv
