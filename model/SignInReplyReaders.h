// Readers of the sign-in reply: each takes its element from the reply and stores its values into the
// global parameters. A missing element is logged ("<name> tag not found") and leaves its fields as they
// are; a numeric attribute that is not a number raises CXmlNumberError, which the caller's parsing of
// the whole reply catches.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class CGlobalParams;

// Each returns whether its element was there. `reply` is the reply's root element.
bool ReadParamsTag(IUnknown* reply, CGlobalParams& params);
bool ReadBannersTag(IUnknown* reply, CGlobalParams& params);
// Keeps the "xmppiplist" text in `ipList` for the XMPP context's address list parser.
bool ReadXmppTag(IUnknown* reply, CGlobalParams& params, std::u16string& ipList);
bool ReadRoomsTag(IUnknown* reply, CGlobalParams& params);
bool ReadBuddyTag(IUnknown* reply, CGlobalParams& params);
bool ReadShareTag(IUnknown* reply, CGlobalParams& params);
// "watchtogether" with the link elements "searchlink", "startlink", "playerlink", "endmovielink" and
// the in-call advertising element "videoads" beside it.
bool ReadWatchTogetherTag(IUnknown* reply, CGlobalParams& params);
