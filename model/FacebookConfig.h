// The reply of the service's Facebook configuration request: the "fb" element (anywhere in the reply)
// whose children "fbappid" and "fbapplink" (names compared without regard to case) give the Facebook
// application's id and the link of its page. Only values still empty are filled, each from the first
// child of its name; the values are kept for the life of the process. GUI thread.
#pragma once

#include "netutils/Xml.h"

struct FacebookParams;

void ReadFacebookConfigReply(NETUtils::IXmlNamedNode* result, FacebookParams& fb);
