#include "guidlgs/MiddlePaneDlg.h"

#include "guidlgs/ChatEvents.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ImageDataObject.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/FontPicker.h"
#include "runtime/Log.h"

#include <QTextDocument>
#include <QTextEdit>

#include <array>

namespace {

constexpr UINT kMiddlePaneSendStrip = 17036;
constexpr UINT kFontStrip = 4011;
constexpr UINT kRtlStrip = 4037;
constexpr UINT kLtrStrip = 4038;
constexpr UINT kEmoticonStrip = 4039;
constexpr DWORD kStatChatSend = 290;
constexpr int kChecked = 2;
constexpr size_t kNoticeCapacity = 200; // characters with the terminator
constexpr COLORREF kPaneColour = 0x404040;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CMiddlePaneDlg, win::ui::Dialog)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_MESSAGE(WM_DESTROY, &CMiddlePaneDlg::OnDestroy)
ON_COMMAND(IDC_CHAT_SEND, &CMiddlePaneDlg::OnSend)
ON_COMMAND(IDC_CHAT_FONT, &CMiddlePaneDlg::OnChangeFont)
ON_MESSAGE(WM_CHAT_SEND, &CMiddlePaneDlg::OnSendMsg)
ON_MESSAGE(WM_CHAT_INSERT_EMOTICON, &CMiddlePaneDlg::OnInsertEmoticon)
ON_MESSAGE(WM_CHECKBOX_TOGGLED, &CMiddlePaneDlg::OnCheckBoxClicked)
ON_MESSAGE(WM_CHAT_FOCUS_INPUT, &CMiddlePaneDlg::OnFocusInputMsg)
ON_MESSAGE(WM_CHAT_SET_DIRECTION, &CMiddlePaneDlg::OnSetDirection)
ON_MESSAGE(WM_CHAT_CLOSE_EMOTICONS, &CMiddlePaneDlg::OnCloseEmoticons)
ON_MESSAGE(WM_KEYDOWN, &CMiddlePaneDlg::OnKeyDownMsg)
END_MESSAGE_MAP()

CMiddlePaneDlg::CMiddlePaneDlg()
    : m_LTR(kLtrStrip), m_RTL(kRtlStrip), m_EmoticonsBtn(kEmoticonStrip), m_pTypingUsers(new CGUIUsers)
{
}

CMiddlePaneDlg::~CMiddlePaneDlg()
{
    if (!IsDestroyed())
        DestroyWindow();
}

BOOL CMiddlePaneDlg::Create(IChatInputOwner* owner, win::ui::Window* parent, const RECT& rect)
{
    m_pOwner = owner;
    setParent(parent);
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

BOOL CMiddlePaneDlg::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    m_pEmoticons = std::make_unique<CEmoticonsDlg>();
    m_pEmoticons->Create(this, m_pOwner ? &m_pOwner->ChatSubject() : nullptr, RECT{8, 19, width() - 20, 47});
    m_pEmoticons->hide(); // until the emoticon button is checked
    m_Label.Create(u"", 0, RECT{0, 0, 10, 15}, this, IDC_CHAT_LABEL);
    m_Label.m_crText = 0xCCCCCC;
    m_Label.m_crBack = kPaneColour;
    m_Label.m_bOwnBack = true;
    m_Notice.Create(u"", 0, RECT{0, 0, 10, 14}, this, IDC_CHAT_TYPING);
    m_Notice.m_crText = 0x0099FF;
    m_Notice.m_crBack = kPaneColour;
    m_Notice.m_bOwnBack = true;
    m_Send.m_strFontFace = u"Arial";
    m_Send.m_nFontHeight = 20;
    m_Send.m_nFontStyle = 1;
    m_Send.m_crText = 0x313131;
    m_Send.m_crDisabledText = 0x000000;
    m_Send.Create(u"", kMiddlePaneSendStrip, this, IDC_CHAT_SEND, 0, 0, WS_DISABLED);
    m_Font.Create(u"", kFontStrip, this, IDC_CHAT_FONT, 0, 0, 0);
    m_EmoticonsBtn.Create(u"", this, IDC_CHAT_EMOTICONS, RECT{0, 0, 33, 24}, 0);
    m_LTR.Create(u"", this, IDC_CHAT_LTR, RECT{0, 0, 33, 24}, 0);
    m_RTL.Create(u"", this, IDC_CHAT_RTL, RECT{0, 0, 33, 24}, 0);
    m_Input.Create(WS_VSCROLL | WS_TABSTOP, RECT{0, 0, 10, 10}, this, IDC_CHAT_INPUT);
    SetTexts();
    InitInput();
    Layout();
    m_Input.setFocus();
    SetDirection(false);
    m_Input.SetWindowText(u"");
    m_strLastText.clear();
    return TRUE;
}

