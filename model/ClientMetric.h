// A usage metric with the client's common fields filled in: a new event id, the operating system, the
// installation, the signed-in user, the program version, the sub-client "Win PC" and the account's
// linked Facebook id.
#pragma once

#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "services/AppIds.h"
#include "services/AppShell.h"

#include <memory>
#include <string>

template <class Metric>
std::unique_ptr<Metric> NewClientMetric()
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    return std::make_unique<Metric>(NewBracelessGuidText(), win::Utf16ToUtf8(GetOSVersion()),
                                    win::Utf16ToUtf8(GetInstallId()), win::Utf16ToUtf8(GetSignedInUserNameOfModel()),
                                    std::string(), win::Utf16ToUtf8(GetAppVersionString()), "Win PC",
                                    params ? win::Utf16ToUtf8(params->GetLinkedFacebookId()) : std::string());
}
