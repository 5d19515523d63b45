// The program's own skin: the role table covers every picture the windows load, every row is composed
// at its size with real cells, the looks of a button differ, and the palette's texts read.
#include "guiutils/SkinArt.h"
#include "guiutils/SkinPalette.h"
#include "model/BitmapCore.h"
#include "testing/RealSkin.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

QString ReadSource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every number a window loads a picture by (LoadPngResource, a skinned button's strip; a literal, or a
// constant of that file or its header) and every ShRsrc getter's number, by file.
std::map<UINT, QString> LoadedPngNumbers()
{
    std::map<UINT, QString> found;
    const QString root = QString::fromStdString(std::string(VELMO_SOURCE_DIR));
    // LoadPngResource(instance, n); a skinned button's Create(text, n, this, ...) and SetImage(n, ...).
    static const QRegularExpression load(QStringLiteral(R"(LoadPngResource\(\s*[^,()]+,\s*(\w+)\s*\))"
                                                        R"(|\.Create\(\s*(?:Tr\()?u"[^"]*"\)?\s*,\s*(\w+)\s*,\s*this\b)"
                                                        R"(|\bSetImage\(\s*(\w+)\s*[,)])"));
    static const QRegularExpression getter(QStringLiteral(R"(GetPicture\((\d+)\))"));
    // The program's own folders (not the build trees, tests or tools).
    QStringList files;
    for (const char* folder : {"platform", "runtime", "netutils", "services", "model", "avsctrl", "devices", "recording",
                               "relayserver", "im", "vcall", "guiutils", "render", "history", "rosterui", "guidlgs",
                               "AddInviteDlgs", "settings", "vcalldlg", "app"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.push_back(it.next());
    }
    for (const QString& path : files) {
        const QString rel = path.mid(root.size() + 1);
        if (rel.contains(QLatin1String("/tests/")))
            continue;
        const QString text = ReadSource(path);
        if (!text.contains(QLatin1String("LoadPngResource(")) && !text.contains(QLatin1String("Create(")) &&
            !text.contains(QLatin1String("SetImage(")) && !rel.endsWith(QLatin1String("ShRsrc.h")))
            continue;
        QString header = path;
        header.replace(QRegularExpression(QStringLiteral(R"(\.cpp$)")), QStringLiteral(".h"));
        const QString both = text + (header != path ? ReadSource(header) : QString());
        for (auto m = load.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch hit = m.next();
            const QString arg = !hit.captured(1).isEmpty() ? hit.captured(1)
                                : !hit.captured(2).isEmpty() ? hit.captured(2)
                                                             : hit.captured(3);
            bool number = false;
            UINT id = arg.toUInt(&number);
            if (!number) {
                // A named constant: "kName = 1234" (or a list of them) in the file or its header.
                const QRegularExpression constant(QStringLiteral(R"(\b%1\s*=\s*(\d+))").arg(arg));
                const auto c = constant.match(both);
                if (!c.hasMatch())
                    continue; // a variable: its numbers come from elsewhere
                id = c.captured(1).toUInt();
            }
            if (id != 0) // no picture
                found.emplace(id, rel);
        }
        if (rel.endsWith(QLatin1String("ShRsrc.h")))
            for (auto m = getter.globalMatch(text); m.hasNext();)
                found.emplace(m.next().captured(1).toUInt(), rel);
    }
    return found;
}

TEST(SkinTable, EveryNumberTheWindowsLoadHasARow)
{
    std::set<UINT> rows;
    for (size_t i = 0; i < kSkinRowCount; ++i)
        if (kSkinRows[i].kind == SkinKind::Png)
            rows.insert(kSkinRows[i].number);
    const std::map<UINT, QString> loaded = LoadedPngNumbers();
    // The scan finds the loaders it should: the shared pictures' getters and the windows' own loads.
    EXPECT_TRUE(loaded.count(17033) && loaded.count(10019) && loaded.count(2209) && loaded.count(14056)) << loaded.size();
    EXPECT_TRUE(loaded.count(5114) && loaded.count(17039)) << "the skinned buttons' strips";
    for (const auto& [id, file] : loaded)
        EXPECT_TRUE(rows.count(id)) << id << " (" << file.toStdString() << ") has no row in guiutils/res/SkinTable.tsv";
}

// Cells of a composed row: strips split into their frames.
std::vector<QImage> CellsOf(const SkinRow& row, const QImage& image)
{
    const int frames = row.kind == SkinKind::Gif ? 1 : std::max(row.frames, 1);
    const int w = image.width() / frames;
    std::vector<QImage> cells;
    for (int f = 0; f < frames; ++f)
        cells.push_back(image.copy(f * w, 0, w, image.height()));
    return cells;
}

bool IsOverlayCell(const SkinRow& row, int cell)
{
    const bool states = (row.frames == 5 || row.frames == 8) && row.role != SkinRole::Check &&
                        row.role != SkinRole::Spinner && row.role != SkinRole::Flags;
    return states && cell == row.frames - 1;
}

// A flat fill: at most 8 colours and one alpha value.
bool IsFlat(const QImage& cell)
{
    QSet<QRgb> colours;
    QSet<int> alphas;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x) {
            const QRgb px = cell.pixel(x, y);
            colours.insert(px);
            alphas.insert(qAlpha(px));
        }
    return colours.size() <= 8 && alphas.size() <= 1;
}

