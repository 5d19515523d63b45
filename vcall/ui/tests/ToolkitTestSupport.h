// What the toolkit tests share: a sink that records what the items report, a plain toolkit window
// hosting a tree, mouse input through the window system, and picture probes.
#pragma once

#include "guiutils/DCEx.h"
#include "runtime/SettingsReg.h"
#include "testing/EnvGuard.h"
#include "vcall/AVDevice.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/WindowClass.h"
#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/Window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

namespace uitest {

using skintest::FrameColour;
} // namespace uitest
using skintest::FrameColour;
namespace uitest {
using skintest::Near;

struct RecordingSink : VelmoUI::Item::IEvents {
    struct Click {
        std::u16string id;
        POINT point;
    };
    void OnClose() override { ++closes; }
    void OnItemClick(const std::u16string& id, POINT point) override { clicks.push_back({id, point}); }
    void OnLinkClick(int linkId) override { links.push_back(linkId); }
    std::vector<std::u16string> Ids() const
    {
        std::vector<std::u16string> ids;
        for (const Click& c : clicks)
            ids.push_back(c.id);
        return ids;
    }
    int closes = 0;
    std::vector<Click> clicks;
    std::vector<int> links;
};

// A top-level toolkit window with a black background under its tree.
class TestWindow : public VelmoUI::WindowItem {
public:
    explicit TestWindow(VelmoUI::Item::IEvents* events = nullptr) : WindowItem(u"TEST_ROOT", events) {}
    void Paint(HDC dc) override
    {
        CDCEx(dc).FillSolidRect(0, RECT{0, 0, 4000, 4000});
        WindowItem::Paint(dc);
    }
    bool Open(RECT rect = RECT{100, 100, 400, 160})
    {
        if (!Create(u"VELMO_UI_TEST", rect, WS_POPUP, nullptr, nullptr))
            return false;
        ShowNoActivate();
        QCoreApplication::processEvents();
        return true;
    }
    QImage Grab() const { return GetWnd()->grab().toImage(); }
    // Adds a visible child hosted here at `placement`.
    template <typename T> std::shared_ptr<T> Add(std::shared_ptr<T> item, RECT placement)
    {
        m_root->AddChild(item);
        item->SetHostWindow(GetHwnd());
        item->SetVisible(true);
        item->SetPlacement(placement);
        return item;
    }
};

// A device of the device manager that records the volumes and the choices it is given.
class FakeDevice : public IAVDevice {
public:
    explicit FakeDevice(std::vector<int>* volumes = nullptr) : volumes(volumes) {}
    void Disconnect() override {}
    void TurnOff() override {}
    void TurnOn() override {}
    bool IsOff() override { return false; }
    bool IsAvailable() override { return true; }
    void GetDevices(std::vector<AVDeviceEntry>*, bool*) override {}
    void DeviceChanged(const std::u16string& id) override { changes.push_back(id); }
    void Refresh() override { ++refreshes; }
    void SetVolume(int percent) override
    {
        if (volumes)
            volumes->push_back(percent);
    }
    int GetVolume() override { return 0; }
    void ToggleAutoConfig() override {}
    bool GetAutoConfig() override { return false; }
    void SetAutoConfig(bool) override {}
    void EnableVoiceCheck(bool) override {}
    void OnAudioInfo(CAudioInfoEvent*) override {}
    std::vector<int>* volumes;
    std::vector<std::u16string> changes;
    int refreshes = 0;
};

// The settings of the test's own: the registry lives under a private configuration folder.
class SettingsScope {
public:
    SettingsScope() { env.Set("XDG_CONFIG_HOME", dir.path().toStdString()); }
    static void SetAutoConfig(bool on)
    {
        CSettingsReg::CAudioDevices s = LoadAudioDevices();
        s.MxAutoConfig = on ? 1 : 0;
        ASSERT_TRUE(s.Save());
    }
    // Stores the speaker volume as it would stand in a hand-edited settings file (no clamping).
    static void SetSpkVolume(int32_t volume)
    {
        CSettingsReg::CAudioDevices s = LoadAudioDevices();
        s.SpkVolume = volume;
        ASSERT_TRUE(s.Save());
    }

private:
    QTemporaryDir dir;
    testsupport::EnvGuard env;
};

// The owner window: records what the bar posts or sends it.
class OwnerWnd : public win::ui::Window {
public:
    OwnerWnd() { setGeometry(50, 300, 800, 400); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CALLUI_RIBBON_ITEM || message == WM_CALLUI_PLAYER_TEXT)
            if (const auto text = CallUiText())
                texts.push_back(*text);
        if (message >= WM_USER || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN)
            got.push_back({message, wParam, lParam});
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    struct Msg {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Msg> Of(UINT message) const
    {
        std::vector<Msg> out;
        for (const Msg& m : got)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    std::vector<Msg> got;
    std::vector<std::u16string> texts;
};

// The call's managers a toolbar is made with, and the call window that owns the bar.
struct CallManagers {
    OwnerWnd owner;
    std::shared_ptr<VelmoUI::AlertsMgr> alerts = std::make_shared<VelmoUI::AlertsMgr>();
    std::shared_ptr<VelmoUI::RecordingMgr> recording = std::make_shared<VelmoUI::RecordingMgr>();
    std::shared_ptr<DeviceMgr> devices = std::make_shared<DeviceMgr>();
    std::shared_ptr<VelmoUI::WatchTogetherMgr> watch = std::make_shared<VelmoUI::WatchTogetherMgr>();
};

inline void Move(VelmoUI::Window& w, QPoint p) { skintest::Move(w.GetWnd(), p); }
// Qt drops a move to where the pointer already is (as after a repeat of the same test): come from
// beside the point so the window sees the pointer arrive.
inline void Hover(VelmoUI::Window& w, QPoint p)
{
    Move(w, QPoint(p.x() + 37, p.y() + 1));
    Move(w, p);
}
inline void Press(VelmoUI::Window& w, QPoint p) { skintest::Press(w.GetWnd(), p); }
inline void Release(VelmoUI::Window& w, QPoint p) { skintest::Release(w.GetWnd(), p); }
inline void Click(VelmoUI::Window& w, QPoint p) { skintest::Click(w.GetWnd(), p); }

inline QColor Rgb(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// How many pixels of the middle half of `r` in `shot` are not `colour` (a picture cell's corners and
// frame digits lie outside it).
inline int MiddleMismatches(const QImage& shot, const RECT& r, const QColor& colour)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    int wrong = 0;
    for (int x = r.left + w / 4; x < r.right - w / 4; ++x)
        for (int y = r.top + h / 4; y < r.bottom - h / 4; ++y)
            wrong += Near(shot.pixel(x, y), colour) ? 0 : 1;
    return wrong;
}

} // namespace uitest
