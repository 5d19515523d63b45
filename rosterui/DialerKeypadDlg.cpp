#include "rosterui/DialerKeypadDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "guiutils/SndMan.h"
#include "rosterui/DialerDlg.h"
#include "runtime/Log.h"

using namespace win::ui;

const std::array<CDialerKeypadDlg::Key, CDialerKeypadDlg::kKeyCount>& CDialerKeypadDlg::Keys()
{
    // The bottom row reads "*", "0", "#" from left to right.
    static const std::array<Key, kKeyCount> keys = {{
        {16019, u"1", 16039, u"DIAL1", 24, 0, 0, 50, 25},
        {16020, u"2", 16040, u"DIAL2", 25, 53, 0, 50, 25},
        {16021, u"3", 16041, u"DIAL3", 26, 106, 0, 50, 25},
        {16022, u"4", 16042, u"DIAL4", 27, 0, 28, 50, 25},
        {16023, u"5", 16043, u"DIAL5", 28, 53, 28, 50, 25},
        {16024, u"6", 16044, u"DIAL6", 29, 106, 28, 50, 25},
        {16025, u"7", 16045, u"DIAL7", 30, 0, 56, 50, 25},
        {16026, u"8", 16046, u"DIAL8", 31, 53, 56, 50, 25},
        {16027, u"9", 16047, u"DIAL9", 32, 106, 56, 50, 25},
        {16028, u"0", 16038, u"DIAL0", 33, 53, 84, 50, 27},
        {16029, u"*", 16048, u"DIAL_STAR", 34, 0, 84, 50, 27},
        {16030, u"#", 16049, u"DIAL_HASH", 35, 106, 84, 50, 27},
    }};
    return keys;
}

BEGIN_MESSAGE_MAP(CDialerKeypadDlg, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_COMMAND_RANGE(CDialerKeypadDlg::kFirstKeyId, CDialerKeypadDlg::kFirstKeyId + CDialerKeypadDlg::kKeyCount - 1,
                 &CDialerKeypadDlg::OnKey)
END_MESSAGE_MAP()

CDialerKeypadDlg::CDialerKeypadDlg(CDialerDlg* dialer) : Dialog(nullptr), m_pDialer(dialer)
{
    setWindowFlags(Qt::Widget);
}

BOOL CDialerKeypadDlg::Create(Window* parent) { return CreateChildDialog(*this, parent, kTemplateId); }

BOOL CDialerKeypadDlg::OnInitDialog()
{
    const auto& keys = Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        m_keys[i].Create(u"", k.image, this, static_cast<UINT>(k.id), k.x, k.y, 0);
        m_keys[i].setGeometry(k.x, k.y, k.width, k.height);
    }
    return TRUE;
}

LRESULT CDialerKeypadDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx(mem).FillSolidRect(kBack, c);
    return TRUE;
}

void CDialerKeypadDlg::OnKey(UINT id)
{
    const int index = static_cast<int>(id) - kFirstKeyId;
    if (index < 0 || index >= kKeyCount)
        return;
    const Key& key = Keys()[static_cast<size_t>(index)];
    if (m_pDialer)
        m_pDialer->InsertKeyText(key.text);
    LogWrite(LOG_SITE_NAMED("rstr", u"DialerKeypadDlg", LOG_INFO), u"SND: PlaySound %s", key.soundName);
    Snd::PlaySound(key.soundId);
}
