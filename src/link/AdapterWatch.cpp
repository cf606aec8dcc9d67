/*
 * Compares the bus's loss count with the count taken at construction, so a watch must be made as
 * its operation begins. A count of 2 then and 3 now means the adapter was lost.
 */
#include "AdapterWatch.h"

#include "Communication.h"

namespace kv {

AdapterWatch::AdapterWatch(Communication& comm) : m_comm(comm), m_losses(comm.bus().timesLost()) {}

bool AdapterWatch::lost() const {
    return m_comm.bus().timesLost() != m_losses;
}

bool AdapterWatch::missing() const {
    // This is checked only when there is no new loss, so lost and missing never hold at the same
    // time.
    return !lost() && !m_comm.bus().answering();
}

QString AdapterWatch::stoppedAnswering() const {
    return QStringLiteral("the %1 stopped answering").arg(m_comm.bus().name());
}

QString AdapterWatch::noAdapter(const QString& nothingDone) const {
    return QStringLiteral("No adapter answers: the %1 stopped answering, and no reset has found it again. Check its "
                          "cable and port, then try again. %2")
        .arg(m_comm.bus().name(), nothingDone);
}

} // namespace kv
