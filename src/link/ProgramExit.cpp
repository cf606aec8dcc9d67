#include "ProgramExit.h"

#include "Communication.h"
#include "OperationGuard.h"

#include <cstdio>
#include <cstdlib>

namespace kv {

bool InsideOperation() {
    return EventNesting::depth() > 0 || OperationGuard::running();
}

void ExitNow(int status) {
    Communication::SwitchOffActivePulse();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace kv
