// The local service's relay server: the relay server of the client's own code, listening on one
// address and port of this machine, with the local service's telephone gateway behind it. It runs
// until it is told to stop (SIGTERM or SIGINT).
//
//   velmo-local-relay ADDRESS PORT TONE-LOG
#include "TelephoneGateway.h"

#include "netutils/SockAPI.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

int Usage()
{
    std::cerr << "usage: velmo-local-relay ADDRESS PORT TONE-LOG\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return Usage();
    in_addr address{};
    char* end = nullptr;
    const unsigned long port = std::strtoul(argv[2], &end, 10);
    if (::inet_pton(AF_INET, argv[1], &address) != 1 || !end || *end || port == 0 || port > 65535)
        return Usage();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Every thread the server starts inherits the mask: the signals wait for sigwait below.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    SockApiInitialize();
    int status = 0;
    {
        auto gateway = std::make_shared<CTelephoneGateway>(argv[3]);
        CAvsServer server(Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("LocalRelay", 1)));
        server.AddListenPort(WORD(port), address.s_addr);
        server.SetTelephoneLines(gateway);
        if (!server.InitCrypto() || !server.StartTcpListeners() || !server.StartUdpListeners()) {
            std::cerr << "velmo-local-relay: cannot listen on " << argv[1] << ":" << port << "\n";
            status = 1;
        } else {
            std::cout << "listening on " << argv[1] << ":" << port << std::endl;
            // The lines' tones, every 20 ms, until a stop signal.
            std::atomic<bool> running{true};
            std::thread tones([&] {
                auto next = std::chrono::steady_clock::now();
                while (running.load()) {
                    next += std::chrono::milliseconds(CTelephoneGateway::kTickMs);
                    std::this_thread::sleep_until(next);
                    gateway->SendTones();
                }
            });
            int signal = 0;
            sigwait(&stop, &signal);
            running = false;
            tones.join();
        }
        server.SetTelephoneLines(nullptr);
        server.Stop();
    }
    SockApiUninitialize();
    return status;
}
