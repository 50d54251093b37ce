// Turn driver: what the worker runs for every TURN, BEGIN and BOARD. It fixes
// the move's budget, answers at once where the position leaves no choice,
// rebuilds and replays the board picture when a new game began or the rule
// changed, runs iterative deepening over the principal search while less than a
// quarter of the budget is used, then writes the status line and the move.
#include "search/turn.h"

#include <algorithm>

#include "board/board.h"
#include "movegen/evaluate.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/hash_table.h"
#include "search/principal.h"
#include "search/table_pages.h"
#include "search/threat.h"

namespace tarvo {

int32_t MoveBudget;
int32_t SearchStartClock;
int32_t SearchTime;
int32_t IterationDepth;
int32_t LastScore;
int32_t BuiltRule = -1;
int32_t FirstBuild = 1;

namespace {

// Score FallbackMove gives a cell after which the opponent wins at once: worse
// than any evaluation, still better than the initial best.
constexpr int32_t LosingCellScore = -9999999;
// Shown as a smile or a frown in the status line beyond this distance score.
constexpr int32_t MoodLimit = 1500;

// Row summaries of the class sets: non-zero when side has a cell of the class.
bool HasFiveCell(int side) {
    return ThreatSets.classRow[ClassFive][side - 1] != 0;
}
bool HasOpenFourCell(int side) {
    return ThreatSets.classRow[ClassOpenFour][side - 1] != 0;
}

// Quick answers, possible only while the board picture holds the current game.
// True when RootMove is the answer and no search is needed.
// They read the picture, so it must have been built for the rule in force: an
// INFO rule since the last build makes it stale until the search rebuilds it.
bool QuickAnswer() {
    if (BuiltRule != EngineSettings.ExactFive.load(std::memory_order_relaxed)) return false;
    if (LastScore - IterationDepth >= WinScore) {
        // The last search ended on a five or an open four the engine could play.
        // Should the game have moved on so that neither is left, RootMove would
        // still name a cell of an earlier turn: search instead.
        return PlayWinningMove(1) == 1;
    }
    const int fives = BlockFive(1);
    if (fives == 0) return false;
    if (fives > 1) LastScore = -WinScore;  // two fives cannot both be blocked
    return true;
}

void FullSearch() {
    SearchStartClock = ProcessClock();
    SearchAborted = 0;
    const int32_t rule = EngineSettings.ExactFive.load(std::memory_order_relaxed);
    if (rule != BuiltRule) {
        RebuildBoard(rule);
        if (FirstBuild) {
            // The first build of the process also pays for the pages of every
            // table it touches; count 200 ms of it against the search.
            FirstBuild = 0;
            SearchStartClock -= 200;
        }
    }

    int32_t e = FallbackMove(1);
    IterationDepth = 1;
    // With no empty cell there is nothing to search; the answer then finds none.
    const bool anyCell = e == 0;
    while (anyCell) {
        if (IterationDepth != 1) {
            if ((ProcessClock() - SearchStartClock) * 4 >= MoveBudget) break;
            if (IterationDepth + GameRecord.length > BoardSize * BoardSize) break;
            if (StopRequest.load(std::memory_order_relaxed) > 0) break;
        }
        const int32_t v = PrincipalSearch(IterationDepth, -RootWindow, RootWindow, 1, 0);
        if (SearchAborted) break;
        e = v;
        ++IterationDepth;
        if (v >= WinThreshold || v <= -WinThreshold) break;
    }
    // A winning-line marker is empty to the picture, so the searches may play
    // its cell, and taking that stone back writes 0 into the Board: put the
    // game's winning-line cells back.
    RestoreWinningCells();
    SearchTime = ProcessClock() - SearchStartClock;
    LastScore = e;
    --IterationDepth;

    // A root that can complete five or make an open four returns its win at
    // once without naming the cell; pick it here.
    if (LastScore - IterationDepth >= WinScore) PlayWinningMove(1);
}

void SendStatusLine() {
    const int32_t shown = ScoreToTable(IterationDepth, LastScore);
    const char* mood = shown > MoodLimit ? ":-)" : shown < -MoodLimit ? ":-(" : "";
    SendLine("MESSAGE %d | %d | %ldms | %.1f | %ld | %d | %d %s",
             IterationDepth - MinThreatRemaining, IterationDepth, static_cast<long>(SearchTime),
             MovesSearchedSum / (ExpandedNodeCount + 1),
             static_cast<long>(NodeCount / (SearchTime + 1)), UpdateReach, shown, mood);
}

}  // namespace

void ResetTurnCounters() {
    NodeCount = 0;
    ExpandedNodeCount = 0;
    MinThreatRemaining = 0;
    MovesSearchedSum = 0;
}

void RebuildBoard(int rule) {
    // Until the first build the hash tables may still be the thread's that
    // brings their pages in (search/table_pages.h).
    if (FirstBuild) AwaitTablePages();
    SetUpBoard(BoardSize, rule);
    for (int i = 0; i < GameRecord.length; ++i) {
        const RecordEntry& e = GameRecord.entries[i];
        PlaceStone(e.x, e.y, e.side);
    }
    // The reset cleared the Board; the game's winning-line cells stay taken.
    RestoreWinningCells();
    BuiltRule = rule;
}

void PlayTurn() {
    // 1. Budget, fixed for the whole turn.
    const int32_t timeoutTurn = EngineSettings.timeout_turn.load(std::memory_order_relaxed);
    const int32_t timeLeft = EngineSettings.time_left.load(std::memory_order_relaxed);
    MoveBudget = std::min(timeoutTurn, timeLeft / (BoardSize == 15 ? 10 : 8));

    // 2. Statistics of this turn.
    ResetTurnCounters();

    // 3.-7. The move: centre of an empty board, a quick answer or the search.
    // A winning-line cell on the centre is taken: the search then finds a cell.
    if (GameRecord.length == 0 && !IsWinningCell(BoardSize / 2, BoardSize / 2)) {
        RootMove = {BoardSize / 2, BoardSize / 2};
    } else if (!QuickAnswer()) {
        FullSearch();
    }

    // The picture treats a winning-line marker as empty, so the search or a
    // quick answer can name one, and the root leaves (-1, -1) when it had no
    // move. A manager must get a free cell: take the best free one instead.
    // While the picture is stale (no build yet this game) the Board cannot
    // tell free cells; that happens only on an empty record with a free
    // centre, answered above.
    bool noFreeCell = false;
    if (BuiltRule != -1 && !IsFreeCell(RootMove.x, RootMove.y)) noFreeCell = FallbackMove(1) != 0;

    // 8. Status line, quick turns included; 9. the answer. A manager reads the
    // status line as the move's companion, so the two go out as one unit: an
    // ABOUT or INFO answered meanwhile by the main thread comes before or after.
    BeginOutputBatch();
    SendStatusLine();
    if (noFreeCell)
        SendLine("ERROR no free cell");
    else
        AnswerMove(RootMove.x, RootMove.y);
    EndOutputBatch();
}

int FallbackMove(int side) {
    const int o = side ^ 3;
    int32_t best = -RootWindow;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            if (Board[x][y] != 0) continue;
            PlaceStone(x, y, side);
            // The opponent wins at once with a five, or with an open four when
            // the side has no five to complete first.
            const bool loses = HasFiveCell(o) || (!HasFiveCell(side) && HasOpenFourCell(o));
            const int32_t v = loses ? LosingCellScore : -Evaluate(o);
            RemoveStone(x, y, side);
            if (v > best) {  // ties keep the earlier cell
                best = v;
                RootMove = {x, y};
            }
        }
    }
    return best == -RootWindow ? 1 : 0;
}

int PlayWinningMove(int side) {
    ScoredMove* buffer = MoveBuffers[0];
    int n = ListFives(buffer, side);
    if (n == 0) n = ListOpenFours(buffer, side);
    if (n == 0) return 0;
    RootMove = {buffer[0].x, buffer[0].y};
    return 1;
}

int BlockFive(int side) {
    ScoredMove* buffer = MoveBuffers[0];
    if (ListFives(buffer, side) > 0) return 0;  // the search will complete it
    const int n = ListFives(buffer, side ^ 3);
    if (n == 0) return 0;
    RootMove = {buffer[0].x, buffer[0].y};
    return n;
}

}  // namespace tarvo
