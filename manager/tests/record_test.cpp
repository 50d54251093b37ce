// .psq records and plain move lists: a record written by hand after the
// format's description (with the tail lines Piskvork-style managers append),
// round trips through the writers, byte-order marks, the players' notation and
// the size a plain list takes, files that are not game records; the openings.
#include "manager/record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace manager {
namespace {

// Binary mode keeps CR bytes and byte-order marks as they are in the file, so the reader under
// test sees them. A file that can't be opened gives an empty string, which ReadPsq refuses, so the
// calling test fails with a message.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Psq, HandWrittenRecordWithTail) {
    Record r;
    ASSERT_EQ(ReadPsq(ReadFile(TARVO_MANAGER_TEST_DATA "/game.psq"), 0, r), "");
    EXPECT_EQ(r.size, 15);
    // An ASSERT, since the checks below index up to moves[10] and a shorter list would be read
    // past its end.
    ASSERT_EQ(r.moves.size(), 11u);
    // 8,8 counted from 1 is the centre cell 7,7.
    EXPECT_EQ(r.moves[0].x, 7);
    EXPECT_EQ(r.moves[0].y, 7);
    EXPECT_EQ(r.moves[0].side, Black);
    EXPECT_EQ(r.moves[1].x, 8);
    EXPECT_EQ(r.moves[1].ms, 1520);
    EXPECT_EQ(r.moves[1].side, White);
    EXPECT_EQ(r.moves[10].x, 10);
    EXPECT_EQ(r.moves[10].y, 10);
    // The sides follow from the order of the lines: index 10 is even, so Black.
    EXPECT_EQ(r.moves[10].side, Black);
}

TEST(Psq, RoundTripOfRandomGames) {
    // A fixed seed, reduced with % and not with a library distribution, draws the same games with
    // every standard library, so a failing game can be repeated.
    std::mt19937 random(12);
    for (int game = 0; game < 40; ++game) {
        Record r;
        r.size = 5 + static_cast<int>(random() % 16);
        Referee referee(r.size, 0);
        // At most twice the board size: 10 moves on the 25 cells of a 5x5 board. Free cells
        // remain, so the retry loop below can end.
        const int length = 1 + static_cast<int>(random() % (r.size * 2));
        for (int i = 0; i < length; ++i) {
            int x, y;
            do {
                x = static_cast<int>(random() % r.size);
                y = static_cast<int>(random() % r.size);
            } while (referee.Illegal(x, y));
            const int side = i % 2 == 0 ? Black : White;
            // Stored before the referee's answer is used, so the move that ends the game is in the
            // record too. The loop must then stop, because ReadPsq refuses moves after the end.
            r.moves.push_back({x, y, side, static_cast<int>(random() % 5000)});
            if (referee.Place(x, y, side)) break;
        }
        for (bool psq : {true, false}) {
            Record back;
            // WriteMoveList writes no size line, so the reader has to be told the board
            // beforehand.
            back.size = r.size;
            const std::string text = psq ? WritePsq(r) : WriteMoveList(r);
            ASSERT_EQ(psq ? ReadPsq(text, 0, back) : ReadMoveList(text, 0, back), "") << text;
            EXPECT_EQ(back.size, r.size);
            ASSERT_EQ(back.moves.size(), r.moves.size());
            for (size_t i = 0; i < r.moves.size(); ++i) {
                EXPECT_EQ(back.moves[i].x, r.moves[i].x);
                EXPECT_EQ(back.moves[i].y, r.moves[i].y);
                EXPECT_EQ(back.moves[i].side, r.moves[i].side);
                // A plain list holds coordinates only; the times survive in .psq alone.
                if (psq) {
                    EXPECT_EQ(back.moves[i].ms, r.moves[i].ms);
                }
            }
        }
    }
}

