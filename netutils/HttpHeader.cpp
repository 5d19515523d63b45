// Header fields, request and response headers, and the lookups over their field chains.
#include "netutils/Http.h"
#include "netutils/HttpText.h"

#include <cstring>
#include <utility>

namespace NETUtils {

using SYSUtils::AStrRef;
using IField = IHttpHeader::IField;

namespace {

void ReleaseChain(IField* first);

class CImplHttpField final : public CImplObj<IField> {
public:
    ~CImplHttpField() override { ReleaseChain(std::exchange(m_next, nullptr)); }

    void SetNext(IField* next) override
    {
        if (next)
            next->AddRef();
        ReleaseChain(std::exchange(m_next, next));
    }
    IField* GetNext() override { return m_next; }
    void SetName(const AStrRef& name) override { httptext::AssignText(m_name, name, IField::kIID); }
    void GetName(AStrRef& out) override { out = m_name; }
    void SetValue(const AStrRef& value) override { httptext::AssignText(m_value, value, IField::kIID); }
    void GetValue(AStrRef& out) override { out = m_value; }

    // Moves out the link to the next field; the reference passes to the caller.
    IField* TakeNext() { return std::exchange(m_next, nullptr); }
    void Take(AStrRef&& name, AStrRef&& value)
    {
        m_name = std::move(name);
        m_value = std::move(value);
    }

private:
    IField* m_next = nullptr;
    AStrRef m_name;
    AStrRef m_value;
};

// Releases a reference to a chain. Fields of ours that only the chain holds are unlinked before they
// are released, so a long chain is freed in a loop rather than by recursion.
void ReleaseChain(IField* field)
{
    while (field) {
        auto* own = dynamic_cast<CImplHttpField*>(field);
        if (!own || own->RefCount() != 1) {
            field->Release(); // shared or foreign: it keeps its own chain
            return;
        }
        IField* next = own->TakeNext();
        field->Release();
        field = next;
    }
}

// The part both headers share: the field chain (or the lines it is still to be made of) and the version.
template <class I>
class CImplHttpHeader : public CImplObj<I>, public httptext::CHttpFieldLines {
public:
    void SetFirstField(IField* first) override
    {
        if (first)
            first->AddRef();
        if (Pending()) {
            std::lock_guard l(Lock());
            Drop();
        }
        ReleaseChain(std::exchange(m_first, first));
    }
    IField* GetFirstField() override
    {
        if (Pending()) {
            std::lock_guard l(Lock());
            if (Pending()) {
                IField* chain = TakeChain();
                if (chain) {
                    IField* last = m_first;
                    while (last && last->GetNext())
                        last = last->GetNext();
                    if (last) {
                        last->SetNext(chain);
                        chain->Release();
                    } else {
                        m_first = chain;
                    }
                }
                Drop();
            }
        }
        return m_first;
    }
    void SetVersion(const AStrRef& version) override { httptext::AssignText(m_version, version, IHttpHeader::kIID); }
    void GetVersion(AStrRef& out) override { out = m_version; }

