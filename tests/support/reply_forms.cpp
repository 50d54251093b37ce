// Classification of the brain's reply lines (see reply_forms.h).
#include "tests/support/reply_forms.h"

#include <cstring>

namespace tarvo {

namespace {

// A decimal number at p without sign or leading zero; advances p.
bool Number(const char*& p, long& value, bool allowSign = false) {
    // On failure p may already have moved past a sign or some digits, so a caller must give up or
    // begin again from a saved position.
    bool negative = false;
    if (allowSign && *p == '-') negative = true, ++p;
    if (*p < '0' || *p > '9') return false;
    // Refuses 07 but lets a single 0 through.
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
    value = 0;
    int digits = 0;
    // Digits after the twelfth are counted but not added to value; the run is then refused as too
    // long.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (++digits <= 12) value = value * 10 + (*p - '0');
    if (digits > 12) return false;
    if (negative) value = -value;
    return true;
}

// Moves p only on a full match. The comparison ends at the terminator of a shorter line, so
// nothing behind it is read.
bool Literal(const char*& p, const char* text) {
    const size_t n = std::strlen(text);
    if (std::strncmp(p, text, n) != 0) return false;
    p += n;
    return true;
}

// Takes coordinates 0 to 19, whatever the size of the board in play. Either pointer may be null,
// and both are left alone when the pair fails.
bool Cell(const char*& p, int* x, int* y) {
    long a, b;
    if (!Number(p, a) || !Literal(p, ",") || !Number(p, b)) return false;
    if (a > 19 || b > 19) return false;
    if (x) *x = static_cast<int>(a);
    if (y) *y = static_cast<int>(b);
    return true;
}

// "MESSAGE %d | %d | %ldms | %.1f | %ld | %d | %d %s", %s one of ":-)", ":-(", "".
bool StatusLine(const char* p, StatusFields* fields = nullptr) {
    // Filled locally and copied at the end, so a line that fails halfway leaves the caller's
    // fields unchanged.
    StatusFields f;
    long v;
    if (!Literal(p, "MESSAGE ") || !Number(p, f.deepest, true) || !Literal(p, " | ") ||
        !Number(p, f.depth, true) || !Literal(p, " | ") || !Number(p, f.ms, true) ||
        !Literal(p, "ms | ") || !Number(p, v) || !Literal(p, ".") || *p < '0' || *p > '9')
        return false;
    // Passes the one digit allowed after the point; a second digit would fail at the next
    // separator.
    ++p;
    if (!Literal(p, " | ") || !Number(p, v, true) || !Literal(p, " | ")) return false;
    if (*p != '4' && *p != '5') return false;
    ++p;
    // The space after the score is required even without a face. "MESSAGE 12 | 9 | 95ms | 10.5 |
    // 1234 | 5 | -40 " gives deepest 12, depth 9, ms 95 and score -40, but fails if that last
    // space is trimmed.
    if (!Literal(p, " | ") || !Number(p, f.score, true) || !Literal(p, " ")) return false;
    if (*p != '\0' && std::strcmp(p, ":-)") != 0 && std::strcmp(p, ":-(") != 0) return false;
    if (fields) *fields = f;
    return true;
}

}  // namespace

// Use x and y only with Move or StoneError: a text such as "3,4x" sets them and still ends as
// Invalid.
ReplyKind ClassifyReply(const std::string& text, int* x, int* y) {
    // The parsers below stop at a zero byte, so "3,4" followed by one and more text would pass as
    // a move.
    if (text.find('\0') != std::string::npos) return ReplyKind::Invalid;
    const char* line = text.c_str();
    if (text == "OK") return ReplyKind::Ok;
    {
        const char* p = line;
        if (Cell(p, x, y) && *p == '\0') return ReplyKind::Move;
    }
    if (text == WelcomeLine) return ReplyKind::Welcome;
    if (StatusLine(line)) return ReplyKind::Status;
    if (text == AboutLine) return ReplyKind::About;
    static const char* const commandErrors[] = {
        "UNKNOWN command",
        "ERROR bad coordinates",
        "ERROR bad RECTSTART parameters",
        "ERROR size of the board",
        "ERROR x,y,who or DONE expected after BOARD",
    };
    for (const char* error : commandErrors)
        if (text == error) return ReplyKind::CommandError;
    if (text == "ERROR no free cell") return ReplyKind::NoFreeCell;
    for (const char* prefix :
         {"ERROR my move [", "ERROR opponents's move [", "ERROR winning move ["}) {
        // Each prefix starts again from the beginning of the line, because a partial match moves
        // p. "ERROR my move [7,7]" gives x 7 and y 7.
        const char* p = line;
        if (Literal(p, prefix) && Cell(p, x, y) && Literal(p, "]") && *p == '\0')
            return ReplyKind::StoneError;
    }
    return ReplyKind::Invalid;
}

// Needs the leading "MESSAGE ", which Weigh puts back before the status text of a reply.
bool ParseStatusLine(const std::string& line, StatusFields& fields) {
    return line.find('\0') == std::string::npos && StatusLine(line.c_str(), &fields);
}

const char* ReplyKindName(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::Ok:
            return "OK";
        case ReplyKind::Move:
            return "move";
        case ReplyKind::Welcome:
            return "welcome";
        case ReplyKind::Status:
            return "status";
        case ReplyKind::About:
            return "about";
        case ReplyKind::CommandError:
            return "command error";
        case ReplyKind::StoneError:
            return "stone error";
        case ReplyKind::NoFreeCell:
            return "no free cell";
        // Covers Invalid and any value without a case of its own, so the result is never null.
        default:
            return "invalid";
    }
}

}  // namespace tarvo
