// Sign-in to the contact list shown, in the client as a user runs it (Qt offscreen), on the local
// service of tools/local-service with N contacts in demo1's roster. The client signs in at start with
// an empty profile ("first") or with what its previous run stored ("stored"); with the bench switch
// (VELMO_BENCH_SIGNIN) its log tells the monotonic time of the stream coming up and of the first
// paint of the list after the server's roster has merged, and the longest gap of a 5 ms GUI-loop
// timer up to then. The router port mapping runs off, on with no gateway on the network, and on with a
// UPnP router (miniupnpd) answering on a LAN of the server's namespace. The floor, in the same run
// against the same server: slixmpp fetching the same roster. The client's peak resident memory and threads are reported beside (no goal).
#include "bench/Figures.h"
#include "bench/ProcessMemory.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/LocalService.h"
#include "testing/MiniUpnpd.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmo_bench::SmokeRun;

constexpr const char* kUser = "demo1";
// Hang guards only: a client signing in with 10,000 contacts on a loaded machine, under a sanitizer
// in the test command's run.
constexpr int kSignInLimitMs = 240000;
constexpr int kPollMs = 100;

std::string ClientProgram() { return std::string(VELMO_BINARY_DIR) + "/app/velmo"; }

// The client's router port mapping: off, on with nothing answering its discovery, or on with a UPnP
// router answering.
enum class Mapping { Off, NoGateway, Router };

// The milestones the client logged; -1 where one is missing.
struct Milestones {
    long long signedIn = -1;
    long long shown = -1;
    long long longestGap = -1;
};

// The milestones not yet in `m` from the client's log files, oldest first, decoded with the run's key.
// The log keeps its last few files only: a large roster's sign-in logs enough to drop the file of the
// stream's start before the list shows, so the files are read while the client runs.
void ReadMilestones(const fs::path& logs, const std::string& keyPem, Milestones& m)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(logs, ec))
        if (e.path().extension() == ".vlmlog")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files)
        for (const log_tests::LogRecord& r : log_tests::DecodeLogFile(f, keyPem).records) {
            const std::string text = win::Utf16ToUtf8(r.text);
            long long v = 0;
            if (m.signedIn < 0 && std::sscanf(text.c_str(), "bench: signed in at %lld ms", &v) == 1)
                m.signedIn = v;
            else if (m.shown < 0 && std::sscanf(text.c_str(), "bench: roster shown at %lld ms", &v) == 1)
                m.shown = v;
            else if (m.longestGap < 0 && std::sscanf(text.c_str(), "bench: longest GUI-loop gap %lld ms", &v) == 1)
                m.longestGap = v;
        }
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

