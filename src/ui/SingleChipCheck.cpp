#include "SingleChipCheck.h"

#include "Prompt.h"
#include "RomCommands.h"

namespace kv {

bool ProgrammingReachesOneChip(Communication& comm, Prompt& prompt, const Addressing& addressing) {
    if (!addressing.singleDevice())
        return true;
    switch (ChipsOnBus(comm)) {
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
