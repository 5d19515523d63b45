#include "platform/ui/DragDrop.h"

#include "platform/ui/QtText.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Window.h"
#include "platform/win/ComObject.h"
#include "platform/win/LeBytes.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct GlobalBlock {
    std::vector<BYTE> bytes;
    int locks = 0;
};

HGLOBAL GlobalAlloc(UINT /*flags*/, SIZE_T bytes)
{
    try {
        auto* block = new GlobalBlock;
        block->bytes.assign(bytes, 0);
        return block;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* GlobalLock(HGLOBAL block)
{
    if (!block || block->bytes.empty())
        return nullptr;
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL block)
{
    if (!block || block->locks == 0)
        return FALSE;
    return --block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL block) { return block ? block->bytes.size() : 0; }

HGLOBAL GlobalFree(HGLOBAL block)
{
    delete block;
    return nullptr;
}

namespace {

struct FormatTable {
    std::mutex lock;
    std::vector<std::u16string> names; // format 0xC000 + i
};

FormatTable& Formats()
{
    static FormatTable table;
    return table;
}

bool SameNameNoCase(const std::u16string& a, const std::u16string& b)
{
    return QString::compare(win::ui::ToQ(a), win::ui::ToQ(b), Qt::CaseInsensitive) == 0;
}

constexpr UINT kFirstRegistered = 0xC000;

} // namespace

UINT RegisterClipboardFormatW(const std::u16string& name)
{
    if (name.empty())
        return 0;
    FormatTable& t = Formats();
    std::lock_guard<std::mutex> hold(t.lock);
    for (size_t i = 0; i < t.names.size(); ++i)
        if (SameNameNoCase(t.names[i], name))
            return kFirstRegistered + static_cast<UINT>(i);
    if (t.names.size() >= 0x3FFF)
        return 0;
    t.names.push_back(name);
    return kFirstRegistered + static_cast<UINT>(t.names.size() - 1);
}

std::u16string GetClipboardFormatNameW(UINT format)
{
    FormatTable& t = Formats();
    std::lock_guard<std::mutex> hold(t.lock);
    if (format < kFirstRegistered || format - kFirstRegistered >= t.names.size())
        return {};
    return t.names[format - kFirstRegistered];
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
        return;
    if (medium->pUnkForRelease)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL)
        GlobalFree(medium->hGlobal);
    *medium = STGMEDIUM{};
}

HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases)
{
    if (!object)
        return E_INVALIDARG;
    if (lock)
        object->AddRef();
    else if (lastUnlockReleases)
        object->Release();
    return S_OK;
}

// DROPFILES: offset of the names (DWORD), drop point (two LONGs), non-client flag, wide flag; then
// the names, each terminated, and one more terminator.
namespace {
constexpr size_t kDropFilesHeader = 20;
}

UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* buffer, UINT size)
{
    const SIZE_T total = GlobalSize(drop);
    auto* bytes = static_cast<const BYTE*>(GlobalLock(drop));
    if (!bytes)
        return 0;
    UINT result = 0;
    const DWORD offset = total >= kDropFilesHeader ? win::LoadLe32(bytes) : 0;
    const bool wide = total >= kDropFilesHeader && win::LoadLe32(bytes + 16) != 0;
    if (offset >= kDropFilesHeader && offset <= total && wide) {
        // Names are read only while they end inside the block.
        const size_t units = (total - offset) / 2;
        const BYTE* p = bytes + offset;
        auto unit = [&](size_t i) { return static_cast<char16_t>(win::LoadLe16(p + 2 * i)); };
        UINT n = 0;
        size_t i = 0;
        while (i < units && unit(i) != 0) {
            size_t end = i;
            while (end < units && unit(end) != 0)
                ++end;
            if (end == units)
                break; // no terminator inside the block
            if (n == index) {
                result = static_cast<UINT>(end - i);
                if (buffer && size > 0) {
                    const UINT copy = std::min<UINT>(result, size - 1);
                    for (UINT k = 0; k < copy; ++k)
                        buffer[k] = unit(i + k);
                    buffer[copy] = 0;
                    result = copy;
                }
                break;
            }
            ++n;
            i = end + 1;
        }
        if (index == 0xFFFFFFFFu)
            result = n;
    }
    GlobalUnlock(drop);
    return result;
}