void CopyTree(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// One local service with `contacts` more contacts in demo1's roster, kept for the whole run.
class Service {
public:
    explicit Service(int contacts) : m_home("velmo-signin"), m_contacts(contacts)
    {
        const std::string state = m_home.Path() + "/state";
        m_folder = testsupport::StartLocalService(m_process, state, m_home.Path(), m_home.Path() + "/service.log", "serve",
                                                  {"--auto-sign-in", "--contacts", std::to_string(contacts)}, {},
                                                  &m_error);
        if (m_folder.empty())
            return;
        m_state = state + "/velmo-local";
        m_profile = m_state + "/profiles/" + kUser;
        m_env = testsupport::LocalServiceProfileEnvironment(m_folder, kUser);
        m_nsPid = testsupport::ReadTextFile(m_folder + "/prosody.pid");
        m_nsPid.erase(m_nsPid.find_last_not_of(" \n") + 1);
        std::istringstream accounts(testsupport::ReadTextFile(m_state + "/accounts"));
        for (std::string user, password; accounts >> user >> password;)
            if (user == kUser)
                m_password = password;
        // The client logs with the run's key: its public half and the marker go into the profile's
        // settings by this program's own hand, started again in the profile's folders.
        const std::string blob = m_home.WriteFile("log.blob", std::string(log_tests::GetTestKey().publicBlob.begin(),
                                                                           log_tests::GetTestKey().publicBlob.end()));
        const testsupport::ToolRun keyed =
            testsupport::RunTool({"env", "XDG_CONFIG_HOME=" + m_env["XDG_CONFIG_HOME"], "XDG_DATA_HOME=" + m_env["XDG_DATA_HOME"],
                                  "HOME=" + m_env["HOME"], fs::read_symlink("/proc/self/exe").string(), "--write-log-key", blob});
        if (m_nsPid.empty() || m_password.empty() || keyed.status != 0) {
            m_error = "the service's profile is not as expected: " + keyed.err;
            m_folder.clear();
            return;
        }
        m_pristine = m_home.Path() + "/pristine";
        CopyTree(m_profile, m_pristine);
    }

    const std::string& Error() const { return m_error; }
    bool Ready() const { return !m_folder.empty(); }

    struct Run {
        Milestones marks;
        int routerSearches = 0, routerMappings = 0; // the discoveries and port maps the router took
        velmo_bench::ProcessMemory memory;
        std::string error;
    };

    // Starts the client on an empty profile or on the stored one, with its router port mapping as
    // given, and waits for its roster shown; after `idleMs` more its memory is read and it is stopped.
    Run SignIn(bool stored, Mapping mapping, int idleMs)
    {
        if (stored && !m_stored) {
            Run warm = Start(Mapping::NoGateway, 0);
            if (!warm.error.empty())
                return warm;
        }
        if (!stored)
            CopyTree(m_pristine, m_profile);
        return Start(mapping, idleMs);
    }

    // slixmpp's roster fetch in ms, -1 with the reason in `error`: the roster holds the service's own
    // two contacts of demo1 and the ones asked for.
    double FloorMs(std::string& error)
    {
        const testsupport::ToolRun r = testsupport::RunTool(
            {"nsenter", "-t", m_nsPid, "-n", "/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/bench/slixmpp_roster.py",
             "127.0.0.1", "5222", m_state + "/pki/ca.pem", std::string(kUser) + "@localhost", m_password});
        int items = 0;
        double ms = -1;
        if (r.status != 0 || std::sscanf(r.out.c_str(), "roster %d items in %lf ms", &items, &ms) != 2 ||
            items != m_contacts + 2) {
            error = "slixmpp: " + r.out + r.err;
            return -1;
        }
        return ms;
    }

private:
    Run Start(Mapping mapping, int idleMs)
    {
        Run run;
        // The router's LAN lives in the server's namespace for this run only: the runs without it
        // find no gateway.
        std::unique_ptr<testsupport::MiniUpnpd> router;
        if (mapping == Mapping::Router) {
            router = std::make_unique<testsupport::MiniUpnpd>(m_nsPid);
            if (!router->Start()) {
                run.error = "miniupnpd did not come up in the server's namespace";
                return run;
            }
        }
        const fs::path logs = fs::path(m_env["XDG_DATA_HOME"]) / "Velmo Details" / "Logs";
        std::error_code ec;
        fs::remove_all(logs, ec);
        std::vector<std::string> argv = {"env", "QT_QPA_PLATFORM=offscreen",
                                         std::string("VELMO_BENCH_SIGNIN=") +
                                             (mapping != Mapping::Off ? "1" : "no-port-mapping")};
        for (const auto& [name, value] : m_env)
            argv.push_back(name + "=" + value);
        for (const std::string& part : {std::string("nsenter"), std::string("-t"), m_nsPid, std::string("-n"), ClientProgram()})
            argv.push_back(part);
        testsupport::ServerProcess client;
        const std::string log = m_home.Path() + "/client.log";
        if (!client.Start(argv, m_home.Path(), log, &run.error))
            return run;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSignInLimitMs);
        while (run.marks.shown < 0) {
            if (client.WaitEnded(kPollMs) != -1) {
                run.error = "the client ended before its roster was shown: " + testsupport::ReadTextFile(log);
                return run;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                run.error = "no roster shown within the wait";
                return run;
            }
            ReadMilestones(logs, log_tests::GetTestKey().pem, run.marks);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        velmo_bench::ReadProcessMemory(client.Pid(), run.memory);
        // The log is read again for the gap, written just after the milestone.
        ReadMilestones(logs, log_tests::GetTestKey().pem, run.marks);
        client.Stop();
        if (router) {
            const std::string log = router->Log();
            run.routerSearches = Count(log, "M-SEARCH");
            run.routerMappings = Count(log, "AddPortMapping");
            if (run.routerSearches == 0)
                run.error = "the router saw no discovery: " + log;
        }
        if (run.marks.signedIn < 0)
            run.error = "the client logged no sign-in";
        m_stored = true;
        return run;
    }

    testsupport::TempFolder m_home;
    const int m_contacts;
    testsupport::ServerProcess m_process;
    std::string m_folder, m_state, m_profile, m_pristine, m_nsPid, m_password, m_error;
    std::map<std::string, std::string> m_env;
    bool m_stored = false;
};

// The services of the run, one a roster size, each made when first needed.
Service& ServiceOf(int contacts)
{
    static std::map<int, std::unique_ptr<Service>> services;
    std::unique_ptr<Service>& s = services[contacts];
    if (!s)
        s = std::make_unique<Service>(contacts);
    return *s;
}

// How long the client stays after its roster has shown before its memory is read.
int IdleMs() { return SmokeRun() ? 0 : 2000; }

void BM_SignIn(benchmark::State& state, int contacts, bool stored, Mapping mapping)
{
    Service& service = ServiceOf(contacts);
    if (!service.Ready()) {
        state.SkipWithError(service.Error().c_str());
        return;
    }
    Service::Run last;
    for (auto _ : state) {
        last = service.SignIn(stored, mapping, IdleMs());
        if (!last.error.empty()) {
            state.SkipWithError(last.error.c_str());
            return;
        }
        state.SetIterationTime((last.marks.shown - last.marks.signedIn) / 1000.0);
    }
    state.counters["longest_gap_ms"] = static_cast<double>(last.marks.longestGap);
    if (mapping == Mapping::Router) {
        state.counters["router_searches"] = last.routerSearches;
        state.counters["router_mappings"] = last.routerMappings;
    }
    velmo_bench::SetMemoryCounters(state, last.memory);
}

// The GUI loop's longest gap up to the roster shown as the time, the stored profile unless told: the
// median of a few sign-ins, as one sign-in's longest gap (some milliseconds with a small roster, on a
// 5 ms timer) varies by more than the difference the figure compares.
void BM_GuiStall(benchmark::State& state, int contacts, bool stored, Mapping mapping)
{
    Service& service = ServiceOf(contacts);
    if (!service.Ready()) {
        state.SkipWithError(service.Error().c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<long long> gaps;
        for (int i = 0; i < velmo_bench::Repeats(5); ++i) {
            const Service::Run run = service.SignIn(stored, mapping, 0);
            if (!run.error.empty() || run.marks.longestGap < 0) {
                state.SkipWithError(run.error.empty() ? "the client logged no GUI-loop gap" : run.error.c_str());
                return;
            }
            gaps.push_back(run.marks.longestGap);
        }
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        state.SetIterationTime(gaps[gaps.size() / 2] / 1000.0);
    }
}

void BM_SlixmppRoster(benchmark::State& state, int contacts)
{
    Service& service = ServiceOf(contacts);
    if (!service.Ready()) {
        state.SkipWithError(service.Error().c_str());
        return;
    }
    for (auto _ : state) {
        std::string error;
        const double ms = service.FloorMs(error);
        if (ms < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

// The name's part for the port mapping (none for the usual run, on without a gateway).
std::string MappingPart(Mapping mapping)
{
    return mapping == Mapping::Off ? "/no-port-mapping" : mapping == Mapping::Router ? "/upnp-router" : "";
}
std::string SignInName(int contacts, bool stored, Mapping mapping = Mapping::NoGateway)
{
    return std::string("BM_SignIn/") + (stored ? "stored/" : "first/") + std::to_string(contacts) + MappingPart(mapping);
}
std::string StallName(int contacts, Mapping mapping) { return "BM_GuiStall/" + std::to_string(contacts) + MappingPart(mapping); }
// The stall of a large roster, signed in on an empty profile or on the stored one.
std::string StallName(int contacts, bool stored)
{
    return std::string("BM_GuiStall/") + (stored ? "stored/" : "first/") + std::to_string(contacts);
}
std::string FloorName(int contacts) { return "BM_SlixmppRoster/" + std::to_string(contacts); }
std::string Measured(const std::string& name) { return name + "/iterations:1/manual_time"; }

void RegisterOnce(const std::string& name, void (*fn)(benchmark::State&, int, bool, Mapping), int contacts, bool stored,
                  Mapping mapping)
{
    benchmark::RegisterBenchmark(name.c_str(), fn, contacts, stored, mapping)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void RegisterAll()
{
    // The test command's run shows that every side runs, on a small roster.
    const std::vector<int> sizes = SmokeRun() ? std::vector<int>{1} : std::vector<int>{1, 5000, 10000};
    for (int contacts : sizes) {
        benchmark::RegisterBenchmark(FloorName(contacts).c_str(), BM_SlixmppRoster, contacts)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (bool stored : {false, true}) {
            RegisterOnce(SignInName(contacts, stored), BM_SignIn, contacts, stored, Mapping::NoGateway);
            // The goals are the time to the list shown itself (5,000 contacts within 1 s, 10,000
            // within 2 s); the ratio to slixmpp's fetch of the same roster is shown beside.
            const double limit = contacts >= 10000 ? 2.0 : contacts >= 5000 ? 1.0 : 0;
            const std::string title = "sign-in to roster shown, " + std::to_string(contacts) +
                                      (stored ? " contacts, stored profile / slixmpp" : " contacts, empty profile / slixmpp");
            const std::string ours = Measured(SignInName(contacts, stored)), floor = Measured(FloorName(contacts));
            velmo_bench::AddFigure({title.c_str(), ours.c_str(), floor.c_str(),
                                    limit > 0 ? velmo_bench::Goal::SecondsAtMost : velmo_bench::Goal::None, limit,
                                    velmo_bench::Clock::Real});
        }
        // A large roster merges and shows without holding the GUI loop: no gap over 50 ms to the list
        // shown, on an empty profile and on the stored one (slixmpp's fetch beside).
        if (contacts >= 10000) {
            for (bool stored : {false, true}) {
                RegisterOnce(StallName(contacts, stored), BM_GuiStall, contacts, stored, Mapping::NoGateway);
                const std::string title = "GUI-loop longest gap to roster shown, " + std::to_string(contacts) +
                                          (stored ? " contacts, stored profile / slixmpp" : " contacts, empty profile / slixmpp");
                const std::string ours = Measured(StallName(contacts, stored)), floor = Measured(FloorName(contacts));
                velmo_bench::AddFigure({title.c_str(), ours.c_str(), floor.c_str(), velmo_bench::Goal::SecondsAtMost,
                                        0.05, velmo_bench::Clock::Real});
            }
        }
        // The router port mapping (its discovery, and with a router its requests) is to cost the
        // sign-in nothing: on against off, the stored profile; the GUI loop's longest gaps as well.
        if (contacts > 5000)
            continue;
        RegisterOnce(SignInName(contacts, true, Mapping::Off), BM_SignIn, contacts, true, Mapping::Off);
        RegisterOnce(SignInName(contacts, true, Mapping::Router), BM_SignIn, contacts, true, Mapping::Router);
        for (Mapping mapping : {Mapping::NoGateway, Mapping::Off, Mapping::Router})
            RegisterOnce(StallName(contacts, mapping), BM_GuiStall, contacts, true, mapping);
        for (Mapping mapping : {Mapping::NoGateway, Mapping::Router}) {
            const std::string how = mapping == Mapping::Router ? " contacts, port mapping on with a UPnP router / off"
                                                               : " contacts, port mapping on without a gateway / off";
            const std::string title = "sign-in to roster shown, " + std::to_string(contacts) + how;
            const std::string on = Measured(SignInName(contacts, true, mapping)),
                              off = Measured(SignInName(contacts, true, Mapping::Off));
            velmo_bench::AddFigure({title.c_str(), on.c_str(), off.c_str(), velmo_bench::Goal::TimeAtMost, 1.1,
                                    velmo_bench::Clock::Real});
            const std::string stallTitle = "GUI-loop longest gap to roster shown, " + std::to_string(contacts) + how;
            const std::string stallOn = Measured(StallName(contacts, mapping)),
                              stallOff = Measured(StallName(contacts, Mapping::Off));
            velmo_bench::AddFigure({stallTitle.c_str(), stallOn.c_str(), stallOff.c_str(), velmo_bench::Goal::TimeAtMost,
                                    1.1, velmo_bench::Clock::Real});
        }
    }
}

// `--write-log-key BLOB`: the profile that $XDG_CONFIG_HOME names logs with the public key in BLOB.
int WriteLogKey(const char* blobFile)
{
    std::ifstream in(blobFile, std::ios::binary);
    const velmo_test::Bytes blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CUserRegKey marker;
    const bool ok = !blob.empty() && log_tests::SetRegBinary(kLogKeyPath, kLogKeyValue, REG_BINARY, blob) &&
                    marker.OpenA(kLogEnableKey, true) &&
                    marker.WriteString(u"Logs", win::Utf8ToUtf16(kLogEnableMarker));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-log-key") == 0)
        return WriteLogKey(argv[2]);
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