TEST(Psq, WriterEndsWithTheMoves) {
    Record r;
    r.size = 20;
    r.moves = {{0, 0, Black, 5}, {19, 19, White, 7}};
    // The two formats differ in origin and line ends: cell 0,0 is 1,1 in .psq, with the time after
    // it and CR LF, but 0,0 in a plain list, with LF alone. Neither writes the side.
    EXPECT_EQ(WritePsq(r), "Piskvorky 20x20, 11:11, 0\r\n1,1,5\r\n20,20,7\r\n");
    EXPECT_EQ(WriteMoveList(r), "0,0\n19,19\n");
}

TEST(Psq, MalformedFilesAreRefused) {
    struct Bad {
        const char* text;
        const char* says;  // part of the message
    };
    const Bad cases[] = {
        {"", "empty"},
        {"hello world\n8,8,0\n", "first line"},
        {"{\"size\":15}", "first line"},
        {"Piskvorky 15y15, 11:11, 0\n", "first line"},
        {"Piskvorky 15x20, 11:11, 0\n", "square"},
        {"Piskvorky 30x30, 11:11, 0\n", "outside"},
        {"Piskvorky 15x15, 11:11, 0\n8,8,0\n9,x,0\n", "bad move line 3"},
        {"Piskvorky 15x15, 11:11, 0\n8,8,0\n9 9 0\n", "bad move line 3"},
        {"Piskvorky 15x15, 11:11, 0\n8,8,0,4,4\n", "bad move line 2"},
        {"Piskvorky 15x15, 11:11, 0\n16,8,0\n", "off the"},
        {"Piskvorky 15x15, 11:11, 0\n0,8,0\n", "off the"},
        {"Piskvorky 15x15, 11:11, 0\n8,8,0\n8,8,0\n", "occupied"},
        {"Piskvorky 5x5, 11:11, "
         "0\n1,1,0\n1,2,0\n2,1,0\n2,2,0\n3,1,0\n3,2,0\n4,1,0\n4,2,0\n5,1,0\n5,2,0\n",
         "after the game ended"},
    };
    for (const Bad& b : cases) {
        Record r;
        // One move put in beforehand, so that a reader which cleared or filled the record before
        // failing would be noticed.
        r.moves = {{1, 1, Black, 0}};
        const std::string error = ReadPsq(b.text, 0, r);
        EXPECT_NE(error.find(b.says), std::string::npos) << b.text << " -> " << error;
        EXPECT_EQ(r.moves.size(), 1u) << "a refused file leaves the record as it was";
    }
}

TEST(Psq, MoreMovesThanCells) {
    std::string text = "Piskvorky 5x5, 11:11, 0\n";
    // The first 25 moves fill the board row by row, and i = 25 wraps round to 1,1 again. Black
    // also completes a diagonal five at i = 20 (i = 4, 8, 12, 16, 20), so the test also requires
    // the count to be reported ahead of the finished game and the occupied cell.
    for (int i = 0; i < 26; ++i)
        text += std::to_string(i % 5 + 1) + "," + std::to_string(i / 5 % 5 + 1) + ",0\n";
    Record r;
    EXPECT_NE(ReadPsq(text, 0, r).find("more moves than cells"), std::string::npos);
}

TEST(MoveList, ReadsZeroBasedPairsAndPicksTheBoard) {
    Record r;
    r.size = 15;
    // The blank line is skipped, and the CR and the space after the comma are accepted.
    ASSERT_EQ(ReadMoveList("7,7\r\n\r\n8, 8\n", 0, r), "");
    EXPECT_EQ(r.size, 15);
    ASSERT_EQ(r.moves.size(), 2u);
    EXPECT_EQ(r.moves[1].x, 8);
    EXPECT_EQ(r.moves[1].side, White);
    // A stone beyond the current board takes the largest one.
    ASSERT_EQ(ReadMoveList("7,7\n17,3\n", 0, r), "");
    EXPECT_EQ(r.size, MaxSize);
    // Coordinates count from 0 here, so 20 is one past the largest board. Input with only blank
    // lines or comments is an error, not an empty game.
    for (const char* bad : {"", "\n\n", "7,7\n7,7\n", "7;7\n", "7,7,1\n", "20,3\n", "-1,3\n",
                            "Piskvorky 15x15, 11:11, 0\n", "# 7,7\n"}) {
        Record keep;
        keep.size = 15;
        EXPECT_NE(ReadMoveList(bad, 0, keep), "") << bad;
    }
}

