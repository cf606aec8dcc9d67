#pragma once

namespace kv {

// How a window ends the whole program (the main window's close box, the calculator's QUIT, the
// battery test window, a terminal that closes).

// True while an operation's stack is live below the caller: inside its wait or message box.
// Returning into it with the windows gone is not safe, so the program ends at once instead.
bool InsideOperation();

// Ends the process at once with the given status: an active programming pulse is switched off
// first, so the adapter is left idle. Every file the program keeps is written whole at each
// change, so nothing is pending.
[[noreturn]] void ExitNow(int status = 0);

} // namespace kv
