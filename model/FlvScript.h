// The values of FLV script-data tags: a small tree of typed values in the AMF0 encoding, with the
// three rules our files carry: every entry of an object (3) and of a tag body's top level is preceded
// by the byte 0x02, type 10 is a list of named entries closed by the end marker, and the ECMA array
// (8) has a count and no end marker of its own. Every integer is big-endian.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace FlvCtx {

enum : BYTE {
    Type_Double = 0,
    Type_Bool = 1,
    Type_Txt = 2,
    Type_Object = 3,
    Type_EcmArr = 8,
    Type_End = 9,
    Type_VarQueue = 10,
};

class ScriptVal {
public:
    virtual ~ScriptVal() = default;
    virtual BYTE GetType() const = 0;
};

class Script_Double final : public ScriptVal {
public:
    explicit Script_Double(double v = 0) : m_value(v) {}
    BYTE GetType() const override { return Type_Double; }
    double m_value;
};

// A byte string, UTF-8 by convention.
class Script_Txt final : public ScriptVal {
public:
    explicit Script_Txt(std::string v = {}) : m_text(std::move(v)) {}
    BYTE GetType() const override { return Type_Txt; }
    std::string m_text;
};

// Lists (types 3, 8 and 10) nested in one another that reader and writer take.
constexpr int kMaxScriptDepth = 64;

// One named value; the value may be absent.
struct Script_Entry;

// Entries in the order they were appended.
class Script_EntryList {
public:
    Script_EntryList();
    ~Script_EntryList();
    Script_EntryList(Script_EntryList&&) noexcept;
    Script_EntryList& operator=(Script_EntryList&&) noexcept;

    Script_Entry& Append(std::string name);
    void Clear();
    // The first entry whose name is byte for byte `name`, or null.
    Script_Entry* Find(std::string_view name) const;
    size_t GetCount() const { return m_entries.size(); }
    Script_Entry& At(size_t i) const { return *m_entries[i]; }

private:
    std::vector<std::unique_ptr<Script_Entry>> m_entries;
};

class Script_QueueContainer : public ScriptVal {
public:
    Script_EntryList m_List;
};
class Script_ObjectQueue final : public Script_QueueContainer {
public:
    BYTE GetType() const override { return Type_Object; }
};
class Script_EcmArr final : public Script_QueueContainer {
public:
    BYTE GetType() const override { return Type_EcmArr; }
};
class Script_VarQueue final : public Script_QueueContainer {
public:
    BYTE GetType() const override { return Type_VarQueue; }
};

struct Script_Entry {
    Script_Entry() = default;
    // A top-level entry of a tag: the name and a new empty ECMA array ("onMetaData" and the like).
    explicit Script_Entry(std::string entryName);

    // Append to this entry's ECMA array, in file order.
    Script_Entry& AddEntry(std::string entryName);
    void AddString(std::string entryName, std::u16string_view text); // stored as UTF-8
    void AddDouble(std::string entryName, double number);

    // The value as a list container (3, 8 or 10), or null.
    Script_QueueContainer* AsList() const;
    // The value's text when it is a string, else null.
    const std::string* AsText() const;

    std::string name;
    std::unique_ptr<ScriptVal> value;
};

// Serialises values, appending to `out`. A value nested deeper than the reader takes (kMaxScriptDepth lists
// inside one another) raises the runtime's exception with E_FAIL, so nothing is written that would
// not read back.
class ScriptWriter {
public:
    explicit ScriptWriter(std::string& out) : m_out(out) {}
    void WriteValue(const ScriptVal& value);
    // Every entry as 0x02, name, value; then the end marker (a tag body, or an object's content).
    void WriteObjectBody(const Script_EntryList& list);
    void WriteObjectBody(const Script_Entry& top);
    // Every entry as name, value.
    void WriteNamedEntries(const Script_EntryList& list);
    void WriteEnd();
    void WriteString(std::string_view bytes);
    void WriteDouble(double number);

private:
    void WriteEntry(const Script_Entry& e);
    std::string& m_out;
    int m_depth = 0;
};

// Parses values from a tag's data. Every fault (an unsupported type, an array shorter than its count,
// a bad end marker, data that ends inside a value, nesting beyond kMaxDepth) raises the runtime's
// exception with E_FAIL.
class ScriptReader {
public:
    static constexpr int kMaxDepth = kMaxScriptDepth;

    ScriptReader(const void* data, size_t size) : m_p(static_cast<const BYTE*>(data)), m_left(data ? size : 0) {}
    // False at the end marker; true otherwise, with no value for the skipped types.
    bool ReadValue(std::unique_ptr<ScriptVal>& out);
    // False when the value was the end marker; an entry whose value was skipped is dropped.
    bool ReadEntry(Script_EntryList& list);
    void ReadObjectBody(Script_EntryList& list);
    std::string ReadString();
    double ReadDouble();
    size_t Remaining() const { return m_left; }

private:
    const BYTE* Take(size_t n);
    BYTE ReadByte() { return *Take(1); }
    uint16_t ReadU16();
    uint32_t ReadU32();

    const BYTE* m_p;
    size_t m_left;
    int m_depth = 0;
};

} // namespace FlvCtx