void CMiddlePaneDlg::InitInput()
{
    m_Input.m_crEmoticonBk = 0x000000;
    m_Input.SetBackgroundColour(0x000000);
    m_Input.SetAutoUrlDetect(true);
    m_Input.SetLimitText(kChatInputLimit);
    m_Input.m_bCaretToEndOnFocus = true;
    QObject::connect(m_Input.Editor()->document(), &QTextDocument::contentsChanged, this, [this] { OnTextChanged(); });
    SkinScrollbars_Install(&m_scroll, &m_Input);
    m_scroll.vert.style = 2;
    m_scroll.horz.style = 2;
}

void CMiddlePaneDlg::SetTexts()
{
    m_Label.SetWindowText(Tr(u"Your text:"));
    m_Notice.SetWindowText(u"");
    m_Send.SetText(Tr(u"Send"));
    m_Font.SetToolTipText(true, Tr(u"Change font"));
    m_LTR.SetToolTipText(true, Tr(u"Left to Right"));
    m_RTL.SetToolTipText(true, Tr(u"Right to Left"));
    m_EmoticonsBtn.SetToolTipText(true, Tr(m_EmoticonsBtn.IsChecked() ? u"Close emoticons" : u"Select an emoticon"));
}

void CMiddlePaneDlg::OnLangChanged()
{
    if (!GetSafeHwnd() || IsDestroyed())
        return;
    SetTexts();
    update();
}

void CMiddlePaneDlg::Layout()
{
    const int w = width();
    const int h = height();
    m_Notice.setGeometry(10, 3, w - 16, 14);
    if (m_pEmoticons && m_pEmoticons->GetSafeHwnd())
        m_pEmoticons->setGeometry(8, 19, w - 28, 28);
    m_EmoticonsBtn.setGeometry(w - 172, 50, 33, 24);
    m_LTR.setGeometry(w - 121, 50, 33, 24);
    m_RTL.setGeometry(w - 84, 50, 33, 24);
    m_Font.MoveTo(w - 33, 50);
    m_Font.ApplyRect();
    m_Label.setGeometry(10, 62, w - 182, 15);
    m_Input.setGeometry(12, 81, w - 114, h - 91);
    m_Send.MoveTo(w - 6 - m_Send.width(), 81);
    m_Send.ApplyRect();
    update();
}

void CMiddlePaneDlg::OnSize(UINT, int, int)
{
    if (m_Input.GetSafeHwnd())
        Layout();
}

LRESULT CMiddlePaneDlg::OnEraseBkgnd(HDC) { return TRUE; }

void CMiddlePaneDlg::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    const int w = width();
    const int h = height();
    CDCEx d(dc);
    d.FillSolidRect(kPaneColour, RECT{0, 0, w, h});
    d.FillSolidRect(0x000000, RECT{9, 78, w - 1, h - 7});
    GdiTPen frame(0x707070, 1);
    d.FrameRect(frame, RECT{8, 77, w, h - 6});
    // Lines that set the direction buttons apart from the emoticon and font buttons.
    const int x = m_Font.x();
    const int top = m_Font.y();
    const int bottom = top + m_Font.height();
    const struct {
        int dx;
        COLORREF colour;
    } lines[] = {{10, 0x666666}, {9, 0x1A1A1A}, {98, 0x666666}, {97, 0x1A1A1A}};
    for (const auto& line : lines) {
        GdiTPen pen(line.colour, 1);
        d.DrawLine(pen, POINT{x - line.dx, top}, POINT{x - line.dx, bottom});
    }
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

void CMiddlePaneDlg::OnTextChanged()
{
    const std::u16string text = m_Input.GetWindowText();
    if (text == m_strLastText)
        return; // only formats changed
    m_strLastText = text;
    const bool any = !text.empty();
    if (m_Send.isEnabled() != any) {
        m_Send.setEnabled(any);
        m_Send.update();
    }
    if (!any)
        return;
    if (!m_nTypingTimer && m_pOwner)
        m_pOwner->SendInputText(u"", TRUE);
    KillTimer(kChatTypingTimer);
    m_nTypingTimer = SetTimer(kChatTypingTimer, kChatTypingPeriod);
    m_Input.ReplaceEmoticons(m_Input.GetTextLength());
}

void CMiddlePaneDlg::OnTimer(UINT_PTR id)
{
    if (id != kChatTypingTimer || !m_nTypingTimer)
        return;
    KillTimer(kChatTypingTimer);
    m_nTypingTimer = 0;
    if (m_pOwner)
        m_pOwner->SendInputText(u"", FALSE);
}

