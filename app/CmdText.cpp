#include "app/CmdText.h"

#include "im/JabberCtxHelpers.h"

#include <algorithm>

std::u16string CmdNextWord(const std::u16string& text, size_t& pos)
{
    if (pos != kCmdTextNone && pos < text.size()) {
        const size_t start = text.find_first_not_of(u' ', pos);
        if (start != std::u16string::npos) {
            size_t end = text.find(u' ', start);
            if (end == std::u16string::npos)
                end = text.size();
            pos = end + 1;
            return text.substr(start, end - start);
        }
    }
    pos = kCmdTextNone;
    return {};
}

std::u16string CmdRestFrom(const std::u16string& text, size_t pos)
{
    return pos != kCmdTextNone && pos < text.size() ? text.substr(pos) : std::u16string();
}

CmdText SplitCmdText(const std::u16string& text)
{
    CmdText cmd;
    size_t pos = 0;
    std::u16string word = CmdNextWord(text, pos);
    if (word == u"GET" || word == u"SET") {
        cmd.form = word == u"GET" ? CmdText::Form::Get : CmdText::Form::Set;
        cmd.keyword = CmdNextWord(text, pos);
        cmd.argument = CmdNextWord(text, pos);
    } else {
        cmd.keyword = std::move(word);
    }
    cmd.rest = CmdRestFrom(text, pos);
    return cmd;
}

int32_t CmdNumber(const std::u16string& text)
{
    return static_cast<int32_t>(std::clamp<int64_t>(LeadingDecimal(text), INT32_MIN, INT32_MAX));
}
