#include "platform/ui/OpenAddress.h"

#include "platform/win/DebugOutput.h"

#include <QProcess>
#include <QString>
#include <QUrl>

#include <algorithm>

namespace win::ui {

namespace {
std::function<bool(const std::u16string&)>& Launcher()
{
    static std::function<bool(const std::u16string&)> launcher; // GUI thread
    return launcher;
}
} // namespace

void SetAddressLauncher(std::function<bool(const std::u16string& address)> launcher) { Launcher() = std::move(launcher); }

OpenResult OpenAddress(const std::u16string& address)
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
    if (Launcher())
        return Launcher()(address) ? OpenResult::Opened : OpenResult::Failed;
    // Detached: the opener runs on its own and is reaped by the system, not by a thread of ours.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {text})) {
        OutputDebugStringW((u"OpenAddress: xdg-open could not be started for \"" + address + u"\"\n").c_str());
        return OpenResult::Failed;
    }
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
