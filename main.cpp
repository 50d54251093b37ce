// Tarvo, a Gomoku brain: start-up of the clock, the thread that brings the hash
// tables' pages in and the worker thread, then the command loop on standard
// input until END or end of input.
#include "platform/platform.h"
#include "protocol/protocol.h"
#include "search/table_pages.h"

int main() {
    tarvo::InitProcessClock();
    tarvo::StartBringingInTablePages();
    tarvo::StartWorker();
    tarvo::ExitProcess(tarvo::RunCommandLoop());
}
