// A command-line argument (the first one, as a second instance hands it on) through the URL
// unescaping, the product-URL parser and the desktop command text built from it. The input is the
// argument's UTF-8 bytes.
#include "app/Velmo.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string arg = win::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    CVelmoApp app;
    app.m_cmdInfo.ParseCommandLine({arg});
    std::u16string text;
    app.BuildCommandFromCmdLine(text, true);
    fuzzsupport::Check(text.size() <= kMaxCommandArg + 32, "a command text longer than its argument");
    for (char16_t c : text)
        fuzzsupport::Check(c >= u' ', "a control character in a command text");
    if (!text.empty()) {
        const std::u16string word = text.substr(0, text.find(u' '));
        bool known = word == u"ACTIVATE";
        for (const CmdVerb& row : CommandVerbs())
            known = known || word == row.word;
        fuzzsupport::Check(known, "a command word outside the verb table");
    }
    fuzzsupport::Check(app.m_loginCommand == (text == u"LOGIN"), "the login flag without the login command");
    CVelmoApp again;
    again.ParseCommand(arg);
    return 0;
}
