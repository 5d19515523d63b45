#include "services/PocoTls.h"

#include "netutils/LayerTls.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"

#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>

#include <mutex>

namespace pocotls {

void InitTlsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> reject(new Poco::Net::RejectCertificateHandler(false));
        Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                               Poco::Net::Context::VERIFY_RELAXED, 9, true));
        Poco::Net::SSLManager::instance().initializeClient(nullptr, reject, context);
    });
}

Poco::Net::Context::Ptr MakeTlsContext()
{
    CRegSettings conn;
    std::u16string caFile;
    if (conn.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        conn.ReadString(NETUtils::kTlsCaFileSetting, caFile, u"");
    const std::string ca = win::Utf16ToUtf8(caFile);
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", ca, Poco::Net::Context::VERIFY_RELAXED,
                                  9, ca.empty());
}

} // namespace pocotls
