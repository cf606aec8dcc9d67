#include "OperationGuard.h"

namespace kv {

OperationGuard::OperationGuard(const QString& name) {
    if (s_count > 0 && EventNesting::depth() > s_nesting)
        return;
    if (s_count == 0)
        s_nesting = EventNesting::depth();
    ++s_count;
    m_acquired = true;
    if (s_count == 1 && s_listener)
        s_listener(true, name);
}

OperationGuard::~OperationGuard() {
    if (!m_acquired)
        return;
    --s_count;
    if (s_count == 0 && s_listener)
        s_listener(false, {});
}

} // namespace kv
