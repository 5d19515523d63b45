#include "platform/ui/Clipboard.h"

#include "platform/ui/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace win::ui {
namespace {

HWND g_openBy = nullptr;
bool g_open = false;

QClipboard* Board()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

BOOL OpenClipboard(HWND owner)
{
    if (!Board() || (g_open && g_openBy != owner))
        return FALSE;
    g_open = true;
    g_openBy = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    if (!g_open)
        return FALSE;
    g_open = false;
    g_openBy = nullptr;
    return TRUE;
}

BOOL EmptyClipboard()
{
    QClipboard* board = Board();
    if (!board || !g_open)
        return FALSE;
    board->clear();
    return TRUE;
}

BOOL SetClipboardText(const std::u16string& text)
{
    QClipboard* board = Board();
    if (!board || !g_open)
        return FALSE;
    const size_t end = text.find(u'\0');
    board->setText(ToQ(end == std::u16string::npos ? text : text.substr(0, end)));
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    QClipboard* board = Board();
    if (!board || (format != CF_TEXT && format != CF_UNICODETEXT))
        return FALSE;
    const QMimeData* data = board->mimeData();
    return data && data->hasText();
}

std::u16string GetClipboardText()
{
    QClipboard* board = Board();
    return board ? FromQ(board->text()) : std::u16string();
}

} // namespace win::ui
