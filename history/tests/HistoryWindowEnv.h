// Test support for the history windows: a home of their own with the stores' folders, the contact
// model with "alice@velmo.com" signed in, the recording main-window and dialog hosts, and the window
// under test made modeless on the offscreen platform as the main window makes it.
#pragma once

#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/VCMgr.h"
#include "model/VODMgr.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QColor>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

#include <string>

namespace history_tests {

template <class Dlg>
class HistoryWindowTest : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        win::ui::SetProcessGuiLoop(&loop);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // a main window is there; only the host is asked
        host.userById = [](const std::u16string& jid) {
            int created = 0;
            return GetOrCreateUser(jid, created, true).Detach();
        };
    }
    void TearDown() override
    {
        if (window)
            window->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // The stores go while their home is still there.
        hist::CVODMgr::ReleaseHistoryMgr();
        hist::CVCMgr::ReleaseHistoryMgr();
        hist::CFilesMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    // A contact of the directory with a presence.
    static CObjPtr<CGUIUser> Contact(const std::u16string& jid, int presence = PRESENCE_OFFLINE)
    {
        int created = 0;
        CObjPtr<CGUIUser> c = GetOrCreateUser(jid, created, true);
        c->m_nPresence = presence;
        return c;
    }
    static CObjPtr<CGUIUsers> Users(std::initializer_list<CObjPtr<CGUIUser>> contacts)
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const auto& c : contacts)
            users->SetAt(c->GetUserName(), c);
        return users;
    }
    // Makes the window, shows it and lets its first posted messages run.
    void Open()
    {
        window = new Dlg;
        ASSERT_TRUE(window->CreateModeless());
        window->show();
        QCoreApplication::processEvents();
    }
    void SelectRows(std::initializer_list<int> rows)
    {
        auto& list = window->GetList();
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, 0, win::ui::LVIS_SELECTED | win::ui::LVIS_FOCUSED);
        for (int row : rows)
            list.SetItemState(row, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
        QCoreApplication::processEvents();
    }
    void SwitchView(int view)
    {
        window->GetSelector().Select(view);
        QCoreApplication::processEvents();
    }
    bool Enabled(UINT id) { return window->GetButton(id).isEnabled(); }

    win::ui::QtLoop loop;
    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost boxes;
    QPointer<Dlg> window;
};

} // namespace history_tests

namespace history_tests {

// How many pixels of `area` in `image` are darker than mid grey, and how many are pure black.
struct Ink {
    int dark = 0, black = 0;
};
inline Ink InkIn(const QImage& image, const RECT& area)
{
    Ink ink;
    for (int y = area.top; y < area.bottom && y < image.height(); ++y)
        for (int x = area.left; x < area.right && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink.dark += c.lightness() < 128 ? 1 : 0;
            ink.black += c.red() == 0 && c.green() == 0 && c.blue() == 0 ? 1 : 0;
        }
    return ink;
}
// A COLORREF (0x00BBGGRR) as Qt's colour.
inline QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

} // namespace history_tests
