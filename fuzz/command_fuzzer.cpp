// libFuzzer target: arbitrary bytes as the brain's standard input, run through
// the real command loop in this process with the real worker thread and turn
// driver. It fails (aborts) when
//   - a line written is none of the engine's own reply forms, or a worker line
//     comes out of order (a turn writes its status line, then its move, or the
//     no-free-cell error; never a refused move of its own), or a line of the
//     main thread falls between a status line and its move;
//   - a turn answers a cell off the board, one the record already holds or a
//     winning-line cell of the game, or leaves the tables built without the
//     game's winning-line markers on the Board;
//   - the state check finds the board picture out of step with the record,
//     tested before every command the worker is not thinking through and at the
//     end of every turn;
//   - anything crashes or hangs (the sanitizers and libFuzzer's -timeout).
// Every turn runs at a tiny budget whatever the input says: INFO timeout_turn
// lines asking for more are rewritten to the cap before the loop reads them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/principal.h"
#include "search/turn.h"
#include "tests/support/engine_reset.h"
#include "tests/support/reply_forms.h"
#include "tests/support/state_check.h"

namespace {

using namespace tarvo;

constexpr int32_t MaxTurnMs = 5;

std::vector<uint8_t> Input;
size_t InputPosition = 0;
std::string LastLine;  // the command line the loop read last, as the loop sees it

thread_local bool OnWorker = false;
// Lines the worker wrote during the turn in progress.
std::vector<std::string> TurnLines;
// A status line is out and its move is not: read and written only under the
// engine's output lock, like everything in CollectLine.
bool StatusPending = false;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n  after the line: \"%s\"\n", what.c_str(),
                 LastLine.c_str());
    std::fflush(stderr);
    std::abort();
}

void Check(const char* where) {
    const std::string fault = CheckEngineState();
    if (!fault.empty()) Fail(std::string("state check ") + where + ": " + fault);
}

