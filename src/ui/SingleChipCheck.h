#pragma once

#include "Addressing.h"

namespace kv {

class Communication;
class Prompt;

// Skip ROM reaches every chip on the bus, and each would take the same bits, so before anything
// is programmed with it one Search ROM pass makes sure a single chip answers. True when the
// addressing picks a chip by its ROM ID, when one chip answers, or when none does (the
// operation's own presence test then says so); otherwise the user is told why and nothing may be
// programmed. An adapter that stops answering during the pass, or answers no reset, is told as
// such.
bool ProgrammingReachesOneChip(Communication& comm, Prompt& prompt, const Addressing& addressing);

} // namespace kv