void CMiddlePaneDlg::KillTypingTimer()
{
    if (!m_nTypingTimer)
        return;
    KillTimer(kChatTypingTimer);
    m_nTypingTimer = 0;
}

void CMiddlePaneDlg::RefreshTypingNotice()
{
    const auto users = m_pTypingUsers->Entries();
    if (users.empty()) {
        m_Notice.SetWindowText(u"");
    } else {
        std::u16string names;
        for (const auto& [key, user] : users) {
            if (!names.empty())
                names += u", ";
            names += user->GetGuiName();
        }
        const std::u16string format =
            i18n::Locale::Get().Translate(u"%s is typing a message ...", u"%s are typing a message ...",
                                          static_cast<int>(users.size()));
        std::array<WCHAR, kNoticeCapacity> buffer{};
        i18n::FormatPositional(buffer.data(), buffer.size(), format.c_str(), names.c_str());
        std::u16string text(buffer.data());
        // A cut text never ends in half of a surrogate pair.
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
            text.pop_back();
        m_Notice.SetWindowText(text);
    }
    update();
}

std::u16string CMiddlePaneDlg::GetTextToSend() const { return m_Input.GetTextWithCodes(0, m_Input.GetTextLength()); }

void CMiddlePaneDlg::OnSend()
{
    if (m_pOwner)
        SendChatEvent<CEvGEN_UpdateStatistics>(m_pOwner->ChatSubject(), kStatChatSend);
    KillTypingTimer();
    if (!m_pOwner)
        return;
    if (m_Input.GetTextLength() == 0)
        return;
    // The text stays in the input when it did not go out, so that nothing written is lost.
    if (!m_pOwner->SendInputText(GetTextToSend(), FALSE))
        return;
    if (!m_Input.GetSafeHwnd())
        return;
    m_Input.SetWindowText(u"");
    const bool rtl = (m_Input.GetParaFormat().wEffects & PFE_RTLPARA) != 0;
    if (rtl && !m_RTL.IsChecked())
        SetDirection(false);
    else if (!rtl && m_RTL.IsChecked())
        SetDirection(true);
    else
        PostMessage(WM_CHAT_FOCUS_INPUT);
    m_Input.m_bIMEComposition = FALSE;
}

LRESULT CMiddlePaneDlg::OnSendMsg(WPARAM, LPARAM)
{
    OnSend();
    return 0;
}

void CMiddlePaneDlg::SetDirection(bool rtl)
{
    m_Input.SetSel(0, -1);
    PARAFORMAT2 pf;
    pf.dwMask = PFM_RTLPARA;
    pf.wEffects = rtl ? PFE_RTLPARA : 0;
    m_Input.SetParaFormat(pf);
    CCheckBoxMulti& other = rtl ? m_LTR : m_RTL;
    other.SetState(0);
    other.update();
    PostMessage(WM_CHAT_FOCUS_INPUT);
    // An empty input keeps the direction for what is typed next: its one paragraph has it.
}

LRESULT CMiddlePaneDlg::OnCheckBoxClicked(WPARAM, LPARAM id)
{
    if (static_cast<UINT>(id) == IDC_CHAT_LTR || static_cast<UINT>(id) == IDC_CHAT_RTL)
        OnDirectionClicked(static_cast<UINT>(id));
    else if (static_cast<UINT>(id) == IDC_CHAT_EMOTICONS)
        OnEmoticonButton(); // a click toggles the check box, which tells this, not a command
    return 0;
}

void CMiddlePaneDlg::OnDirectionClicked(UINT id)
{
    CCheckBoxMulti& clicked = id == IDC_CHAT_RTL ? m_RTL : m_LTR;
    if (clicked.IsChecked()) {
        SetDirection(id == IDC_CHAT_RTL);
        return;
    }
    // A pair of radio buttons: the checked one stays checked.
    clicked.SetState(kChecked);
    clicked.update();
    PostMessage(WM_CHAT_FOCUS_INPUT);
}

LRESULT CMiddlePaneDlg::OnSetDirection(WPARAM rtl, LPARAM)
{
    m_RTL.SetState(rtl ? kChecked : 0);
    m_LTR.SetState(rtl ? 0 : kChecked);
    m_RTL.update();
    m_LTR.update();
    SetDirection(rtl != 0);
    m_Input.SetSel(m_Input.GetTextLength(), m_Input.GetTextLength());
    return 0;
}

LRESULT CMiddlePaneDlg::OnFocusInputMsg(WPARAM, LPARAM)
{
    m_Input.setFocus();
    m_Input.SetSel(m_Input.GetTextLength(), m_Input.GetTextLength());
    return 0;
}

void CMiddlePaneDlg::FocusInput()
{
    setFocus();
    m_Input.setFocus();
}

