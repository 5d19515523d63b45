// The main window's campaign, activity and push requests: first-time activities reported to the
// service, the invitation texts and the pre-call information fetched after sign-in, the contacts a
// mobile push reaches asked for with every push period, the broadcast link of a call; and the
// campaign worker's tasks that start them.
#include "app/CampaignReplies.h"
#include "app/CampaignTasks.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "im/JabberCtxHelpers.h"
#include "model/AppHelpers.h"
#include "model/BitmapMemStream.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/XmlChildReaders.h"
#include "platform/win/Format.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/GuiTaskQueue.h"
#include "services/PocoHttpHelper.h"
#include "services/SoapMethods.h"

#include <memory>
#include <utility>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {


// Runs a campaign task's result on the GUI thread with the main window, found again by its handle
// (it may have gone while the task ran).
class CTaskGui_CampaignResult : public CTaskGui {
public:
    CTaskGui_CampaignResult(HWND dlg, std::function<void(CVelmoDlg&)> work) : m_hDlg(dlg), m_work(std::move(work)) {}
    void Execute() override
    {
        if (win::ui::Window* window = m_hDlg && ::IsWindow(m_hDlg) ? win::ui::Window::FromHandle(m_hDlg) : nullptr)
            if (auto* dlg = dynamic_cast<CVelmoDlg*>(window))
                m_work(*dlg);
    }

private:
    HWND m_hDlg;
    std::function<void(CVelmoDlg&)> m_work;
};

void PostToMainDlgWindow(HWND dlg, std::function<void(CVelmoDlg&)> work)
{
    ComPtr<CTaskGui> task(new CTaskGui_CampaignResult(dlg, std::move(work)));
    PostGuiTask(task.Get());
}

} // namespace

// ---- The campaign worker's tasks -----------------------------------------------------------------

CCampaignTask::CCampaignTask(CVelmoDlg* dlg) : m_hDlg(dlg ? dlg->GetSafeHwnd() : nullptr) {}

void CCampaignTask::PostToMainDlg(std::function<void(CVelmoDlg&)> work) const
{
    PostToMainDlgWindow(m_hDlg, std::move(work));
}

void CWorkerTask_InviteInfo::Run()
{
    if (!HasMainDlg())
        return;
    PostToMainDlg([](CVelmoDlg& dlg) {
        SOAPUtils::Survey::CInput_RequestInviteMessages request;
        dlg.SendCampaignRequest(request, &dlg.m_requestInviteMessages, dlg.m_requestInviteMessages.m_usage);
    });
}

void CWorkerTask_PreRollInfo::Run()
{
    if (!HasMainDlg())
        return;
    PostToMainDlg([](CVelmoDlg& dlg) {
        SOAPUtils::Survey::CInput_RequestPreRoll request;
        dlg.SendCampaignRequest(request, &dlg.m_soapPreRollInfo, dlg.m_soapPreRollInfo.m_usage);
    });
}

CWorkerTask_GetPushableRoster::CWorkerTask_GetPushableRoster(CVelmoDlg* dlg) : CCampaignTask(dlg)
{
    if (!dlg)
        return;
    GetSignedInCredentials(m_strUserName, m_strPassword, m_strAuthKey);
    if (IJabberCtx* jabber = dlg->MainJabberCtx())
        m_strDomain = jabber->GetJabberDomain();
}

std::u16string CWorkerTask_GetPushableRoster::BuildRequestText(const std::u16string& from,
                                                              const std::u16string& password,
                                                              const std::u16string& authKey,
                                                              const std::u16string& domain)
{
    ComPtr<NETUtils::IXmlElement> iq = NewXmlElement(u"iq");
    ComPtr<NETUtils::IXmlElement> children[] = {MakeTextElement(u"from", from), MakeTextElement(u"pwd", password),
                                                MakeTextElement(u"authkey", authKey), NewXmlElement(u"pid"),
                                                NewXmlElement(u"params")};
    children[4]->SetFirstChild(MakeTextElement(u"domain", domain).Get());
    iq->SetFirstChild(children[0].Get());
    for (size_t i = 1; i < std::size(children); ++i)
        children[i - 1]->SetNext(children[i].Get());
    std::u16string text;
    SOAPUtils::XmlToStr(iq.Get(), text);
    return text;
}

