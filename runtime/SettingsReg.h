// The program's user settings, organised in named groups: one key under Software\Velmo\Settings (or one
// section of Config.ini) a group. Each group is a plain record with Reset (the defaults), Load and, for
// most, Save. CSettingsReg is a snapshot of the most used groups, filled when it is made; code that needs
// fresh values makes a new snapshot or loads a single group.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

// The service's own host names, used when the "Conn" group names none.
inline constexpr const WCHAR* kDefaultWebApiHost = u"api.velmo.com";
inline constexpr const WCHAR* kDefaultWebStatsHost = u"stats.velmo.com";
inline constexpr const WCHAR* kDefaultWebCdrHost = u"cdr.velmo.com";
inline constexpr const WCHAR* kDefaultWebPortalHost = u"www.velmo.com";
inline constexpr const WCHAR* kDefaultWebGraphHost = u"graph.velmo.com";
// The service's own XMPP domain, used when the "Conn" group names none ("Jabber Domain").
inline constexpr const WCHAR* kDefaultJabberDomain = u"velmo.com";

// Where the installation's stored-secret key may be kept: REG_BINARY of 16 bytes.
inline constexpr const WCHAR* kMainStatePath = u"Software\\Velmo\\Main";
inline constexpr const WCHAR* kStoredSecretKeyValue = u"StoredSecretKey";

// Takes the stored-secret key from the registry when one is kept there; without one the built-in key
// stays in use. A value of another type or size is ignored. True when a key was taken.
bool LoadStoredSecretKey();

// Reads a 16-byte REG_BINARY key kept as `valueName` under kMainStatePath into `out`. False (and `out`
// untouched) when there is none; a value of another type or size is logged and ignored.
bool ReadMainStateKey(const WCHAR* valueName, BYTE out[16]);

// A web service's host and port.
struct CWebEndpoint {
    std::u16string Host;
    WORD Port = 0;

    // "<scheme>://<host><suffix>/<path>": port 0 or 80 gives "http", 21 "ftp", 443 "https", each without
    // a suffix; any other port gives "http" with ":<port>" after the host.
    static std::u16string MakeUrl(const CWebEndpoint& endpoint, std::u16string_view path);
};

class CSettingsReg {
public:
    // Group "Video".
    struct CVideo {
        int32_t Use3DVideo;
        int32_t PinnedRibbon;
        int32_t AutoAccept;
        int32_t AutoRecord;
        int32_t BWQuality;
        DWORD FrameRate; // frames per second; above 15 only on a fast processor
        int32_t FrameRateHR;
        std::u16string Camera; // camera name, up to 259 characters
        int32_t KSStreaming;
        int32_t DefResolution; // 0 or 3
        int32_t UseHardwareAcceleration;

        void Reset();
        bool Load();
        bool Save() const;
        // The same with the processor's speed given, which decides the frame-rate default and limit.
        void Reset(bool fastCpu);
        bool Load(bool fastCpu);
    };

    // Group "Conn": the relay ports, the web-service endpoints and the proxy.
    struct CConn {
        // ProxyType values.
        static constexpr int32_t kProxyDetect = 0; // find the proxy from the system settings (DetectProxy)
        static constexpr int32_t kProxyUse = 1;    // Proxy endpoint, no user name
        static constexpr int32_t kProxyUseAuth = 2; // Proxy endpoint with ProxyUser, ProxyPassword, ProxyRealm
        static constexpr int32_t kProxyNone = 3;

        CWebEndpoint Proxy;
        CWebEndpoint WebApi;    // port always 443
        CWebEndpoint WebStats;  // port always 443
        CWebEndpoint WebCdr;    // port always 443
        CWebEndpoint WebPortal; // port 80 unless stored
        CWebEndpoint WebGraph;  // port always 80
        int32_t Port;
        int32_t PortEx;
        int32_t ProxyType;
        int32_t Port443AltInc;
        std::u16string ProxyUser;
        std::u16string ProxyPassword; // plain text in memory, enciphered when stored
        std::u16string ProxyRealm;
        // The hosted relay server's limits: connections in all, connections from one address, and
        // milliseconds a connection may stay without a login. kNotStored when the group holds none;
        // read only, Save leaves them as stored.
        static constexpr int32_t kNotStored = -1;
        int32_t RelayConnections;
        int32_t RelayConnectionsPerAddress;
        int32_t RelayLoginTimeout;

