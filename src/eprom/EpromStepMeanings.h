#pragma once

#include "StepMeanings.h"

#include <memory>

namespace kv {

// What the EPROM chip's commands mean step by step, for the bus trace: a page read's bytes ("page 2
// byte 5 of 32", "page 2 CRC byte"), a group's ("group 3 byte 2 of 8"), the status bytes, the ID
// ROM's, the CRC answers and the confirm byte. Pages and groups are counted from 1, as the DATA
// page's status line counts them.
std::shared_ptr<const ChipCommands> EpromCommandMeanings();

} // namespace kv