TEST(RealSkin, EveryRowIsComposedAtItsSizeWithRealCells)
{
    auto skin = testsupport::UseRealSkin();
    ASSERT_EQ(QIcon::themeName(), QLatin1String(kBundledIconTheme));
    for (size_t i = 0; i < kSkinRowCount; ++i) {
        const SkinRow& row = kSkinRows[i];
        SCOPED_TRACE(row.number);
        const std::vector<QImage> frames = row.kind == SkinKind::Gif ? LoadSkinFrames(row.number) : std::vector<QImage>();
        const QImage image = row.kind == SkinKind::Gif ? (frames.empty() ? QImage() : frames.front())
                                                       : LoadSkinPicture(row.number, row.kind);
        ASSERT_EQ(image.size(), QSize(row.width, row.height));
        const std::vector<QImage> cells = CellsOf(row, image);
        for (size_t c = 0; c < cells.size(); ++c)
            if (!IsOverlayCell(row, static_cast<int>(c))) {
                EXPECT_FALSE(IsFlat(cells[c])) << "cell " << c;
            }
        if (row.kind == SkinKind::Gif) {
            EXPECT_EQ(frames.size(), static_cast<size_t>(row.frames));
            EXPECT_NE(frames.front(), frames.back());
        }
    }
}

TEST(RealSkin, HoverPressedAndDisabledLooksDifferFromNormal)
{
    auto skin = testsupport::UseRealSkin();
    size_t strips = 0;
    for (size_t i = 0; i < kSkinRowCount; ++i) {
        const SkinRow& row = kSkinRows[i];
        const bool oneIcon = !QString::fromUtf8(row.icons).contains(QLatin1Char(','));
        const bool buttonRole = row.role == SkinRole::Glyph || row.role == SkinRole::Button ||
                                row.role == SkinRole::Plate || row.role == SkinRole::Key;
        if (row.kind != SkinKind::Png || (row.frames != 5 && row.frames != 8) || !buttonRole || !oneIcon)
            continue;
        SCOPED_TRACE(row.number);
        ++strips;
        const std::vector<QImage> cells = CellsOf(row, LoadSkinPicture(row.number, row.kind));
        const int disabled = row.frames == 8 ? 6 : 3;
        for (int look : {1, 2, disabled})
            EXPECT_NE(cells[static_cast<size_t>(look)], cells[0]) << "look " << look;
    }
    EXPECT_GT(strips, 50u);
}

TEST(RealSkin, ThePictureSourceGivesWayToFilesForNumbersOutsideTheTable)
{
    auto skin = testsupport::UseRealSkin();
    // 2217 (the flags) comes from the skin: its cells hold the flags, centred 16 x 11 pictures.
    BitmapCore flags;
    ASSERT_TRUE(flags.LoadPngResource(nullptr, 2217));
    EXPECT_EQ(flags.GetSize().cx, 232 * 16);
    const QImage strip = flags.GetImage();
    EXPECT_EQ(qAlpha(strip.pixel(8, 0)), 0);   // above the flag of the first row
    EXPECT_GT(qAlpha(strip.pixel(8, 8)), 200); // the flag itself
    // A number no row names and no file holds loads nothing.
    BitmapCore none;
    EXPECT_FALSE(none.LoadPngResource(nullptr, 4));
}