void CWorkerTask_GetPushableRoster::Run()
{
    if (!HasMainDlg())
        return;
    std::u16string text = BuildRequestText(m_strUserName, m_strPassword, m_strAuthKey, m_strDomain);
    PostToMainDlg([text = std::move(text)](CVelmoDlg& dlg) { dlg.SendPushableRostersRequest(text); });
}

void CWorkerTask_DownLoadWTImage::Run()
{
    if (!HasMainDlg())
        return;
    if (!IsWebAddress(m_strAddress)) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CWorkerTask_DownLoadWTImage - not a web address [%s]", m_strAddress.c_str());
        return;
    }
    const std::string bytes = PocoHttpHelper::GetBitmapFromURL(win::Utf16ToUtf8(m_strAddress));
    if (bytes.empty())
        return;
    ComPtr<IStream> stream;
    if (FAILED(BitmapCore::CMemStream::Create(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), nullptr,
                                              stream)))
        return;
    auto picture = std::make_shared<BitmapCore>();
    if (!picture->LoadFromStream(stream.Get()))
        return;
    PostToMainDlg([picture](CVelmoDlg& dlg) { dlg.m_imgWTSplash = std::move(*picture); });
}

CampaignTaskFactories DefaultCampaignTaskFactories()
{
    CampaignTaskFactories rows;
    rows.makeInviteInfo = [](CVelmoDlg* dlg) {
        return ComPtr<SYSUtils::ITaskProcessor::ITask>(new CWorkerTask_InviteInfo(dlg));
    };
    rows.makePreRollInfo = [](CVelmoDlg* dlg) {
        return ComPtr<SYSUtils::ITaskProcessor::ITask>(new CWorkerTask_PreRollInfo(dlg));
    };
    rows.makeGetPushableRoster = [](CVelmoDlg* dlg) {
        return ComPtr<SYSUtils::ITaskProcessor::ITask>(new CWorkerTask_GetPushableRoster(dlg));
    };
    rows.makeDownLoadWTImage = [](CVelmoDlg* dlg, const std::u16string& address) {
        return ComPtr<SYSUtils::ITaskProcessor::ITask>(new CWorkerTask_DownLoadWTImage(dlg, address));
    };
    return rows;
}

CampaignTaskFactories& CurrentCampaignTaskFactories()
{
    static CampaignTaskFactories rows = DefaultCampaignTaskFactories();
    return rows;
}

// ---- The main window's operations --------------------------------------------------------------

void CVelmoDlg::PostCampaignTask(const std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*)>& make)
{
    if (make && m_pCampaignWorker)
        if (ComPtr<SYSUtils::ITaskProcessor::ITask> task = make(this))
            m_pCampaignWorker->Push(task.Get());
}

void CVelmoDlg::SendCampaignRequest(SOAPUtils::CInput& request, SOAPUtils::CEvents* sink, NetUsage& usage)
{
    try {
        request.Send(sink, SOAPUtils::COwner{usage});
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::SendCampaignRequest() - the request could not be sent");
    }
}

void CVelmoDlg::SendFirstTimeActivity(int activity)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::SendFirstTimeActivity() - activity = %d ", activity);
    SOAPUtils::Statistics::CInput_SendFirstTimeActivity request;
    SOAPUtils::CSoapElement& data = request.Group("data");
    data["date"] = win::FormatW(u"%I64u", static_cast<unsigned long long>(win::UtcNowFileTime()));
    data["eventtype"] = win::FormatW(u"%d", activity);
    data["macaddress"] = GetMacAddressText();
    data["version"] = GetAppVersionString();
    data["clienttype"] = u"0";
    data["sct"] = u"Win PC";
    data["operatingsystem"] = GetOSVersion();
    data["lang"] = i18n::Locale::Get().GetLanguage();
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    data["vc"] = win::FormatW(u"%d", params ? params->m_nCampaignId : -1);
    SendCampaignRequest(request, &m_firstTimeActivity, m_firstTimeActivity.m_usage);
}

void CVelmoDlg::RecordFirstTimeActivity(DWORD activity)
{
    if (!m_bRecordFirstTimeActivities)
        return;
    if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance())
        roster->DBFirstTimeActivity(static_cast<int32_t>(activity));
}

void CVelmoDlg::RequestInviteInfo(int value)
{
    m_nRequestInviteInfoValue = value;
    PostCampaignTask(CurrentCampaignTaskFactories().makeInviteInfo);
}

void CVelmoDlg::PostGetPushableRoster() { PostCampaignTask(CurrentCampaignTaskFactories().makeGetPushableRoster); }

