// The call manager's configuration: "velmo.ini" beside the program, the announced codecs, the default
// render mode, and the bit rate, frame rate and picture formats of the outgoing video.
#include "runtime/SettingsReg.h"
#include "testing/RunTool.h"
#include "vcall/RenderModes.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

TEST(ParseVideoFormat, NamesNumbersAndRefusals)
{
    const std::pair<const char16_t*, int> cases[] = {
        {u"vfQQCIF", 0}, {u"qqcif", 0},    {u"vfsvga", 10},         {u"SVGA", 10},       {u"10", 10},
        {u"vfCIF", 3},   {u"cif", 3},      {u"vfSIF_Inverted", 17}, {u"SIF_Inverted", 17}, {u"17", -1},
        {u"18", 18},     {u"19", 19},      {u"20", 20},             {u"vfXGA", 20},      {u"xga", 20},
        {u"vf1080i", 8}, {u"1080i_HDV", 7}, {u"", -1},              {u"21", -1},         {u"vf18", -1},
        {u"03", -1},     {u"CIF ", -1},    {u"-1", -1},
    };
    for (const auto& [text, format] : cases)
        EXPECT_EQ(ParseVideoFormat(text), format) << win::Utf16ToUtf8(text);
}

TEST(RenderModes, NamesFormatsAndSharingText)
{
    const int formats[][2] = {{0, 3}, {1, 10}, {2, 12}, {3, 2}, {4, 3}, {5, 3}, {-1, 3}};
    for (const auto& f : formats)
        EXPECT_EQ(VideoFormatOfRenderMode(f[0]), f[1]) << f[0];
    EXPECT_EQ(RenderModeRow(4), 0);
    EXPECT_EQ(RenderModeRow(-3), 0);
    EXPECT_EQ(SharingFlagsText(0), u"Stop ");
    EXPECT_EQ(SharingFlagsText(4), u"Stop Changing");
    EXPECT_EQ(SharingFlagsText(5), u"Start Changing");
    EXPECT_EQ(SharingFlagsText(1), u"Start ");
    EXPECT_EQ(SharingFlagsText(2), u"Restart ");
}

class CallConfigTest : public CallMgrTest {
protected:
    void SetDefResolution(int value)
    {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        video.DefResolution = value;
        ASSERT_TRUE(video.Save());
    }
    void SetUseHardware(int value)
    {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        video.UseHardwareAcceleration = value;
        ASSERT_TRUE(video.Save());
    }
    std::string IniPath() const { return m_programFolder + "/velmo.ini"; }
};

struct NormalFormatCase {
    const char* name;
    const char* ini;
    int defResolution;
    int format;
    int defaultMode;
};

class NormalFormat : public CallConfigTest, public ::testing::WithParamInterface<NormalFormatCase> {};

TEST_P(NormalFormat, DecidesTheDefaultRenderMode)
{
    const NormalFormatCase& c = GetParam();
    SetDefResolution(c.defResolution);
    WriteCallOptions(c.ini);
    mgr->LoadCallConfig();
    EXPECT_EQ(CVideoCallMgr::GetNormalVideoFormat(), c.format);
    EXPECT_EQ(mgr->m_nDefaultRenderMode, c.defaultMode);
    EXPECT_EQ(mgr->m_nRenderMode, c.defaultMode);
    EXPECT_EQ(mgr->GetDefaultRenderMode(), c.defaultMode);
}

