#pragma once

#include "StepMeanings.h"

#include <memory>

namespace kv {

// What the battery monitor's CONTROL, message and digest commands mean step by step, for the bus
// trace: the CONTROL value and its echo, each message byte with its CRC and echo, the digest bytes.
std::shared_ptr<const ChipCommands> AuthCommandMeanings();

} // namespace kv
