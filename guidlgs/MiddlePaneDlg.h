// The chat window's input pane, where the local user writes: the input box with its Send button, the
// line that names who of the others is typing, the font button, the two writing-direction buttons
// and the emoticon button with its strip. It tells the others while the user types (a notice when
// typing starts and one 10 seconds after the last change) and sends the text with its emoticon
// pictures turned back into codes. It reaches its chat window through a small owner interface.
// GUI thread only.
#pragma once

#include "guidlgs/ChatRichEditCtrl.h"
#include "guidlgs/EmoticonsDlg.h"
#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SkinScrollbars.h"
#include "guiutils/StaticEx.h"
#include "model/GUIUsers.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

class CSubject;

inline constexpr UINT IDD_CHAT_INPUT_PANE = 4004;
inline constexpr UINT IDC_CHAT_LABEL = 4005;
inline constexpr UINT IDC_CHAT_INPUT = 4006;
inline constexpr UINT IDC_CHAT_SEND = 4008;
inline constexpr UINT IDC_CHAT_TYPING = 4009;
inline constexpr UINT IDC_CHAT_FONT = 4010;
inline constexpr UINT IDC_CHAT_RTL = 4035;
inline constexpr UINT IDC_CHAT_LTR = 4036;
inline constexpr UINT IDC_CHAT_EMOTICONS = 4040;
inline constexpr UINT_PTR kChatTypingTimer = 1;
inline constexpr UINT kChatTypingPeriod = 10000; // ms after the last change
inline constexpr int kChatInputLimit = 1000;     // characters

// What the input pane needs of its chat window.
class IChatInputOwner {
public:
    // Sends the text to the participants (composing FALSE), or a typing notice: an empty text with
    // composing TRUE when typing starts and FALSE when it stops. True when it went out.
    virtual bool SendInputText(const std::u16string& text, BOOL composing) = 0;
    // The user chose a font for the chat.
    virtual void ApplyChatFont(const CHARFORMAT2& format) = 0;
    // The chat font as the history view shows it now.
    virtual void GetChatFont(CHARFORMAT2& format) = 0;
    // The chat window's subject, which the main window answers.
    virtual CSubject& ChatSubject() = 0;

protected:
    ~IChatInputOwner() = default;
};

class CMiddlePaneDlg : public win::ui::Dialog, public CGuiNotifier {
public:
    CMiddlePaneDlg();
    ~CMiddlePaneDlg() override;

    // Makes the pane a child of `parent` at the rect (its coordinates). The owner stays for the pane's
    // whole life.
    BOOL Create(IChatInputOwner* owner, win::ui::Window* parent, const RECT& rect);

    // Shows who of the typing users is typing ("%s is typing a message ..." and its plural).
    void RefreshTypingNotice();
    // Appends a key typed into the history view to the input (nothing while the input is read-only).
    void AppendTypedChar(WPARAM key);
    // Stops a running typing period without a notice.
    void KillTypingTimer();
    void FocusInput();
    // Makes the whole input one direction; the other direction button is released.
    void SetDirection(bool rtl);
    // The text to send: the input's text with each picture as its emoticon's code.
    std::u16string GetTextToSend() const;

    CChatRichEditCtrl& Input() { return m_Input; }
    CBtnEx& SendButton() { return m_Send; }
    CBtnEx& FontButton() { return m_Font; }
    CCheckBoxMulti& LeftToRightButton() { return m_LTR; }
    CCheckBoxMulti& RightToLeftButton() { return m_RTL; }
    CCheckBoxMulti& EmoticonButton() { return m_EmoticonsBtn; }
    CEmoticonsDlg* EmoticonStrip() const { return m_pEmoticons.get(); }
    CStaticEx& TypingNotice() { return m_Notice; }
    CGUIUsers& TypingUsers() { return *m_pTypingUsers; }
    bool IsTyping() const { return m_nTypingTimer != 0; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void OnSize(UINT kind, int cx, int cy);
    void OnPaint();
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    void OnSend();
    void OnChangeFont();
    void OnEmoticonButton();
    LRESULT OnSendMsg(WPARAM, LPARAM);
    LRESULT OnInsertEmoticon(WPARAM index, LPARAM);
    LRESULT OnCheckBoxClicked(WPARAM, LPARAM id);
    LRESULT OnFocusInputMsg(WPARAM, LPARAM);
    LRESULT OnSetDirection(WPARAM rtl, LPARAM);
    LRESULT OnCloseEmoticons(WPARAM, LPARAM);
    LRESULT OnKeyDownMsg(WPARAM key, LPARAM);

private:
    void SetTexts();
    void Layout();
    void InitInput();
    void OnTextChanged();
    void OnDirectionClicked(UINT id);
    void CloseChat();

    CBtnEx m_Send;
    CBtnEx m_Font;
    IChatInputOwner* m_pOwner = nullptr;
    CStaticEx m_Label;
    SkinScrollState m_scroll;
    UINT_PTR m_nTypingTimer = 0;
    CCheckBoxMulti m_LTR;
    CCheckBoxMulti m_RTL;
    CCheckBoxMulti m_EmoticonsBtn;
    std::unique_ptr<CEmoticonsDlg> m_pEmoticons;
    CStaticEx m_Notice;
    CChatRichEditCtrl m_Input;
    CObjPtr<CGUIUsers> m_pTypingUsers;
    std::u16string m_strLastText; // what the input held at the last change
};