namespace win::ui {

std::u16string MimeTypeForFormat(UINT format)
{
    if (format == CF_HDROP)
        return u"text/uri-list";
    return GetClipboardFormatNameW(format);
}

HGLOBAL MakeDropFilesBlock(const std::vector<std::u16string>& files)
{
    size_t units = 1;
    for (const auto& f : files)
        units += f.size() + 1;
    HGLOBAL block = GlobalAlloc(GHND, kDropFilesHeader + 2 * units);
    auto* p = static_cast<BYTE*>(GlobalLock(block));
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    win::StoreLe32(p, static_cast<uint32_t>(kDropFilesHeader));
    win::StoreLe32(p + 16, 1);
    BYTE* out = p + kDropFilesHeader;
    for (const auto& f : files) {
        for (char16_t c : f) {
            win::StoreLe16(out, c);
            out += 2;
        }
        out += 2;
    }
    GlobalUnlock(block);
    return block;
}

namespace {

HGLOBAL BlockOf(const QByteArray& bytes)
{
    HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(bytes.size()));
    if (!block)
        return nullptr;
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, bytes.constData(), static_cast<size_t>(bytes.size()));
        GlobalUnlock(block);
    }
    return block;
}

bool WantsGlobal(const FORMATETC* f) { return f && (f->tymed & TYMED_HGLOBAL) && f->dwAspect == DVASPECT_CONTENT; }

// The local files of a drag's address list.
std::vector<std::u16string> LocalFiles(const QMimeData& mime)
{
    std::vector<std::u16string> files;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile())
            files.push_back(FromQ(url.toLocalFile()));
    return files;
}

class MimeDataObject final : public ComObject<IDataObject> {
public:
    explicit MimeDataObject(const QMimeData* mime) : m_mime(mime) {}

    HRESULT QueryGetData(const FORMATETC* f) override
    {
        if (!WantsGlobal(f) || !Has(f->cfFormat))
            return DV_E_FORMATETC;
        return S_OK;
    }
    HRESULT GetData(const FORMATETC* f, STGMEDIUM* medium) override
    {
        if (!medium)
            return E_POINTER;
        if (QueryGetData(f) != S_OK)
            return DV_E_FORMATETC;
        HGLOBAL block = f->cfFormat == CF_HDROP ? MakeDropFilesBlock(LocalFiles(*m_mime))
                                                : BlockOf(m_mime->data(ToQ(MimeTypeForFormat(f->cfFormat))));
        if (!block)
            return E_OUTOFMEMORY;
        *medium = STGMEDIUM{TYMED_HGLOBAL, block, nullptr};
        return S_OK;
    }
    HRESULT GetDataHere(const FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out) override
    {
        if (out)
            out->ptd = nullptr;
        return DV_E_FORMATETC;
    }
    HRESULT SetData(const FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, void**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, void*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(void**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~MimeDataObject() override = default;

    bool Has(UINT format) const
    {
        if (format == CF_HDROP)
            return !LocalFiles(*m_mime).empty();
        const std::u16string type = MimeTypeForFormat(format);
        return !type.empty() && m_mime->hasFormat(ToQ(type));
    }

    const QMimeData* m_mime;
};

Qt::DropAction ActionOf(DWORD effect)
{
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

DWORD EffectOf(Qt::DropActions actions)
{
    DWORD e = 0;
    if (actions & Qt::CopyAction)
        e |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        e |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        e |= DROPEFFECT_LINK;
    return e;
}

// Turns a registered window's drag events into its drop target's calls.
class DropFilter final : public QObject {
public:
    DropFilter(QWidget* widget, IDropTarget* target) : m_widget(widget), m_target(target)
    {
        m_target->AddRef();
        m_hadAcceptDrops = widget->acceptDrops();
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
    ~DropFilter() override
    {
        if (m_widget) {
            m_widget->removeEventFilter(this);
            m_widget->setAcceptDrops(m_hadAcceptDrops);
        }
        m_target->Release();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_widget)
            return false;
        switch (e->type()) {
        case QEvent::DragEnter: {
            auto* d = static_cast<QDragEnterEvent*>(e);
            ComIn data(CreateMimeDataObject(d->mimeData()));
            DWORD effect = EffectOf(d->possibleActions());
            m_target->DragEnter(data.p, static_cast<DWORD>(MouseKeyFlags(d->buttons(), d->modifiers())), Point(d->position()), &effect);
            Answer(d, effect);
            // The drag stays ours for its moves whatever the target answered, so it can change its mind.
            d->accept();
            return true;
        }
        case QEvent::DragMove: {
            auto* d = static_cast<QDragMoveEvent*>(e);
            DWORD effect = EffectOf(d->possibleActions());
            m_target->DragOver(static_cast<DWORD>(MouseKeyFlags(d->buttons(), d->modifiers())), Point(d->position()), &effect);
            Answer(d, effect);
            return true;
        }
        case QEvent::DragLeave:
            m_target->DragLeave();
            e->accept();
            return true;
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            ComIn data(CreateMimeDataObject(d->mimeData()));
            DWORD effect = EffectOf(d->possibleActions());
            m_target->Drop(data.p, static_cast<DWORD>(MouseKeyFlags(d->buttons(), d->modifiers())), Point(d->position()), &effect);
            Answer(d, effect);
            return true;
        }
        default:
            return false;
        }
    }

private:
    struct ComIn {
        explicit ComIn(IDataObject* d) : p(d) {}
        ~ComIn() { p->Release(); }
        IDataObject* p;
    };

    POINTL Point(const QPointF& local) const
    {
        const QPoint g = m_widget->mapToGlobal(local.toPoint());
        return POINTL{g.x(), g.y()};
    }

    static void Answer(QDropEvent* d, DWORD effect)
    {
        const Qt::DropAction action = ActionOf(effect);
        if (action == Qt::IgnoreAction) {
            d->setDropAction(Qt::IgnoreAction);
            d->ignore();
        } else {
            d->setDropAction(action);
            d->accept();
        }
    }

    QPointer<QWidget> m_widget;
    IDropTarget* m_target;
    bool m_hadAcceptDrops = false;
};

std::map<HWND, std::unique_ptr<DropFilter>>& Registered()
{
    static std::map<HWND, std::unique_ptr<DropFilter>> registered; // GUI thread only
    return registered;
}

std::function<void(const QMimeData&)>& DragObserver()
{
    static std::function<void(const QMimeData&)> observer;
    return observer;
}

} // namespace

IDataObject* CreateMimeDataObject(const QMimeData* mime) { return new MimeDataObject(mime); }

QMimeData* MimeDataFromDataObject(IDataObject* data)
{
    auto* mime = new QMimeData;
    if (!data)
        return mime;
    std::vector<UINT> formats{CF_HDROP};
    {
        FormatTable& t = Formats();
        std::lock_guard<std::mutex> hold(t.lock);
        for (size_t i = 0; i < t.names.size(); ++i)
            formats.push_back(kFirstRegistered + static_cast<UINT>(i));
    }
    for (UINT format : formats) {
        FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (data->QueryGetData(&f) != S_OK)
            continue;
        STGMEDIUM medium;
        if (data->GetData(&f, &medium) != S_OK)
            continue;
        if (medium.tymed == TYMED_HGLOBAL) {
            if (format == CF_HDROP) {
                QList<QUrl> urls;
                const UINT count = DragQueryFileW(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0);
                for (UINT i = 0; i < count; ++i) {
                    std::u16string name(DragQueryFileW(medium.hGlobal, i, nullptr, 0), u'\0');
                    DragQueryFileW(medium.hGlobal, i, name.data(), static_cast<UINT>(name.size() + 1));
                    urls.push_back(QUrl::fromLocalFile(ToQ(name)));
                }
                mime->setUrls(urls);
            } else {
                const SIZE_T size = GlobalSize(medium.hGlobal);
                const void* p = GlobalLock(medium.hGlobal);
                mime->setData(ToQ(MimeTypeForFormat(format)),
                              p ? QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(size)) : QByteArray());
                GlobalUnlock(medium.hGlobal);
            }
        }
        ReleaseStgMedium(&medium);
    }
    return mime;
}

