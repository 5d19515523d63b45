#include "model/PluralForms.h"

#include <cctype>
#include <cstring>

namespace i18n {

namespace {

// Far above any language's rule; keeps a hostile header's nesting from exhausting the stack.
constexpr int32_t kMaxHeight = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class Parser {
public:
    explicit Parser(const char* text) : m_text(text) { Next(); }

    std::unique_ptr<PluralRule> Header()
    {
        if (!Take(PluralToken::NPlurals) || !Take(PluralToken::Assign) || m_token != PluralToken::Number)
            return nullptr;
        const int32_t nplurals = m_value;
        Next();
        if (!Take(PluralToken::Semicolon) || !Take(PluralToken::Plural) || !Take(PluralToken::Assign))
            return nullptr;
        auto expression = Expression();
        if (!expression || !Take(PluralToken::Semicolon) || m_token != PluralToken::End)
            return nullptr;
        auto rule = std::make_unique<PluralRule>();
        rule->nplurals = nplurals;
        rule->expression = std::move(expression);
        return rule;
    }

private:
    using Node = std::unique_ptr<PluralExpr>;

    void Next() { m_token = ScanPluralToken(m_text, m_value); }
    bool Take(PluralToken kind)
    {
        if (m_token != kind)
            return false;
        Next();
        return true;
    }

    static Node Make(PluralToken kind, Node a, Node b, Node c = nullptr)
    {
        if (!a || !b)
            return nullptr;
        auto node = std::make_unique<PluralExpr>();
        node->kind = kind;
        int32_t height = 0;
        for (const Node* child : {&a, &b, &c})
            if (*child && (*child)->height > height)
                height = (*child)->height;
        if (height + 1 > kMaxHeight)
            return nullptr;
        node->height = height + 1;
        node->operands[0] = std::move(a);
        node->operands[1] = std::move(b);
        node->operands[2] = std::move(c);
        return node;
    }

    Node Expression()
    {
        if (++m_nesting > kMaxHeight)
            return nullptr;
        Node condition = Or();
        if (condition && m_token == PluralToken::Question) {
            Next();
            Node then = Expression();
            if (!then || !Take(PluralToken::Colon))
                condition = nullptr;
            else
                condition = Make(PluralToken::Question, std::move(condition), std::move(then), Expression());
            if (condition && !condition->operands[2])
                condition = nullptr;
        }
        --m_nesting;
        return condition;
    }

    // Chains of || and && are built with the earlier operand on the left, so that they evaluate left
    // to right.
    Node Or()
    {
        Node left = And();
        while (left && m_token == PluralToken::Or) {
            Next();
            left = Make(PluralToken::Or, std::move(left), And());
        }
        return left;
    }
    Node And()
    {
        Node left = Equality();
        while (left && m_token == PluralToken::And) {
            Next();
            left = Make(PluralToken::And, std::move(left), Equality());
        }
        return left;
    }
    // One comparison or remainder at most: the grammar has no chains of these.
    Node Equality()
    {
        Node left = Relational();
        if (left && (m_token == PluralToken::Equal || m_token == PluralToken::NotEqual)) {
            const PluralToken op = m_token;
            Next();
            left = Make(op, std::move(left), Relational());
        }
        return left;
    }
    Node Relational()
    {
        Node left = Remainder();
        if (left && (m_token == PluralToken::Greater || m_token == PluralToken::GreaterOrEqual ||
                     m_token == PluralToken::Less || m_token == PluralToken::LessOrEqual)) {
            const PluralToken op = m_token;
            Next();
            left = Make(op, std::move(left), Remainder());
        }
        return left;
    }
    Node Remainder()
    {
        Node left = Primary();
        if (left && m_token == PluralToken::Remainder) {
            Next();
            left = Make(PluralToken::Remainder, std::move(left), Primary());
        }
        return left;
    }
    Node Primary()
    {
        if (m_token == PluralToken::Number || m_token == PluralToken::N) {
            auto node = std::make_unique<PluralExpr>();
            node->kind = m_token;
            node->value = m_token == PluralToken::Number ? m_value : 0;
            Next();
            return node;
        }
        if (m_token != PluralToken::LeftParen)
            return nullptr;
        Next();
        Node inner = Expression();
        if (!inner || !Take(PluralToken::RightParen))
            return nullptr;
        return inner;
    }

    const char* m_text;
    PluralToken m_token = PluralToken::Error;
    int32_t m_value = 0;
    int32_t m_nesting = 0;
};

} // namespace

PluralToken ScanPluralToken(const char*& text, int32_t& value)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const char c = *text;
    if (!c)
        return PluralToken::End;
    if (IsDigit(c)) {
        uint32_t v = 0; // wraps as the 32-bit accumulation does, without undefined overflow
        while (IsDigit(*text))
            v = v * 10 + static_cast<uint32_t>(*text++ - '0');
        value = static_cast<int32_t>(v);
        return PluralToken::Number;
    }
    if (IsLetter(c)) {
        const char* start = text;
        while (IsLetter(*text) || IsDigit(*text))
            ++text;
        const size_t len = static_cast<size_t>(text - start);
        if (len == 1 && *start == 'n')
            return PluralToken::N;
        if (len == 6 && std::strncmp(start, "plural", 6) == 0)
            return PluralToken::Plural;
        if (len == 8 && std::strncmp(start, "nplurals", 8) == 0)
            return PluralToken::NPlurals;
        return PluralToken::Error;
    }
    const char d = text[1];
    ++text;
    switch (c) {
    case '=':
        if (d == '=') {
            ++text;
            return PluralToken::Equal;
        }
        return PluralToken::Assign;
    case '>':
        if (d == '=') {
            ++text;
            return PluralToken::GreaterOrEqual;
        }
        return PluralToken::Greater;
    case '<':
        if (d == '=') {
            ++text;
            return PluralToken::LessOrEqual;
        }
        return PluralToken::Less;
    case '!':
        if (d == '=') {
            ++text;
            return PluralToken::NotEqual;
        }
        return PluralToken::Error;
    case '&':
        if (d == '&') {
            ++text;
            return PluralToken::And;
        }
        return PluralToken::Error;
    case '|':
        if (d == '|') {
            ++text;
            return PluralToken::Or;
        }
        return PluralToken::Error;
    case '%': return PluralToken::Remainder;
    case '?': return PluralToken::Question;
    case ':': return PluralToken::Colon;
    case ';': return PluralToken::Semicolon;
    case '(': return PluralToken::LeftParen;
    case ')': return PluralToken::RightParen;
    default: return PluralToken::Error;
    }
}