    void* FindInterface(REFIID iid) override
    {
        if (iid == IHttpHeader::kIID)
            return static_cast<IHttpHeader*>(static_cast<I*>(this));
        return CImplObj<I>::FindInterface(iid);
    }

protected:
    ~CImplHttpHeader() override { ReleaseChain(std::exchange(m_first, nullptr)); }

private:
    IField* m_first = nullptr;
    AStrRef m_version;
};

class CImplHttpHeaderRequest final : public CImplHttpHeader<IHttpHeaderRequest> {
public:
    void SetMethod(const AStrRef& method) override
    {
        httptext::AssignText(m_method, method, IHttpHeaderRequest::kIID);
    }
    void GetMethod(AStrRef& out) override { out = m_method; }
    void SetUri(const AStrRef& uri) override { httptext::AssignText(m_uri, uri, IHttpHeaderRequest::kIID); }
    void GetUri(AStrRef& out) override { out = m_uri; }

private:
    AStrRef m_method;
    AStrRef m_uri;
};

class CImplHttpHeaderResponse final : public CImplHttpHeader<IHttpHeaderResponse> {
public:
    void SetStatusCode(LONG code) override { m_status = code; }
    LONG GetStatusCode() override { return m_status; }
    void SetReason(const AStrRef& reason) override
    {
        httptext::AssignText(m_reason, reason, IHttpHeaderResponse::kIID);
    }
    void GetReason(AStrRef& out) override { out = m_reason; }

private:
    LONG m_status = 0;
    AStrRef m_reason;
};

bool HttpFieldNameIs(IField* field, const char* name)
{
    AStrRef got;
    field->GetName(got);
    return httptext::EqualNoCase(got.Ptr(), name);
}

template <class T, class I>
void CreateWithLines(I** out, httptext::CHttpFieldLines** lines)
{
    auto* header = new T;
    header->AddRef();
    if (*out)
        (*out)->Release();
    *out = header;
    *lines = header;
}

} // namespace

namespace httptext {

void CHttpFieldLines::AddLine(std::string_view name, std::string_view value, bool hasValue)
{
    if (m_lines.empty()) {
        m_text.reserve(1024);
        m_lines.reserve(16);
    }
    // Each text ends in a NUL, so a value read here can be parsed as the C string it becomes later.
    Line line{};
    line.name = static_cast<uint32_t>(m_text.size());
    line.nameLength = static_cast<uint32_t>(name.size());
    m_text.append(name).push_back(0);
    line.value = static_cast<uint32_t>(m_text.size());
    line.valueLength = static_cast<uint32_t>(value.size());
    m_text.append(value).push_back(0);
    line.hasValue = hasValue;
    m_lines.push_back(line);
    m_pending.store(true, std::memory_order_release);
}

std::string_view CHttpFieldLines::Value(size_t index) const
{
    const Line& line = m_lines[index];
    return {m_text.data() + line.value, line.valueLength};
}

IField* CHttpFieldLines::TakeChain()
{
    static const char kEmpty[1] = {0};
    IField* next = nullptr;
    try {
        for (size_t i = m_lines.size(); i-- > 0;) {
            const Line& line = m_lines[i];
            // Name and value share one runtime string, "name\0value": one allocation a field.
            AStrRef name;
            Strings().CreateAStr(nullptr, static_cast<LONG>(line.nameLength + 1 + line.valueLength), name);
            char* text = const_cast<char*>(name.Ptr());
            std::memcpy(text, m_text.data() + line.name, line.nameLength);
            text[line.nameLength] = 0;
            std::memcpy(text + line.nameLength + 1, m_text.data() + line.value, line.valueLength);
            // No value without a colon; a bare colon gives a present, empty value.
            AStrRef value = !line.hasValue     ? AStrRef()
                            : line.valueLength ? AStrRef(text + line.nameLength + 1, name.Holder())
                                               : AStrRef(kEmpty);
            if (!line.nameLength)
                name.Clear();
            IField* field = nullptr;
            CreateHttpFieldTaking(std::move(name), std::move(value), &field);
            if (next) {
                field->SetNext(next);
                next->Release();
            }
            next = field;
        }
    } catch (...) {
        ReleaseChain(next);
        throw;
    }
    return next;
}

void CHttpFieldLines::Drop()
{
    m_text = {};
    m_lines = {};
    m_pending.store(false, std::memory_order_release);
}

void CreateHttpHeaderRequestWithLines(IHttpHeaderRequest** out, CHttpFieldLines** lines)
{
    CreateWithLines<CImplHttpHeaderRequest>(out, lines);
}
void CreateHttpHeaderResponseWithLines(IHttpHeaderResponse** out, CHttpFieldLines** lines)
{
    CreateWithLines<CImplHttpHeaderResponse>(out, lines);
}

} // namespace httptext

void CreateHttpHeaderRequestObject(REFIID iid, void** out)
{
    SYSUtils::CreateObjectAs<CImplHttpHeaderRequest>(iid, out);
}
void CreateHttpHeaderResponseObject(REFIID iid, void** out)
{
    SYSUtils::CreateObjectAs<CImplHttpHeaderResponse>(iid, out);
}
void CreateHttpFieldObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplHttpField>(iid, out); }

void CreateHttpFieldTaking(AStrRef&& name, AStrRef&& value, IField** out)
{
    if (httptext::HasLineBreak(name.Ptr()) || httptext::HasLineBreak(value.Ptr()))
        SYSUtils::RaiseError(E_INVALIDARG, &IField::kIID);
    auto* field = new CImplHttpField;
    field->AddRef();
    field->Take(std::move(name), std::move(value));
    if (*out)
        (*out)->Release();
    *out = field;
}

IField* FindObjectByNameA(IField* first, const char* name)
{
    for (IField* field = first; field; field = field->GetNext())
        if (HttpFieldNameIs(field, name))
            return field;
    return nullptr;
}

LONG GetContentLength(IHttpHeader* header)
{
    IField* field = header ? FindObjectByNameA(header->GetFirstField(), "content-length") : nullptr;
    if (!field)
        return -1;
    AStrRef value;
    field->GetValue(value);
    return static_cast<LONG>(httptext::ParseDecimal(value.Ptr()).value);
}

IField* AppendHttpField(IHttpHeader* header, const AStrRef& name, const AStrRef& value)
{
    void* p = nullptr;
    CreateHttpFieldObject(IField::kIID, &p);
    if (!p)
        SYSUtils::RaiseError(E_NOINTERFACE, &IField::kIID);
    auto* field = static_cast<IField*>(p);
    try {
        field->SetName(name);
        field->SetValue(value);
    } catch (...) {
        field->Release();
        throw;
    }
    IField* last = header->GetFirstField();
    while (last && last->GetNext())
        last = last->GetNext();
    if (last)
        last->SetNext(field);
    else
        header->SetFirstField(field);
    field->Release(); // the chain holds it now
    return field;
}

} // namespace NETUtils
