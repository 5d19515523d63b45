// The common base of the small progress windows that run one transfer against the web services (the
// file upload, the download of a recording or a video message, the upload of the log files). It gives
// them a Cancel button, a standard face (a light body with a picture and an icon for the kind of
// transfer, a title line and a dark band along the bottom) and three hooks through which a derived
// window creates, labels and places its own controls, always in that order. The transfer itself, its
// progress and its close handling belong to the derived windows. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"

#include <string>

inline constexpr UINT IDC_TRANSFER_CANCEL = 2034;

class CDCEx;

// The parts of the transfer face that the receiving window shares: the dark band along the bottom of
// the body (its light gradient from `bandTop` pixels above the bottom, the frame from 30) and the grey
// bold title line from `titleLeft` inside the body.
void DrawTransferBand(CDCEx& dc, const RECT& body, int bandTop);
void DrawTransferTitle(CDCEx& dc, const RECT& body, int titleLeft, const std::u16string& title);

class CTransferDlg : public CVelmoBaseDlg {
public:
    // Transfer kinds and what draws them.
    static constexpr int kKindFileUpload = 1;
    static constexpr int kKindVideoMessageDownload = 28;
    static constexpr int kKindRecordingDownload = 52;
    static constexpr int kKindLogUpload = 71;
    static constexpr UINT kCancelStrip = 2017;
    static constexpr int kTitleOffset = 50;
    static constexpr COLORREF kBodyColour = 0xF0F0F0;

    CTransferDlg(UINT templateId, int kind, win::ui::Window* parent = nullptr);
    ~CTransferDlg() override;

    // The picture resource that shows a kind.
    static UINT KindPicture(int kind);
    // Whether a kind also shows its cell of the main window's icon strip.
    static bool KindShowsStripIcon(int kind) { return kind != 51 && kind != 52 && kind != 71; }

    int GetKind() const { return m_nKind; }
    const std::u16string& GetTitle() const { return m_sTitle; }
    // Sets the title line and repaints the title area.
    void SetTitle(const std::u16string& title);
    CBtnEx& CancelButton() { return m_btnCancel; }

    // The hooks, run in this order at initialisation. Derived windows call the base first.
    // The Cancel button from its strip, as big as one frame.
    virtual void CreateControls();
    // "Cancel" on the button.
    virtual void SetTexts();
    // The Cancel button 5 pixels from the body's right edge and 4 from its bottom.
    virtual void LayoutControls();

    void OnDraw(HDC dc) override;

protected:
    BOOL OnInitDialog() override;
    // The window without the system caption style (the base draws its own caption).
    void DropSystemCaption();

    CBtnEx m_btnCancel;
    std::u16string m_sTitle;
    // Where the title line starts inside the body.
    int m_nTitleLeft = kTitleOffset;
    const int m_nKind;
    BitmapCore m_KindPicture;
};
