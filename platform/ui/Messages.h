// Window message numbers: the system's own that the window layer delivers, and the private numbers
// the toolkit's controls send their parents. Private numbers that belong to one subsystem's interface
// live with it (the call hosts, the main window, the file transfers).
#pragma once

#include "platform/threads/MsgQueue.h"

// ---- Messages the window layer delivers ----------------------------------------------------------
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_GETICON = 0x007F;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;

// WM_SIZE kinds, WM_ACTIVATE states, mouse key flags.
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
inline constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1;
inline constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                        MK_MBUTTON = 0x0010;

// WM_GETDLGCODE answers: the keys a control takes itself rather than leave to its dialog (Enter and
// Escape are the dialog's OK and Cancel unless the control wants all keys).
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                         DLGC_WANTCHARS = 0x0080, DLGC_BUTTON = 0x2000;

// WM_NCHITTEST answers.
inline constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                         HTSYSMENU = 3, HTSIZE = 4, HTMINBUTTON = 8, HTMAXBUTTON = 9, HTLEFT = 10, HTRIGHT = 11,
                         HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16,
                         HTBOTTOMRIGHT = 17, HTBORDER = 18, HTCLOSE = 20, HTHELP = 21;

// WM_SYSCOMMAND commands (the low four bits carry a sizing edge or are 0).
inline constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                        SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;
// WM_SETICON / WM_GETICON kinds.
inline constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;

// Scroll bars: which bar, and the WM_HSCROLL / WM_VSCROLL request codes (low word of wParam; the
// track position in the high word).
inline constexpr int SB_HORZ = 0, SB_VERT = 1;
inline constexpr WORD SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                      SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
                      SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;

// Virtual keys the controls look at.
inline constexpr WPARAM VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;

// Window styles. WS_VISIBLE, WS_DISABLED, WS_MINIMIZE and WS_MAXIMIZE are read from the window's
// state; the others are kept as given.
inline constexpr DWORD WS_OVERLAPPED = 0, WS_TABSTOP = 0x00010000, WS_MAXIMIZEBOX = 0x00010000,
                       WS_MINIMIZEBOX = 0x00020000, WS_THICKFRAME = 0x00040000, WS_SYSMENU = 0x00080000,
                       WS_HSCROLL = 0x00100000, WS_VSCROLL = 0x00200000, WS_CAPTION = 0x00C00000,
                       WS_MAXIMIZE = 0x01000000, WS_DISABLED = 0x08000000, WS_VISIBLE = 0x10000000,
                       WS_MINIMIZE = 0x20000000, WS_CHILD = 0x40000000, WS_POPUP = 0x80000000,
                       WS_CLIPCHILDREN = 0x02000000;
// A control that starts a group (of radio buttons): the group runs to the next sibling that starts one.
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
// Button styles (the low four bits are the button type).
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3, BS_RADIOBUTTON = 0x4,
                       BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB,
                       BS_TYPEMASK = 0xF, BS_LEFT = 0x100, BS_RIGHT = 0x200, BS_CENTER = 0x300, BS_TOP = 0x400,
                       BS_BOTTOM = 0x800, BS_VCENTER = 0xC00, BS_MULTILINE = 0x2000;

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(static_cast<DWORD>(lo) | static_cast<DWORD>(hi) << 16); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(static_cast<DWORD>(lo) | static_cast<DWORD>(hi) << 16); }
// Signed coordinates packed in an LPARAM.
constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(v))); }
constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(v))); }

// ---- The main window's private messages ------------------------------------------------------------
inline constexpr UINT WM_SHOW_MAIN_WINDOW = 0xFB9; // show the main window: wParam 1 also brings it to the front

