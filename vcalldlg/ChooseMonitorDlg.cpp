#include "vcalldlg/ChooseMonitorDlg.h"

#include "model/MsgCatalog.h"

#include <QDialog>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

namespace {

QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
QString QTr(const char16_t* english) { return Q(i18n::MsgCatalog::GetText(english)); }

// 391 x 234 of client area inside the skinned frame (5 pixels a side, a 31-pixel caption).
constexpr int kChooserWidth = 391 + 2 * 5;
constexpr int kChooserHeight = 234 + 31 + 5;

} // namespace

class CChooseMonitorDlg::CWindow final : public QDialog {
public:
    CWindow(CChooseMonitorDlg& owner, QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_owner(owner)
    {
        setFixedSize(kChooserWidth, kChooserHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_primary = MakeButton(kBtnPrimary, {90, 75, 24, 16});
        m_other = MakeButton(kBtnOther, {220, 75, 24, 16});
        m_ok = new QPushButton(QTr(u"OK"), this);
        m_ok->setObjectName(QString::number(kBtnOk));
        m_ok->setGeometry(kChooserWidth - 15 - 69, kChooserHeight - 5 - 18, 69, 18);
        m_ok->setDefault(true);
        connect(m_ok, &QPushButton::clicked, this, [this] { done(IDOK); });
    }

    // The buttons shown for the list: the last listed monitor decides which one is checked.
    void SetUp()
    {
        for (const monitors& m : m_owner.m_list.Monitors()) {
            m_primary->setChecked(m.status == CMonitorList::kPrimary);
            m_other->setChecked(m.status != CMonitorList::kPrimary);
        }
        m_ok->setFocus();
        update();
    }

    void Check(int button)
    {
        m_primary->setChecked(button == kBtnPrimary);
        m_other->setChecked(button != kBtnPrimary);
        m_owner.m_list.choice = button == kBtnPrimary ? CMonitorList::kPrimary : CMonitorList::kOther;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        const QRect r = rect();
        dc.fillRect(r, QColor(0xF0F0F0));
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        dc.setFont(font);
        dc.setPen(Qt::black);
        auto text = [&](const QRect& box, const QString& s) {
            dc.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        dc.fontMetrics().elidedText(s, Qt::ElideRight, box.width()));
        };
        const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
        text(QRect(QPoint(left + 10, top + 10), QPoint(right - 1, top + 22)),
             QTr(u"Select the monitor for displaying screen sharing:"));
        const CMonitorList& list = m_owner.m_list;
        const bool manyPrimary = list.CountOf(CMonitorList::kPrimary) > 1;
        text(QRect(QPoint(left + 10, bottom - 81), QPoint(left + 183, bottom - 69)),
             list.choice == CMonitorList::kPrimary && manyPrimary ? QTr(u"Multiple monitors:") : QTr(u"Default monitor:"));
        int y = bottom - 68;
        for (const monitors& m : list.Monitors()) {
            if (m.status != list.choice)
                continue;
            text(QRect(left + 10, y, right - left - 10, 13), Q(m.m_strMonitorName) + QStringLiteral(" on ") + Q(m.m_strAdapterName));
            y += 14; // every further line below the one before, of either kind
        }
        auto band = [&](int y0, QRgb from, QRgb to) {
            QLinearGradient g(0, y0, 0, y0 + 13);
            g.setColorAt(0, QColor(from));
            g.setColorAt(1, QColor(to));
            dc.fillRect(QRect(left, y0, right - left, 13), g);
        };
        band(bottom - 26, 0xD4D4D4, 0x6E6E6E);
        band(bottom - 13, 0x525252, 0x6D6D6D);
    }

private:
    QPushButton* MakeButton(int id, const QRect& where)
    {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(id));
        b->setCheckable(true);
        b->setGeometry(where);
        connect(b, &QPushButton::clicked, this, [this, id] { Check(id); });
        return b;
    }

    CChooseMonitorDlg& m_owner;
    QPushButton* m_primary;
    QPushButton* m_other;
    QPushButton* m_ok;
};

CChooseMonitorDlg::CChooseMonitorDlg(QWidget* parent) : m_parent(parent) {}

CChooseMonitorDlg::~CChooseMonitorDlg() = default;

QWidget* CChooseMonitorDlg::Window()
{
    if (!m_wnd)
        m_wnd = std::make_unique<CWindow>(*this, m_parent);
    m_wnd->SetUp();
    return m_wnd.get();
}

void CChooseMonitorDlg::OnChoice(int button)
{
    Window();
    m_wnd->Check(button);
}

int CChooseMonitorDlg::DoModal()
{
    Window();
    return m_wnd->exec() == IDOK ? IDOK : IDCANCEL;
}
