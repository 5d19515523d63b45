// Text and byte-block references: a pointer to the payload plus a reference-counted holder that keeps
// it alive. Copying shares the holder; a null holder means memory owned by the caller.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

namespace SYSUtils {

namespace detail {
inline void AddRefHolder(IUnknown* h)
{
    if (h)
        h->AddRef();
}
inline void ReleaseHolder(IUnknown* h)
{
    if (h)
        h->Release();
}
} // namespace detail

template <class Ch>
class StrRefT {
public:
    StrRefT() = default;
    // A caller-owned text (no holder): valid only while the caller keeps it.
    explicit StrRefT(const Ch* text) : m_text(text) {}
    StrRefT(const Ch* text, IUnknown* holder) : m_text(text), m_holder(holder) { detail::AddRefHolder(holder); }
    StrRefT(const StrRefT& o) : m_text(o.m_text), m_holder(o.m_holder) { detail::AddRefHolder(m_holder); }
    StrRefT(StrRefT&& o) noexcept : m_text(o.m_text), m_holder(o.m_holder)
    {
        o.m_text = nullptr;
        o.m_holder = nullptr;
    }
    ~StrRefT() { detail::ReleaseHolder(m_holder); }

    StrRefT& operator=(const StrRefT& o)
    {
        if (this != &o) {
            detail::AddRefHolder(o.m_holder);
            detail::ReleaseHolder(m_holder);
            m_text = o.m_text;
            m_holder = o.m_holder;
        }
        return *this;
    }
    StrRefT& operator=(StrRefT&& o) noexcept
    {
        if (this != &o) {
            detail::ReleaseHolder(m_holder);
            m_text = o.m_text;
            m_holder = o.m_holder;
            o.m_text = nullptr;
            o.m_holder = nullptr;
        }
        return *this;
    }

    // Takes a text and a holder whose reference passes to this object.
    void Attach(const Ch* text, IUnknown* holder)
    {
        detail::ReleaseHolder(m_holder);
        m_text = text;
        m_holder = holder;
    }
    void Clear() { Attach(nullptr, nullptr); }

    const Ch* Ptr() const { return m_text; }             // may be null
    const Ch* c_str() const { return m_text ? m_text : Empty(); }
    IUnknown* Holder() const { return m_holder; }
    bool IsEmpty() const { return !m_text || !*m_text; }
    size_t Length() const
    {
        size_t n = 0;
        if (m_text)
            while (m_text[n])
                ++n;
        return n;
    }
    std::basic_string_view<Ch> View() const { return {c_str(), Length()}; }
    std::basic_string<Ch> Str() const { return std::basic_string<Ch>(View()); }

protected:
    static const Ch* Empty()
    {
        static const Ch zero = 0;
        return &zero;
    }
    const Ch* m_text = nullptr;
    IUnknown* m_holder = nullptr;
};

// A wide text reference.
class WStrRef : public StrRefT<WCHAR> {
public:
    using StrRefT<WCHAR>::StrRefT;
    // Keeps `src`: a null text empties this; a text without holder is copied into a new runtime string;
    // a text with a holder is shared.
    void Assign(const WStrRef& src);
    void Assign(std::u16string_view text);       // always a copy; empty text empties
    // Registry form of the GUID, 38 characters.
    void AssignGuid(const GUID& g);
};

// A narrow text reference.
class AStrRef : public StrRefT<char> {
public:
    using StrRefT<char>::StrRefT;
    void Assign(const AStrRef& src);
    void Assign(std::string_view text);
};

// Copies of a text as references (for the calls that take one).
inline WStrRef WStr(std::u16string_view text)
{
    WStrRef r;
    r.Assign(text);
    return r;
}
inline AStrRef AStr(std::string_view text)
{
    AStrRef r;
    r.Assign(text);
    return r;
}

// A byte-block reference {data; length; holder}.
class BufferRef {
public:
    BufferRef() = default;
    BufferRef(BYTE* data, DWORD length) : m_data(data), m_length(length) {}
    BufferRef(BYTE* data, DWORD length, IUnknown* holder) : m_data(data), m_length(length), m_holder(holder)
    {
        detail::AddRefHolder(holder);
    }
    BufferRef(const BufferRef& o) : m_data(o.m_data), m_length(o.m_length), m_holder(o.m_holder)
    {
        detail::AddRefHolder(m_holder);
    }
    BufferRef(BufferRef&& o) noexcept : m_data(o.m_data), m_length(o.m_length), m_holder(o.m_holder)
    {
        o.m_data = nullptr;
        o.m_length = 0;
        o.m_holder = nullptr;
    }
    ~BufferRef() { detail::ReleaseHolder(m_holder); }
    BufferRef& operator=(const BufferRef& o)
    {
        if (this != &o) {
            detail::AddRefHolder(o.m_holder);
            detail::ReleaseHolder(m_holder);
            m_data = o.m_data;
            m_length = o.m_length;
            m_holder = o.m_holder;
        }
        return *this;
    }
    BufferRef& operator=(BufferRef&& o) noexcept
    {
        if (this != &o) {
            detail::ReleaseHolder(m_holder);
            m_data = o.m_data;
            m_length = o.m_length;
            m_holder = o.m_holder;
            o.m_data = nullptr;
            o.m_length = 0;
            o.m_holder = nullptr;
        }
        return *this;
    }

    void Attach(BYTE* data, DWORD length, IUnknown* holder)
    {
        detail::ReleaseHolder(m_holder);
        m_data = data;
        m_length = length;
        m_holder = holder;
    }
    void Clear() { Attach(nullptr, 0, nullptr); }

    BYTE* Data() const { return m_data; }
    DWORD Length() const { return m_length; }
    IUnknown* Holder() const { return m_holder; }
    bool IsEmpty() const { return m_length == 0; }

    // Narrows the view to [offset, offset + length) of the same block, sharing the holder.
    BufferRef Slice(DWORD offset, DWORD length) const { return BufferRef(m_data + offset, length, m_holder); }

private:
    BYTE* m_data = nullptr;
    DWORD m_length = 0;
    IUnknown* m_holder = nullptr;
};

} // namespace SYSUtils
