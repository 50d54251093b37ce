// The command loop of the brain: reading the manager's lines, matching and
// dispatching the commands, the INFO settings, the board dimensions, the
// handshake with the worker thread and every reply line of the front end.
#include "protocol/protocol.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "search/turn.h"

namespace tarvo {

EngineSettingsData EngineSettings;
int32_t BoardWidth;
int32_t BoardHeight;
std::atomic<int32_t> StopRequest{0};
std::atomic<TurnFunction> TurnHook{PlayTurn};

namespace {

// Storage whose object is built at start-up and never destroyed. The worker
// still waits on its start event when a test program returns from main, and
// destroying a condition variable that has a waiter blocks for ever.
template <typename T>
union Undestroyed {
    T value;
    Undestroyed() : value() {}
    ~Undestroyed() {}
};

Undestroyed<Event> StartEventStorage;
Undestroyed<Event> FinishedEventStorage;
Event& StartEvent =
    StartEventStorage.value;  // auto-reset: one signal wakes the worker for one turn
Event& FinishedEvent = FinishedEventStorage.value;  // manual-reset: signalled while no turn runs
std::once_flag WorkerOnce;

const char* const WelcomeVersion = "2011 Lumbro 0.2.7";

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// White space as the C library's isspace sees it in the "C" locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipBlanks(const char* text) {
    while (IsBlank(*text)) ++text;
    return text;
}

bool EqualsIgnoringCase(const char* line, const char* word) {
    for (; *word != '\0'; ++word, ++line)
        if (LowerAscii(*line) != LowerAscii(*word)) return false;
    return *line == '\0';
}

// Accepts the size when it is square and within 1..20, and begins the game.
bool StartGameTo(int32_t width, int32_t height) {
    if (width != height || width < 1 || width > MaxBoardSize) return false;
    BoardSize = width;
    GameRecord.length = 0;
    ClearWinningCells();
    BuiltRule = -1;
    SendWelcome();
    SendLine("OK");
    return true;
}

}  // namespace

const char* ParseInteger(const char* text, int32_t& value) {
    const char* p = SkipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') return nullptr;
    // Accumulate the magnitude in 64 bits and stop growing it past 2^31: every
    // digit is still consumed, but the value saturates at the 32-bit limits.
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (magnitude <= int64_t{INT32_MAX} + 1) magnitude = magnitude * 10 + (*p - '0');
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) signedValue = INT32_MAX;
    if (signedValue < INT32_MIN) signedValue = INT32_MIN;
    value = static_cast<int32_t>(signedValue);
    return p;
}

namespace {

// An INFO value: the integer at the start of the text, 0 when there is none.
int32_t LeadingInteger(const char* text) {
    int32_t value = 0;
    return ParseInteger(text, value) ? value : 0;
}

}  // namespace