// The comment column: written after " # " where a move has one, read back
// as the moves alone.
TEST(MoveList, CommentsRoundTrip) {
    Record r;
    r.size = 15;
    r.moves = {{7, 7, Black, 0}, {8, 8, White, 0}, {9, 9, Black, 0}};
    // The comments run parallel to the moves; an empty one leaves its line without the " # ".
    const std::string text = WriteMoveList(r, {"", "mistake, brain: h9", ""});
    EXPECT_EQ(text, "7,7\n8,8 # mistake, brain: h9\n9,9\n");
    Record back;
    back.size = 15;
    // The last note repeats an occupied cell, 7,7: if text after the # were parsed, the list would
    // be refused or come out longer than four moves.
    ASSERT_EQ(ReadMoveList("# a game\n" + text + "h9 # a note, with 7,7 in it\n", 0, back), "");
    ASSERT_EQ(back.moves.size(), 4u);
    EXPECT_EQ(back.moves[1].x, 8);
    EXPECT_EQ(back.moves[3].x, 7);
    // h9 on a 15x15 board: rows count from the bottom, so y = 15 - 9 = 6.
    EXPECT_EQ(back.moves[3].y, 6);
}

TEST(MoveList, NotationSizeLineByteOrderMarkAndTheSizeTaken) {
    struct Case {
        const char* text;
        int chosen;
        int size;
        SizeFrom from;
        std::vector<Cell> cells;
    };
    // In notation the letter gives x from a = 0 and the number gives y = size - number, so h8 is
    // 7,7 on 15x15 but 7,12 on 20x20. With "h8, t20" the second move enlarges the board to 20 and
    // h8 must come out as 7,12: rows can be settled only once the size is known. A size line
    // overrides the chosen board; without one, a move that doesn't fit leads to 15 or 20 here.
    const Case cases[] = {
        {"h8\ni9\n", 15, 15, SizeFrom::Chosen, {{7, 7}, {8, 6}}},
        {"H8\r\nj10\r\n", 20, 20, SizeFrom::Chosen, {{7, 12}, {9, 10}}},
        {"h8\n8,8\n", 15, 15, SizeFrom::Chosen, {{7, 7}, {8, 8}}},
        {"a1\n", 7, 7, SizeFrom::Chosen, {{0, 6}}},
        {"15x15\nh8\n", 20, 15, SizeFrom::List, {{7, 7}}},
        {"\xEF\xBB\xBF"
         "10x10\n0,0\na1\n",
         15,
         10,
         SizeFrom::List,
         {{0, 0}, {0, 9}}},
        {"\xEF\xBB\xBF"
         "7,7\n",
         15,
         15,
         SizeFrom::Chosen,
         {{7, 7}}},
        {"7,7\n12,3\n", 10, 15, SizeFrom::Fitted, {{7, 7}, {12, 3}}},
        {"7,7\n16,3\n", 15, 20, SizeFrom::Fitted, {{7, 7}, {16, 3}}},
        {"h8\nt20\n", 15, 20, SizeFrom::Fitted, {{7, 12}, {19, 0}}},
        {"a16\n", 10, 20, SizeFrom::Fitted, {{0, 4}}},
    };
    for (const Case& c : cases) {
        Record r;
        r.size = c.chosen;
        SizeFrom from = SizeFrom::List;
        ASSERT_EQ(ReadMoveList(c.text, 0, r, &from), "") << c.text;
        EXPECT_EQ(r.size, c.size) << c.text;
        EXPECT_EQ(from, c.from) << c.text;
        ASSERT_EQ(r.moves.size(), c.cells.size()) << c.text;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            // The extra parentheses keep the macro from splitting its arguments at the comma
            // inside the braces.
            EXPECT_EQ((Cell{r.moves[i].x, r.moves[i].y}), c.cells[i]) << c.text << " move " << i;
            EXPECT_EQ(r.moves[i].side, i % 2 == 0 ? Black : White);
        }
    }
    // A size line is binding: p is column 15, off a 15x15 board, and the board isn't enlarged for
    // it. It counts only ahead of the moves; after h8 it is a bad move line.
    const std::pair<const char*, const char*> bad[] = {
        {"15x15\np1\n", "off the 15x15 board"},
        {"u1\n", "off every board"},
        {"h0\n", "off every board"},
        {"h21\n", "off every board"},
        {"15x16\nh8\n", "square"},
        {"4x4\na1\n", "square, 5..20"},
        {"h8\n15x15\n", "bad move line 2"},
        {"h8\nh8\n", "occupied"},
        {"15x15\n", "no line"},
    };
    for (const auto& [text, says] : bad) {
        Record keep;
        keep.size = 15;
        const std::string error = ReadMoveList(text, 0, keep);
        EXPECT_NE(error.find(says), std::string::npos) << text << " -> " << error;
        // Holds also where a good move came before the bad line, as in "h8, h8".
        EXPECT_TRUE(keep.moves.empty());
    }
}

