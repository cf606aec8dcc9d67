#include "OperationGuard.h"

namespace kv {

OperationGuard::OperationGuard() {
    if (s_count > 0 && EventNesting::depth() > s_nesting)
        return;
    if (s_count == 0)
        s_nesting = EventNesting::depth();
    ++s_count;
    m_acquired = true;
}

OperationGuard::~OperationGuard() {
    if (m_acquired)
        --s_count;
}

} // namespace kv
