#include "model/PluralForms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace i18n;

namespace {

std::vector<int32_t> Forms(const PluralRule& rule, const std::vector<int32_t>& counts)
{
    std::vector<int32_t> forms;
    for (int32_t n : counts)
        forms.push_back(rule.SelectForm(n));
    return forms;
}

constexpr const char* kPolish =
    "nplurals=3; plural=n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;";
constexpr const char* kRussian =
    "nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;";

} // namespace

TEST(PluralForms, RulesSelectTheirForms)
{
    struct Case {
        const char* text;
        std::vector<int32_t> counts, forms;
    } cases[] = {
        {"nplurals=2; plural=n != 1;", {1, 0, 2, -5}, {0, 1, 1, 1}},
        {kRussian, {1, 21, 2, 24, 5, 11, 12, 111, 0}, {0, 0, 1, 1, 2, 2, 2, 2, 2}},
        {kPolish, {1, 2, 22, 5, 12, 21, 0}, {0, 1, 1, 2, 2, 2, 2}},
        {"nplurals=1; plural=0;", {0, 1, 2, 1000}, {0, 0, 0, 0}},
        {"nplurals=2; plural=(n%0);", {0, 1, 7, -3}, {0, 0, 0, 0}},
        // Values outside 0..nplurals-1 select form 0.
        {"nplurals=2; plural=n;", {0, 1, 2, -1}, {0, 1, 0, 0}},
        {" \tnplurals = 2 ;\r plural = ( n > 1 ) ;\n", {0, 1, 2}, {0, 0, 1}},
        // Conditionals nest to the right; || and && chain.
        {"nplurals=4; plural=n==0 ? 0 : n==1 ? 1 : n<=10 ? 2 : 3;", {0, 1, 5, 11}, {0, 1, 2, 3}},
        {"nplurals=2; plural=n==1 || n==2 || n==3;", {1, 3, 4}, {1, 1, 0}},
        {"nplurals=2; plural=n>0 && n<5 && n!=3;", {1, 3, 5}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        auto rule = ParsePluralForms(c.text);
        ASSERT_TRUE(rule) << c.text;
        EXPECT_EQ(Forms(*rule, c.counts), c.forms) << c.text;
    }
}

TEST(PluralForms, TextsOutsideTheGrammarAreRefused)
{
    for (const char* text : {
             "nplurals=2; plural=n != 1",          // no final semicolon
             "nplurals=2; plural=!n;",             // a lone exclamation mark
             "nplurals=2; plural=n*2;",            // no multiplication
             "nplurals=2; plural=n+1;", "nplurals=2; plural=-n;", "nplurals=2; plural=n/2;",
             "nplurals=2; plural=n != 1; x",       // text after the final semicolon
             "nplurals=2; plural=n==1==1;",        // no chains of equality
             "nplurals=2; plural=n<1<2;",          // no chains of relations
             "nplurals=2; plural=n%2%2;",          // no chains of remainders
             "nplurals=2; plural=n ? 1;",          // conditional without else
             "nplurals=2; plural=(n;", "nplurals=2; plural=n);", "nplurals=2; plural=;",
             "plural=n; nplurals=2;", "nplurals=n; plural=n;", "nplurals=2 plural=n;", "nplurals=2; plural=nn;",
             "nplurals=2; plural=n & 1;", "nplurals=2; plural=n | 1;", "",
         })
        EXPECT_FALSE(ParsePluralForms(text)) << text;
}

TEST(PluralForms, NoTextGivesTheDefaultRule)
{
    auto rule = ParsePluralForms(nullptr);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->nplurals, 0);
    EXPECT_FALSE(rule->expression);
    EXPECT_EQ(Forms(*rule, {-1, 0, 1, 2}), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(PluralForms, EvaluationTakesOnlyTheBranchesItNeeds)
{
    // A remainder by zero is 0 and its left side, a division of the minimum by -1 or a remainder by zero
    // further in, is never evaluated; the same for the operands && and || skip and the branch ?: leaves.
    struct Case {
        const char* text;
        int32_t n, value;
    } cases[] = {
        {"nplurals=9; plural=(n%(n%1))%0;", -2147483647 - 1, 0},
        {"nplurals=9; plural=2147483648%n;", -1, 0}, // the minimum by -1, which would trap
        {"nplurals=9; plural=0 && (1%0);", 5, 0},
        {"nplurals=9; plural=1 || (1%0);", 5, 1},
        {"nplurals=9; plural=n>3 ? 7 : 8;", 5, 7},
        {"nplurals=9; plural=n%3;", -7, -1}, // C remainder keeps the left side's sign
        {"nplurals=9; plural=4294967297;", 0, 1}, // 32-bit accumulation without an overflow check
    };
    for (const Case& c : cases) {
        auto rule = ParsePluralForms(c.text);
        ASSERT_TRUE(rule) << c.text;
        EXPECT_EQ(EvalPlural(rule->expression.get(), c.n), c.value) << c.text;
    }
}

TEST(PluralForms, TokensAreScannedLongestFirst)
{
    const char* text = " nplurals = == >= > <= < != && || ? : ; ( ) % 042 n plural ! x1 ";
    const PluralToken expected[] = {
        PluralToken::NPlurals, PluralToken::Assign,  PluralToken::Equal,     PluralToken::GreaterOrEqual,
        PluralToken::Greater,  PluralToken::LessOrEqual, PluralToken::Less,  PluralToken::NotEqual,
        PluralToken::And,      PluralToken::Or,      PluralToken::Question,  PluralToken::Colon,
        PluralToken::Semicolon, PluralToken::LeftParen, PluralToken::RightParen, PluralToken::Remainder,
        PluralToken::Number,   PluralToken::N,       PluralToken::Plural,    PluralToken::Error,
        PluralToken::Error,    PluralToken::End,
    };
    for (PluralToken kind : expected) {
        int32_t value = -1;
        EXPECT_EQ(ScanPluralToken(text, value), kind) << text;
        if (kind == PluralToken::Number) {
            EXPECT_EQ(value, 42);
        }
    }
}

TEST(PluralForms, DeepNestingIsRefusedInsteadOfExhaustingTheStack)
{
    const std::string open(100000, '(');
    const std::string close(100000, ')');
    EXPECT_FALSE(ParsePluralForms(("nplurals=2; plural=" + open + "n" + close + ";").c_str()));
    std::string chain = "nplurals=2; plural=n";
    for (int i = 0; i < 100000; ++i)
        chain += "||n";
    EXPECT_FALSE(ParsePluralForms((chain + ";").c_str()));
    std::string conditionals = "nplurals=2; plural=";
    for (int i = 0; i < 100000; ++i)
        conditionals += "n?1:";
    EXPECT_FALSE(ParsePluralForms((conditionals + "0;").c_str()));
}