// The windows write black text on the heading bands and on the panel caption strip (stretched under
// a panel's title): their pictures are light, so that it reads.
TEST(RealSkin, BlackTextReadsOnTheBandsThatCarryIt)
{
    auto skin = testsupport::UseRealSkin();
    size_t bands = 0;
    for (size_t i = 0; i < kSkinRowCount; ++i) {
        const SkinRow& row = kSkinRows[i];
        if (row.role != SkinRole::Header && row.number != 2179)
            continue;
        SCOPED_TRACE(row.number);
        ++bands;
        const QImage cell = CellsOf(row, LoadSkinPicture(row.number, row.kind)).front();
        // The middle of the cell's right half, where no icon is: the text's place.
        const QRgb under = cell.pixel(cell.width() * 3 / 4, cell.height() / 2);
        EXPECT_GE(SkinPalette::Contrast(0xff000000, under | 0xff000000), 4.5) << std::hex << under;
    }
    EXPECT_GT(bands, 5u);
}

TEST(SkinPalette, EveryTextPairReads)
{
    for (const SkinPalette::TextPair& pair : SkinPalette::kTextPairs)
        EXPECT_GE(SkinPalette::Contrast(pair.text, pair.back), 4.5) << pair.name;
    // The ratio itself: white on black is 21, a colour on itself 1.
    EXPECT_NEAR(SkinPalette::Contrast(0xffffffff, 0xff000000), 21.0, 0.01);
    EXPECT_NEAR(SkinPalette::Contrast(SkinPalette::kAccent, SkinPalette::kAccent), 1.0, 0.001);
}

} // namespace

#include "guiutils/PcmStream.h"
#include "runtime/SysUtils.h"

#include <QResource>

namespace {

TEST(RealSkin, EverySoundDecodesAndLastsLongerThan50Ms)
{
    SysUtilsInitialize();
    auto skin = testsupport::UseRealSkin();
    {
        // The first opening registers the program's sounds.
        ComPtr<PcmStreamEx> first;
        OpenPcmStreamResource(nullptr, 13562, &first);
    }
    std::vector<UINT> numbers{13562};
    for (UINT n = 2158; n <= 2273; ++n)
        if (QResource(QStringLiteral(":/WAVE/%1").arg(n)).isValid())
            numbers.push_back(n);
    EXPECT_EQ(numbers.size(), 38u);
    for (UINT n : numbers) {
        SCOPED_TRACE(n);
        ComPtr<PcmStreamEx> stream;
        OpenPcmStreamResource(nullptr, n, &stream);
        ASSERT_TRUE(stream);
        const WAVEFORMATEX format = stream->GetFormat();
        ASSERT_GT(format.nAvgBytesPerSec, 0u);
        std::vector<BYTE> buffer(64 * 1024);
        size_t total = 0;
        for (DWORD got; (got = stream->Read(buffer.data(), DWORD(buffer.size()))) > 0 && total < 20u * format.nAvgBytesPerSec;)
            total += got;
        EXPECT_GT(double(total) / format.nAvgBytesPerSec, 0.05);
    }
}

} // namespace

