// The main window's keyboard accelerators: keys typed into the live window become its commands.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"

#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <vector>

namespace velmo_dlg_command_table_test {

namespace {

using namespace win::ui;

// The commands that reached the main window, kept from their handlers.
std::vector<WPARAM> g_commands;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        g_commands.push_back(wParam);
        return 0;
    }
    return CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}

TEST(VelmoDlgAccelerators, KeysTypedInTheWindowBecomeItsCommandsFirst)
{
    apptest::UserFolders user("va");
    QtLoop loop;
    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg* dlg = host.MainDlg();
    dlg->show();
    QApplication::processEvents();
    loop.SetMessageFilter([&host](MSG& msg) { return host.TranslateAccelerator(msg); });
    dlg->SetSubclassProc(&RecordingProc);

    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        UINT command; // 0: no accelerator
    } cases[] = {
        {Qt::Key_F, ctrlShift, 125},       {Qt::Key_M, ctrlShift, 190},       {Qt::Key_T, ctrlShift, 123},
        {Qt::Key_D, ctrlShift, 172},       {Qt::Key_O, Qt::AltModifier, 116}, {Qt::Key_C, Qt::AltModifier, 117},
        {Qt::Key_A, Qt::AltModifier, 118}, {Qt::Key_H, Qt::AltModifier, 119}, {Qt::Key_S, Qt::AltModifier, 164},
        {Qt::Key_Q, Qt::ControlModifier, 166}, {Qt::Key_Q, ctrlShift, 0},
        {Qt::Key_F, Qt::ControlModifier, 0}, {Qt::Key_O, Qt::NoModifier, 0}, {Qt::Key_S, ctrlShift | Qt::AltModifier, 0},
    };
    for (const auto& c : cases) {
        g_commands.clear();
        QTest::keyClick(dlg->windowHandle(), c.key, c.mods);
        if (c.command)
            EXPECT_EQ(g_commands, (std::vector<WPARAM>{MAKEWPARAM(c.command, kAcceleratorCode)})) << c.command;
        else
            EXPECT_TRUE(g_commands.empty()) << c.key;
    }
    dlg->SetSubclassProc(nullptr);
    loop.SetMessageFilter(nullptr);
}

} // namespace

} // namespace velmo_dlg_command_table_test
