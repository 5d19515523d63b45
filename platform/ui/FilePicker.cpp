#include "platform/ui/FilePicker.h"

#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"

#include <algorithm>

#include <QFileDialog>
#include <QStringList>

namespace win::ui {

namespace {

QWidget* OwnerWidget(HWND owner) { return owner ? Window::FromHandle(owner) : nullptr; }

// The extension of a name filter's first pattern ("Flash Files (*.flv)" gives "flv"); empty when that
// pattern names no single extension ("*", "*.*", "*.fl?").
QString FilterSuffix(const QString& nameFilter)
{
    const qsizetype open = nameFilter.lastIndexOf(u'('), close = nameFilter.lastIndexOf(u')');
    if (open < 0 || close < open)
        return {};
    const QString first = nameFilter.mid(open + 1, close - open - 1).trimmed().section(u' ', 0, 0);
    if (!first.startsWith(QStringLiteral("*.")))
        return {};
    const QString suffix = first.mid(2);
    for (const QChar c : suffix)
        if (c == u'*' || c == u'?' || c == u'[' || c == u'.')
            return {};
    return suffix;
}

class QtFilePicker final : public IFilePicker {
public:
    bool PickFiles(const FilePickRequest& request, std::vector<std::u16string>& chosen) override
    {
        QFileDialog dialog(OwnerWidget(request.owner), ToQ(request.title), ToQ(request.folder));
        dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(!request.open         ? QFileDialog::AnyFile
                           : request.multiple    ? QFileDialog::ExistingFiles
                                                 : QFileDialog::ExistingFile);
        QStringList filters;
        for (const std::u16string& f : ToNameFilters(request.filter))
            filters << ToQ(f);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        if (!request.open && !request.defaultExtension.empty())
            dialog.setDefaultSuffix(ToQ(request.defaultExtension));
        // A name without an extension takes the chosen filter's own, as the desktop's dialogs do: the
        // requested one holds only until the user picks another filter.
        if (!request.open && !filters.isEmpty())
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request](const QString& filter) {
                const QString suffix = FilterSuffix(filter);
                dialog.setDefaultSuffix(suffix.isEmpty() ? ToQ(request.defaultExtension) : suffix);
            });
        if (!request.open && !request.defaultName.empty())
            dialog.selectFile(ToQ(request.defaultName));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        chosen.clear();
        if (request.chosenFilter && !filters.isEmpty())
            *request.chosenFilter = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))) + 1;
        for (const QString& file : dialog.selectedFiles())
            chosen.push_back(FromQ(file));
        return !chosen.empty();
    }

    bool PickFolder(HWND owner, const std::u16string& title, const std::u16string& initialFolder,
                    std::u16string& chosen) override
    {
        const QString folder = QFileDialog::getExistingDirectory(OwnerWidget(owner), ToQ(title), ToQ(initialFolder));
        if (folder.isEmpty())
            return false;
        chosen = FromQ(folder);
        return true;
    }
};

QtFilePicker g_qtFilePicker;
IFilePicker* g_filePicker = nullptr;

std::vector<std::u16string> Split(const std::u16string& text, char16_t separator)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

} // namespace

IFilePicker& GetFilePicker() { return g_filePicker ? *g_filePicker : g_qtFilePicker; }

void SetFilePicker(IFilePicker* picker) { g_filePicker = picker; }

std::vector<std::u16string> ToNameFilters(const std::u16string& filter)
{
    std::vector<std::u16string> out;
    const std::vector<std::u16string> parts = Split(filter, u'|');
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break;
        std::u16string patterns;
        for (const std::u16string& p : Split(parts[i + 1], u';')) {
            if (p.empty())
                continue;
            if (!patterns.empty())
                patterns += u' ';
            patterns += p;
        }
        out.push_back(parts[i] + u" (" + patterns + u")");
    }
    return out;
}

} // namespace win::ui
