#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace kv {

// The battery-monitor registers as the last scan read them.
struct MonitorRegisters {
    std::int32_t DCR = 0; // discharge count
    std::int32_t CCR = 0; // charge count
    std::int32_t SCR = 0; // self-discharge count
    std::int32_t DTC = 0; // discharge timer count
    std::int32_t CTC = 0; // charge timer count
    std::int16_t CLR = 0;
    std::int16_t ModeWoe = 0;
    std::int32_t TEMP = 0; // signed, 1/16 degree
};

// What the meters show; the scan fills it from the counters.
struct GaugeState {
    float ChargeMah = 0, PrevChargeMah = 0;
    float DischargeMah = 0, PrevDischargeMah = 0;
    float ChargeHours = 0, PrevChargeHours = 0;
    float DischargeHours = 0, PrevDischargeHours = 0;
    float ChargeCurrentMa = 0;
    float DischargeCurrentMa = 0; // positive; shown negated
    float TemperatureC = 0;
};

// One register write asked for by a control, carried out by the next scan. A write that fails
// on the bus stays pending and is tried again on the next tick, up to RegisterViewPage::WriteRetries times. A
// new request replaces the previous one and starts its own count.
struct PendingRegisterWrite {
    bool Pending = false;
    std::int16_t Count = 0; // bytes to write: always 1
    std::int16_t AddressLow = 0;
    std::int16_t AddressHigh = 0;
    std::int16_t Value = 0;
    // 4 MODE/WOE, 3 CLR; for a single counter clear, the register number of its low byte
    std::int16_t RegisterNumber = 0;
    std::int16_t Attempts = 0; // tries of this request that failed so far
};

// The last ten current samples, for the average meter.
struct CurrentSamples {
    std::array<float, 12> slot{};
    std::int16_t position = 0;
};

// State the register view, the data log and the logging options share.
struct MonitorState {
    MonitorRegisters registers;
    GaugeState gauge;
    PendingRegisterWrite pending;
    bool UpdatingRegisterControls = false;

    // Start values of the main window's load.
    float FullCapacityMah = 1650;
    float OperateCurrentMa = 400;
    // The registers to log, each name padded to 8 characters and followed by a tab.
    QString LoggedRegisters;
    // Seconds between samples; none until the options dialog was confirmed.
    std::optional<double> LogInterval;
};

} // namespace kv
