#pragma once

#include "OperationGuard.h"
#include "WaitCursor.h"

#include <QApplication>

#include <optional>

namespace kv {

// How a handler starts a device operation: one at a time, and a click that comes while another
// runs is refused with a beep. With the hourglass, an admitted operation shows it until it ends
// (or until op.hourglass().restore()).
//     const DeviceOperation op(DeviceOperation::WithHourglass);
//     if (!op)
//         return;
class DeviceOperation {
public:
    enum Hourglass { WithoutHourglass, WithHourglass };

    explicit DeviceOperation(Hourglass hourglass = WithoutHourglass) {
        if (!m_guard)
            QApplication::beep();
        else if (hourglass == WithHourglass)
            m_hourglass.emplace();
    }
    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;

    explicit operator bool() const { return bool(m_guard); }
    // Only for an admitted operation started with the hourglass.
    WaitCursor& hourglass() const { return *m_hourglass; }

private:
    OperationGuard m_guard;
    mutable std::optional<WaitCursor> m_hourglass;
};

} // namespace kv
