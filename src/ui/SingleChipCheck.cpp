#include "SingleChipCheck.h"

#include "AdapterWatch.h"
#include "Prompt.h"
#include "RomCommands.h"

namespace kv {

bool ProgrammingReachesOneChip(Communication& comm, Prompt& prompt, const Addressing& addressing) {
    if (!addressing.singleDevice())
        return true;
    const AdapterWatch adapter(comm);
    const ChipsAnswering chips = ChipsOnBus(comm);
    // A lost adapter reads as an empty bus or a pass broken off: how many chips answer is not
    // known, and a reset may find the adapter again before the first pulse.
    if (adapter.lost()) {
        prompt.message(QStringLiteral("The search for the chips on the bus stopped: %1. Nothing was programmed.")
                           .arg(adapter.stoppedAnswering()));
        return false;
    }
    if (adapter.missing()) {
        prompt.message(adapter.noAdapter(QStringLiteral("Nothing was programmed.")));
        return false;
    }
    switch (chips) {
    case ChipsAnswering::None:
    case ChipsAnswering::One:
        return true;
    case ChipsAnswering::Several:
        prompt.message(QStringLiteral("More than one chip is on the bus. Choose \"Multiple Devices\" and select a chip "
                                      "before programming."));
        return false;
    case ChipsAnswering::Unclear:
        break;
    }
    prompt.message(QStringLiteral("The chips on the bus did not answer a Search ROM pass, so it is not known how many "
                                  "would be programmed. Nothing was programmed."));
    return false;
}

} // namespace kv
