// The full-screen render window's banner pane over the web-page pane of the toolkit. A library of its
// own, so that only the program links the browser engine; the program registers it as the render
// windows' banner maker at start-up.
#pragma once

#include "vcall/ui/RenderWnd.h"

#include <memory>

class CBannerDlg;

namespace VelmoUI {

class CBannerWrapper final : public IBanner {
public:
    CBannerWrapper() = default;
    ~CBannerWrapper() override;

    // The pane, made from its dialog as a child of `parent`, moved to `rect` and shown.
    bool Create(win::ui::Window* parent, const RECT& rect) override;
    void Destroy() override;
    void Move(const RECT& rect) override;
    // The pane navigates to the banner page of that kind unless the session is locked.
    void SetBanner(int kind) override;
    void Show() override;
    void Hide() override;

    CBannerDlg* Pane() const { return m_pPane.get(); }

private:
    std::shared_ptr<CBannerDlg> m_pPane;
};

// Makes the render windows' banner panes CBannerWrapper ones.
void UseBannerWrapper();

} // namespace VelmoUI
