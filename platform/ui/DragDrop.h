// Drag and drop between windows, and with other programs, in the OLE call shapes: global memory
// blocks, clipboard formats, data objects, drop targets registered on windows, and a modal drag.
//
// On Qt a drag carries QMimeData. A registered clipboard format travels as a MIME type named exactly
// as the format ("CLIPBOARD_FORMAT_USERS"), its block byte for byte; CF_HDROP travels as
// "text/uri-list" of local files and is handed to readers as a DROPFILES block of wide names
// (DragQueryFileW). GUI thread only.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

class QMimeData;

// ---- Global memory blocks ------------------------------------------------------------------------
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

inline constexpr UINT GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of `bytes` (zeroed: every block starts zeroed here). Null when it cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's bytes, null for a null handle or an empty block; each lock is paired with an unlock.
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
// Null when freed.
HGLOBAL GlobalFree(HGLOBAL block);

// ---- Clipboard formats ---------------------------------------------------------------------------
inline constexpr UINT CF_TEXT = 1, CF_UNICODETEXT = 13, CF_HDROP = 15;

// The number of a named format, the same for a name (case-blind) for the process's life; numbers
// start at 0xC000. 0 for an empty name.
UINT RegisterClipboardFormatW(const std::u16string& name);
// The name of a registered format, empty for none.
std::u16string GetClipboardFormatNameW(UINT format);

// ---- Data objects --------------------------------------------------------------------------------
inline constexpr DWORD TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4;
inline constexpr DWORD DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4;

inline constexpr HRESULT DV_E_FORMATETC = MakeHr(0x80040064);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = MakeHr(0x80040003);
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

inline constexpr DWORD DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;

struct DVTARGETDEVICE;

struct FORMATETC {
    UINT cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    LONG lindex = -1;
    DWORD tymed = TYMED_HGLOBAL;
};

struct STGMEDIUM {
    DWORD tymed = TYMED_NULL;
    HGLOBAL hGlobal = nullptr;
    IUnknown* pUnkForRelease = nullptr;
};

// Frees what the medium holds (its global block, or releases its release object instead) and clears it.
void ReleaseStgMedium(STGMEDIUM* medium);

struct IDataObject : IUnknown {
    static constexpr IID kIID = MakeGuid("0000010E-0000-0000-C000-000000000046");
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    // Enumerating formats and advise sinks have no use here; the parameters stay opaque.
    virtual HRESULT EnumFormatEtc(DWORD direction, void** enumerator) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, void* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(void** enumerator) = 0;

protected:
    ~IDataObject() = default;
};

// ---- Drop targets and sources --------------------------------------------------------------------
struct POINTL {
    LONG x = 0;
    LONG y = 0;
};

struct IDropTarget : IUnknown {
    static constexpr IID kIID = MakeGuid("00000122-0000-0000-C000-000000000046");
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;

protected:
    ~IDropTarget() = default;
};

struct IDropSource : IUnknown {
    static constexpr IID kIID = MakeGuid("00000121-0000-0000-C000-000000000046");
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;

protected:
    ~IDropSource() = default;
};

// Keeps (lock TRUE: one reference added) or lets go of (lock FALSE: released when
// `lastUnlockReleases`) an object for the program's own holders. S_OK.
HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases);

// Drags over the window reach `target` (one reference held until revoked): DragEnter when a drag
// comes in, DragOver as it moves, DragLeave when it goes out, Drop when it is dropped, each with the
// key state (MK_*) and the point in screen coordinates. S_OK; E_INVALIDARG for no window of this
// thread or no target; a window registered twice keeps its first target (DRAGDROP_E_ALREADYREGISTERED).
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = MakeHr(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = MakeHr(0x80040101);
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);

// Runs a drag of `data` modally until it is dropped or cancelled: the data object's blocks for every
// format it answers (CF_HDROP and the registered formats) go into the drag's MIME data. `effect`
// gets the effect the drop chose (DROPEFFECT_NONE when cancelled). DRAGDROP_S_DROP or
// DRAGDROP_S_CANCEL; E_INVALIDARG without a data object or a source.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);

// The files of a CF_HDROP block: index 0xFFFFFFFF answers the count; else the length of name `index`
// (without its terminator), copied into `buffer` cut to `size` - 1 characters and terminated when a
// buffer is given. 0 for a malformed block or an index past the end.
using HDROP = HGLOBAL;
UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* buffer, UINT size);

namespace win::ui {

// The MIME type a clipboard format travels as: its name for a registered format, "text/uri-list" for
// CF_HDROP, empty for a format that does not travel.
std::u16string MimeTypeForFormat(UINT format);
// A data object that reads a drag's MIME data (not owned; it must outlive the object): a format is
// there when its MIME type is, and GetData hands out a fresh global block of it. Count 1.
IDataObject* CreateMimeDataObject(const QMimeData* mime);
// Builds a drag's MIME data from a data object, as DoDragDrop does. Caller owns the result.
QMimeData* MimeDataFromDataObject(IDataObject* data);
// A CF_HDROP block of the given names (DROPFILES header, wide names, double terminator).
HGLOBAL MakeDropFilesBlock(const std::vector<std::u16string>& files);

// Called with each drag's MIME data just before the drag runs (tests read the dragged data there).
// Null removes it.
void SetDragObserver(std::function<void(const QMimeData&)> observer);

} // namespace win::ui
