// Writes what an installation puts beside the program for the desktop: the program's desktop entry
// (share/applications/velmo.desktop) and its icon at the theme sizes
// (share/icons/hicolor/<n>x<n>/apps/velmo.png), below the folder given first. The icon is the one the
// main window shows, drawn by the skin at each size; the entry's launcher actions are the tasks the
// program offers while signed out, so that they are there before its first start.
//
// Usage: velmo_install_art <folder> <size>...
#include "guiutils/JumpList.h"
#include "guiutils/SkinArt.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SkinTable.h"
#include "platform/win/ShellAssoc.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The installed entry. Exec names the program as the bin folder links it; the URL types are the
// ones `velmo -Register` makes it the handler of.
constexpr char kDesktopEntry[] = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Velmo\n"
                                 "GenericName=Video Chat\n"
                                 "Comment=Video calls, chat and file transfer with your contacts\n"
                                 "Icon=velmo\n"
                                 "Exec=velmo %u\n"
                                 "Terminal=false\n"
                                 "StartupNotify=true\n"
                                 "Categories=Network;InstantMessaging;VideoConference;\n"
                                 "Keywords=video;call;chat;messenger;\n"
                                 "MimeType=x-scheme-handler/velmo;x-scheme-handler/callto;\n";

const SkinRow* ProgramIconRow()
{
    for (size_t i = 0; i < kSkinRowCount; ++i)
        if (kSkinRows[i].number == IDR_MAINFRAME_ICON && kSkinRows[i].kind == SkinKind::Icon)
            return &kSkinRows[i];
    return nullptr;
}

bool WriteText(const QString& path, const std::string& text)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out << text) && static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
        return 2;
    }
    // A build step: no display is needed to draw.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    PrepareSkinTheme();
    const QString folder = QString::fromLocal8Bit(argv[1]);

    const std::string entry =
        win::WithDesktopActions(kDesktopEntry, "velmo", CJumpList::TasksFor(CJumpList::kSignedOut));
    if (entry.empty() || !QDir().mkpath(folder + "/applications") ||
        !WriteText(folder + "/applications/velmo.desktop", entry)) {
        std::fprintf(stderr, "velmo_install_art: the desktop entry could not be written\n");
        return 1;
    }

    const SkinRow* row = ProgramIconRow();
    if (!row) {
        std::fprintf(stderr, "velmo_install_art: the skin has no program icon\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        SkinRow sized = *row;
        sized.width = sized.height = size;
        const QImage icon = size > 0 ? CSkinArt::Compose(sized) : QImage();
        const QString dir = folder + QStringLiteral("/icons/hicolor/%1x%1/apps").arg(size);
        if (icon.isNull() || icon.size() != QSize(size, size) || !QDir().mkpath(dir) ||
            !icon.save(dir + "/velmo.png", "PNG")) {
            std::fprintf(stderr, "velmo_install_art: the %s px icon could not be written\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
