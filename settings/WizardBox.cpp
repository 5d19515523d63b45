#include "settings/WizardBox.h"

#include "guiutils/DCEx.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/VelmoBaseDlg.h"
#include "platform/ui/Screen.h"
#include "runtime/ObjPtr.h"

void PlaceWizardBox(CVelmoBaseDlg& box, win::ui::Window* parent, int bodyWidth, int bodyHeight)
{
    const int width = 2 * box.m_nFrameWidth + bodyWidth;
    const int height = box.m_nCaptionHeight + box.m_nFrameHeight + bodyHeight;
    const RECT over = parent ? parent->GetWindowRect() : win::ui::GetWorkArea();
    box.resize(width, height);
    box.move((over.left + over.right - width) / 2, (over.top + over.bottom - height) / 2);
}

void DrawWizardBoxBody(HDC target, const RECT& body, CSubject* subject, POINT iconAt, int icon)
{
    CDCEx dc(target);
    dc.FillSolidRect(0xFFFFFF, body);
    dc.GradientFillV(RECT{body.left, body.bottom - 26, body.right, body.bottom - 13}, RGB(212, 212, 212),
                     RGB(110, 110, 110));
    dc.GradientFillV(RECT{body.left, body.bottom - 13, body.right, body.bottom}, RGB(82, 82, 82), RGB(109, 109, 109));
    if (subject) {
        CObjPtr<CEvGEN_DrawMessageStrip> event(new CEvGEN_DrawMessageStrip(target, iconAt, icon));
        subject->Notify(event.Get());
    }
}
