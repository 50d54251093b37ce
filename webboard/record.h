// Game records the board reads and writes: the Piskvork `.psq` record and a
// plain move list, and the openings file.
//
// .psq: a first line `Piskvorky NxN, 11:11, 0` (the size is the part that
// matters), then one line `x,y,ms` per move, coordinates counted from 1, Black
// first. A reader takes the header and the move lines and tolerates whatever
// follows them (a line `-1`, brain names, a result).
// Plain move list: one `x,y` per line, coordinates counted from 0, Black first.
// Openings: one opening per line, `dx,dy, dx,dy, ...` offsets from the centre
// cell (size / 2), Black first.
#pragma once

#include <string>
#include <vector>

#include "referee.h"

namespace board {

struct Record {
    int size = 15;
    std::vector<Move> moves;  // sides alternate from Black
};

// Each reader returns an error message (empty when the text is a record) and
// fills record. The moves are checked as a game: on the board, no cell twice,
// nothing after a five under the given rule.
std::string ReadPsq(const std::string& text, int rule, Record& record);
std::string WritePsq(const Record& record);
// A plain list has no size: the board is record.size as passed in when every
// move fits on it, else the largest board.
std::string ReadMoveList(const std::string& text, int rule, Record& record);
std::string WriteMoveList(const Record& record);

using Opening = std::vector<Cell>;  // offsets from the centre
std::string ReadOpenings(const std::string& text, std::vector<Opening>& openings);
// The opening's stones on a board of the given size, or an error when a stone
// falls off it.
std::string PlaceOpening(const Opening& opening, int size, std::vector<Move>& moves);

}  // namespace board