        void Reset();
        // Reads on when the group cannot be opened, so every value takes its default; always true.
        bool Load();
        bool Save() const;

        // The value "Jabber Domain" alone (kDefaultJabberDomain when missing or blank), without loading
        // the rest of the group.
        static std::u16string LoadJabberDomain();
        // One text value of the group alone (`fallback` when missing or blank).
        static std::u16string LoadText(const WCHAR* name, const WCHAR* fallback);

        // Resolves ProxyType 0 into a concrete proxy for a connection to the target: 1 or 2 with the
        // Proxy endpoint set, or 3 when the target goes direct. Every failure leaves 3.
        void DetectProxy(std::u16string_view targetHost, WORD targetPort);
    };

    // Group "AudioDevices".
    struct CAudioDevices {
        int32_t Valid;
        int32_t SpkVolume;
        GUID MicDeviceNameDS;
        GUID SpkDeviceNameDS;
        GUID SpkDeviceNameIncomingDS; // the ringing speaker
        int32_t MxAutoConfig;

        void Reset();
        bool Load();
        bool Save() const;
    };

    // Group "VideoMessages".
    struct CVideoMessages {
        int32_t MaxSend;
        int32_t MaxReceived;
        int32_t MaxOutbox;
        int32_t MaxDraft;
        int32_t AutoSendOutbox;
        int32_t AudioOnly;

        void Reset();
        bool Load();
        bool Save() const;
    };

    // Group "VideoCalls" (read only).
    struct CVideoCalls {
        int32_t MaxIncomingCalls;
        int32_t MaxOutgoingCalls;
        int32_t MaxMissedCalls;

        void Reset();
        bool Load();
    };

    // Group "General".
    struct CGeneral {
        int32_t ListHistoryChunks;
        int32_t IsSMBAdmin;
        int32_t VCSurvey;
        int32_t SignAuto;
        int32_t SaveChatHistory;
        int32_t ShowEmoticons;
        int32_t BusyInCall; // saved, never read back
        int32_t SideBarAC;
        int32_t VMAfterVCNew;
        int32_t Fixed1; // 20000, not stored
        int32_t Fixed2; // 3277, not stored
        int32_t VCFrameRate;
        int32_t VCNotifySharing;
        int32_t VCIgnoreChunks;
        int32_t VCDesktopSharingBitRate;
        int32_t VCDSResendKeyFrame;

        void Reset();
        bool Load();
        bool Save() const;
    };

    // Group "Notifications".
    struct CNotifications {
        int32_t VideoMsg;
        int32_t ChatMsg;
        int32_t SendFiles;
        int32_t LoggedIn;
        int32_t ShowTips;
        int32_t ShowCallNotify;

        void Reset();
        bool Load();
        bool Save() const;
    };

    // Group "RecordedFiles".
    struct CRecordedFiles {
        int32_t ShowMsg;
        int32_t RecordingQuality;
        int32_t RecordingResolution;

        void Reset();
        bool Load();
        bool Save() const;
    };

    // Group "Privacy", loaded on demand. Older installations kept ShowVideoAuto in "Video"; the first
    // Load moves it here.
    struct CPrivacy {
        int32_t AcceptAnyCalls;
        int32_t ShowVideoAuto;

        void Reset();
        bool Load();
        bool Save() const;
    };

    // Group "Dialer", loaded on demand and never written by the program.
    struct CDialer {
        std::u16string DialingAccessCode; // up to 259 characters

        void Reset();
        bool Load();
    };

    // Fills every member (Reset, then Load); "Conn" is loaded last.
    CSettingsReg();
    virtual ~CSettingsReg();

    CVideo Video;
    CConn Conn;
    CAudioDevices AudioDevices;
    CVideoMessages VideoMessages;
    CVideoCalls VideoCalls;
    CGeneral General;
    CNotifications Notifications;
    CRecordedFiles RecordedFiles;
};
