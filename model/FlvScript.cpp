#include "model/FlvScript.h"

#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"

#include <bit>
#include <cstring>

namespace FlvCtx {

namespace {

[[noreturn]] void Fail() { SYSUtils::RaiseError(E_FAIL, nullptr); }

// One level of lists inside lists: a bound keeps a crafted tag from exhausting the stack, and keeps
// the writer from making what the reader refuses.
class Level {
public:
    explicit Level(int& depth) : m_depth(depth)
    {
        if (++m_depth > kMaxScriptDepth) {
            --m_depth;
            Fail();
        }
    }
    ~Level() { --m_depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

private:
    int& m_depth;
};

} // namespace

// ---- lists and entries ---------------------------------------------------------------------------

Script_EntryList::Script_EntryList() = default;
Script_EntryList::~Script_EntryList() = default;
Script_EntryList::Script_EntryList(Script_EntryList&&) noexcept = default;
Script_EntryList& Script_EntryList::operator=(Script_EntryList&&) noexcept = default;

Script_Entry& Script_EntryList::Append(std::string name)
{
    m_entries.push_back(std::make_unique<Script_Entry>());
    m_entries.back()->name = std::move(name);
    return *m_entries.back();
}

void Script_EntryList::Clear() { m_entries.clear(); }

Script_Entry* Script_EntryList::Find(std::string_view name) const
{
    for (const auto& e : m_entries)
        if (e->name == name)
            return e.get();
    return nullptr;
}

Script_Entry::Script_Entry(std::string entryName) : name(std::move(entryName)), value(std::make_unique<Script_EcmArr>()) {}

Script_QueueContainer* Script_Entry::AsList() const
{
    if (!value)
        return nullptr;
    const BYTE t = value->GetType();
    return t == Type_Object || t == Type_EcmArr || t == Type_VarQueue ? static_cast<Script_QueueContainer*>(value.get())
                                                                        : nullptr;
}

const std::string* Script_Entry::AsText() const
{
    return value && value->GetType() == Type_Txt ? &static_cast<const Script_Txt*>(value.get())->m_text : nullptr;
}

Script_Entry& Script_Entry::AddEntry(std::string entryName)
{
    if (!AsList())
        value = std::make_unique<Script_EcmArr>();
    return AsList()->m_List.Append(std::move(entryName));
}

void Script_Entry::AddString(std::string entryName, std::u16string_view text)
{
    AddEntry(std::move(entryName)).value = std::make_unique<Script_Txt>(win::Utf16ToUtf8(std::u16string(text)));
}

void Script_Entry::AddDouble(std::string entryName, double number)
{
    AddEntry(std::move(entryName)).value = std::make_unique<Script_Double>(number);
}

// ---- writing -------------------------------------------------------------------------------------

void ScriptWriter::WriteString(std::string_view bytes)
{
    // The length field has 16 bits: a longer text is cut, so the data stays readable, and cut before
    // a UTF-8 sequence that would not fit whole.
    size_t n = bytes.size();
    if (n > 0xFFFF) {
        n = 0xFFFF;
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    }
    m_out.push_back(static_cast<char>(n >> 8));
    m_out.push_back(static_cast<char>(n));
    m_out.append(bytes.data(), n);
}

void ScriptWriter::WriteDouble(double number)
{
    const uint64_t bits = std::bit_cast<uint64_t>(number);
    for (int shift = 56; shift >= 0; shift -= 8)
        m_out.push_back(static_cast<char>(bits >> shift));
}

void ScriptWriter::WriteEnd() { m_out.append("\0\0\x09", 3); }

void ScriptWriter::WriteEntry(const Script_Entry& e)
{
    WriteString(e.name);
    if (e.value)
        WriteValue(*e.value);
}

void ScriptWriter::WriteNamedEntries(const Script_EntryList& list)
{
    for (size_t i = 0; i < list.GetCount(); ++i)
        WriteEntry(list.At(i));
}

void ScriptWriter::WriteObjectBody(const Script_EntryList& list)
{
    for (size_t i = 0; i < list.GetCount(); ++i) {
        m_out.push_back('\x02');
        WriteEntry(list.At(i));
    }
    WriteEnd();
}

void ScriptWriter::WriteObjectBody(const Script_Entry& top)
{
    m_out.push_back('\x02');
    WriteEntry(top);
    WriteEnd();
}

void ScriptWriter::WriteValue(const ScriptVal& value)
{
    const BYTE type = value.GetType();
    m_out.push_back(static_cast<char>(type));
    switch (type) {
    case Type_Double: WriteDouble(static_cast<const Script_Double&>(value).m_value); break;
    case Type_Txt: WriteString(static_cast<const Script_Txt&>(value).m_text); break;
    case Type_Object: {
        Level level(m_depth);
        WriteObjectBody(static_cast<const Script_QueueContainer&>(value).m_List);
        break;
    }
    case Type_EcmArr: {
        Level level(m_depth);
        const Script_EntryList& list = static_cast<const Script_QueueContainer&>(value).m_List;
        const uint32_t n = static_cast<uint32_t>(list.GetCount());
        for (int shift = 24; shift >= 0; shift -= 8)
            m_out.push_back(static_cast<char>(n >> shift));
        WriteNamedEntries(list);
        break;
    }
    case Type_VarQueue: {
        Level level(m_depth);
        WriteNamedEntries(static_cast<const Script_QueueContainer&>(value).m_List);
        WriteEnd();
        break;
    }
    default: break;
    }
}

// ---- reading -------------------------------------------------------------------------------------

const BYTE* ScriptReader::Take(size_t n)
{
    if (n > m_left)
        Fail();
    const BYTE* p = m_p;
    m_p += n;
    m_left -= n;
    return p;
}

uint16_t ScriptReader::ReadU16()
{
    const BYTE* p = Take(2);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t ScriptReader::ReadU32()
{
    const BYTE* p = Take(4);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::string ScriptReader::ReadString()
{
    const uint16_t n = ReadU16();
    const BYTE* p = Take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

double ScriptReader::ReadDouble()
{
    const BYTE* p = Take(8);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | p[i];
    return std::bit_cast<double>(bits);
}

bool ScriptReader::ReadValue(std::unique_ptr<ScriptVal>& out)
{
    out.reset();
    const BYTE type = ReadByte();
    switch (type) {
    case Type_Double: out = std::make_unique<Script_Double>(ReadDouble()); return true;
    case Type_Bool: Take(1); return true;
    case Type_Txt: out = std::make_unique<Script_Txt>(ReadString()); return true;
    case Type_Object: {
        Level level(m_depth);
        auto obj = std::make_unique<Script_ObjectQueue>();
        ReadObjectBody(obj->m_List);
        out = std::move(obj);
        return true;
    }
    case 4: ReadString(); return true;
    case 7: Take(2); return true;
    case Type_EcmArr: {
        Level level(m_depth);
        auto arr = std::make_unique<Script_EcmArr>();
        for (uint32_t count = ReadU32(); count; --count)
            if (!ReadEntry(arr->m_List))
                Fail(); // the array ended before its count
        out = std::move(arr);
        return true;
    }
    case Type_End: return false;
    case Type_VarQueue: {
        Level level(m_depth);
        auto queue = std::make_unique<Script_VarQueue>();
        while (ReadEntry(queue->m_List)) {
        }
        out = std::move(queue);
        return true;
    }
    case 11: Take(10); return true;
    case 12: Take(ReadU32()); return true;
    default: Fail(); // null, undefined and unknown types
    }
}

bool ScriptReader::ReadEntry(Script_EntryList& list)
{
    std::string name = ReadString();
    std::unique_ptr<ScriptVal> value;
    if (!ReadValue(value))
        return false;
    if (value)
        list.Append(std::move(name)).value = std::move(value);
    return true;
}

void ScriptReader::ReadObjectBody(Script_EntryList& list)
{
    for (;;) {
        if (ReadByte() == 0) {
            const BYTE* rest = Take(2);
            if (rest[0] != 0 || rest[1] != Type_End)
                Fail();
            return;
        }
        if (!ReadEntry(list))
            return;
    }
}

} // namespace FlvCtx
