// The reader of the sign-in reply's values that go to the main window itself (SignInSessionValues):
// the banner addresses of the module windows, the welcome pop-up, the limits and the push period.
#pragma once

#include "netutils/Xml.h"
#include "services/SignInSessionValues.h"

// `reply` is the reply's root element. Read, where the reply has them:
// - "params": "roster_max_allowed", "unknown_max_allowed", "invite_max" and "pushableperiod"
//   (minutes), each kept only when it is a number above 0, and "package" (0 or more);
// - "banners": "flags" (the enable word) and one child "banner" per module window with "module" (its
//   enModules id, below SignInSessionValues::kMaxBannerModules) and "url"; a banner without a valid
//   module is left out, a later one for the same module replaces the earlier;
// - "version": "show_welcome_popup" (non-zero: asked for), "welcome_popup_version" and
//   "welcome_popup_id".
// A value that is not a number is left out alone; nothing here fails the reply.
SignInSessionValues ReadSignInSessionValues(NETUtils::IXmlNamedNode* reply);
