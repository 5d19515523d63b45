// The wizard's first page: what the user needs for the checks (a webcam, a headset or speakers and a
// microphone) beside a picture of the devices. It only paints. GUI thread only.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "guiutils/PaneDlg.h"
#include "model/BitmapCore.h"

class CStartingPage : public CPaneDlg, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kDevicesPicture = 13565;

    explicit CStartingPage(QWidget* parent = nullptr);
    ~CStartingPage() override;

    void OnLangChanged() override { Invalidate(); }

private:
    LRESULT OnEraseBkgnd(HDC dc);

    BitmapCore m_Devices;
};
