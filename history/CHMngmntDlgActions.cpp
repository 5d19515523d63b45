// What the chat history window does with the messages it shows: the search with its next and previous
// match, removing rows, clearing a contact, the rows' menu, copying and the export to a text file.
#include "history/CHMngmntDlg.h"

#include "guiutils/FileDialogEx.h"
#include "guiutils/MarkupText.h"
#include "guiutils/MenuXP.h"
#include "history/ClipboardText.h"
#include "platform/ui/Menu.h"
#include "platform/win/Format.h"
#include "recording/SaveAs.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <memory>
#include <vector>

using namespace win::ui;

namespace {

const LogSite* ExportLogSite()
{
    static const LogSite site{LogTag("hist"), u"CHMngmntDlg", 1756, LOG_INFO};
    return &site;
}

constexpr size_t kExportRecipients = 5;

// A row as the clipboard and the export have it: sender id, recipients, date, text.
std::u16string TextLine(const std::u16string& from, const std::u16string& to, const std::u16string& date,
                        const std::u16string& text)
{
    return win::FormatW(u"%s\t%s\t%s\t%s\r\n", from.c_str(), to.c_str(), CChatHistoryMgr::FormatDate(date).c_str(),
                        text.c_str());
}

// UTF-16 little-endian, unit by unit.
void WriteUtf16(SYSUtils::IStreamSeq* out, const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (!bytes.empty())
        out->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

} // namespace

// ---- search --------------------------------------------------------------------------------------

void CCHMngmntDlg::RepaintNotFound()
{
    RECT b{};
    GetBodyRect(&b);
    const RECT line{b.left + 23, b.bottom - 140, b.left + 423, b.bottom - 124};
    InvalidateRect(&line);
}

void CCHMngmntDlg::OnFindTextChanged()
{
    if (!m_bInitialised)
        return;
    m_bNotFound = false;
    RepaintNotFound();
    const std::u16string text = SearchText();
    m_btnFindNext.setEnabled(!text.empty());
    m_btnFindPrevious.setEnabled(!text.empty());
    if (!text.empty()) {
        KillTimer(kFindTimer);
        SetTimer(kFindTimer, kFindDelayMs);
        return;
    }
    // No text: the preview's message without its marks.
    if (m_reMessage.GetWindowText() != m_reMessage.Placeholder())
        if (const CObjPtr<CHistoryListItem> item = m_List.GetItem(m_List.GetNextItem(-1, LVNI_SELECTED)))
            m_reMessage.ShowMessage(item->m_strText, u"");
}

void CCHMngmntDlg::OnFindTimer()
{
    KillTimer(kFindTimer);
    m_nFindKey = 0;
    m_List.DeselectAll();
    m_pMgr->DropTempTable(u"find_temp_table");
    StartFind();
}

void CCHMngmntDlg::StartFind()
{
    const std::u16string text = SearchText();
    if (text.empty())
        return;
    m_bFindPending = true;
    m_btnFindNext.setEnabled(false);
    m_btnFindPrevious.setEnabled(false);
    if (GetSelectedContactId().empty())
        return;
    m_bRequestPending = true;
    UpdateCursor();
    // The text is bound and matched literally by the store, which folds its case as the messages'.
    m_pMgr->PerformFind(m_nFindDirection, m_List.GetSortValue() == -1, false, text, m_nFindKey);
}

void CCHMngmntDlg::OnBtnFind(int direction)
{
    m_nFindDirection = direction;
    m_bNotFound = false;
    RepaintNotFound();
    if (const CObjPtr<CHistoryListItem> item = m_List.GetItem(m_List.GetNextItem(-1, LVNI_SELECTED)))
        m_nFindKey = item->GetKey();
    StartFind();
}

void CCHMngmntDlg::FinishPerformFind(CppSQLite3Query& query, int32_t firstRow, uint64_t anchor)
{
    m_bRequestPending = false;
    if (firstRow == 0) {
        FinishLoad(true);
        return;
    }
    m_nFirst = firstRow;
    m_nFindKey = anchor;
    FillRows(query, false);
    m_List.Invalidate();
    FinishLoad(false);
}

// ---- removal -------------------------------------------------------------------------------------

void CCHMngmntDlg::OnBtnRemove()
{
    std::unique_ptr<std::vector<std::u16string>> numbers, dates;
    int lowest = -1;
    for (int row = m_List.GetItemCount() - 1; row >= 0; --row) {
        if (!(m_List.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        if (!numbers) {
            numbers = std::make_unique<std::vector<std::u16string>>();
            dates = std::make_unique<std::vector<std::u16string>>();
        }
        if (const CObjPtr<CHistoryListItem> item = m_List.GetItem(row)) {
            numbers->push_back(item->m_strMsgId);
            dates->push_back(item->m_strDate);
        }
        m_List.DeleteItem(row);
        m_nTotal = std::max(m_nTotal - 1, 0);
        lowest = row;
    }
    if (numbers)
        m_pMgr->RemoveChatInfo(std::move(numbers), std::move(dates));
    m_List.Invalidate();
    RepaintStrip();
    if (m_nTotal > 0 && lowest >= 0 && m_List.GetItemCount() > 0) {
        const int select = std::min(lowest > 0 ? lowest - 1 : 0, m_List.GetItemCount() - 1);
        m_List.SetItemState(select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    if (m_nTotal == 0 && lowest >= 0) {
        const std::u16string id = GetSelectedContactId();
        m_pMgr->RemoveContact(id);
        const int entry = m_cbContacts.GetCurSel();
        if (entry >= 0) {
            delete reinterpret_cast<std::u16string*>(m_cbContacts.GetItemData(entry));
            m_cbContacts.DeleteString(entry);
        }
        m_SelectorTexts.erase(id);
        m_cbContacts.SetCurSel(-1);
        m_cbContacts.SetWindowText(Tr(u"<Select contact>"));
        m_btnSaveAs.setEnabled(false);
        m_btnClearHistory.setEnabled(false);
        m_List.hide();
    }
    if (m_List.GetItemCount() == 0 && lowest >= 0)
        LoadSelectedContact();
}

void CCHMngmntDlg::OnBtnClearHistory()
{
    const std::u16string id = GetSelectedContactId();
    if (id.empty())
        return;
    const CObjPtr<CGUIUser> contact = ContactById(id);
    if (!contact)
        return;
    const std::u16string text =
        win::FormatW(Tr(u"Are you sure that you want to delete all chat history records with the contact listed "
                        u"below?\n\nBy selecting \"yes\", your chat history will be permanently deleted.\n\n"
                        u"<B><COLOR$1475503>%s</COLOR></B>")
                         .c_str(),
                     MarkupText::Literal(contact->GetGuiName()).c_str());
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Chat history"), text, true);
    box.m_nDefaultButton = 2;
    if (box.DoModal() != IDYES)
        return;
    m_pMgr->RemoveByChatInfo(id, m_cbPeriod.GetCurSel() < 0 ? 3 : m_cbPeriod.GetCurSel());
    m_List.DeleteAllItems();
    m_List.hide();
    m_lblNoItems.hide();
    m_nTotal = 0;
    m_nFirst = 1;
    RepaintStrip();
    m_SelectorTexts.erase(id);
    if (!m_bContactsLoading)
        LoadContacts();
    m_pMgr->DropTempTable(u"main_temp_table");
    m_pMgr->DropTempTable(u"find_temp_table");
}

// ---- the rows' menu and the clipboard ------------------------------------------------------------

void CCHMngmntDlg::OnListContextMenu()
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, IDM_REMOVE, Tr(u"Remove"));
    AppendMenuW(menu, MF_STRING, IDM_COPY, Tr(u"Copy to clipboard"));
    CMenuXP xp;
    xp.InitDefaults();
    xp.AttachMenu(menu);
    xp.MakeOwnerDrawn(menu);
    const POINT at = GetCursorPos();
    xp.TrackPopup(this, at.x, at.y, at.x, at.y, TPM_LEFTALIGN);
}

void CCHMngmntDlg::OnCopyToClipboard()
{
    std::u16string text;
    for (int row = 0; row < m_List.GetItemCount(); ++row)
        if (m_List.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
            if (const CObjPtr<CHistoryListItem> item = m_List.GetItem(row))
                text += TextLine(item->m_strFromId, item->m_strTo, item->m_strDate, item->m_strText);
    if (CopyTextToClipboard(text, GetSafeHwnd()))
        return;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Chat history"), Tr(u"Failed copying to clipboard"), false);
    box.DoModal();
}

// ---- export --------------------------------------------------------------------------------------

void CCHMngmntDlg::OnBtnSaveAs()
{
    if (GetSelectedContactId().empty() || m_cbPeriod.GetCurSel() < 0)
        return;
    m_pMgr->PrepareExportToFile();
}

std::u16string CCHMngmntDlg::ExportText(const std::u16string& contactId, CppSQLite3Query& query)
{
    std::u16string text = win::FormatW(u"Velmo chat history\r\nContact name: %s\r\n\n\n", contactId.c_str());
    for (; !query.eof(); query.nextRow()) {
        std::u16string to;
        for (size_t column = 3; column < 3 + kExportRecipients; ++column)
            AppendDisplayName(to, Field(query, static_cast<int>(column)));
        text += TextLine(Field(query, 2), to, Field(query, 14), Field(query, 1));
    }
    return text;
}

void CCHMngmntDlg::FinishedPrepareExportToFile(CppSQLite3Query& query)
{
    try {
        if (query.eof()) {
            LogWrite(ExportLogSite(), u"CCHMngmntDlg::FinishedPrepareExportToFile() - no items were found to export");
            return;
        }
        const std::u16string id = GetSelectedContactId();
        if (id.empty())
            return;
        // Read to its end before the dialog: the rows' table is free again while the user chooses.
        const std::u16string text = ExportText(id, query);
        CFileDialogEx dialog(Tr(u"Export to text file"), OFN_EXPLORER | OFN_OVERWRITEPROMPT, u"Text Files (*.txt)|*.txt||",
                             this, u"Select Files Directory", false);
        dialog.SetSaveDefaults(u"txt", win::FormatW(Tr(u"%s_velmo_chat_history.txt").c_str(), id.c_str()));
        if (dialog.DoModal() != CFileDialogEx::kIdOk)
            return;
        const std::vector<std::u16string> paths = dialog.GetPathNames();
        if (paths.empty())
            return;
        // Written beside the target and moved over it once whole: a failed export leaves the old file.
        SaveThroughPartFile(paths.front(), [&](SYSUtils::IStreamSeq* out) {
            static const uint8_t kBom[2] = {0xFF, 0xFE};
            out->Write(kBom, 2);
            WriteUtf16(out, text);
        });
    } catch (...) {
        // An export that cannot be written ends without a message.
    }
}
