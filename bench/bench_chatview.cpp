// The chat history view with a long conversation: 5,000 messages (a header and a 100-character body
// holding an emoticon code) appended to it, against a QTextEdit on screen into which a QTextCursor
// inserts the same texts, formats and picture objects. A second figure sets the cost of the last 1,000 messages
// of such a chat against the first 1,000, which must stay flat: each append searches only its own
// body for codes.
#include "Figures.h"
#include "QtBenchMain.h"
#include "guidlgs/ChatRichEditCtrl.h"
#include "platform/ui/Edit.h"
#include "platform/ui/QtLoop.h"
#include "testing/ScriptedHosts.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

#include <cstdlib>
#include <string>

using namespace velmo_bench;

namespace {

constexpr int kMessages = 5000;

std::u16string Body(int i)
{
    std::u16string body = u"message " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" :) ";
    while (body.size() < 100)
        body += u"lorem ipsum ";
    return body.substr(0, 100);
}

QImage Picture()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    return image;
}

void Append(CChatRichEditCtrl& view, int i)
{
    view.AppendHeader(u"Bob", u"10:15", i % 2 == 0);
    view.AppendMessageText(Body(i), false);
}

// `first` messages appended before the clock runs, then `measured` under it.
void ChatView(benchmark::State& state, int first, int measured)
{
    velmo_test::ScopedMainDlgHost host;
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    const QImage picture = Picture();
    host.makeStripCell = [&](int, DWORD, BitmapCore& out) { return out.CreateFromImage(picture); };
    for (auto _ : state) {
        state.PauseTiming();
        CChatRichEditCtrl view;
        view.Create(ES_READONLY, RECT{0, 0, 400, 300}, nullptr, IDC_CHAT_HISTORY_VIEW); // shown
        for (int i = 0; i < first; ++i)
            Append(view, i);
        state.ResumeTiming();
        for (int i = first; i < first + measured; ++i)
            Append(view, i);
        benchmark::DoNotOptimize(view.GetTextLength());
    }
    state.SetItemsProcessed(state.iterations() * measured);
}

void BM_ChatHistoryAppend(benchmark::State& state) { ChatView(state, 0, kMessages); }
BENCHMARK(BM_ChatHistoryAppend)->Unit(benchmark::kMillisecond);

void BM_ChatHistoryFirst1000(benchmark::State& state) { ChatView(state, 0, 1000); }
BENCHMARK(BM_ChatHistoryFirst1000)->Unit(benchmark::kMillisecond);

void BM_ChatHistoryLast1000(benchmark::State& state) { ChatView(state, kMessages - 1000, 1000); }
BENCHMARK(BM_ChatHistoryLast1000)->Unit(benchmark::kMillisecond);

void BM_QTextEditAppend(benchmark::State& state)
{
    const QImage picture = Picture();
    for (auto _ : state) {
        QTextEdit edit;
        edit.setReadOnly(true);
        edit.resize(400, 300);
        edit.show(); // on screen as the history view is: a hidden editor defers its whole layout
        QTextDocument* doc = edit.document();
        int resource = 0;
        for (int i = 0; i < kMessages; ++i) {
            QTextCursor c(doc);
            c.movePosition(QTextCursor::End);
            QTextCharFormat header;
            header.setFontFamilies({QStringLiteral("Tahoma")});
            header.setFontPointSize(8);
            header.setForeground(QColor(i % 2 == 0 ? 0xB3B3B3 : 0xFF9900));
            header.setBackground(Qt::black);
            header.setFontWeight(QFont::Bold);
            c.insertText(QStringLiteral("Bob:"), header);
            header.setFontWeight(QFont::Normal);
            c.insertText(QStringLiteral("  (10:15)"), header);
            c.insertText(QStringLiteral("  "), header);
            c.insertText(QStringLiteral("\r\n"), header);
            QTextCharFormat body = header;
            body.setForeground(Qt::white);
            const std::u16string text = Body(i);
            const qsizetype code = static_cast<qsizetype>(text.find(u":)"));
            c.insertText(QString::fromUtf16(text.data(), code), body);
            const QString name = QStringLiteral("picture:%1").arg(resource++);
            doc->addResource(QTextDocument::ImageResource, QUrl(name), picture);
            QTextImageFormat image;
            image.setName(name);
            image.setWidth(16);
            image.setHeight(16);
            c.insertImage(image);
            c.insertText(QString::fromUtf16(text.data() + code + 2, static_cast<qsizetype>(text.size()) - code - 2), body);
            c.insertText(QStringLiteral("\r\n"), header);
        }
        benchmark::DoNotOptimize(doc->characterCount());
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_QTextEditAppend)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"Chat history: 5000 messages with an emoticon each / QTextEdit with a cursor inserting the same",
     "BM_ChatHistoryAppend", "BM_QTextEditAppend", Goal::TimeAtMost, 2.0},
    {"Chat history: the last 1000 of 5000 messages / the first 1000", "BM_ChatHistoryLast1000",
     "BM_ChatHistoryFirst1000", Goal::TimeAtMost, 1.5},
};

} // namespace

int main(int argc, char** argv)
{
    char name[] = "bench_chatview";
    return velmo_bench::RunWindowBenchmarks(argc, argv, name);
}
