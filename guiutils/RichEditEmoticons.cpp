#include "guiutils/RichEditEmoticons.h"

#include "guiutils/ChatLink.h"
#include "guiutils/ImageDataObject.h"
#include "model/CaseFold.h"
#include "model/MsgCatalog.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"

#include <QString>

#include <algorithm>

// ---- CRichEditEmoticons --------------------------------------------------------------------------

CRichEditEmoticons::CRichEditEmoticons(QWidget* parent) : RichEdit(parent)
{
    CSettingsReg::CGeneral general;
    general.Reset();
    general.Load();
    m_bShowEmoticons = general.ShowEmoticons != 0;
}

void CRichEditEmoticons::ReplaceEmoticons(int start, int stop)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!m_bShowEmoticons || start < 0 || !host || !GetMainDlg())
        return;
    stop = std::clamp(stop, 0, start);
    // The searched range, kept in step with the control: a replaced code becomes one picture character.
    std::u16string range = GetTextRange(stop, start);
    for (const EmoticonCode& e : kEmoticonCodes) {
        const QString code = QString::fromUtf16(e.code);
        int from = static_cast<int>(range.size());
        for (;;) {
            const QString text = QString::fromUtf16(range.data(), static_cast<qsizetype>(range.size()));
            const int hit = from < code.size() ? -1 : static_cast<int>(text.lastIndexOf(code, from - code.size(), Qt::CaseInsensitive));
            if (hit < 0)
                break;
            BitmapCore picture;
            // The picture carries its emoticon's number, which turns it back into its code; the caret
            // stays where it was (after the code typed last, so after its picture).
            if (host->MakeStripCellBitmap(e.frame, m_crEmoticonBk, picture) && !picture.IsEmpty() &&
                InsertPictureAt(stop + hit, stop + hit + static_cast<int>(code.size()), picture.GetImage(),
                                static_cast<DWORD>(e.frame)))
                range.replace(static_cast<size_t>(hit), static_cast<size_t>(code.size()), 1, u'\uFFFC');
            from = hit; // the next search ends before this hit, picture or not
        }
    }
}

bool CRichEditEmoticons::InsertEmoticon(const BitmapCore& bitmap, int frame)
{
    return CImageDataObject::InsertBitmap(this, bitmap, frame);
}

std::u16string EmoticonCodeOf(int number)
{
    for (const EmoticonCode& e : kEmoticonCodes)
        if (e.frame == number)
            return e.code;
    return {};
}

std::u16string EmoticonNameOf(int number)
{
    for (const EmoticonCode& e : kEmoticonCodes)
        if (e.frame == number)
            return e.name;
    return {};
}

bool ContainsRtlText(const std::u16string& text)
{
    for (char16_t c : text)
        if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x05D0 && c <= 0x05EA))
            return true;
    return false;
}

// ---- CRichChatMsg --------------------------------------------------------------------------------

CRichChatMsg::CRichChatMsg(QWidget* parent)
    : CRichEditEmoticons(parent), m_sPlaceholder(i18n::Locale::Translate(u"Click on a message to view its full content here"))
{
}

BOOL CRichChatMsg::Create(DWORD style, const RECT& rect, win::ui::Window* parent, UINT id)
{
    if (!RichEdit::Create(style, rect, parent, id))
        return FALSE;
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT;
    pf.dxStartIndent = kStartIndent;
    SetParaFormat(pf);
    ShowPlaceholder();
    return TRUE;
}

void CRichChatMsg::SetFormat(COLORREF text, COLORREF back)
{
    CHARFORMAT2 cf;
    cf.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BACKCOLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
    cf.yHeight = kTextHeight;
    cf.crTextColor = text;
    cf.crBackColor = back;
    cf.szFaceName = u"Tahoma";
    SetSelectionCharFormat(cf);
}

void CRichChatMsg::ShowPlaceholder()
{
    SetFormat(kPlaceholderColour, 0xFFFFFF);
    PARAFORMAT2 pf;
    pf.dwMask = PFM_RTLPARA;
    SetParaFormat(pf);
    ReplaceSel(m_sPlaceholder);
}

void CRichChatMsg::SetText(const std::u16string& text)
{
    if (text.empty()) {
        RichEdit::SetWindowText(text);
        return;
    }
    PARAFORMAT2 pf;
    pf.dwMask = PFM_RTLPARA;
    pf.wEffects = ContainsRtlText(text) ? PFE_RTLPARA : 0;
    SetParaFormat(pf);
    RichEdit::SetWindowText(text);
    SetSel(0, -1);
    SetParaFormat(pf);
}

void CRichChatMsg::ShowMessage(const std::u16string& message, const std::u16string& term)
{
    // The term's letters as the message writes them, found by the search's own case folding.
    const std::vector<std::pair<size_t, size_t>> hits = FindCaseFolded(message, term);
    if (hits.empty()) {
        // In the plain format, whatever the message shown before ended in.
        SetText(u"");
        SetFormat(0x000000, 0xFFFFFF);
        SetText(message);
        ReplaceEmoticons(static_cast<int>(message.size()));
        return;
    }
    SetText(u"");
    PARAFORMAT2 pf;
    pf.dwMask = PFM_RTLPARA;
    pf.wEffects = ContainsRtlText(message) ? PFE_RTLPARA : 0;
    SetParaFormat(pf);
    SetFormat(0x000000, 0xFFFFFF);
    ReplaceSel(message.substr(0, hits.front().first));
    int firstLine = -1;
    for (size_t i = 0; i < hits.size(); ++i) {
        const auto [begin, end] = hits[i];
        const size_t tailEnd = i + 1 < hits.size() ? hits[i + 1].first : message.size();
        if (firstLine < 0) {
            int start = 0, selEnd = 0;
            GetSel(start, selEnd);
            firstLine = LineFromChar(selEnd);
        }
        SetFormat(0x000000, kHitBackColour);
        ReplaceSel(message.substr(begin, end - begin));
        SetFormat(0x000000, 0xFFFFFF);
        ReplaceSel(message.substr(end, tailEnd - end));
    }
    ReplaceEmoticons(static_cast<int>(message.size()));
    LineScroll(firstLine);
}

LRESULT CRichChatMsg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS: {
        const LRESULT r = RichEdit::WindowProc(message, wParam, lParam);
        if (GetWindowText() == m_sPlaceholder)
            SetText(u"");
        Invalidate();
        return r;
    }
    case WM_KILLFOCUS:
        if (GetTextLength() == 0)
            ShowPlaceholder();
        {
            const LRESULT r = RichEdit::WindowProc(message, wParam, lParam);
            Invalidate();
            return r;
        }
    default:
        return RichEdit::WindowProc(message, wParam, lParam);
    }
}

void CRichChatMsg::OnLink(UINT mouseMessage, int start, int end) { OnChatLink(*this, mouseMessage, start, end); }
