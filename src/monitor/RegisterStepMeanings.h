#pragma once

#include "StepMeanings.h"

#include <memory>

namespace kv {

// What the battery monitor's register commands mean step by step, for the bus trace: each register
// read by its address, the value written and its echo, the CRC answers.
std::shared_ptr<const ChipCommands> RegisterCommandMeanings();

} // namespace kv
