// The proxy settings that the media-session client hands to its relay connection: whether a proxy is
// used, where it is, and the credentials towards it.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <string>

class CProxyParams : public CAObject {
public:
    CProxyParams() = default;
    ~CProxyParams() override = default;

    void SetUser(const std::u16string& text) { m_User = text; }
    void SetPassword(const std::u16string& text) { m_Password = text; }
    void SetRealm(const std::u16string& text) { m_Realm = text; }

    // Whether the relay link goes through this proxy (the use flag is set).
    bool IsEnabled() const { return m_bUse != 0; }

    BYTE m_bUse = 0;
    std::u16string m_Host;
    WORD m_Port = 0;
    // The three credential texts, in the order the settings keep them.
    std::u16string m_User;
    std::u16string m_Password;
    std::u16string m_Realm;
};