namespace {

// A glyph row draws its icon as a mask in the look's glyph colour: an icon that draws inside its own
// outline in another tone (a yellow face with brown eyes) would come out a plain blot. Coloured strokes
// of their own (a red slash set apart from the camera) keep their shape in the mask and are fine, and a
// tick a few pixels big in a presence dot is no part to speak of; eyes and a mouth are.
bool BlotsAsAMask(const QIcon& icon, std::string* why)
{
    const QImage image = icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    const auto opaque = [&image](int x, int y) {
        return image.rect().contains(x, y) && image.pixelColor(x, y).alpha() > 200;
    };
    // The opaque pixels by lightness: the icon's own tone, and the drawing in another tone that lies
    // inside the outline (opaque on all four sides), which the mask loses.
    std::vector<double> light;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (opaque(x, y))
                light.push_back(image.pixelColor(x, y).lightnessF());
    if (light.empty())
        return true;
    std::sort(light.begin(), light.end());
    const double main = light[light.size() / 2];
    size_t inside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inside += opaque(x, y) && std::abs(image.pixelColor(x, y).lightnessF() - main) > 0.3 && opaque(x - 1, y) &&
                      opaque(x + 1, y) && opaque(x, y - 1) && opaque(x, y + 1);
    *why = std::to_string(inside) + " of " + std::to_string(light.size()) + " opaque pixels drawn inside";
    return inside >= 8 && inside * 20 >= light.size();
}

TEST(RealSkin, EveryGlyphIconReadsAsAMask)
{
    auto skin = testsupport::UseRealSkin();
    std::string why;
    // The measure tells a face from a glyph.
    ASSERT_TRUE(BlotsAsAMask(QIcon::fromTheme(QStringLiteral("face-smile")), &why)) << why;
    ASSERT_FALSE(BlotsAsAMask(QIcon::fromTheme(QStringLiteral("smiley")), &why)) << why;
    std::set<QString> checked;
    for (size_t i = 0; i < kSkinRowCount; ++i) {
        const SkinRow& row = kSkinRows[i];
        if (row.role != SkinRole::Glyph)
            continue;
        for (const QString& cell : QString::fromUtf8(row.icons).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QIcon icon;
            QString name;
            for (const QString& alternative : cell.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                name = alternative;
                name.remove(QLatin1Char('~'));
                icon = QIcon::fromTheme(name);
                if (!icon.isNull())
                    break;
            }
            if (icon.isNull() || !checked.insert(name).second)
                continue;
            EXPECT_FALSE(BlotsAsAMask(icon, &why)) << name.toStdString() << " (row " << row.number << "): " << why;
        }
    }
    EXPECT_GT(checked.size(), 40u);
    EXPECT_TRUE(checked.count(QStringLiteral("smiley"))) << "the chat's emoticon button";
}

} // namespace

namespace {

// The dimming laid over an unavailable contact's picture lets the picture show through: it covers the
// square, neither hiding it nor leaving it as it was.
TEST(RealSkin, TheDimmingOfAnUnavailableContactLetsThePictureShow)
{
    auto skin = testsupport::UseRealSkin();
    for (UINT number : {16238u, 16240u, 16242u, 16244u}) {
        SCOPED_TRACE(number);
        const QImage veil = LoadSkinPicture(number, SkinKind::Png);
        ASSERT_FALSE(veil.isNull());
        for (const QPoint at : {QPoint(veil.width() / 2, veil.height() / 4), QPoint(veil.width() / 4, veil.height() / 2)}) {
            const int alpha = qAlpha(veil.pixel(at));
            EXPECT_GT(alpha, 60) << "dims";
            EXPECT_LT(alpha, 220) << "lets the picture show";
        }
    }
}

} // namespace

#include "platform/ui/gdi/Gdi.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

namespace {

LOGFONTW Face(std::u16string_view face)
{
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfWeight = 400;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

// The faces the windows name draw in the faces compiled in: "Tahoma" in Wine's Tahoma, the others in
// Liberation Sans (Arial's widths), so that texts laid out for those widths fit. The contact list's
// "Add Friends" stays on one line (it wraps only when wider than 68 pixels in "Arial" 11).
TEST(RealSkin, TheWindowsFacesDrawInTheFacesCompiledIn)
{
    auto skin = testsupport::UseRealSkin();
    const QStringList families = QFontDatabase::families();
    ASSERT_TRUE(families.contains(QStringLiteral("Tahoma")));
    ASSERT_TRUE(families.contains(QStringLiteral("Liberation Sans")));
    struct Case {
        const char16_t* face;
        const char* family;
    } const cases[] = {
        {u"Tahoma", "Tahoma"},         {u"Arial", "Liberation Sans"},        {u"Verdana", "Liberation Sans"},
        {u"Segoe UI", "Liberation Sans"}, {u"MS Shell Dlg", "Liberation Sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.face).toStdString());
        EXPECT_EQ(QFontInfo(win::gdi::FontOf(Face(c.face))).family(), QLatin1String(c.family));
    }
    EXPECT_LE(QFontMetrics(win::gdi::FontOf(Face(u"Arial"))).horizontalAdvance(QStringLiteral("Add Friends")), 68);
}

} // namespace
