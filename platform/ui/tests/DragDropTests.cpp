// The drag-and-drop layer's own pieces: named formats, global blocks and the file lists of drops.
#include "platform/ui/DragDrop.h"

#include "platform/win/LeBytes.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <memory>

namespace drag_drop_tests {

namespace {

TEST(DragDropLayer, NamedFormatsAreOneNumberPerNameWithoutCase)
{
    const UINT a = RegisterClipboardFormatW(u"Velmo test format A");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"VELMO TEST FORMAT a"), a);
    EXPECT_NE(RegisterClipboardFormatW(u"Velmo test format B"), a);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_EQ(GetClipboardFormatNameW(a), u"Velmo test format A");
    EXPECT_EQ(GetClipboardFormatNameW(CF_HDROP), u"");
    EXPECT_EQ(win::ui::MimeTypeForFormat(CF_HDROP), u"text/uri-list");
    EXPECT_EQ(win::ui::MimeTypeForFormat(a), u"Velmo test format A");
    EXPECT_EQ(win::ui::MimeTypeForFormat(CF_TEXT), u"");
}

std::u16string FileAt(HDROP drop, UINT index, UINT size)
{
    std::vector<WCHAR> buffer(size + 1, u'#');
    const UINT n = DragQueryFileW(drop, index, buffer.data(), size);
    return std::u16string(buffer.data(), n);
}

TEST(DragDropLayer, DropFileListsAreReadWithinTheBlockAndCutToTheBuffer)
{
    HDROP drop = win::ui::MakeDropFilesBlock({u"/tmp/a b.txt", u"/home/\u00e9/c"});
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 9u) << "the length without a buffer";
    EXPECT_EQ(FileAt(drop, 0, 260), u"/tmp/a b.txt");
    EXPECT_EQ(FileAt(drop, 1, 260), u"/home/\u00e9/c");
    EXPECT_EQ(FileAt(drop, 0, 5), u"/tmp") << "cut to the buffer, terminated";
    EXPECT_EQ(DragQueryFileW(drop, 2, nullptr, 0), 0u);
    GlobalFree(drop);

    // Blocks of another program: a bad offset, narrow names, a name without its end.
    struct Case {
        const char* what;
        DWORD offset;
        DWORD wide;
        std::u16string names;
        UINT count;
    };
    const Case cases[] = {
        {"offset past the block", 4000, 1, std::u16string(u"a\0\0", 3), 0},
        {"offset inside the header", 8, 1, std::u16string(u"a\0\0", 3), 0},
        {"narrow names", 20, 0, std::u16string(u"a\0\0", 3), 0},
        {"last name without its end", 20, 1, std::u16string(u"a\0bc", 4), 1},
    };
    for (const Case& c : cases) {
        HGLOBAL block = GlobalAlloc(GHND, 20 + 2 * c.names.size());
        auto* p = static_cast<BYTE*>(GlobalLock(block));
        win::StoreLe32(p, c.offset);
        win::StoreLe32(p + 16, c.wide);
        for (size_t i = 0; i < c.names.size(); ++i)
            win::StoreLe16(p + 20 + 2 * i, c.names[i]);
        GlobalUnlock(block);
        EXPECT_EQ(DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0), c.count) << c.what;
        GlobalFree(block);
    }
    EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST(DragDropLayer, MimeDataReadsAsADataObjectOfGlobalBlocks)
{
    QMimeData mime;
    const UINT format = RegisterClipboardFormatW(u"Velmo test format A");
    mime.setData(QStringLiteral("Velmo test format A"), QByteArray("\x01\x02\x03", 3));
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x")), QUrl(QStringLiteral("https://example.org/"))});
    IDataObject* data = win::ui::CreateMimeDataObject(&mime);
    FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&f), S_OK);
    STGMEDIUM m;
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    ASSERT_EQ(GlobalSize(m.hGlobal), 3u);
    EXPECT_EQ(std::memcmp(GlobalLock(m.hGlobal), "\x01\x02\x03", 3), 0);
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    EXPECT_EQ(m.hGlobal, nullptr);
    f.dwAspect = DVASPECT_ICON;
    EXPECT_EQ(data->QueryGetData(&f), DV_E_FORMATETC);

    // Back the other way, as a drag carries it: the same bytes and only the local file.
    std::unique_ptr<QMimeData> again(win::ui::MimeDataFromDataObject(data));
    EXPECT_EQ(again->data(QStringLiteral("Velmo test format A")), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(again->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
    data->Release();
}

} // namespace

} // namespace drag_drop_tests
