#pragma once

#include "OperationGuard.h"

#include <QApplication>

namespace kv {

// How a handler starts a device operation: one at a time, and a click that comes while another
// runs is refused with a beep.
//     const DeviceOperation op;
//     if (!op)
//         return;
class DeviceOperation {
public:
    DeviceOperation() {
        if (!m_guard)
            QApplication::beep();
    }
    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;

    explicit operator bool() const { return bool(m_guard); }

private:
    OperationGuard m_guard;
};

} // namespace kv
