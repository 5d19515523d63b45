// Shared helpers of the statistics and billing tests: the model's side played by the test, and the
// calls a Spyne stand-in recorded.
#pragma once

#include "platform/win/Text.h"
#include "runtime/SettingsFolders.h"
#include "services/UsageUserData.h"
#include "testing/ServerProcess.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <fstream>
#include <string>
#include <vector>

namespace usage_tests {

// The signed-in user's folder and values as the model would answer them. Registers itself.
class ScriptedUsageData : public IUsageUserData {
public:
    ScriptedUsageData() { SetUsageUserData(this); }
    ~ScriptedUsageData() { SetUsageUserData(nullptr); }

    std::u16string user = u"alice";
    DWORD statsSent = 0;
    DWORD inProcessMs = 0;
    float inProcessMoney = 0;

    std::u16string GetCurrentUserFolder() override
    {
        if (user.empty())
            return {};
        std::u16string folder;
        return GetUsersFolder(folder, true, user.c_str());
    }
    std::u16string GetMacAddressText() override { return u"00 1A FF 00 00 01"; }
    DWORD GetStatisticsSent() override { return statsSent; }
    void SetStatisticsSent(DWORD value) override { statsSent = value; }
    void GetInProcess(DWORD& ms, float& money) override
    {
        ms = inProcessMs;
        money = inProcessMoney;
    }
    void SetInProcess(DWORD ms, float money) override
    {
        inProcessMs = ms;
        inProcessMoney = money;
    }
    // Ids compared as they stand; names untranslated.
    int IsSameUserId(std::u16string_view a, std::u16string_view b) override { return a == b ? 0 : -1; }
    std::u16string Translate(std::u16string_view text) override { return std::u16string(text); }
};

struct RecordedCall {
    std::string path, method, p1;
};

// Every call the stand-in appended to its record file so far.
inline std::vector<RecordedCall> ReadRecordedCalls(const std::string& file)
{
    std::vector<RecordedCall> calls;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        Poco::JSON::Parser parser;
        const auto object = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
        calls.push_back({object->getValue<std::string>("path"), object->getValue<std::string>("method"),
                         object->isNull("p1") ? std::string() : object->getValue<std::string>("p1")});
    }
    return calls;
}

} // namespace usage_tests
