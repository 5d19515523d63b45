#include "platform/ui/OpenAddress.h"

#include "platform/win/DebugOutput.h"

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace win::ui {

namespace {
std::function<bool(const std::u16string&)>& Launcher()
{
    static std::function<bool(const std::u16string&)> launcher; // GUI thread
    return launcher;
}

std::function<void(const std::u16string&)>& FailureHandler()
{
    static std::function<void(const std::u16string&)> handler; // GUI thread
    return handler;
}

// An opener started and not judged yet: the read end of the pipe its waiter writes its exit status
// into, watched on the GUI thread's loop until the status comes or the wait is over.
class PendingOpen : public QObject {
public:
    PendingOpen(int fd, std::u16string address, std::function<void(bool)> verdict, int waitMs)
        : m_fd(fd), m_address(std::move(address)), m_verdict(std::move(verdict)), m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { ReadStatus(); });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Decide(true); });
        m_timer.start(waitMs);
    }
    ~PendingOpen() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void ReadStatus()
    {
        int status = 0;
        ssize_t n;
        do
            n = ::read(m_fd, &status, sizeof status);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno == EAGAIN)
            return;
        // No status (the waiter went without one): nothing says it failed.
        Decide(n != static_cast<ssize_t>(sizeof status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    }
    void Decide(bool opened)
    {
        if (m_decided)
            return;
        m_decided = true;
        m_notifier.setEnabled(false);
        m_timer.stop();
        // The waiter of an opener still running finds the pipe closed, and says nothing.
        ::close(m_fd);
        m_fd = -1;
        if (!opened)
            OutputDebugStringW((u"OpenAddress: no browser opened \"" + m_address + u"\"\n").c_str());
        if (m_verdict)
            m_verdict(opened);
        if (!opened && FailureHandler())
            FailureHandler()(m_address);
        deleteLater();
    }

    int m_fd;
    std::u16string m_address;
    std::function<void(bool)> m_verdict;
    QSocketNotifier m_notifier;
    QTimer m_timer;
    bool m_decided = false;
};

// Starts xdg-open for `text` on its own: a first child ends at once after starting a waiter, which the
// system adopts; the waiter starts the opener, waits for its end and writes its exit status into the
// pipe. So no child of this process is left to reap, and the opener is never ended by this one. The
// read end of the pipe, or -1 when nothing could start.
int StartOpener(const QString& text)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return -1;
    // Everything the children use is made before they exist: between fork and exec only calls that
    // are safe in a child of a threaded process.
    QByteArray path = QFile::encodeName(program);
    QByteArray argument = text.toUtf8();
    char* argv[] = {path.data(), argument.data(), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t first = ::fork();
    if (first == 0) {
        const pid_t waiter = ::fork();
        if (waiter != 0)
            ::_exit(waiter < 0 ? 1 : 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
        ::close(fds[0]);
        int status = 127 << 8;
        const pid_t opener = ::fork();
        if (opener == 0) {
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        if (opener > 0)
            while (::waitpid(opener, &status, 0) < 0 && errno == EINTR) {
            }
        ssize_t written;
        do
            written = ::write(fds[1], &status, sizeof status);
        while (written < 0 && errno == EINTR);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    if (first > 0)
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
    if (first < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(fds[0]);
        return -1;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return fds[0];
}
} // namespace

void SetAddressLauncher(std::function<bool(const std::u16string& address)> launcher) { Launcher() = std::move(launcher); }

void SetOpenFailureHandler(std::function<void(const std::u16string& address)> handler)
{
    FailureHandler() = std::move(handler);
}

OpenResult OpenAddress(const std::u16string& address) { return OpenAddress(address, {}); }

OpenResult OpenAddress(const std::u16string& address, std::function<void(bool opened)> verdict, int waitMs)
{
    const QString text = QString::fromUtf16(address.data(), static_cast<qsizetype>(address.size()));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A control character or a leading dash could be read as something else than one address.
    const bool plain = !text.isEmpty() && !text.startsWith(u'-') &&
                       std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() || !plain) {
        OutputDebugStringW((u"OpenAddress: refused to open \"" + address + u"\"\n").c_str());
        return OpenResult::Refused;
    }
    if (Launcher()) {
        const bool opened = Launcher()(address);
        if (verdict)
            verdict(opened);
        return opened ? OpenResult::Opened : OpenResult::Failed;
    }
    const int status = StartOpener(text);
    if (status < 0) {
        OutputDebugStringW((u"OpenAddress: xdg-open could not be started for \"" + address + u"\"\n").c_str());
        if (verdict)
            verdict(false);
        if (FailureHandler())
            FailureHandler()(address);
        return OpenResult::Failed;
    }
    new PendingOpen(status, address, std::move(verdict), waitMs);
    return OpenResult::Opened;
}

bool StartProgram(const std::vector<std::u16string>& args)
{
    if (args.empty() || args[0].empty())
        return false;
    QStringList rest;
    for (size_t i = 1; i < args.size(); ++i)
        rest.push_back(QString::fromUtf16(args[i].data(), static_cast<qsizetype>(args[i].size())));
    return QProcess::startDetached(QString::fromUtf16(args[0].data(), static_cast<qsizetype>(args[0].size())), rest);
}

} // namespace win::ui
