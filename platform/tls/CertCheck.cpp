#include "platform/tls/CertCheck.h"

#include "platform/win/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <openssl/x509v3.h>

namespace win::tls {

// ---- Trust store ----------------------------------------------------------------------------------

namespace {

std::mutex g_storeLock;
std::string g_caFile;             // the setting
X509_STORE* g_store = nullptr;    // built for g_storeFile
std::string g_storeFile;
bool g_storeBuilt = false;

} // namespace

void SetTrustedCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_storeLock);
    g_caFile = path;
}

std::string TrustedCaFile()
{
    std::lock_guard<std::mutex> lock(g_storeLock);
    return g_caFile;
}

X509_STORE* AcquireTrustStore()
{
    std::lock_guard<std::mutex> lock(g_storeLock);
    if (!g_storeBuilt || g_storeFile != g_caFile) {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        // The system's roots: the default bundle and hashed folder of this OpenSSL (or the
        // SSL_CERT_FILE / SSL_CERT_DIR the environment names).
        bool ok = X509_STORE_set_default_paths(store) == 1;
        if (ok && !g_caFile.empty())
            ok = X509_STORE_load_file(store, g_caFile.c_str()) == 1;
        ERR_clear_error();
        if (!ok) {
            X509_STORE_free(store);
            return nullptr;
        }
        X509_STORE_free(g_store);
        g_store = store;
        g_storeFile = g_caFile;
        g_storeBuilt = true;
    }
    X509_STORE_up_ref(g_store);
    return g_store;
}

bool IsIpLiteral(const std::string& host)
{
    unsigned char addr[16];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

std::string NormalizeHost(std::string host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

bool RequireHostName(X509_VERIFY_PARAM* param, std::string host)
{
    host = NormalizeHost(std::move(host));
    if (!param || host.empty() || host.find('\0') != std::string::npos)
        return false;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return IsIpLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                             : X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) == 1;
}

bool CertificateMatchesHost(const X509* cert, std::string host)
{
    host = NormalizeHost(std::move(host));
    if (!cert || host.empty() || host.find('\0') != std::string::npos)
        return false;
    // The checks only read the certificate.
    X509* x = const_cast<X509*>(cert);
    if (IsIpLiteral(host))
        return X509_check_ip_asc(x, host.c_str(), 0) == 1;
    return X509_check_host(x, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

SECURITY_STATUS StatusFromVerifyError(long verifyError)
{
    switch (verifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return SEC_E_CERT_EXPIRED;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return SEC_E_WRONG_PRINCIPAL;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return SEC_E_UNTRUSTED_ROOT;
    default:
        return SEC_E_ILLEGAL_MESSAGE;
    }
}

// ---- Names ----------------------------------------------------------------------------------------

namespace {

std::u16string StringValue(const ASN1_STRING* value)
{
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0) {
        ERR_clear_error();
        return {};
    }
    std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(utf8), size_t(n)));
    OPENSSL_free(utf8);
    return text;
}

std::u16string ShortName(const ASN1_OBJECT* object)
{
    switch (OBJ_obj2nid(object)) {
    case NID_commonName: return u"CN";
    case NID_organizationalUnitName: return u"OU";
    case NID_organizationName: return u"O";
    case NID_localityName: return u"L";
    case NID_stateOrProvinceName: return u"S";
    case NID_countryName: return u"C";
    case NID_pkcs9_emailAddress: return u"E";
    case NID_streetAddress: return u"STREET";
    case NID_title: return u"T";
    case NID_givenName: return u"G";
    case NID_initials: return u"I";
    case NID_surname: return u"SN";
    case NID_domainComponent: return u"DC";
    case NID_serialNumber: return u"SERIALNUMBER";
    default: break;
    }
    char dotted[128];
    int n = OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    if (n <= 0 || size_t(n) >= sizeof dotted)
        return u"OID";
    return u"OID." + Utf8ToUtf16(dotted);
}

// A value that holds a separator, a quote or surrounding spaces goes in quotes, inner quotes doubled.
std::u16string QuoteValue(const std::u16string& value)
{
    bool quote = !value.empty() && (value.front() == u' ' || value.back() == u' ');
    for (char16_t c : value)
        if (c == u',' || c == u'+' || c == u'=' || c == u'"' || c == u'\n' || c == u'\r' || c == u'<' ||
            c == u'>' || c == u'#' || c == u';')
            quote = true;
    if (!quote)
        return value;
    std::u16string out = u"\"";
    for (char16_t c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace

std::u16string NameToText(const X509_NAME* name)
{
    // Fields grouped by their relative distinguished name; groups most specific (last) first.
    std::vector<std::u16string> groups;
    int lastSet = -1;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        std::u16string field = ShortName(X509_NAME_ENTRY_get_object(entry)) + u"=" +
                               QuoteValue(StringValue(X509_NAME_ENTRY_get_data(entry)));
        const int set = X509_NAME_ENTRY_set(entry);
        if (!groups.empty() && set == lastSet)
            groups.back() += u" + " + field;
        else
            groups.push_back(std::move(field));
        lastSet = set;
    }
    std::u16string text;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (!text.empty())
            text += u", ";
        text += *it;
    }
    return text;
}

std::u16string NameAttribute(const X509_NAME* name, int nid)
{
    int i = X509_NAME_get_index_by_NID(name, nid, -1);
    if (i < 0)
        return {};
    return StringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

// ---- Certificate contexts -------------------------------------------------------------------------

namespace {

constexpr uint32_t kCertMagic = 0x54524543; // "CERT"

struct CertContextImpl : CERT_CONTEXT {
    uint32_t magic = kCertMagic;
    std::atomic<int> refs{1};
    X509* x509 = nullptr;
    std::vector<BYTE> der;
};

CertContextImpl* Impl(PCCERT_CONTEXT cert)
{
    auto* impl = static_cast<CertContextImpl*>(const_cast<CERT_CONTEXT*>(cert));
    return impl && impl->magic == kCertMagic ? impl : nullptr;
}

std::vector<std::u16string> AltDnsNames(X509* cert, bool issuer)
{
    std::vector<std::u16string> names;
    auto* alt = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, issuer ? NID_issuer_alt_name : NID_subject_alt_name, nullptr, nullptr));
    if (!alt)
        return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME* gn = sk_GENERAL_NAME_value(alt, i);
        if (gn->type != GEN_DNS)
            continue;
        const ASN1_STRING* s = gn->d.dNSName;
        names.push_back(Utf8ToUtf16(
            std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), size_t(ASN1_STRING_length(s)))));
    }
    GENERAL_NAMES_free(alt);
    return names;
}

} // namespace

