// The monitor chooser: when sharing starts on a computer with more than one monitor, the call window
// shows it modally so the user picks the primary display's monitor or another one; call control then
// turns the chosen id into the device name desktop capture looks the monitor up by.
#pragma once

#include "devices/MonitorList.h"

#include <memory>

class QWidget;

class CChooseMonitorDlg {
public:
    static constexpr int IDD = 12000;
    static constexpr int kBtnPrimary = 12001;
    static constexpr int kBtnOther = 12002;
    static constexpr int kBtnOk = 12003;
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    explicit CChooseMonitorDlg(QWidget* parent = nullptr);
    ~CChooseMonitorDlg();
    CChooseMonitorDlg(const CChooseMonitorDlg&) = delete;
    CChooseMonitorDlg& operator=(const CChooseMonitorDlg&) = delete;

    void EnumMonitors() { m_list.EnumMonitors(); }
    int32_t GetActivMonitors() const { return m_list.GetActivMonitors(); }
    int32_t GetSelectedMonitorId() const { return m_list.GetSelectedMonitorId(); }
    std::u16string GetMonitorNameById(int32_t id) const { return m_list.GetMonitorNameById(id); }
    CMonitorList& List() { return m_list; }

    // Shows the dialog modally: IDOK from the OK button, IDCANCEL when it is closed.
    int DoModal();
    // The command of button 12001 (choice 1) or 12002 (choice 2): checks it and repaints.
    void OnChoice(int button);
    // The window, laid out for the current list (for showing without a modal loop, and grabbing).
    QWidget* Window();

private:
    class CWindow;
    CMonitorList m_list;
    QWidget* m_parent;
    std::unique_ptr<CWindow> m_wnd;
};
