#include "netutils/ParametersBase.h"

namespace {

bool HoldsSeparator(const std::u16string& s) { return s.find_first_of(u"=;") != std::u16string::npos; }

} // namespace

std::u16string ParametersBase::MapText() const
{
    std::u16string out;
    for (const auto& [key, value] : m_params) {
        if (!out.empty())
            out += u';';
        out += key;
        out += u'=';
        out += value;
    }
    return out;
}

std::u16string ParametersBase::ToString() { return MapText(); }

void ParametersBase::Parse(const std::u16string& text)
{
    m_params.clear();
    size_t pos = 0;
    for (;;) {
        const size_t eq = text.find(u'=', pos);
        if (eq == std::u16string::npos)
            return;
        const size_t end = text.find(u';', eq + 1);
        // A key that runs across the ";" of a segment without "=", or a value that holds "=", is
        // refused by SetParam.
        SetParam(text.substr(pos, eq - pos),
                 text.substr(eq + 1, end == std::u16string::npos ? std::u16string::npos : end - eq - 1));
        if (end == std::u16string::npos)
            return;
        pos = end + 1;
    }
}

void ParametersBase::SetParam(const std::u16string& key, const std::u16string& value)
{
    if (HoldsSeparator(key) || HoldsSeparator(value))
        return;
    m_params[key] = value;
}

std::u16string ParametersBase::GetParam(const std::u16string& key) const
{
    const auto it = m_params.find(key);
    return it == m_params.end() ? std::u16string() : it->second;
}

bool ParametersBase::IsEqual(ParametersBase& other) { return ToString() == other.ToString(); }