void CVelmoDlg::ArmPushableRosterTimer()
{
    KillTimer(kTimerPushableRosters);
    SetTimer(kTimerPushableRosters, static_cast<UINT>(m_nPushPeriod));
}

void CVelmoDlg::SendPushableRostersRequest(const std::u16string& text)
{
    SOAPUtils::Push::CInput_GetPushableRosters request;
    request.text() = text;
    SendCampaignRequest(request, &m_soapPushableRoster, m_soapPushableRoster.m_usage);
}

void CVelmoDlg::SendBroadcastVideo(const std::u16string& avs, const std::u16string& session, bool flag)
{
    SOAPUtils::Common5::CInput_BroadcastVideo request;
    SOAPUtils::CSoapElement& params = request.Group("params");
    params["action"] = flag ? u"0" : u"1";
    params["avs"] = avs;
    params["session"] = session;
    SendCampaignRequest(request, &m_broadcastVideo, m_broadcastVideo.m_usage);
}

// ---- The reply sinks -----------------------------------------------------------------------------

void CVelmoDlg::CFirstTimeActivity::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CFirstTimeActivity::OnWebErr");
}

void CVelmoDlg::CRequestInviteMessages::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    try {
        CGlobalParams* params = CGlobalParams::GetInstance();
        std::vector<std::u16string> languages;
        for (int index = 0; index < params->m_InviteTexts.m_nCount; ++index)
            languages.push_back(params->GetInviteLanguage(index));
        ReadInviteMessages(reply, languages, [params](const std::u16string& code, const std::u16string& text, int kind) {
            params->SetInviteText(code, text, kind);
        });
    } catch (...) {
        // The texts read so far stay; the others keep what they had.
    }
}

void CVelmoDlg::CSoapPreRollInfo::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    try {
        PreRollInfo info;
        if (!ReadPreRollInfo(reply, info))
            return;
        PreCallLinks& links = CGlobalParams::GetInstance()->m_PreCall;
        if (info.get12Way)
            links.m_sGet12Way = *info.get12Way;
        if (info.cancel12Way)
            links.m_sCancel12Way = *info.cancel12Way;
        if (info.preCallVideo)
            links.m_sPreCallVideo = *info.preCallVideo;
        const auto& make = CurrentCampaignTaskFactories().makeDownLoadWTImage;
        for (const std::u16string& address : info.splashUrls) {
            if (!IsWebAddress(address)) {
                LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CSoapPreRollInfo::OnSoapRes() - splash [%s] is not a web address",
                         address.c_str());
                continue;
            }
            if (make)
                m_dlg.PostCampaignTask([&](CVelmoDlg* dlg) { return make(dlg, address); });
        }
        // The pages a kept VIDEOOPTINOUT waited for are known now.
        m_dlg.RunDeferredVideoOptInOut();
    } catch (...) {
        // The addresses keep what they had.
    }
}

void CVelmoDlg::CSoapPushableRoster::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    try {
        ForEachPushableId(reply, [this](const std::u16string& id) {
            if (CObjPtr<CGUIUser> contact = m_dlg.GetUserByIdAndDomain(id, u"", false)) {
                contact->m_bOnMobilePushable = 1;
                contact->NotifyChanged(USER_CHANGE_STATUS);
            }
        });
    } catch (...) {
        return; // a reply without its element arms nothing
    }
    m_dlg.ArmPushableRosterTimer();
}

void CVelmoDlg::CBroadcastVideo::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    try {
        const std::u16string link = ReadBroadcastLink(reply);
        if (link.empty())
            return;
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CBroadcastVideo::OnSoapRes() - received broadcast link [%s]",
                 link.c_str());
        CModuleCallWindow* call = m_dlg.Modules().callWindow.get();
        if (call && call->HasWindow())
            call->SetBroadcastLink(link);
    } catch (...) {
        // A reply without its params hands nothing on.
    }
}

void CVelmoDlg::CBroadcastVideo::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"VelmoDlg::CBroadcastVideo::OnWebErr");
}

void CVelmoDlg::OnFirstTimeActivityReport(DWORD activity)
{
    if (activity == 0) {
        m_bRecordFirstTimeActivities = FALSE;
        return;
    }
    // The store raises the event on its own thread: the request goes out from the GUI thread.
    PostToMainDlgWindow(GetSafeHwnd(),
                        [activity](CVelmoDlg& dlg) { dlg.SendFirstTimeActivity(static_cast<int>(activity)); });
}
