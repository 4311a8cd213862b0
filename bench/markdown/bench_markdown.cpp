// Time per Markdown reply turned into rich text, as a chat row does when it is created while the
// list scrolls: a typical 600-character reply, a 6000-character one with code, a quote and a table,
// the largest text a bubble renders (20000 characters), and a cache hit. For comparison: the text
// item reading the Markdown itself, and reading the rendered rich text (what the item does after).
// Usage: bench_markdown [iterations]   (run with QT_QPA_PLATFORM=offscreen)

#include "shared/markdown_html.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace lv;

namespace {

QString reply(qsizetype size)
{
    const QString part = QStringLiteral(
        "## 分析\n\n好的，下面是结果：`image.setDecodeSize(QSize(256, 256))` 放在加载之前，见 "
        "[文档](https://doc.qt.io/qt-6/qimagereader.html)。\n\n"
        "```cpp\nQImageReader r(path);\nr.setScaledSize(QSize(256, 256));\nreturn r.read();\n```\n\n"
        "> 注意：解码在主线程上会卡住界面。\n\n"
        "| 方案 | 耗时 |\n|---|---:|\n| 原来 | 3.1 s |\n| 修改后 | 0.4 s |\n\n"
        "- 第一步\n- 第二步\n  - 细节\n\n");
    QString s;
    while (s.size() < size)
        s += part;
    return s.left(size);
}

void measure(const char* name, int iterations, const std::function<void()>& f)
{
    f();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < iterations; ++i)
        f();
    std::printf("%-28s %10.1f us/call\n", name, double(t.nsecsElapsed()) / 1000.0 / iterations);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const MarkdownStyle style = markdownStyle(MarkdownSurface::AgentBubble, true);
    for (qsizetype size : {600, 6000, 20000}) {
        const QString text = reply(size);
        const QByteArray name = QByteArray("render ") + QByteArray::number(size) + " chars";
        const int times = size > 6000 ? n / 10 + 1 : n;
        measure(name.constData(), times, [&] { (void)markdownToHtml(text, style); });
        measure("  item reads the Markdown", times, [&] {
            QTextDocument d;
            d.setMarkdown(text);
        });
        const QString html = markdownToHtml(text, style);
        measure("  item reads the rich text", times, [&] {
            QTextDocument d;
            d.setHtml(html);
        });
    }
    MarkdownHtmlCache cache;
    const QString text = reply(6000);
    measure("cache hit 6000 chars", n * 10, [&] { (void)cache.html(text, MarkdownSurface::AgentBubble, true, 14); });
    return 0;
}
