// Rich edits of chat text. CRichEditEmoticons turns emoticon codes such as ":)" into 16 x 16 pictures
// of the main window's emoticon strip; CRichChatMsg shows one chat message in full, with a grey
// placeholder while empty and unfocused, right-to-left paragraphs for Arabic and Hebrew text, and the
// hits of a search term on cyan. GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/RichEdit.h"

#include <string>

// The emoticons: a code, the strip cell of its picture (which is also the emoticon's number, as the
// picker and the pictures in a text know it) and its English name, in replacement order ("8:)" before
// ":)").
struct EmoticonCode {
    const char16_t* code;
    int frame;
    const char16_t* name;
};
inline constexpr int kEmoticonCount = 12;
inline constexpr EmoticonCode kEmoticonCodes[kEmoticonCount] = {
    {u"8:)", 5, u"Cool"},      {u":)", 0, u"Smile"},  {u":(", 1, u"Sad"},      {u":o", 2, u"Surprised"},
    {u":@", 3, u"Angry"},      {u":S", 4, u"Confused"}, {u":D", 11, u"Laugh"}, {u":*", 6, u"Kiss"},
    {u":^)", 7, u"Wondering"}, {u";(", 8, u"Crying"}, {u";)", 9, u"Winking"},  {u"|-)", 10, u"Sleepy"},
};
// The code and the English name of emoticon `number` (0-11); empty for any other number.
std::u16string EmoticonCodeOf(int number);
std::u16string EmoticonNameOf(int number);

class CRichEditEmoticons : public win::ui::RichEdit {
public:
    // Reads "ShowEmoticons" of the "General" settings once (1 when missing).
    explicit CRichEditEmoticons(QWidget* parent = nullptr);

    // Replaces every code in the text before `start` (callers pass the text length) and from `stop` on
    // with its picture, searching backwards without case; nothing when emoticons are off, without a
    // main window or for a negative start. A caller that appends text passes where the new text began
    // as `stop`: every code before it was replaced already.
    void ReplaceEmoticons(int start, int stop = 0);
    // Puts one picture at the selection (the emoticon picker's choice).
    bool InsertEmoticon(const BitmapCore& bitmap, int frame);

    COLORREF m_crEmoticonBk = 0xFFFFFF; // behind each picture
    bool m_bShowEmoticons = true;
};

// Whether the text holds Arabic (U+0600-U+06FF) or Hebrew letters (U+05D0-U+05EA).
bool ContainsRtlText(const std::u16string& text);

class CRichChatMsg : public CRichEditEmoticons {
public:
    explicit CRichChatMsg(QWidget* parent = nullptr);

    // Makes the control a child of `parent` and puts up the placeholder.
    BOOL Create(DWORD style, const RECT& rect, win::ui::Window* parent, UINT id);

    // Sets the text with its paragraph direction (left to right for an empty text).
    virtual void SetText(const std::u16string& text);
    // Shows a message with the hits of `term` (in any case; may be empty) highlighted as the message
    // writes them, scrolled to the first hit's line, emoticons replaced.
    void ShowMessage(const std::u16string& message, const std::u16string& term);

    const std::u16string& Placeholder() const { return m_sPlaceholder; }

    static constexpr COLORREF kPlaceholderColour = 0x6B6B6B;
    static constexpr COLORREF kHitBackColour = 0xFFFF00;
    static constexpr LONG kTextHeight = 160; // twips
    static constexpr LONG kStartIndent = 80; // twips

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnLink(UINT mouseMessage, int start, int end) override;

private:
    void SetFormat(COLORREF text, COLORREF back);
    void ShowPlaceholder();

    std::u16string m_sPlaceholder;
};
