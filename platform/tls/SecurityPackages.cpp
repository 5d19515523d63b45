// Security packages on GSSAPI: the package names map to mechanisms (Negotiate to SPNEGO, Kerberos
// to Kerberos 5, NTLM to the NTLM mechanism).
#include "platform/tls/SecurityPackages.h"

#include "platform/win/Text.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace win::tls {

namespace {

struct PackageMech {
    const char16_t* name;
    gss_OID_desc mech;
};

// Preference order as a proxy would see them offered by a Windows client.
const PackageMech kPackages[] = {
    {u"Negotiate", {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")}},                   // 1.3.6.1.5.5.2
    {u"Kerberos", {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")}},        // 1.2.840.113554.1.2.2
    {u"NTLM", {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")}},      // 1.3.6.1.4.1.311.2.2.10
};

bool SameOid(const gss_OID_desc& a, const gss_OID_desc& b)
{
    return a.length == b.length && std::memcmp(a.elements, b.elements, a.length) == 0;
}

const PackageMech* FindPackage(std::u16string_view name)
{
    for (const PackageMech& p : kPackages)
        if (WStrICmp(p.name, std::u16string(name).c_str()) == 0)
            return &p;
    return nullptr;
}

// The security-package status a GSSAPI failure stands for.
HRESULT StatusOf(OM_uint32 major)
{
    switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_BAD_MECH:
        return kSecPackageNotFound;
    case GSS_S_BAD_NAME:
    case GSS_S_BAD_NAMETYPE:
        return kSecTargetUnknown;
    case GSS_S_NO_CRED:
    case GSS_S_CREDENTIALS_EXPIRED:
        return kSecNoCredentials;
    case GSS_S_DEFECTIVE_CREDENTIAL:
        return kSecLogonDenied;
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG:
    case GSS_S_NO_CONTEXT:
        return kSecInvalidToken;
    case GSS_S_UNAVAILABLE:
        return kSecNoAuthority;
    default:
        return kSecInternalError;
    }
}

// The texts GSSAPI gives for a status, for the log.
std::u16string StatusText(OM_uint32 major, OM_uint32 minor, const gss_OID_desc* mech)
{
    std::string text;
    auto collect = [&](OM_uint32 code, int type, gss_OID oid) {
        OM_uint32 more = 0;
        do {
            OM_uint32 ignored = 0;
            gss_buffer_desc part = GSS_C_EMPTY_BUFFER;
            if (GSS_ERROR(gss_display_status(&ignored, code, type, oid, &more, &part)))
                return;
            if (!text.empty())
                text += "; ";
            text.append(static_cast<const char*>(part.value), part.length);
            gss_release_buffer(&ignored, &part);
        } while (more != 0);
    };
    collect(major, GSS_C_GSS_CODE, GSS_C_NO_OID);
    if (minor != 0)
        collect(minor, GSS_C_MECH_CODE, const_cast<gss_OID>(mech));
    return Utf8ToUtf16(text);
}

// Releases a GSSAPI name when it goes out of scope.
struct NameHolder {
    gss_name_t name = GSS_C_NO_NAME;
    ~NameHolder()
    {
        OM_uint32 ignored = 0;
        if (name != GSS_C_NO_NAME)
            gss_release_name(&ignored, &name);
    }
};

} // namespace

HRESULT EnumerateSecurityPackages(std::vector<std::u16string>& names)
{
    OM_uint32 minor = 0;
    gss_OID_set mechs = GSS_C_NO_OID_SET;
    const OM_uint32 major = gss_indicate_mechs(&minor, &mechs);
    if (GSS_ERROR(major))
        return StatusOf(major);
    for (const PackageMech& p : kPackages) {
        for (size_t i = 0; mechs && i < mechs->count; ++i) {
            if (SameOid(mechs->elements[i], p.mech)) {
                names.emplace_back(p.name);
                break;
            }
        }
    }
    gss_release_oid_set(&minor, &mechs);
    return S_OK;
}

SecurityClient::SecurityClient(std::u16string package, std::string targetHost)
    : m_package(std::move(package)), m_targetHost(std::move(targetHost))
{
}

SecurityClient::~SecurityClient() { Reset(); }

void SecurityClient::Reset()
{
    OM_uint32 minor = 0;
    if (m_context) {
        gss_ctx_id_t context = m_context;
        gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        m_context = nullptr;
    }
    if (m_credentials) {
        gss_cred_id_t credentials = m_credentials;
        gss_release_cred(&minor, &credentials);
        m_credentials = nullptr;
    }
}

HRESULT SecurityClient::Fail(const char16_t* call, uint32_t major, uint32_t minor)
{
    const PackageMech* package = FindPackage(m_package);
    m_failedCall = call;
    m_failureText = StatusText(major, minor, package ? &package->mech : nullptr);
    return StatusOf(major);
}

HRESULT SecurityClient::AcquireCredentials(const std::string& user, const std::string& domain, std::string& password)
{
    m_failedCall.clear();
    m_failureText.clear();
    const PackageMech* package = FindPackage(m_package);
    if (!package)
        return kSecPackageNotFound;
    gss_OID_set_desc mechs{1, const_cast<gss_OID>(&package->mech)};
    OM_uint32 minor = 0;
    gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
    if (user.empty()) {
        const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
                                                 &credentials, nullptr, nullptr);
        if (GSS_ERROR(major))
            return Fail(u"gss_acquire_cred", major, minor);
    } else {
        std::string principal = user;
        if (!domain.empty() && principal.find_first_of("\\@") == std::string::npos) {
            if (package == &kPackages[1])
                principal += "@" + domain;
            else
                principal = domain + "\\" + principal;
        }
        NameHolder name;
        gss_buffer_desc nameText{principal.size(), principal.data()};
        OM_uint32 major = gss_import_name(&minor, &nameText, GSS_C_NT_USER_NAME, &name.name);
        if (GSS_ERROR(major)) {
            std::fill(password.begin(), password.end(), '\0');
            return Fail(u"gss_import_name", major, minor);
        }
        gss_buffer_desc secretText{password.size(), password.data()};
        major = gss_acquire_cred_with_password(&minor, name.name, &secretText, GSS_C_INDEFINITE, &mechs,
                                               GSS_C_INITIATE, &credentials, nullptr, nullptr);
        std::fill(password.begin(), password.end(), '\0');
        if (GSS_ERROR(major))
            return Fail(u"gss_acquire_cred_with_password", major, minor);
    }
    m_credentials = credentials;
    return S_OK;
}

HRESULT SecurityClient::Step(const BYTE* token, size_t length, std::vector<BYTE>& out, bool& complete)
{
    complete = false;
    m_failedCall.clear();
    m_failureText.clear();
    const PackageMech* package = FindPackage(m_package);
    if (!package)
        return kSecPackageNotFound;

    const std::string service = m_targetHost.empty() ? std::string("HTTP") : "HTTP@" + m_targetHost;
    NameHolder target;
    gss_buffer_desc serviceText{service.size(), const_cast<char*>(service.data())};
    OM_uint32 minor = 0;
    OM_uint32 major = gss_import_name(&minor, &serviceText, GSS_C_NT_HOSTBASED_SERVICE, &target.name);
    if (GSS_ERROR(major))
        return Fail(u"gss_import_name", major, minor);

    gss_buffer_desc input{length, const_cast<BYTE*>(token)};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_ctx_id_t context = m_context ? m_context : GSS_C_NO_CONTEXT;
    // Replay and sequence detection and confidentiality, as asked of the platform's packages.
    const OM_uint32 flags = GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_CONF_FLAG;
    major = gss_init_sec_context(&minor, m_credentials, &context, target.name, const_cast<gss_OID>(&package->mech),
                                 flags, GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS,
                                 length ? &input : GSS_C_NO_BUFFER, nullptr, &output, nullptr, nullptr);
    m_context = context;
    if (output.value) {
        const auto* bytes = static_cast<const BYTE*>(output.value);
        out.assign(bytes, bytes + output.length);
        OM_uint32 ignored = 0;
        gss_release_buffer(&ignored, &output);
    }
    if (GSS_ERROR(major))
        return Fail(u"gss_init_sec_context", major, minor);
    complete = !(major & GSS_S_CONTINUE_NEEDED);
    return S_OK;
}

} // namespace win::tls
