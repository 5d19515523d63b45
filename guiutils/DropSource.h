// The drag side of contact drag and drop: a window that starts drags mixes in CDropSourceBinder; a
// drag carries a CDataObject holding the users block and the source-state block.
#pragma once

#include "guiutils/DropStorage.h"
#include "platform/ui/DragDrop.h"

#include "platform/win/ComObject.h"

// A data object over global blocks only: a list of formats, each holding a private copy of a block.
class CDataObject final : public ComObject<IDataObject> {
public:
    // A stored format: which format, target device, aspect, lindex and medium kinds, and its medium.
    struct FORMATETCEX {
        FORMATETC fmt;
        STGMEDIUM* medium = nullptr;
        FORMATETCEX* next = nullptr;
    };

    CDataObject(); // count 1


    // The first stored format whose medium kinds share a bit with the request's and whose format
    // and aspect are equal (lindex and target device are not compared).
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(const FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) override;
    // Stores a copy of the caller's global block under the format (a second call for the same format
    // replaces the first block); with `release` the caller's medium is released on success.
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, void** enumerator) override;
    HRESULT DAdvise(FORMATETC* format, DWORD flags, void* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(void** enumerator) override;

    // A fresh block with the same bytes; null on failure.
    static HGLOBAL DuplicateMemory(HGLOBAL source);
    // How many formats are stored.
    int GetFormatCount() const;

private:
    ~CDataObject() override;
    FORMATETCEX* Find(const FORMATETC* format) const;
    static FORMATETCEX* CreateDefFORMATETCEX(UINT format);
    static STGMEDIUM* CreateDefSTGMEDIUMEX(HGLOBAL copy);
    void RemoveFormat(FORMATETCEX* node);
    void FreeAll();

    FORMATETCEX* m_head = nullptr;
    FORMATETCEX* m_tail = nullptr;
};

class CDropSourceBinder;

class CDropSource final : public ComObject<IDropSource> {
public:
    explicit CDropSource(CDropSourceBinder* owner); // count 1

    // Escape cancels; the left button still down goes on; else the drag drops.
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD effect) override;

private:
    ~CDropSource() override;
    CDropSourceBinder* m_owner;
};

class CDropSourceBinder {
public:
    CDropSourceBinder();
    virtual ~CDropSourceBinder();
    CDropSourceBinder(const CDropSourceBinder&) = delete;
    CDropSourceBinder& operator=(const CDropSourceBinder&) = delete;

    // Drags the users with the source state, modally, copy or move allowed.
    void StartDrag(CStorageUsers* users, DWORD sourceState);
    // A new data object with the users block and the source-state block; false (and `out` null) when
    // a block cannot be made.
    static bool InitializeDataObject(CStorageUsers* users, DWORD sourceState, CDataObject** out);

    IDropSource* GetDropSource() const { return m_pDropSource; }

private:
    CDropSource* m_pDropSource = nullptr;
    CDataObject* m_pDataObject = nullptr;
};
