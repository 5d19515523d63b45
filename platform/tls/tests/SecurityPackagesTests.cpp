#include "platform/tls/SecurityPackages.h"

#include <gtest/gtest.h>

namespace {

using namespace win::tls;

TEST(SecurityPackages, TheInstalledMechanismsAreOfferedInPreferenceOrder)
{
    std::vector<std::u16string> names;
    ASSERT_EQ(EnumerateSecurityPackages(names), S_OK);
    // build.sh installs Kerberos (libkrb5) and the NTLM mechanism (gss-ntlmssp); SPNEGO comes with them.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Negotiate", u"Kerberos", u"NTLM"}));
}

// The legs of the packages run against real proxies in the network library's tests (the NTLM
// mechanism leaks inside OpenSSL, which this binary checks for leaks of its own).
TEST(SecurityPackages, AnUnknownPackageIsRefusedBeforeAnythingElse)
{
    SecurityClient unknown(u"Digest", "");
    std::string none;
    EXPECT_EQ(unknown.AcquireCredentials("", "", none), kSecPackageNotFound);
    EXPECT_FALSE(unknown.HasCredentials());
    std::vector<BYTE> token;
    bool complete = true;
    EXPECT_EQ(unknown.Step(nullptr, 0, token, complete), kSecPackageNotFound);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(token.empty());
}

} // namespace