INSTANTIATE_TEST_SUITE_P(
    VelmoIni, NormalFormat,
    ::testing::Values(NormalFormatCase{"LowerCaseSvgaIsHigh", "[config]\nNormalVideoFormat=vfsvga\n", 3, 10, 1},
                      NormalFormatCase{"SeventeenIsRefused", "[config]\nNormalVideoFormat=17\n", 3, 3, 0},
                      NormalFormatCase{"SifInvertedIsStandard", "[config]\nNormalVideoFormat=SIF_Inverted\n", 3, 17, 0},
                      NormalFormatCase{"UnknownTextIsStandard", "[config]\nNormalVideoFormat=bogus\n", 3, 3, 0},
                      NormalFormatCase{"QcifIsSmall", "[config]\nNormalVideoFormat=QCIF\n", 0, 2, 3},
                      NormalFormatCase{"NoKeyKeepsTheSetting", "[config]\nBitrate=1\n", 3, 3, 3},
                      NormalFormatCase{"OtherSettingReadsAsStandard", "", 2, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct HardwareCase {
    const char* name;
    bool allowed;
    int useHardware;
    bool available;
    const char* hw; // null: no key
    const char16_t* announced;
    DWORD hardwareFlag;
};

class HardwareCodec : public CallConfigTest, public ::testing::WithParamInterface<HardwareCase> {};

TEST_P(HardwareCodec, NeedsTheServiceTheSettingAndTheMachine)
{
    const HardwareCase& c = GetParam();
    windows.hardwareAllowed = c.allowed;
    devices.hardwareH264 = c.available;
    SetUseHardware(c.useHardware);
    WriteCallOptions(c.hw ? std::string("[config]\nhw=") + c.hw + "\n" : std::string());
    mgr->LoadCallConfig();
    EXPECT_EQ(avs->codecInfo, c.announced);
    EXPECT_EQ(mgr->GetMediaParams()->m_Hardware, c.hardwareFlag);
}

constexpr char16_t kH264Only[] = u"dv=1;dvc=vp8,vp7;r=all;vc=h264";
constexpr char16_t kSoftware[] = u"dv=1;dvc=vp8,vp7;r=all;vc=vp8,vp7,h264";

INSTANTIATE_TEST_SUITE_P(
    VelmoIni, HardwareCodec,
    ::testing::Values(HardwareCase{"NoKeyTurnsItOn", true, 1, true, nullptr, kH264Only, 1},
                      HardwareCase{"OneTurnsItOn", true, 1, true, "1", kH264Only, 1},
                      HardwareCase{"ZeroAnnouncesH264ButEncodesInSoftware", true, 1, true, "0", kH264Only, 0},
                      HardwareCase{"TwoLikewise", true, 1, true, "2", kH264Only, 0},
                      HardwareCase{"NotAllowedByTheService", false, 1, true, "1", kSoftware, 1},
                      HardwareCase{"SwitchedOffInTheSettings", true, 0, true, nullptr, kSoftware, 0},
                      HardwareCase{"NoHardwareOnTheMachine", true, 1, false, nullptr, kSoftware, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallConfigTest, CodecInfoSetsTheCodecsFromItsFirstNames)
{
    WriteCallOptions("[config]\nCodecInfo=r=all;vc=vp8,h264\n");
    mgr->LoadCallConfig();
    const CVideoOutParams& out = *mgr->GetMediaParams()->m_pVideoOut;
    EXPECT_EQ(out.m_EncoderCodec, 11u);
    EXPECT_EQ(out.m_DecoderCodec, 3u) << "no dvc: VP7 for the desktop view";
    EXPECT_EQ(avs->codecInfo, u"dv=1;r=all;vc=vp8,h264");

    WriteCallOptions("[config]\nCodecInfo=r=all;vc=h264;dvc=vp8\n");
    mgr->LoadCallConfig();
    EXPECT_EQ(out.m_EncoderCodec, 1u);
    EXPECT_EQ(out.m_DecoderCodec, 11u);

    WriteCallOptions("[config]\nCodecInfo=r=all;vc=bogus;dvc=h264\n");
    mgr->LoadCallConfig();
    EXPECT_EQ(out.m_EncoderCodec, 1u) << "an unknown first codec leaves the outgoing codec";
    EXPECT_EQ(out.m_DecoderCodec, 1u);
    EXPECT_NE(FindLine(Records(), u"VCALL: CodecInfo = 'dv=1;dvc=h264;r=all;vc=bogus'"), nullptr);
}

TEST_F(CallConfigTest, FileWrittenByCrudiniIsReadFreshEachTime)
{
    using testsupport::RunTool;
    ASSERT_EQ(RunTool({"crudini", "--set", IniPath(), "config", "NormalVideoFormat", "vfMiscVGA960"}).status, 0);
    ASSERT_EQ(RunTool({"crudini", "--set", IniPath(), "config", "Bitrate", "7"}).status, 0);
    ASSERT_EQ(RunTool({"crudini", "--set", IniPath(), "config", "ConfOnly", "1"}).status, 0);
    mgr->LoadCallConfig();
    EXPECT_EQ(CVideoCallMgr::GetNormalVideoFormat(), 12);
    EXPECT_EQ(mgr->m_nDefaultRenderMode, 2);
    EXPECT_EQ(mgr->m_bConfOnly, 1);
    EXPECT_EQ(mgr->GetVideoBitrate(1, false), 7000u);
    // The bit rate is read again on every call, without a reload of the options.
    ASSERT_EQ(RunTool({"crudini", "--set", IniPath(), "config", "Bitrate", "9"}).status, 0);
    EXPECT_EQ(mgr->GetVideoBitrate(1, false), 9000u);
    ASSERT_EQ(RunTool({"crudini", "--del", IniPath(), "config", "Bitrate"}).status, 0);
    EXPECT_EQ(testsupport::CrudiniGet(IniPath(), "config", "Bitrate"), std::nullopt);
    EXPECT_EQ(mgr->GetVideoBitrate(1, false), 100u) << "the table once the key is gone";
}

TEST_F(CallConfigTest, LongServerListIsCutAt1024Characters)
{
    std::string list;
    while (list.size() < 1020)
        list += "avs.velmo.com;";
    list.resize(1020);
    list += ";toolong.velmo.com";
    WriteCallOptions("[config]\nServers=" + list + "\n");
    mgr->LoadCallConfig();
    ASSERT_FALSE(mgr->GetAvsServers().empty());
    EXPECT_EQ(mgr->GetAvsServers().back(), u"too") << "the list ends at the 1024th character";
}

TEST_F(CallConfigTest, BitrateOfTheFileOrTheBandwidthTableWithEveryModeInside)
{
    // The real bandwidth table of the call manager's quality manager.
    CQOCCallQuality table(mgr->GetQocMgr());
    VCallHosts hosts;
    hosts.windows = &windows;
    hosts.devices = &devices;
    hosts.quality = &table;
    SetVCallHosts(hosts);
    const CQOCParams& params = mgr->GetQocMgr().m_Params;

    WriteCallOptions("[config]\nBitrate=2\n");
    for (int mode : {0, 1, 2, 3, 4, -1})
        EXPECT_EQ(mgr->GetVideoBitrate(mode, false), 2000u) << mode;
    EXPECT_EQ(mgr->GetVideoBitrate(0, true), 512u) << "an HD camera takes the one-on-one maximum";
    EXPECT_EQ(mgr->GetVideoBitrate(4, true), params.m_nMaxBW1on1[0]) << "Fullscreen reads the Standard row";

    WriteCallOptions("");
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(mgr->GetVideoBitrate(mode, false), params.m_nInitBW[mode]) << mode;
    EXPECT_EQ(mgr->GetVideoBitrate(4, false), params.m_nInitBW[0]);
    EXPECT_EQ(mgr->GetVideoBitrate(7, true), params.m_nMaxBW1on1[0]);
}

TEST_F(CallConfigTest, FrameRateOfAFormatNeverTakesAMissingValue)
{
    quality.frameRate = 15;
    struct Case {
        const char* ini;
        int format;
        int rate;
    } cases[] = {
        {"[config]\nCodecInfo=r=cif|10,vga|30\n", 3, 10},  // below F: the per-size value
        {"[config]\nCodecInfo=r=cif|10,vga|30\n", 4, 15},  // above F: F
        {"[config]\nCodecInfo=r=cif|10,vga|30\n", 2, 15},  // no value (-1): F
        {"[config]\nCodecInfo=r=cif|0\n", 3, 15},          // 0 becomes F
        {"[config]\nCodecInfo=r=cif|10\n", 17, 15},        // a format without a size bit
        {"[config]\nCodecInfo=r=cif|10\n", 99, 15},
    };
    for (const Case& c : cases) {
        WriteCallOptions(c.ini);
        mgr->LoadCallConfig();
        EXPECT_EQ(mgr->GetFrameRateForFormat(c.format), c.rate) << c.ini << " format " << c.format;
    }
}

TEST_F(CallConfigTest, SupportedFormatsNeedDirect3DAndPixelShaders2)
{
    struct Case {
        bool has3D;
        bool shader2;
        size_t count;
        const char16_t* line;
    } cases[] = {
        {true, true, 6, u"VCALL: Supported video formats: NV12 YV12 I420 IYUV YUY2 UYVY "},
        {true, false, 0, u"VCALL: Supported video formats: "},
        {false, true, 0, u"VCALL: Supported video formats: "},
    };
    for (const Case& c : cases) {
        render.has3D = c.has3D;
        render.hasShader2 = c.shader2;
        render.videoFormats.clear();
        mgr->SetSupportedVideoFormats();
        ASSERT_EQ(render.videoFormats.size(), 1u);
        EXPECT_EQ(render.videoFormats[0].size(), c.count);
        EXPECT_EQ(mgr->GetMediaParams()->m_AcceptedFormats, render.videoFormats[0]);
    }
    const auto records = Records();
    EXPECT_EQ(CountLines(records, cases[0].line), 1u);
    EXPECT_EQ(CountLines(records, cases[1].line), 2u) << "an empty list is logged empty";
    render.has3D = render.hasShader2 = true;
    mgr->SetSupportedVideoFormats();
    EXPECT_EQ(render.videoFormats.back().front(), 0x3231564Eu) << "NV12 as its four-character code";
}

TEST_F(CallConfigTest, RelayServerOfTheCall)
{
    mgr->SetAddress(u"203.0.113.5", true);
    mgr->m_nServerKind = 1;
    std::u16string host;
    int kind = 0;
    mgr->GetRelayServerInfo(host, kind);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(host, u"203.0.113.5") << "no local address: the external one";
    mgr->SetAddress(u"192.168.1.7", false);
    mgr->GetRelayServerInfo(host, kind);
    EXPECT_EQ(host, u"192.168.1.7");
    mgr->m_nServerKind = 3;
    mgr->m_CenterServer = u"avs.velmo.com";
    mgr->GetRelayServerInfo(host, kind);
    EXPECT_EQ(host, u"avs.velmo.com");
    mgr->m_nServerKind = 5;
    mgr->GetRelayServerInfo(host, kind);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(host, u"");

    WriteCallOptions("[config]\nServers=a;b;c;d;e\n");
    mgr->LoadCallConfig();
    mgr->ReverseServerList();
    EXPECT_EQ(mgr->GetAvsServers(), (std::vector<std::u16string>{u"e", u"d", u"c", u"b", u"a"}));
}

} // namespace