bool ReadCommandLine(char* line) {
    int stored = 0;
    for (;;) {
        int c = ReadInputChar();
        if (c < 0) return false;
        // Characters past the buffer are read and dropped, so an overlong line
        // costs time but never memory.
        if (stored < LineBufferSize) line[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // The last stored character (the newline, or the 256th of a longer line)
    // becomes the terminating zero.
    line[stored - 1] = '\0';
    // A NUL byte inside the line ends it early; the CR test looks at the text
    // as the rest of the engine will see it.
    int length = 0;
    while (line[length] != '\0') ++length;
    if (length > 0 && line[length - 1] == '\r') line[length - 1] = '\0';
    return true;
}

const char* MatchKeyword(const char* keyword, const char* line) {
    // Comparing character by character also covers a line shorter than the
    // keyword: its terminating zero differs from the keyword's next letter.
    for (; *keyword != '\0'; ++keyword, ++line)
        if (LowerAscii(*line) != LowerAscii(*keyword)) return nullptr;
    return SkipBlanks(line);
}

bool ParseMove(const char* text, int& x, int& y) {
    int32_t a = 0, b = 0;
    const char* p = ParseInteger(text, a);
    if (!p || *p != ',') return false;
    if (!ParseInteger(p + 1, b)) return false;
    if (a < 0 || a >= BoardWidth || b < 0 || b >= BoardHeight) return false;
    x = a;
    y = b;
    return true;
}

void ParseBoardEntry(const char* text, int& x, int& y, int& who) {
    int32_t a = 0, b = 0, c = 0;
    const char* p = ParseInteger(text, a);
    if (p && *p == ',')
        p = ParseInteger(p + 1, b);
    else
        p = nullptr;
    if (p && *p == ',')
        p = ParseInteger(p + 1, c);
    else
        p = nullptr;
    if (!p || a < 0 || a >= BoardWidth || b < 0 || b >= BoardHeight) {
        who = 0;
        return;
    }
    x = a;
    y = b;
    who = c;
}

void SendLine(const char* format, ...) {
    // Reply lines are short; a longer one would be cut, never overrun.
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) length = 0;
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
    WriteOutputLine(text, static_cast<size_t>(length));
}

void AnswerMove(int x, int y) {
    RecordOwnStone(x, y);
    SendLine("%d,%d", x, y);
}

void SendWelcome() {
    SendLine("MESSAGE Tarvo %s :-) Welcome to China!", WelcomeVersion);
}

void SendAbout() {
    SendLine("name=\"Tarvo\", author=\"Vedrask\", version=\"%s\", country=\"China\", www=\"\"",
             WelcomeVersion);
}

void StartGame() {
    if (!StartGameTo(BoardWidth, BoardHeight)) SendLine("ERROR size of the board");
}

void RestartGame() {
    GameRecord.length = 0;
    ClearWinningCells();
    BuiltRule = -1;
    LastScore = 0;
    SendWelcome();
    SendLine("OK");
}

void StartThinking() {
    StopRequest.store(0);
    ResetEvent(FinishedEvent);
    SetEvent(StartEvent);
}

void StopThinking() {
    StopRequest.store(1);
    WaitEvent(FinishedEvent);
}

void StopForCommand() {
    StopThinking();
    if (BoardWidth == 0) {
        BoardWidth = BoardHeight = MaxBoardSize;
        StartGame();
    }
}

void WorkerLoop() {
    for (;;) {
        WaitEvent(StartEvent);
        TurnHook.load()();
        SetEvent(FinishedEvent);
    }
}

void StartWorker() {
    std::call_once(WorkerOnce, [] {
        InitEvent(StartEvent, false, false);
        StartThread(WorkerLoop);
        InitEvent(FinishedEvent, true, true);
    });
}

namespace {

// START and RECTSTART after their numbers are read: the worker is stopped, the
// request stored, the default start applied when no width is set, and a
// refused size puts the bounds back as they were, so the game goes on.
void RequestSize(bool haveNumbers, int32_t width, int32_t height) {
    StopThinking();
    int32_t previousWidth = BoardWidth, previousHeight = BoardHeight;
    if (haveNumbers) {
        BoardWidth = width;
        BoardHeight = height;
    }
    if (BoardWidth == 0) {
        // The default start of a first command, or START 0: its own welcome
        // and OK come before those of the requested start.
        BoardWidth = BoardHeight = MaxBoardSize;
        StartGame();
    }
    if (!StartGameTo(BoardWidth, BoardHeight)) {
        SendLine("ERROR size of the board");
        BoardWidth = previousWidth;
        BoardHeight = previousHeight;
    }
}

void HandleInfo(const char* rest) {
    const char* value;
    if ((value = MatchKeyword("timeout_turn", rest)))
        EngineSettings.timeout_turn.store(LeadingInteger(value));
    else if ((value = MatchKeyword("time_left", rest)))
        EngineSettings.time_left.store(LeadingInteger(value));
    else if ((value = MatchKeyword("rule", rest)))
        EngineSettings.ExactFive.store(LeadingInteger(value) & 1);
}

void HandleStart(const char* rest) {
    int32_t width = 0, height = 0;
    const char* p = ParseInteger(rest, width);
    if (p && ParseInteger(p, height)) {
        RequestSize(true, width, height);
    } else {
        RequestSize(p != nullptr, width, width);
    }
}

void HandleRectStart(const char* rest) {
    int32_t width = 0, height = 0;
    const char* p = ParseInteger(rest, width);
    if (p) p = SkipBlanks(p);
    if (!p || *p != ',' || !ParseInteger(p + 1, height)) {
        SendLine("ERROR bad RECTSTART parameters");
        return;
    }
    RequestSize(true, width, height);
}

// Returns false at end of input inside the list.
bool HandleBoard() {
    StopForCommand();
    char line[LineBufferSize];
    for (;;) {
        if (!ReadCommandLine(line)) return false;
        int x = 0, y = 0, who = 0;
        ParseBoardEntry(line, x, y, who);
        if (who == 1)
            RecordOwnStone(x, y);
        else if (who == 2)
            RecordOpponentStone(x, y);
        else if (who == 3)
            MarkWinningCell(x, y);
        else
            break;
    }
    // The list must end with exactly "done", case ignored.
    if (!EqualsIgnoringCase(line, "done")) SendLine("ERROR x,y,who or DONE expected after BOARD");
    StartThinking();
    return true;
}

}  // namespace

bool DispatchCommand(const char* line) {
    const char* rest;
    int x = 0, y = 0;
    if ((rest = MatchKeyword("info", line))) {
        HandleInfo(rest);
    } else if ((rest = MatchKeyword("start", line))) {
        HandleStart(rest);
    } else if ((rest = MatchKeyword("rectstart", line))) {
        HandleRectStart(rest);
    } else if ((rest = MatchKeyword("restart", line))) {
        StopForCommand();
        RestartGame();
    } else if ((rest = MatchKeyword("turn", line))) {
        StopForCommand();
        if (ParseMove(rest, x, y)) {
            // A refused stone sends its own line; the turn is played all the same.
            RecordOpponentStone(x, y);
            StartThinking();
        } else {
            SendLine("ERROR bad coordinates");
        }
    } else if ((rest = MatchKeyword("play", line))) {
        StopForCommand();
        if (ParseMove(rest, x, y))
            AnswerMove(x, y);
        else
            SendLine("ERROR bad coordinates");
    } else if ((rest = MatchKeyword("begin", line))) {
        StopForCommand();
        StartThinking();
    } else if ((rest = MatchKeyword("about", line))) {
        SendAbout();
    } else if ((rest = MatchKeyword("end", line))) {
        StopThinking();
        return false;
    } else if ((rest = MatchKeyword("board", line))) {
        return HandleBoard();
    } else if ((rest = MatchKeyword("takeback", line))) {
        StopForCommand();
        if (ParseMove(rest, x, y) && TakeBack(x, y) == 0)
            SendLine("OK");
        else
            SendLine("ERROR bad coordinates");
    } else {
        SendLine("UNKNOWN command");
    }
    return true;
}

int RunCommandLoop() {
    char line[LineBufferSize];
    while (ReadCommandLine(line))
        if (!DispatchCommand(line)) return 0;
    return 0;
}

}  // namespace tarvo
