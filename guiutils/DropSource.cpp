#include "guiutils/DropSource.h"

#include "platform/ui/Messages.h"
#include "runtime/Log.h"

#include <cstring>
#include <new>

#define DND_LOG LOG_SITE("guts", LOG_ERROR)

// ---- CDataObject ---------------------------------------------------------------------------------

CDataObject::CDataObject() = default;

CDataObject::~CDataObject() { FreeAll(); }

CDataObject::FORMATETCEX* CDataObject::Find(const FORMATETC* format) const
{
    if (!format)
        return nullptr;
    for (FORMATETCEX* n = m_head; n; n = n->next)
        if ((format->tymed & n->fmt.tymed) && format->cfFormat == n->fmt.cfFormat &&
            format->dwAspect == n->fmt.dwAspect)
            return n;
    return nullptr;
}

HRESULT CDataObject::GetData(const FORMATETC* format, STGMEDIUM* medium)
{
    if (!medium)
        return E_POINTER;
    FORMATETCEX* node = Find(format);
    if (!node)
        return DV_E_FORMATETC;
    medium->tymed = node->medium->tymed;
    medium->pUnkForRelease = nullptr;
    medium->hGlobal = nullptr;
    if (node->medium->tymed != TYMED_HGLOBAL)
        return DV_E_FORMATETC;
    medium->hGlobal = DuplicateMemory(node->medium->hGlobal);
    return S_OK;
}

HRESULT CDataObject::GetDataHere(const FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }

HRESULT CDataObject::QueryGetData(const FORMATETC* format) { return Find(format) ? S_OK : DV_E_FORMATETC; }

HRESULT CDataObject::GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out)
{
    if (out)
        out->ptd = nullptr;
    return DV_E_FORMATETC;
}

HRESULT CDataObject::SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release)
{
    if (!format || !medium)
        return E_INVALIDARG;
    if (FORMATETCEX* node = Find(format)) {
        ReleaseStgMedium(node->medium);
        delete node->medium;
        node->medium = nullptr;
        HGLOBAL copy = DuplicateMemory(medium->hGlobal);
        node->medium = copy ? CreateDefSTGMEDIUMEX(copy) : nullptr;
        if (!node->medium) {
            GlobalFree(copy);
            RemoveFormat(node);
            return E_FAIL;
        }
    } else {
        FORMATETCEX* fresh = CreateDefFORMATETCEX(format->cfFormat);
        HGLOBAL copy = fresh ? DuplicateMemory(medium->hGlobal) : nullptr;
        STGMEDIUM* stored = copy ? CreateDefSTGMEDIUMEX(copy) : nullptr;
        if (!stored) {
            GlobalFree(copy);
            delete fresh;
            return E_FAIL;
        }
        fresh->medium = stored;
        if (m_tail)
            m_tail->next = fresh;
        else
            m_head = fresh;
        m_tail = fresh;
    }
    if (release)
        ReleaseStgMedium(medium);
    return S_OK;
}

HRESULT CDataObject::EnumFormatEtc(DWORD, void**) { return E_NOTIMPL; }
HRESULT CDataObject::DAdvise(FORMATETC*, DWORD, void*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT CDataObject::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT CDataObject::EnumDAdvise(void**) { return OLE_E_ADVISENOTSUPPORTED; }

HGLOBAL CDataObject::DuplicateMemory(HGLOBAL source)
{
    const SIZE_T size = GlobalSize(source);
    HGLOBAL target = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!target) {
        LogWrite(DND_LOG, u"CDataObject::DuplicateMemory()->GlobalAlloc() - %x", GetLastError());
        return nullptr;
    }
    if (size == 0)
        return target;
    void* to = GlobalLock(target);
    if (!to) {
        LogWrite(DND_LOG, u"CDataObject::DuplicateMemory()->GlobalLock(hTarget) - %x", GetLastError());
        GlobalFree(target);
        return nullptr;
    }
    const void* from = GlobalLock(source);
    if (!from) {
        LogWrite(DND_LOG, u"CDataObject::DuplicateMemory()->GlobalLock(hSource) - %x", GetLastError());
        GlobalUnlock(target);
        GlobalFree(target);
        return nullptr;
    }
    std::memcpy(to, from, size);
    GlobalUnlock(source);
    GlobalUnlock(target);
    return target;
}

int CDataObject::GetFormatCount() const
{
    int n = 0;
    for (FORMATETCEX* p = m_head; p; p = p->next)
        ++n;
    return n;
}

