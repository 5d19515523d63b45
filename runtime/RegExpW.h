// A small backtracking regular-expression engine for zero-terminated UTF-16 texts.
//
// Syntax: `^` start and `$` end of the text (anywhere in the pattern), `.` any character, `[set]` and
// `[^set]` with `a-z` ranges of code units, `(...)` groups (at most 9), `|` alternation, postfix `*`, `+`
// and `?` (greedy), and `\c` for the character c. Every other character stands for itself. There is no
// case folding, no counted repetition and no escape class.
//
// A pattern is compiled into a program of 16-bit units: nodes of {opcode, offset to the next node, 0},
// some followed by a zero-terminated operand. The search tries the leftmost start first and, at each start,
// takes the first alternative that leads to a match (not the longest one).
//
// The matcher recurses; its depth and the work of one search are bounded, so that no pattern or text can
// exhaust the stack or keep a search running for ever. A search that reaches either bound fails
// (`LimitExceeded` tells it apart from an ordinary miss).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>
#include <vector>

class CRegExpW {
public:
    // Match positions: index 0 is the whole match, 1-9 the groups in the order of their '('.
    static constexpr int kMaxSubMatches = 10;
    // Largest program, in 16-bit units: every node offset must fit one unit.
    static constexpr size_t kMaxProgramUnits = 0xFFFF;
    // Deepest recursion of the matcher.
    static constexpr int kMaxDepth = 2000;
    // Work allowed for one search: a base plus a share per character of the text.
    static constexpr long long kStepBase = 1LL << 22;
    static constexpr long long kStepsPerChar = 64;

    CRegExpW();
    ~CRegExpW();
    CRegExpW(const CRegExpW&) = delete;
    CRegExpW& operator=(const CRegExpW&) = delete;

    // Compiles `pattern`; returns this, or null for a null pattern or a syntax error (the previous program,
    // if any, then stays in use). `flags` is accepted for callers that pass one; there are no options.
    CRegExpW* Compile(const WCHAR* pattern, int flags = 0);

    // Searches `text` for the leftmost match. Returns the offset of its start in characters, or -1 when
    // there is no match, `text` is null or nothing was compiled. The match positions point into `text`.
    int Find(const WCHAR* text);

    // Start and end of match `index` of the last successful Find, or null when not set.
    const WCHAR* GetMatchStart(int index = 0) const;
    const WCHAR* GetMatchEnd(int index = 0) const;
    // Length of the whole match in characters (0 without a match).
    int GetMatchLength() const;
    // Copy of the matched characters of the last Find (empty without a match).
    const WCHAR* GetMatchedText() const { return m_matched.c_str(); }
    // True when the last Find gave up because it reached the depth or work bound.
    bool LimitExceeded() const { return m_limitHit; }

private:
    using Node = std::ptrdiff_t;

    Node ParseExpression(bool group, int& flags);
    Node ParseBranch(int& flags);
    Node ParseItem(int& flags);
    Node ParseAtom(int& flags);

    Node EmitNode(WORD op);
    void EmitUnit(WCHAR c);
    void EmitRange(unsigned from, unsigned to);
    void InsertNode(WORD op, Node operand);
    void Tail(Node p, Node target);
    void OperandTail(Node p, Node target);
    Node Next(Node p) const;
    WORD Op(Node p) const;

    void ClearPositions();
    bool Try(const WCHAR* at);
    bool Match(Node prog);
    std::ptrdiff_t Repeat(Node p);
    bool InSet(Node set, WCHAR c);
    bool Spend(long long steps);

    DWORD m_status = 0;
    std::u16string m_matched;
    const WCHAR* m_starts[kMaxSubMatches] = {};
    const WCHAR* m_ends[kMaxSubMatches] = {};
    WCHAR m_firstChar = 0;
    WORD m_anchored = 0;
    Node m_must = -1;       // operand of the must-contain literal in the program, -1 for none
    size_t m_mustLength = 0;
    std::vector<WCHAR> m_program; // opcodes, offsets and operands alike

    // Compile state.
    const WCHAR* m_parse = nullptr;
    int m_nextGroup = 1;
    size_t m_emitPos = 0;
    bool m_emitting = false;
    size_t m_size = 0;

    // Match state.
    const WCHAR* m_input = nullptr;
    const WCHAR* m_textStart = nullptr;
    int m_depth = 0;
    long long m_stepsLeft = 0;
    bool m_limitHit = false;
};
