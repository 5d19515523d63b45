#include "testing/OpenerPipe.h"

#include "testing/WaitLimit.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

OpenerPipe::OpenerPipe(std::string path) : m_path(std::move(path))
{
    if (::mkfifo(m_path.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "mkfifo " + m_path);
    Listen();
}

OpenerPipe::~OpenerPipe()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void OpenerPipe::Listen()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + m_path);
}

std::string OpenerPipe::Next()
{
    std::string got;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kWaitLimitMs)) != 1)
            break;
        char buf[512];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    Listen();
    return got;
}

void OpenerPipe::WriteOpener(const std::string& folder) const
{
    const std::string opener = folder + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_path << "'\n";
    if (::chmod(opener.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + opener);
}

} // namespace testsupport
