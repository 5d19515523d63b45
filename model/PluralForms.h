// Plural rules of message catalogues: the value of a catalogue header's "Plural-Forms:" line, such as
// "nplurals=2; plural=n != 1;", parsed into a small expression tree and evaluated for a count to pick
// the translation's form.
#pragma once

#include <cstdint>
#include <memory>

namespace i18n {

enum class PluralToken {
    Error,
    End,
    Number,
    N,
    Plural,
    NPlurals,
    Equal,
    Assign,
    Greater,
    GreaterOrEqual,
    Less,
    LessOrEqual,
    Remainder,
    NotEqual,
    And,
    Or,
    Question,
    Colon,
    Semicolon,
    LeftParen,
    RightParen,
};

// Skips white space at `text` and gives the next token; `text` is left after it. For a number `value`
// receives its value (decimal digits accumulated in 32 bits without an overflow check).
PluralToken ScanPluralToken(const char*& text, int32_t& value);

struct PluralExpr {
    PluralToken kind = PluralToken::Error;
    int32_t value = 0;
    std::unique_ptr<PluralExpr> operands[3];
    // Levels of the tree below and with this node: the parser refuses rules deep enough to strain the
    // evaluator's stack (a catalogue is outside input).
    int32_t height = 1;
};

struct PluralRule {
    int32_t nplurals = 0;
    std::unique_ptr<PluralExpr> expression; // none in the default rule: every count selects form 0

    // The form for count n: 0 without an expression or when the value lies outside 0..nplurals-1.
    int32_t SelectForm(int32_t n) const;
};

// The rule of a "Plural-Forms:" value; the default rule for a null text; nothing when the text does not
// follow the grammar (also text after the final semicolon).
std::unique_ptr<PluralRule> ParsePluralForms(const char* text);

// The expression's value for the count n, in 32-bit signed arithmetic: a remainder by 0 is 0 (its left
// side unevaluated), && and || short-circuit, a conditional evaluates only its chosen branch.
int32_t EvalPlural(const PluralExpr* expression, int32_t n);

} // namespace i18n