// ---- The toolkit's private messages, sent or posted to a control's parent ------------------------
inline constexpr UINT WM_MENU_BTN_PRESSED = 0xFE1;      // the menu button is about to open its menu
inline constexpr UINT WM_QUICKFIND_CHANGED = 4048;      // the quick-find text changed
inline constexpr UINT WM_CHECKBOX_TOGGLED = 4052;       // a check box changed its state
inline constexpr UINT WM_SELECTFILES_ADDFILES = 0x100F; // files for contacts: wParam the contacts, the payload the files
inline constexpr UINT WM_VC_DROPUSERS = 0x1015;         // contacts dropped; the payload is the users
inline constexpr UINT WM_COMBO_CLOSEUP = 0x101D;        // a drop-down list closed, or Enter was pressed
inline constexpr UINT WM_FILELIST_KEY = 0x100A;         // a file list's key: wParam 0 Ctrl+A, 1 Enter, 2 Delete
inline constexpr UINT WM_LISTCTRL_KEY = WM_FILELIST_KEY; // the same key message of the recipient lists
inline constexpr UINT WM_TRANSFER_RETRY = 0x100E;       // the sending progress pane's "Retry" was clicked
inline constexpr UINT WM_STATESTATIC_CLICK = 0x102C;    // a state static's hot area was clicked (wParam 1)
inline constexpr UINT WM_BANNER_BROWSER_EVENT = 0x105F; // a browser event for the banner pane
inline constexpr UINT WM_RENDER_DV_FRAME_SIZE = 0x1063; // desktop view: wParam width, lParam height
inline constexpr UINT WM_RENDER_DV_VIEW_MODE = 0x1064;  // desktop view: wParam 1 fit; lParam scroll x, y
inline constexpr UINT WM_SHARE_MONITOR = 0x1065;        // sharing frame to its owner: wParam the monitor, lParam 1
inline constexpr UINT WM_DSKVIEW_SHOW_UI = 4214;        // desktop viewer: wParam an overlay type, lParam a participant or 0
inline constexpr UINT WM_EDIT_ENTER = 4272;             // Enter in a message edit
inline constexpr UINT WM_CAPTION_HITTEST = 10024;       // caption hit test of a client point

// ---- The chat window and its panes ---------------------------------------------------------------
inline constexpr UINT WM_CHAT_FOCUS_INPUT = 0xFCC;      // to the input: wParam a key typed into the history view
inline constexpr UINT WM_CHAT_SEND = 0xFE7;             // input box to its pane: Enter sends
inline constexpr UINT WM_CHAT_INSERT_EMOTICON = 0x1078; // emoticon strip to its pane: wParam the emoticon
inline constexpr UINT WM_CHAT_SET_DIRECTION = 0x1079;   // input box to its pane: wParam 1 right to left, 0 left to right
inline constexpr UINT WM_CHAT_CLOSE_EMOTICONS = 0x10AF; // emoticon strip to its pane: its close button

// ---- The contact tree, its host and its parent ----------------------------------------------------
inline constexpr UINT WM_TREEHOST_UPDATE = 0x401;            // tree to its host: read the scroll range again
inline constexpr UINT WM_GROUPTREE_FIT_ROWS = 0xFBE;         // to a tree: fit the row size
inline constexpr UINT WM_GROUPTREE_REGROUP = 0xFBF;          // tree to parent; to a tree: regroup by wParam
inline constexpr UINT WM_GROUPTREE_RBUTTONDOWN = 0xFC2;      // tree to parent: a press or a keyboard selection
inline constexpr UINT WM_GROUPTREE_ITEM_RBUTTONDOWN = 0xFC3; // tree to parent: right button on a row
inline constexpr UINT WM_GROUPTREE_ITEM_DBLCLK = 0xFCE;      // tree to parent: double click on a contact
inline constexpr UINT WM_GROUPTREE_RESET_FIND = 0xFCF;       // tree to parent: clear the quick-find box
inline constexpr UINT WM_GROUPTREE_CHANGED = 0xFE8;          // tree to parent: wParam change kind, lParam the id
inline constexpr UINT WM_GROUPTREE_BUTTON = 0x1046;          // tree to itself: wParam button, lParam the row record
inline constexpr UINT WM_GROUPTREE_SORT = 0x10E4;            // tree to itself: sort every level
inline constexpr UINT WM_GROUPTREE_USER_CHANGED = 0x10E5;    // tree to itself: a contact change from another thread
