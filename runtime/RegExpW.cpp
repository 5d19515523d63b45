#include "runtime/RegExpW.h"

#include <algorithm>
#include <string_view>

namespace {

enum : WORD {
    OpEnd = 0,
    OpTextStart = 1,
    OpTextEnd = 2,
    OpAnyChar = 3,
    OpInSet = 4,
    OpNotInSet = 5,
    OpAlternative = 6,
    OpLoopBack = 7,
    OpLiteral = 8,
    OpEmpty = 9,
    OpZeroOrMore = 10,
    OpOneOrMore = 11,
    OpGroupStart = 20, // + group number 1-9
    OpGroupEnd = 30,   // + group number 1-9
    OpNone = 0xFFFF,   // what Op() answers for a missing node
};

// Flags a parse level reports.
enum : int {
    kHasWidth = 1,
    kSimple = 2,
    kStartsWithRepetition = 4,
};

constexpr std::ptrdiff_t kNone = -1;    // no node (end of a chain)
constexpr std::ptrdiff_t kScratch = -2; // the node every emit yields while the program is only being sized
constexpr std::ptrdiff_t kFail = -3;    // syntax error
constexpr size_t kNodeUnits = 3;

bool IsQuantifier(WCHAR c) { return c == u'*' || c == u'+' || c == u'?'; }

bool IsSpecial(WCHAR c)
{
    for (char m : std::string_view("^$.[()|?+*\\"))
        if (c == static_cast<WCHAR>(m))
            return true;
    return false;
}

size_t UnitLength(const WCHAR* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

} // namespace

CRegExpW::CRegExpW() = default;
CRegExpW::~CRegExpW() = default;

// ---- program building ------------------------------------------------------------------------------

CRegExpW::Node CRegExpW::EmitNode(WORD op)
{
    if (!m_emitting) {
        m_size += kNodeUnits;
        return kScratch;
    }
    Node at = static_cast<Node>(m_emitPos);
    m_program[m_emitPos++] = static_cast<WCHAR>(op);
    m_program[m_emitPos++] = 0;
    m_program[m_emitPos++] = 0;
    return at;
}

void CRegExpW::EmitUnit(WCHAR c)
{
    if (!m_emitting) {
        ++m_size;
        return;
    }
    m_program[m_emitPos++] = c;
}

void CRegExpW::EmitRange(unsigned from, unsigned to)
{
    if (from > to)
        return;
    if (!m_emitting) {
        m_size += to - from + 1;
        return;
    }
    for (unsigned c = from; c <= to; ++c)
        m_program[m_emitPos++] = static_cast<WCHAR>(c);
}

// Puts a node in front of the operand that starts at `operand`, moving the operand along.
void CRegExpW::InsertNode(WORD op, Node operand)
{
    if (!m_emitting) {
        m_size += kNodeUnits;
        return;
    }
    auto first = m_program.begin() + operand;
    std::copy_backward(first, m_program.begin() + static_cast<Node>(m_emitPos),
                       m_program.begin() + static_cast<Node>(m_emitPos + kNodeUnits));
    m_emitPos += kNodeUnits;
    m_program[operand] = static_cast<WCHAR>(op);
    m_program[operand + 1] = 0;
    m_program[operand + 2] = 0;
}

WORD CRegExpW::Op(Node p) const { return p >= 0 ? static_cast<WORD>(m_program[p]) : static_cast<WORD>(OpNone); }

CRegExpW::Node CRegExpW::Next(Node p) const
{
    if (p < 0)
        return kNone;
    Node offset = m_program[p + 1];
    if (offset == 0)
        return kNone;
    return Op(p) == OpLoopBack ? p - offset : p + offset;
}

// Sets the next-node offset of the last node of the chain that starts at `p`.
void CRegExpW::Tail(Node p, Node target)
{
    if (p < 0 || target < 0)
        return;
    Node last = p;
    for (Node n = Next(last); n != kNone; n = Next(last))
        last = n;
    Node offset = Op(last) == OpLoopBack ? last - target : target - last;
    m_program[last + 1] = static_cast<WCHAR>(offset);
}

// Tail on the operand of an alternative node; nothing for any other node.
void CRegExpW::OperandTail(Node p, Node target)
{
    if (p < 0 || Op(p) != OpAlternative)
        return;
    Tail(p + static_cast<Node>(kNodeUnits), target);
}

// ---- parser ----------------------------------------------------------------------------------------

// expression = branch { '|' branch }, inside a group when `group` is set.
CRegExpW::Node CRegExpW::ParseExpression(bool group, int& flags)
{
    flags = kHasWidth;
    Node ret = kNone;
    int number = 0;
    if (group) {
        if (m_nextGroup >= kMaxSubMatches)
            return kFail;
        number = m_nextGroup++;
        ret = EmitNode(static_cast<WORD>(OpGroupStart + number));
    }

    for (bool first = true;; first = false) {
        if (!first)
            ++m_parse; // the '|'
        int branchFlags = 0;
        Node br = ParseBranch(branchFlags);
        if (br == kFail)
            return kFail;
        if (ret == kNone)
            ret = br;
        else
            Tail(ret, br);
        if (!(branchFlags & kHasWidth))
            flags &= ~kHasWidth;
        flags |= branchFlags & kStartsWithRepetition;
        if (*m_parse != u'|')
            break;
    }

    Node ender = EmitNode(static_cast<WORD>(group ? OpGroupEnd + number : OpEnd));
    Tail(ret, ender);
    for (Node br = ret; br >= 0; br = Next(br))
        OperandTail(br, ender);

    if (group) {
        if (*m_parse != u')')
            return kFail;
        ++m_parse;
    } else if (*m_parse != 0) {
        return kFail; // an unmatched ')'
    }
    return ret;
}

// branch = { item }; an empty branch matches the empty string.
CRegExpW::Node CRegExpW::ParseBranch(int& flags)
{
    flags = 0;
    Node ret = EmitNode(OpAlternative);
    bool empty = true;
    Node chain = kNone;
    while (*m_parse != 0 && *m_parse != u'|' && *m_parse != u')') {
        int itemFlags = 0;
        Node latest = ParseItem(itemFlags);
        if (latest == kFail)
            return kFail;
        flags |= itemFlags & kHasWidth;
        if (empty)
            flags |= itemFlags & kStartsWithRepetition;
        else
            Tail(chain, latest);
        chain = latest;
        empty = false;
    }
    if (empty)
        EmitNode(OpEmpty);
    return ret;
}

// item = atom [ '*' | '+' | '?' ].
CRegExpW::Node CRegExpW::ParseItem(int& flags)
{
    int atomFlags = 0;
    Node ret = ParseAtom(atomFlags);
    if (ret == kFail)
        return kFail;
    WCHAR op = *m_parse;
    if (!IsQuantifier(op)) {
        flags = atomFlags;
        return ret;
    }
    if (!(atomFlags & kHasWidth) && op != u'?')
        return kFail; // '*' or '+' on something that can match nothing
    flags = op == u'*' ? kStartsWithRepetition : op == u'+' ? (kHasWidth | kStartsWithRepetition) : 0;

    if (op == u'*' && (atomFlags & kSimple)) {
        InsertNode(OpZeroOrMore, ret);
    } else if (op == u'*') {
        // x* as (x loop | empty)
        InsertNode(OpAlternative, ret);
        OperandTail(ret, EmitNode(OpLoopBack));
        OperandTail(ret, ret);
        Tail(ret, EmitNode(OpAlternative));
        Tail(ret, EmitNode(OpEmpty));
    } else if (op == u'+' && (atomFlags & kSimple)) {
        InsertNode(OpOneOrMore, ret);
    } else if (op == u'+') {
        // x+ as x (loop | empty)
        Node next = EmitNode(OpAlternative);
        Tail(ret, next);
        Tail(EmitNode(OpLoopBack), ret);
        Tail(next, EmitNode(OpAlternative));
        Tail(ret, EmitNode(OpEmpty));
    } else {
        // x? as (x | empty)
        InsertNode(OpAlternative, ret);
        Tail(ret, EmitNode(OpAlternative));
        Node next = EmitNode(OpEmpty);
        Tail(ret, next);
        OperandTail(ret, next);
    }
    ++m_parse;
    if (IsQuantifier(*m_parse))
        return kFail; // a quantifier after a quantifier
    return ret;
}

CRegExpW::Node CRegExpW::ParseAtom(int& flags)
{
    flags = 0;
    WCHAR c = *m_parse;
    if (c == 0 || c == u'|' || c == u')' || IsQuantifier(c))
        return kFail; // nothing to quantify, or nothing at all
    ++m_parse;
    switch (c) {
    case u'^':
        return EmitNode(OpTextStart);
    case u'$':
        return EmitNode(OpTextEnd);
    case u'.':
        flags = kHasWidth | kSimple;
        return EmitNode(OpAnyChar);
    case u'[': {
        Node ret;
        if (*m_parse == u'^') {
            ret = EmitNode(OpNotInSet);
            ++m_parse;
        } else {
            ret = EmitNode(OpInSet);
        }
        if (*m_parse == u']' || *m_parse == u'-')
            EmitUnit(*m_parse++);
        while (*m_parse != 0 && *m_parse != u']') {
            if (*m_parse != u'-') {
                EmitUnit(*m_parse++);
                continue;
            }
            ++m_parse;
            if (*m_parse == u']' || *m_parse == 0) {
                EmitUnit(u'-');
                continue;
            }
            // The character before the '-' is already in the set.
            unsigned from = static_cast<unsigned>(m_parse[-2]) + 1;
            unsigned to = *m_parse;
            if (from > to + 1)
                return kFail; // range end below its start
            EmitRange(from, to);
            ++m_parse;
        }
        EmitUnit(0);
        if (*m_parse != u']')
            return kFail;
        ++m_parse;
        flags = kHasWidth | kSimple;
        return ret;
    }
    case u'(': {
        int inner = 0;
        Node ret = ParseExpression(true, inner);
        if (ret == kFail)
            return kFail;
        flags = inner & (kHasWidth | kStartsWithRepetition);
        return ret;
    }
    case u'\\': {
        if (*m_parse == 0)
            return kFail;
        Node ret = EmitNode(OpLiteral);
        EmitUnit(*m_parse++);
        EmitUnit(0);
        flags = kHasWidth | kSimple;
        return ret;
    }
    default: {
        --m_parse;
        size_t len = 0;
        while (m_parse[len] != 0 && !IsSpecial(m_parse[len]))
            ++len;
        // A quantifier after a run applies to its last character alone.
        if (len > 1 && IsQuantifier(m_parse[len]))
            --len;
        flags = kHasWidth | (len == 1 ? kSimple : 0);
        Node ret = EmitNode(OpLiteral);
        while (len--)
            EmitUnit(*m_parse++);
        EmitUnit(0);
        return ret;
    }
    }
}

CRegExpW* CRegExpW::Compile(const WCHAR* pattern, int /*flags*/)
{
    if (!pattern)
        return nullptr;
    m_status = 1;

    // First pass: size the program.
    m_parse = pattern;
    m_nextGroup = 1;
    m_size = 0;
    m_emitting = false;
    int flags = 0;
    if (ParseExpression(false, flags) == kFail || m_size > kMaxProgramUnits)
        return nullptr;

    // Second pass: emit it.
    m_program.assign(m_size, 0);
    m_program.shrink_to_fit();
    m_parse = pattern;
    m_nextGroup = 1;
    m_emitPos = 0;
    m_emitting = true;
    if (ParseExpression(false, flags) == kFail) {
        m_program.clear(); // the same parser accepted the pattern a moment ago
        return nullptr;
    }

    // What every match must have.
    m_firstChar = 0;
    m_anchored = 0;
    m_must = -1;
    m_mustLength = 0;
    Node scan = 0; // the first top-level alternative
    if (Op(Next(scan)) == OpEnd) {
        scan += kNodeUnits;
        if (Op(scan) == OpLiteral)
            m_firstChar = m_program[scan + kNodeUnits];
        else if (Op(scan) == OpTextStart)
            m_anchored = 1;
        if (flags & kStartsWithRepetition) {
            for (; scan >= 0; scan = Next(scan)) {
                if (Op(scan) != OpLiteral)
                    continue;
                Node text = scan + kNodeUnits;
                size_t len = UnitLength(&m_program[text]);
                if (len >= m_mustLength) {
                    m_must = text;
                    m_mustLength = len;
                }
            }
        }
    }
    return this;
}

// ---- search ----------------------------------------------------------------------------------------

void CRegExpW::ClearPositions()
{
    std::fill(std::begin(m_starts), std::end(m_starts), nullptr);
    std::fill(std::begin(m_ends), std::end(m_ends), nullptr);
}

const WCHAR* CRegExpW::GetMatchStart(int index) const
{
    return index >= 0 && index < kMaxSubMatches ? m_starts[index] : nullptr;
}

const WCHAR* CRegExpW::GetMatchEnd(int index) const
{
    return index >= 0 && index < kMaxSubMatches ? m_ends[index] : nullptr;
}

int CRegExpW::GetMatchLength() const
{
    return m_starts[0] && m_ends[0] ? static_cast<int>(m_ends[0] - m_starts[0]) : 0;
}

int CRegExpW::Find(const WCHAR* text)
{
    m_matched.clear();
    m_limitHit = false;
    ClearPositions();
    if (!text || m_program.empty())
        return -1;

    std::u16string_view whole(text);
    if (m_mustLength) {
        std::u16string_view must(&m_program[m_must], m_mustLength);
        if (whole.find(must) == std::u16string_view::npos)
            return -1;
    }

    m_textStart = text;
    m_depth = 0;
    m_stepsLeft = kStepBase + kStepsPerChar * static_cast<long long>(whole.size());

    const WCHAR* found = nullptr;
    if (m_anchored) {
        if (Try(text))
            found = text;
    } else if (m_firstChar) {
        for (const WCHAR* s = text; *s && !m_limitHit; ++s) {
            if ((s == text || *s == m_firstChar) && Try(s)) {
                found = s;
                break;
            }
        }
    } else {
        for (const WCHAR* s = text; !m_limitHit; ++s) {
            if (Try(s)) {
                found = s;
                break;
            }
            if (!*s)
                break;
        }
    }

    if (!found) {
        ClearPositions();
        return -1;
    }
    m_matched.assign(m_starts[0], m_ends[0]);
    return static_cast<int>(found - text);
}

bool CRegExpW::Try(const WCHAR* at)
{
    ClearPositions();
    m_input = at;
    if (!Match(0))
        return false;
    m_starts[0] = at;
    m_ends[0] = m_input;
    return true;
}

bool CRegExpW::Spend(long long steps)
{
    m_stepsLeft -= steps;
    if (m_stepsLeft < 0)
        m_limitHit = true;
    return !m_limitHit;
}

bool CRegExpW::InSet(Node set, WCHAR c)
{
    const WCHAR* s = &m_program[set];
    size_t i = 0;
    for (; s[i]; ++i) {
        if (s[i] == c) {
            Spend(static_cast<long long>(i / 16));
            return true;
        }
    }
    Spend(static_cast<long long>(i / 16));
    return false;
}

// How many characters in a row, from the current position, the simple node at `p` matches; moves past them.
std::ptrdiff_t CRegExpW::Repeat(Node p)
{
    const WCHAR* scan = m_input;
    Node operand = p + kNodeUnits;
    switch (Op(p)) {
    case OpAnyChar:
        while (*scan)
            ++scan;
        break;
    case OpLiteral:
        while (*scan && *scan == m_program[operand])
            ++scan;
        break;
    case OpInSet:
        while (*scan && InSet(operand, *scan) && !m_limitHit)
            ++scan;
        break;
    case OpNotInSet:
        while (*scan && !InSet(operand, *scan) && !m_limitHit)
            ++scan;
        break;
    default:
        break;
    }
    std::ptrdiff_t count = scan - m_input;
    Spend(count);
    m_input = scan;
    return count;
}

bool CRegExpW::Match(Node prog)
{
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(m_depth);
    if (m_depth > kMaxDepth) {
        m_limitHit = true;
        return false;
    }

    Node scan = prog;
    while (scan >= 0) {
        if (!Spend(1))
            return false;
        Node next = Next(scan);
        WORD op = Op(scan);
        Node operand = scan + kNodeUnits;
        switch (op) {
        case OpEnd:
            return true;
        case OpTextStart:
            if (m_input != m_textStart)
                return false;
            break;
        case OpTextEnd:
            if (*m_input != 0)
                return false;
            break;
        case OpAnyChar:
            if (*m_input == 0)
                return false;
            ++m_input;
            break;
        case OpLiteral: {
            const WCHAR* lit = &m_program[operand];
            if (lit[0] != *m_input)
                return false;
            size_t len = 1;
            while (lit[len] && lit[len] == m_input[len])
                ++len;
            if (lit[len] != 0)
                return false;
            if (!Spend(static_cast<long long>(len)))
                return false;
            m_input += len;
            break;
        }
        case OpInSet:
            if (*m_input == 0 || !InSet(operand, *m_input))
                return false;
            ++m_input;
            break;
        case OpNotInSet:
            if (*m_input == 0 || InSet(operand, *m_input))
                return false;
            ++m_input;
            break;
        case OpEmpty:
        case OpLoopBack:
            break;
        case OpAlternative:
            if (Op(next) != OpAlternative) {
                next = operand; // a single choice: no need to come back
                break;
            }
            do {
                const WCHAR* save = m_input;
                if (Match(scan + kNodeUnits))
                    return true;
                if (m_limitHit)
                    return false;
                m_input = save;
                scan = Next(scan);
            } while (Op(scan) == OpAlternative);
            return false;
        case OpZeroOrMore:
        case OpOneOrMore: {
            WCHAR nextChar = Op(next) == OpLiteral ? m_program[next + kNodeUnits] : 0;
            std::ptrdiff_t min = op == OpZeroOrMore ? 0 : 1;
            const WCHAR* save = m_input;
            std::ptrdiff_t count = Repeat(operand);
            while (count >= min && !m_limitHit) {
                if ((nextChar == 0 || *m_input == nextChar) && Match(next))
                    return true;
                if (!Spend(1))
                    return false;
                --count;
                m_input = save + count;
            }
            return false;
        }
        default:
            if (op > OpGroupStart && op < OpGroupStart + kMaxSubMatches) {
                int n = op - OpGroupStart;
                const WCHAR* save = m_input;
                if (!Match(next))
                    return false;
                if (!m_starts[n])
                    m_starts[n] = save; // a later pass through the group has the last word
                return true;
            }
            if (op > OpGroupEnd && op < OpGroupEnd + kMaxSubMatches) {
                int n = op - OpGroupEnd;
                const WCHAR* save = m_input;
                if (!Match(next))
                    return false;
                if (!m_ends[n])
                    m_ends[n] = save;
                return true;
            }
            return false; // not an opcode of ours
        }
        scan = next;
    }
    return false;
}