std::unique_ptr<PluralRule> ParsePluralForms(const char* text)
{
    if (!text)
        return std::make_unique<PluralRule>();
    return Parser(text).Header();
}

int32_t EvalPlural(const PluralExpr* e, int32_t n)
{
    if (!e)
        return 0;
    const PluralExpr* a = e->operands[0].get();
    const PluralExpr* b = e->operands[1].get();
    switch (e->kind) {
    case PluralToken::Number: return e->value;
    case PluralToken::N: return n;
    case PluralToken::Equal: return EvalPlural(a, n) == EvalPlural(b, n);
    case PluralToken::NotEqual: return EvalPlural(a, n) != EvalPlural(b, n);
    case PluralToken::Greater: return EvalPlural(a, n) > EvalPlural(b, n);
    case PluralToken::GreaterOrEqual: return EvalPlural(a, n) >= EvalPlural(b, n);
    case PluralToken::Less: return EvalPlural(a, n) < EvalPlural(b, n);
    case PluralToken::LessOrEqual: return EvalPlural(a, n) <= EvalPlural(b, n);
    case PluralToken::Remainder: {
        const int32_t right = EvalPlural(b, n);
        if (right == 0)
            return 0;
        if (right == -1)
            return 0; // INT32_MIN % -1 traps; every other left side gives 0 as well
        return EvalPlural(a, n) % right;
    }
    case PluralToken::And: return EvalPlural(a, n) != 0 && EvalPlural(b, n) != 0;
    case PluralToken::Or: return EvalPlural(a, n) != 0 || EvalPlural(b, n) != 0;
    case PluralToken::Question: return EvalPlural(a, n) != 0 ? EvalPlural(b, n) : EvalPlural(e->operands[2].get(), n);
    default: return 0;
    }
}

int32_t PluralRule::SelectForm(int32_t n) const
{
    if (!expression)
        return 0;
    const int32_t form = EvalPlural(expression.get(), n);
    return form < 0 || form >= nplurals ? 0 : form;
}

} // namespace i18n
