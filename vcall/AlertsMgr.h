// The alerts of one call: a fixed table of the in-call alerts (a missing microphone, a weak processor,
// hints such as "You're in a video call.") and the list of those raised in this call, in raising order,
// with the entry the alert balloon shows. Observers hear every change (GUI thread).
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/Observer.h"
#include "vcall/ManagerSubject.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace VelmoUI {

// A line of text with its font and colour, as the toolkit draws it.
struct TextInfo {
    // Style bits.
    static constexpr int32_t kBold = 1;
    static constexpr int32_t kItalic = 2;
    static constexpr int32_t kUnderline = 4;
    static constexpr int32_t kStrikeOut = 8;

    int32_t PixelHeight = 11;
    int32_t Style = 0;
    DWORD Colour = 0xFFFFFF; // COLORREF, 0x00BBGGRR
    std::u16string Text;
    std::u16string Face = u"Arial";
    int32_t Align = 0; // 0 left, 1 centred, 2 right
};

// One alert of the table.
struct AlertInfo {
    DWORD Icon = 0;     // PNG resource of the balloon's icon, 0 for none
    int32_t LinkId = -1; // reported when the link is clicked; -1: no link
    TextInfo Link;
    TextInfo Text;
    TextInfo TextExtra;
    bool AutoHide = true; // the call window's hide timer may remove it
};

// The balloon's icons.
inline constexpr DWORD kAlertIconInfo = 11225;
inline constexpr DWORD kAlertIconWarning = 11226;
// Ids of the table run from 0 (empty) to kAlertCount - 1.
inline constexpr int kAlertCount = 20;

// The active list changed: Show asks the observers to show the balloon with the current alert, otherwise
// only to refresh what is open.
class EvtAlertChanged : public CEvtOfType<EvtId::VelmoUI::EvtAlertChanged> {
public:
    explicit EvtAlertChanged(bool show) : Show(show) {}
    bool Show;
};

class IAlertsMgr {
public:
    virtual void Clear() = 0;
    virtual void BuildTable() = 0;
    // true: removes the first raised alert that may hide by itself; false: removes all. Then notifies.
    virtual void HideAlerts(bool firstAutoHidingOnly) = 0;
    // Raises (on) or clears an alert and notifies, also when nothing changed. Ids outside the table
    // are ignored.
    virtual void SetAlert(int id, bool on) = 0;
    virtual bool HasAlert(int id) = 0;
    virtual void Attach(CObserver* observer) = 0;
    virtual void Detach(CObserver* observer) = 0;
    virtual int GetCount() = 0;
    virtual int GetCurrentIndex() = 0;
    // A copy of the alert at the current index (stepped forward first when `advance`); empty when none
    // is active.
    virtual std::shared_ptr<AlertInfo> GetAlert(bool advance) = 0;
    // Steps back (from the first to the last) and gives a copy of that alert; empty when none is active.
    virtual std::shared_ptr<AlertInfo> GetPrevAlert() = 0;

protected:
    ~IAlertsMgr() = default;
};

class AlertsMgr : public IAlertsMgr {
public:
    AlertsMgr();
    AlertsMgr(const AlertsMgr&) = delete;
    AlertsMgr& operator=(const AlertsMgr&) = delete;

    void Clear() override;
    void BuildTable() override;
    void HideAlerts(bool firstAutoHidingOnly) override;
    void SetAlert(int id, bool on) override;
    bool HasAlert(int id) override;
    void Attach(CObserver* observer) override;
    void Detach(CObserver* observer) override;
    int GetCount() override;
    int GetCurrentIndex() override;
    std::shared_ptr<AlertInfo> GetAlert(bool advance) override;
    std::shared_ptr<AlertInfo> GetPrevAlert() override;

    // The raised ids in raising order.
    const std::vector<int>& GetActive() const { return m_active; }

private:
    void Notify(bool show);
    // The current index when it names an entry, else 0.
    int ValidIndex() const;

    int m_current = -1;
    ManagerSubject m_subject;
    std::array<AlertInfo, kAlertCount> m_table;
    std::vector<int> m_active;
};

} // namespace VelmoUI
