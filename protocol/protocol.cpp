// Command loop and protocol (to be filled in).
#include "protocol/protocol.h"

#include "search/turn.h"

namespace tarvo {

EngineSettingsData EngineSettings;
int32_t BoardWidth;
int32_t BoardHeight;
int32_t BoardSize;
std::atomic<int32_t> StopRequest{0};
std::atomic<TurnFunction> TurnHook{PlayTurn};

bool ReadCommandLine(char*) { return false; }
const char* MatchKeyword(const char*, const char*) { return nullptr; }
bool DispatchCommand(const char*) { return false; }
bool ParseMove(const char*, int&, int&) { return false; }
void ParseBoardEntry(const char*, int&, int&, int& who) { who = 0; }
void SendLine(const char*, ...) {}
void AnswerMove(int, int) {}
void SendWelcome() {}
void StartGame() {}
void RestartGame() {}
void StartThinking() {}
void StopThinking() {}
void StopForCommand() {}
void WorkerLoop() {}
void StartWorker() {}
int RunCommandLoop() { return 0; }

}  // namespace tarvo