TEST(Psq, ByteOrderMarkBeforeTheHeader) {
    Record r;
    // The literal can stay in one piece because P is no hex digit. The move lists above split
    // theirs, as a digit after \xBF would be read as part of the escape.
    ASSERT_EQ(ReadPsq("\xEF\xBB\xBFPiskvorky 15x15, 11:11, 0\r\n8,8,0\r\n9,9,10\r\n", 0, r), "");
    EXPECT_EQ(r.size, 15);
    ASSERT_EQ(r.moves.size(), 2u);
    EXPECT_EQ((Cell{r.moves[1].x, r.moves[1].y}), (Cell{8, 8}));
}

TEST(Openings, TheProjectFileHasThirtyThatFitEveryLargeBoard) {
    std::vector<Opening> openings;
    ASSERT_EQ(LoadOpenings(TARVO_OPENINGS, openings), "");
    ASSERT_EQ(openings.size(), 30u);
    for (const Opening& o : openings) {
        EXPECT_EQ(o.size(), 3u);
        for (int size : {15, 19, 20}) {
            std::vector<Move> moves;
            ASSERT_EQ(PlaceOpening(o, size, moves), "");
            ASSERT_EQ(moves.size(), o.size());
            EXPECT_EQ(moves[0].side, Black);
            EXPECT_EQ(ReplayMoves(size, 0, moves).error, "") << "no cell twice";
        }
    }
    std::vector<Move> moves;
    // Openings are offsets from the centre cell: on a 5x5 board that is 2,2, so 1,1 lands on 3,3,
    // while 3,0 below would need x = 5 and is refused.
    EXPECT_EQ(PlaceOpening({{0, 0}, {1, 1}}, 5, moves), "");
    EXPECT_EQ(moves[0].x, 2);
    EXPECT_NE(PlaceOpening({{0, 0}, {3, 0}}, 5, moves), "");
    EXPECT_NE(PlaceOpening({{0, 0}, {0, 0}}, 15, moves), "");
    EXPECT_NE(PlaceOpening({{-9, 0}}, 15, moves), "");
    // The two moves are those of the accepted 5x5 opening; the three refused calls since then had
    // the same vector.
    EXPECT_EQ(moves.size(), 2u) << "a refused opening leaves the moves as they were";
    EXPECT_NE(LoadOpenings("/nonexistent/openings.txt", openings), "");
}

TEST(Openings, WrittenAsTheyAreRead) {
    // Negative offsets and openings of different lengths, so the signs and the one line per
    // opening are both put to the test.
    const std::vector<Opening> openings = {{{0, 0}, {-1, 2}, {3, -3}}, {{-2, 0}}};
    const std::string text = WriteOpenings(openings, {"two openings"});
    EXPECT_EQ(text, "# two openings\n0,0, -1,2, 3,-3\n-2,0\n");
    std::vector<Opening> read;
    // The note written as a # line must be skipped, or the list read back would not equal the one
    // written.
    ASSERT_EQ(ReadOpenings(text, read), "");
    EXPECT_EQ(read, openings);
}

}  // namespace
}  // namespace manager
