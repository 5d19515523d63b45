#include "testing/LocalService.h"

#include "platform/win/WinTypes.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"

#include <filesystem>
#include <sstream>

namespace testsupport {

std::string StartLocalService(ServerProcess& service, const std::string& stateHome, const std::string& home,
                              const std::string& log, const std::string& command,
                              const std::vector<std::string>& args, const std::vector<std::string>& env,
                              std::string* error)
{
    const std::string script = std::string(VELMO_SOURCE_DIR) + "/tools/local-service/velmo_local.py";
    const std::string tool = std::string(VELMO_BINARY_DIR) + "/tools/local-service/velmo-local-profile";
    std::vector<std::string> argv = {"env", "XDG_STATE_HOME=" + stateHome, "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_RUNTIME_DIR=" + home};
    argv.insert(argv.end(), env.begin(), env.end());
    for (const std::string& part : {std::string("/usr/bin/python3"), script, command, std::string("--profile-tool"), tool})
        argv.push_back(part);
    argv.insert(argv.end(), args.begin(), args.end());
    std::string reason;
    if (!service.Start(argv, home, log, &reason)) {
        if (error)
            *error = reason;
        return {};
    }
    const std::string marker = "velmo-local: service folder: ";
    for (DWORD waited = 0; waited < kWaitLimitMs * 2; waited += 20) {
        const std::string text = ReadTextFile(log);
        const size_t at = text.find(marker);
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos && (command != "serve" || text.find("Ctrl-C", at) != std::string::npos))
            return text.substr(at + marker.size(), end - at - marker.size());
        if (service.WaitEnded(20) != -1)
            break;
    }
    if (error)
        *error = "the service did not start: " + ReadTextFile(log);
    return {};
}

std::map<std::string, std::string> LocalServiceProfileEnvironment(const std::string& folder, const std::string& user)
{
    std::map<std::string, std::string> env;
    std::istringstream lines(ReadTextFile(folder + "/profile-" + user + ".env"));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            env[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return env;
}

std::string AskClientCommandWindow(const std::string& folder, const std::string& user)
{
    const std::string socket = folder + "/runtime-" + user + "/velmo/" + kClientCommandWindow + ".sock";
    if (!std::filesystem::exists(socket))
        return {};
    return RunTool({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/cmdapi_client.py", socket, "find"}, {},
                   {}, kWaitLimitMs)
        .out;
}

int ContactCallButtonRow(XClientWindow& window)
{
    // The button as the program's skin draws it: a face of the skin's face colour (a top-lit gradient
    // around 0x343A43, in a row selected or not) carrying the light camera glyph. The row's own
    // background and its names have no face colour; the first place that holds both is the button's
    // upper half. The gap between the call and the chat button is the row's background, which tells
    // the button from a wider face at its place (the Facebook row's "Connect").
    constexpr int kGapX = (kContactCallButtonX + kContactChatButtonX) / 2;
    for (int y = kContactRowsTop; y < kContactRowsBottom; y += 2)
        if (window.CountNear(kContactCallButtonX - 8, y - 8, 17, 17, 0x343A43, 16) > 20 &&
            window.CountNear(kContactCallButtonX - 8, y - 8, 17, 17, 0xE8EAED, 60) > 12 &&
            window.CountNear(kGapX - 1, y - 8, 3, 17, 0x343A43, 16) < 3)
            return y + 6; // well inside the button
    return -1;
}

} // namespace testsupport