CDataObject::FORMATETCEX* CDataObject::CreateDefFORMATETCEX(UINT format)
{
    auto* node = new (std::nothrow) FORMATETCEX;
    if (!node) {
        LogWrite(DND_LOG, u"CDataObject::CreateDefFORMATETCEX() -> HeapAlloc()");
        return nullptr;
    }
    node->fmt = FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return node;
}

STGMEDIUM* CDataObject::CreateDefSTGMEDIUMEX(HGLOBAL copy)
{
    auto* medium = new (std::nothrow) STGMEDIUM;
    if (!medium) {
        LogWrite(DND_LOG, u"CDataObject::CreateDefSTGMEDIUMEX() -> HeapAlloc()");
        return nullptr;
    }
    *medium = STGMEDIUM{TYMED_HGLOBAL, copy, nullptr};
    return medium;
}

void CDataObject::RemoveFormat(FORMATETCEX* node)
{
    FORMATETCEX* prev = nullptr;
    for (FORMATETCEX* p = m_head; p; prev = p, p = p->next) {
        if (p != node)
            continue;
        (prev ? prev->next : m_head) = p->next;
        if (m_tail == p)
            m_tail = prev;
        if (p->medium) {
            ReleaseStgMedium(p->medium);
            delete p->medium;
        }
        delete p;
        return;
    }
}

void CDataObject::FreeAll()
{
    for (FORMATETCEX* p = m_head; p;) {
        FORMATETCEX* next = p->next;
        if (p->medium) {
            ReleaseStgMedium(p->medium);
            delete p->medium;
        }
        delete p;
        p = next;
    }
    m_head = m_tail = nullptr;
}

// ---- CDropSource ---------------------------------------------------------------------------------

CDropSource::CDropSource(CDropSourceBinder* owner) : m_owner(owner) {}

CDropSource::~CDropSource() { m_owner = nullptr; }

HRESULT CDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    if (escapePressed)
        return DRAGDROP_S_CANCEL;
    if (keyState & MK_LBUTTON)
        return S_OK;
    return DRAGDROP_S_DROP;
}

HRESULT CDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

// ---- CDropSourceBinder ---------------------------------------------------------------------------

CDropSourceBinder::CDropSourceBinder() : m_pDropSource(new CDropSource(this)) {}

CDropSourceBinder::~CDropSourceBinder()
{
    if (m_pDataObject)
        m_pDataObject->Release();
    if (m_pDropSource)
        m_pDropSource->Release();
}

namespace {

// Stores `bytes` under the named format as a global block; false when the block cannot be made.
bool StoreBlock(CDataObject* data, const char16_t* formatName, const std::vector<BYTE>& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
    if (!block) {
        LogWrite(DND_LOG, u"CDropSourceBinder::InitializeDataObject->GlobalAlloc() - %x", GetLastError());
        return false;
    }
    void* p = GlobalLock(block);
    if (!p) {
        LogWrite(DND_LOG, u"CDropSourceBinder::InitializeDataObject->GlobalLock() - %x", GetLastError());
        GlobalFree(block);
        return false;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(block);
    FORMATETC f{RegisterClipboardFormatW(formatName), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
    if (data->SetData(&f, &medium, TRUE) != S_OK) {
        GlobalFree(block);
        return false;
    }
    return true;
}

} // namespace

bool CDropSourceBinder::InitializeDataObject(CStorageUsers* users, DWORD sourceState, CDataObject** out)
{
    if (!out)
        return false;
    *out = nullptr;
    static const CStorageUsers none;
    const CStorageUsers& u = users ? *users : none;
    auto* data = new CDataObject;
    *out = data;
    if (!StoreBlock(data, dropformat::kUsersFormat, dropformat::BuildUsersBlock(u.m_lstIds, u.m_lstNames)) ||
        !StoreBlock(data, dropformat::kSourceStateFormat, dropformat::BuildSourceStateBlock(sourceState))) {
        data->Release();
        *out = nullptr;
        return false;
    }
    return true;
}

void CDropSourceBinder::StartDrag(CStorageUsers* users, DWORD sourceState)
{
    CObjPtr<CStorageUsers> hold(users);
    if (m_pDataObject) {
        m_pDataObject->Release();
        m_pDataObject = nullptr;
    }
    if (!InitializeDataObject(users, sourceState, &m_pDataObject))
        return;
    DWORD effect = DROPEFFECT_NONE;
    DoDragDrop(m_pDataObject, m_pDropSource, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    if (m_pDataObject) {
        m_pDataObject->Release();
        m_pDataObject = nullptr;
    }
}
