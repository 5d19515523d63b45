// The value of a catalogue header's "Plural-Forms:" line: parsed, and a parsed rule evaluated over
// counts that reach the edges of 32-bit arithmetic (remainders by zero and of the minimum by -1).
#include "fuzz/FuzzSupport.h"
#include "model/PluralForms.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at an embedded zero, as a C text
    auto rule = i18n::ParsePluralForms(text.c_str());
    if (!rule)
        return 0;
    fuzzsupport::Check(rule->expression != nullptr, "a parsed header without an expression");
    for (int32_t n : {-2147483647 - 1, -1000, -11, -1, 0, 1, 2, 3, 4, 5, 11, 12, 21, 22, 100, 101, 111, 1000000,
                      2147483647}) {
        i18n::EvalPlural(rule->expression.get(), n);
        const int32_t form = rule->SelectForm(n);
        fuzzsupport::Check(form >= 0 && (form == 0 || form < rule->nplurals), "a form outside the rule");
    }
    return 0;
}
