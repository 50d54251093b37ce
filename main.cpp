// Tarvo, a Gomoku brain: start-up of the clock and the worker thread, then the
// command loop on standard input until END or end of input.
#include "platform/platform.h"
#include "protocol/protocol.h"

int main() {
    tarvo::InitProcessClock();
    tarvo::StartWorker();
    tarvo::ExitProcess(tarvo::RunCommandLoop());
}