void SetDragObserver(std::function<void(const QMimeData&)> observer) { DragObserver() = std::move(observer); }

} // namespace win::ui

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target)
{
    win::ui::Window* w = win::ui::Window::FromHandle(hwnd);
    if (!w || !target)
        return E_INVALIDARG;
    auto& registered = win::ui::Registered();
    if (registered.count(hwnd))
        return DRAGDROP_E_ALREADYREGISTERED;
    registered.emplace(hwnd, std::make_unique<win::ui::DropFilter>(w, target));
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd)
{
    auto& registered = win::ui::Registered();
    auto it = registered.find(hwnd);
    if (it == registered.end())
        return DRAGDROP_E_NOTREGISTERED;
    auto filter = std::move(it->second);
    registered.erase(it);
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect)
{
    if (effect)
        *effect = DROPEFFECT_NONE;
    if (!data || !source)
        return E_INVALIDARG;
    // The drag belongs to the application object: the layer's call shape names no window.
    QDrag drag(QCoreApplication::instance());
    QMimeData* mime = win::ui::MimeDataFromDataObject(data);
    drag.setMimeData(mime);
    if (auto& observer = win::ui::DragObserver())
        observer(*mime);
    Qt::DropActions allowed;
    if (okEffects & DROPEFFECT_COPY)
        allowed |= Qt::CopyAction;
    if (okEffects & DROPEFFECT_MOVE)
        allowed |= Qt::MoveAction;
    if (okEffects & DROPEFFECT_LINK)
        allowed |= Qt::LinkAction;
    // Qt's drag loop keeps the source's rule: Escape cancels, releasing the button drops.
    const Qt::DropAction done = drag.exec(allowed);
    const DWORD chosen = win::ui::EffectOf(done);
    if (effect)
        *effect = chosen;
    return chosen == DROPEFFECT_NONE ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
}