void CMiddlePaneDlg::AppendTypedChar(WPARAM key)
{
    if (m_Input.IsReadOnly())
        return;
    m_Input.SetSel(m_Input.GetTextLength(), m_Input.GetTextLength());
    m_Input.ReplaceSel(std::u16string(1, static_cast<char16_t>(key)));
    m_Input.setFocus();
}

void CMiddlePaneDlg::OnEmoticonButton()
{
    const bool checked = m_EmoticonsBtn.IsChecked();
    if (m_pEmoticons && m_pEmoticons->GetSafeHwnd())
        m_pEmoticons->setVisible(checked);
    m_EmoticonsBtn.SetToolTipText(true, Tr(checked ? u"Close emoticons" : u"Select an emoticon"));
}

LRESULT CMiddlePaneDlg::OnCloseEmoticons(WPARAM, LPARAM)
{
    if (m_pEmoticons && m_pEmoticons->GetSafeHwnd())
        m_pEmoticons->hide();
    m_EmoticonsBtn.SetState(0);
    m_EmoticonsBtn.update();
    m_EmoticonsBtn.SetToolTipText(true, Tr(u"Select an emoticon"));
    return 0;
}

LRESULT CMiddlePaneDlg::OnInsertEmoticon(WPARAM index, LPARAM)
{
    setCursor(Qt::ArrowCursor);
    if (static_cast<int>(index) == -1 || !m_pOwner)
        return 0;
    try {
        const CObjPtr<CEvChat_GetEmoticonsImage> e =
            SendChatEvent<CEvChat_GetEmoticonsImage>(m_pOwner->ChatSubject(), static_cast<LONG>(index), 0x000000);
        if (e->m_hResult) {
            // The bitmap is taken over by the insertion.
            CImageDataObject::InsertBitmap(&m_Input, e->m_hResult, static_cast<DWORD>(index));
            e->m_hResult = nullptr;
            m_Input.setFocus();
        }
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("chat", u"MiddlePaneDlg", LOG_ERROR), u"CMiddlePaneDlg::OnShowEmotico");
    }
    return 0;
}

void CMiddlePaneDlg::OnChangeFont()
{
    CHARFORMAT2 current;
    if (m_pOwner)
        m_pOwner->GetChatFont(current);
    else
        m_Input.GetChatFont(current);
    win::ui::FontPickRequest request;
    request.owner = GetSafeHwnd();
    const int points = current.yHeight / 20;
    const int dpi = win::ui::ScreenLogPixelsY();
    request.initial.height = -static_cast<LONG>((static_cast<long long>(points) * dpi + 36) / 72);
    request.initial.weight = (current.dwEffects & CFE_BOLD) ? 700 : 0;
    request.initial.italic = (current.dwEffects & CFE_ITALIC) != 0;
    request.initial.underline = (current.dwEffects & CFE_UNDERLINE) != 0;
    request.initial.face = current.szFaceName.substr(0, 31);
    request.minPoints = 8;
    request.maxPoints = 16;
    request.effects = false;
    win::ui::PickedFont chosen;
    if (win::ui::GetFontPicker().PickFont(request, chosen)) {
        CHARFORMAT2 format;
        format.dwMask = CFM_SIZE | CFM_FACE | CFM_BOLD | CFM_ITALIC;
        format.yHeight = chosen.points * 20;
        format.szFaceName = chosen.face;
        format.dwEffects = (chosen.weight >= 700 ? CFE_BOLD : 0) | (chosen.italic ? CFE_ITALIC : 0);
        if (m_pOwner)
            m_pOwner->ApplyChatFont(format);
        m_Input.SetDefaultFont(format);
    }
    m_Input.setFocus();
}

void CMiddlePaneDlg::CloseChat()
{
    if (win::ui::Window* chat = GetParentWindow())
        chat->SendMessage(WM_CLOSE);
}

void CMiddlePaneDlg::OnCancel() { CloseChat(); }

LRESULT CMiddlePaneDlg::OnKeyDownMsg(WPARAM key, LPARAM)
{
    if (key == 0x1B)
        CloseChat();
    return 0;
}

LRESULT CMiddlePaneDlg::OnDestroy(WPARAM, LPARAM)
{
    if (m_nTypingTimer) {
        KillTypingTimer();
        if (m_pOwner)
            m_pOwner->SendInputText(u"", FALSE);
    }
    if (m_pEmoticons) {
        if (m_pEmoticons->GetSafeHwnd() && !m_pEmoticons->IsDestroyed())
            m_pEmoticons->DestroyWindow();
        m_pEmoticons.reset();
    }
    if (m_Input.GetSafeHwnd())
        SkinScrollbars_Uninstall(&m_Input);
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}
