// What the application model asks of an XMPP context. The model declares it; the instant-messaging
// layer implements it with its two contexts (the service's own server and the social network's chat)
// and adds the rest of its operations.
#pragma once

#include "model/GUIUsers.h"

#include <string>
#include <string_view>

class CGlobalParams;

struct IJabberCtx {
    // The context's user for an XMPP address, or null; made through the user directory when `create`
    // allows. `reserved` is 0.
    virtual CObjPtr<CGUIUser> GetUser(std::u16string_view address, bool create, int reserved)
    {
        (void)reserved;
        int created = 0;
        return GetOrCreateUser(address, created, create);
    }

protected:
    virtual ~IJabberCtx() = default;
};

// A vCard request for the person is queued: its state reads 3 until the card arrives.
void MarkVCardRequestQueued(CVCard& card);
// A card with `revision` arrived for `user`: true when the person announced another revision since, so
// the card is asked for again (otherwise the picture is refreshed).
bool VCardNeedsRefetch(const CVCard& user, int32_t revision);
// The private-storage value "privacy"/"flags" (decimal text) into the global parameters' privacy flags.
// A value of 0, and a text that is not a decimal number, leave the flags as they are; true when taken.
bool ApplyPrivateStoragePrivacyFlags(std::u16string_view flagsText, CGlobalParams& params);