PCCERT_CONTEXT MakeCertContext(X509* cert)
{
    if (!cert)
        return nullptr;
    int n = i2d_X509(cert, nullptr);
    if (n <= 0) {
        ERR_clear_error();
        return nullptr;
    }
    auto* impl = new CertContextImpl;
    impl->der.resize(size_t(n));
    unsigned char* p = impl->der.data();
    i2d_X509(cert, &p);
    X509_up_ref(cert);
    impl->x509 = cert;
    impl->dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    impl->pbCertEncoded = impl->der.data();
    impl->cbCertEncoded = DWORD(n);
    return impl;
}

// The names CertGetNameStringW reports, in order.
static std::vector<std::u16string> CertNames(const CertContextImpl& impl, DWORD type, DWORD flags, const void* typePara)
{
    const bool issuer = (flags & CERT_NAME_ISSUER_FLAG) != 0;
    const X509_NAME* dn = issuer ? X509_get_issuer_name(impl.x509) : X509_get_subject_name(impl.x509);
    auto first = [&](std::initializer_list<int> nids) {
        for (int nid : nids) {
            std::u16string v = NameAttribute(dn, nid);
            if (!v.empty())
                return v;
        }
        return std::u16string();
    };
    std::vector<std::u16string> found;
    std::u16string one;
    switch (type) {
    case CERT_NAME_ATTR_TYPE:
        if (typePara) {
            if (ASN1_OBJECT* object = OBJ_txt2obj(static_cast<const char*>(typePara), 1)) {
                int i = X509_NAME_get_index_by_OBJ(dn, object, -1);
                if (i >= 0)
                    one = StringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(dn, i)));
                ASN1_OBJECT_free(object);
            }
            ERR_clear_error();
        }
        break;
    case CERT_NAME_SIMPLE_DISPLAY_TYPE:
        one = first({NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress});
        break;
    case CERT_NAME_DNS_TYPE:
        found = AltDnsNames(impl.x509, issuer);
        if (found.empty())
            one = first({NID_commonName});
        else if (!(flags & CERT_NAME_SEARCH_ALL_NAMES_FLAG))
            found.resize(1);
        break;
    default:
        break;
    }
    if (found.empty() && !one.empty())
        found.push_back(one);
    return found;
}

} // namespace win::tls

using win::tls::Impl;

PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT cert)
{
    auto* impl = Impl(cert);
    if (!impl)
        return nullptr;
    impl->refs.fetch_add(1);
    return cert;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert)
{
    auto* impl = Impl(cert);
    if (!impl)
        return TRUE; // null frees nothing, as on the original platform
    if (impl->refs.fetch_sub(1) == 1) {
        impl->magic = 0;
        X509_free(impl->x509);
        delete impl;
    }
    return TRUE;
}

DWORD CertGetNameStringW(PCCERT_CONTEXT cert, DWORD type, DWORD flags, const void* typePara, LPWSTR name,
                         DWORD cchName)
{
    std::vector<std::u16string> found;
    if (auto* impl = Impl(cert))
        found = win::tls::CertNames(*impl, type, flags, typePara);

    // Single: "name\0". List: "a\0b\0\0"; an empty list is "\0".
    std::u16string text;
    for (const auto& n : found) {
        text += n;
        text += u'\0';
    }
    const bool list = type == CERT_NAME_DNS_TYPE && (flags & CERT_NAME_SEARCH_ALL_NAMES_FLAG);
    if (text.empty() || list)
        text += u'\0';
    if (list && text.size() == 2)
        text.resize(1);

    if (!name || cchName == 0)
        return DWORD(text.size());
    DWORD n = DWORD(std::min<size_t>(text.size(), cchName));
    std::memcpy(name, text.data(), n * sizeof(WCHAR));
    name[n - 1] = 0;
    if (list && n >= 2)
        name[n - 2] = 0;
    return n;
}