// What ReadCommandLine leaves of a raw line: its first 255 characters, up to a
// NUL, without a trailing CR.
std::string VisibleLine(const std::string& raw) {
    std::string line = raw.substr(0, LineBufferSize - 1);
    line = line.substr(0, std::strlen(line.c_str()));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The input with every whole line that would set timeout_turn above the cap
// rewritten to set the cap. The last line, unended, is never read as a command.
void PrepareInput(const uint8_t* data, size_t size) {
    Input.clear();
    size_t start = 0;
    while (start < size) {
        const uint8_t* end =
            static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
        const size_t stop = end ? static_cast<size_t>(end - data) : size;
        const std::string raw(reinterpret_cast<const char*>(data + start), stop - start);
        bool rewritten = false;
        if (end) {
            const std::string line = VisibleLine(raw);
            const char* rest = MatchKeyword("info", line.c_str());
            const char* value = rest ? MatchKeyword("timeout_turn", rest) : nullptr;
            int32_t ms = 0;
            if (value && ParseInteger(value, ms) && ms > MaxTurnMs) {
                const std::string capped = "INFO timeout_turn " + std::to_string(MaxTurnMs) + "\n";
                Input.insert(Input.end(), capped.begin(), capped.end());
                rewritten = true;
            }
        }
        if (!rewritten) {
            Input.insert(Input.end(), raw.begin(), raw.end());
            if (end) Input.push_back('\n');
        }
        start = stop + 1;
    }
}

int ReadFuzzChar() {
    if (InputPosition == 0 || Input[InputPosition - 1] == '\n') {
        // A line boundary: the previous command has been handled. Unless it
        // started a turn (StartThinking clears StopRequest, only the stopping
        // commands set it), the worker is idle and the picture settled.
        if (InputPosition > 0) {
            size_t begin = InputPosition - 1;
            while (begin > 0 && Input[begin - 1] != '\n') --begin;
            LastLine =
                VisibleLine(std::string(Input.begin() + begin, Input.begin() + InputPosition - 1));
        }
        if (StopRequest.load() == 1) Check("between commands");
    }
    if (InputPosition >= Input.size()) return -1;
    return Input[InputPosition++];
}

void CollectLine(const char* text, size_t length) {
    // Called under the engine's output lock: lines of the two threads never mix.
    const std::string line(text, length);
    const ReplyKind kind = ClassifyReply(line);
    if (kind == ReplyKind::Invalid) Fail("not a reply form: \"" + line + "\"");
    if (OnWorker) {
        TurnLines.push_back(line);
        StatusPending = kind == ReplyKind::Status;
    } else if (kind == ReplyKind::Status || kind == ReplyKind::NoFreeCell) {
        Fail("turn line from the main thread: \"" + line + "\"");
    } else if (StatusPending) {
        Fail("\"" + line + "\" between the status line and the move");
    }
}

void CheckedTurn() {
    OnWorker = true;
    TurnLines.clear();
    const int length = GameRecord.length;
    bool held[MaxBoardSize][MaxBoardSize] = {};
    for (int i = 0; i < length; ++i) held[GameRecord.entries[i].x][GameRecord.entries[i].y] = true;
    const int size = BoardSize;
    // The game's winning-line cells stay taken through the turn and every
    // rebuild in it: never answered, and markers on the Board once it is built.
    bool marker[MaxBoardSize][MaxBoardSize] = {};
    for (int u = 0; u < MaxBoardSize; ++u)
        for (int v = 0; v < MaxBoardSize; ++v) marker[u][v] = IsWinningCell(u, v);

    PlayTurn();

    if (BuiltRule != -1)
        for (int u = 0; u < MaxBoardSize; ++u)
            for (int v = 0; v < MaxBoardSize; ++v)
                if (marker[u][v] && Board[u][v] != 3)
                    Fail("the turn lost the winning-line marker at " + std::to_string(u) + "," +
                         std::to_string(v));

    if (TurnLines.size() != 2 || ClassifyReply(TurnLines[0]) != ReplyKind::Status) {
        std::string got;
        for (const std::string& l : TurnLines) got += " \"" + l + "\"";
        Fail("a turn wrote" + got);
    }
    int x = -1, y = -1;
    const ReplyKind answer = ClassifyReply(TurnLines[1], &x, &y);
    if (answer == ReplyKind::NoFreeCell) {
        if (length < size * size && BuiltRule != -1) {
            for (int u = 0; u < size; ++u)
                for (int v = 0; v < size; ++v)
                    if (Board[u][v] == 0) Fail("no free cell claimed on a board with one");
        }
    } else if (answer != ReplyKind::Move) {
        Fail("a turn answered \"" + TurnLines[1] + "\"");
    } else {
        if (x >= size || y >= size) Fail("a turn answered a cell off the board: " + TurnLines[1]);
        if (held[x][y]) Fail("a turn answered a cell of the record: " + TurnLines[1]);
        if (marker[x][y]) Fail("a turn answered a winning-line cell: " + TurnLines[1]);
        const RecordEntry& last = GameRecord.entries[GameRecord.length - 1];
        if (GameRecord.length != length + 1 || last.x != x || last.y != y || last.side != 1)
            Fail("the answer " + TurnLines[1] + " did not enter the record");
    }
    Check("after a turn");
    OnWorker = false;
}

// What a fresh process starts with, as far as the next input can tell.
void ResetForInput() {
    ResetEngineToStartup(MaxTurnMs);
    LastLine.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitProcessClock();
    TurnHook = CheckedTurn;
    StartWorker();
    SetConsoleHooks(ReadFuzzChar, CollectLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetForInput();
    PrepareInput(data, size);
    InputPosition = 0;
    RunCommandLoop();
    // End of input may leave a turn running; END has stopped it already.
    StopThinking();
    LastLine = "(end of input)";
    Check("at the end");
    return 0;
}
