#include "runtime/SysUtils.h"
#include "runtime/Version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace SYSUtils;

namespace {

// The version the project declares in its top-level build file: project(Velmo VERSION x.y.z.w ...).
std::string ProjectVersion()
{
    std::ifstream in(std::string(VELMO_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    size_t at = s.find("project(Velmo VERSION ");
    if (at == std::string::npos)
        return {};
    at += std::string("project(Velmo VERSION ").size();
    size_t end = s.find_first_not_of("0123456789.", at);
    return s.substr(at, end - at);
}

std::string Narrow(const WStrRef& text)
{
    std::string out;
    for (char16_t c : text.View())
        out += static_cast<char>(c);
    return out;
}

class Version : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        CreateThroughRecord(CF_Version, CreateVersionObject, &m_version);
        ASSERT_NE(m_version, nullptr);
    }
    void TearDown() override
    {
        if (m_version)
            m_version->Release();
        EXPECT_EQ(SysUtilsUninitialize(), 0);
    }
    IVersion* m_version = nullptr;
};

} // namespace

TEST_F(Version, ProgramVersionIsTheProjectVersion)
{
    std::string expected = ProjectVersion();
    ASSERT_FALSE(expected.empty());

    DWORD low = m_version->LoadFileVersion(nullptr);
    WStrRef text;
    m_version->Format(text);
    EXPECT_EQ(Narrow(text), expected);
    ULONGLONG both = 0;
    m_version->GetVersion(&both);
    EXPECT_EQ(static_cast<DWORD>(both), low);

    m_version->SetVersion(0, 0);
    m_version->LoadProductVersion(nullptr);
    m_version->Format(text);
    EXPECT_EQ(Narrow(text), expected);

    m_version->LoadInternalName(nullptr);
    EXPECT_EQ(std::u16string(m_version->GetInternalName()), u"Velmo");
}

TEST_F(Version, HalvesFormatInOrder)
{
    ULONGLONG both = 1;
    m_version->GetVersion(&both);
    EXPECT_EQ(both, 0u);
    EXPECT_EQ(std::u16string(m_version->GetInternalName()), u"");

    m_version->SetVersion((3u << 16) | 4u, (2u << 16) | 1u);
    WStrRef text;
    m_version->Format(text);
    EXPECT_EQ(Narrow(text), "2.1.3.4");
    m_version->GetVersion(&both);
    EXPECT_EQ(both >> 48, 2u);
    EXPECT_EQ((both >> 32) & 0xFFFF, 1u);
    EXPECT_EQ((both >> 16) & 0xFFFF, 3u);
    EXPECT_EQ(both & 0xFFFF, 4u);

    m_version->SetVersion(0xFFFFFFFFu, 0xFFFF0000u);
    m_version->Format(text);
    EXPECT_EQ(Narrow(text), "65535.0.65535.65535");
}

TEST_F(Version, ModuleWithoutVersionInformationRaises)
{
    m_version->SetVersion(7, 9);
    HMODULE other = reinterpret_cast<HMODULE>(0x1000);
    try {
        m_version->LoadFileVersion(other);
        FAIL() << "no exception";
    } catch (const SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND));
    }
    EXPECT_THROW(m_version->LoadProductVersion(other), SYSUtilsException);
    ULONGLONG both = 0;
    m_version->GetVersion(&both);
    EXPECT_EQ(both, (9ull << 32) | 7u);

    m_version->LoadInternalName(nullptr);
    m_version->LoadInternalName(other);
    EXPECT_EQ(std::u16string(m_version->GetInternalName()), u"Velmo");
}

TEST_F(Version, AnswersOnlyItsInterface)
{
    void* p = nullptr;
    EXPECT_EQ(m_version->QueryInterface(IWStrFactory::kIID, &p), E_NOINTERFACE);
    ASSERT_EQ(m_version->QueryInterface(IUnknown::kIID, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(m_version));
    static_cast<IUnknown*>(p)->Release();
}
