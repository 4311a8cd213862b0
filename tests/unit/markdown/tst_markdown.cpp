// Markdown as rich text, and the web addresses found in plain text. The rendered text is read back
// the way the text items read it (QTextDocument::setHtml, laid out at a bubble's width), and the
// checks are about what a reader sees: code in a monospace family on its tint, a quote's bar, one
// border line around table cells, space between blocks, links readable on their surface.

#include "shared/markdown_html.h"
#include "shared/web_links.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

using namespace lv;

namespace {

// Every feature the renderer styles, in one reply.
const QString kSample = QStringLiteral(
    "# 标题\n\n"
    "第一段 `inline_code` 和 [链接](https://example.com/a)。\n\n"
    "```cpp\n"
    "int main() {\n"
    "    return a < b;\n"
    "}\n"
    "```\n\n"
    "> 引用的话\n\n"
    "| 名称 | 数量 |\n"
    "|------|-----:|\n"
    "| 苹果 | 3 |\n\n"
    "最后一段\n");

struct Rendered {
    std::unique_ptr<QTextDocument> doc = std::make_unique<QTextDocument>();
    explicit Rendered(const QString& html, qreal width = 300)
    {
        doc->setDocumentMargin(0);
        doc->setHtml(html);
        doc->setTextWidth(width);
    }

    // Every frame below the root, depth first.
    QList<QTextFrame*> frames() const
    {
        QList<QTextFrame*> out;
        QList<QTextFrame*> todo = doc->rootFrame()->childFrames();
        while (!todo.isEmpty()) {
            QTextFrame* f = todo.takeFirst();
            out.append(f);
            todo = f->childFrames() + todo;
        }
        return out;
    }
    QTextFrame* frameWithBackground(const QColor& c) const
    {
        for (QTextFrame* f : frames())
            if (f->frameFormat().background().style() != Qt::NoBrush && f->frameFormat().background().color() == c)
                return f;
        return nullptr;
    }
    // The block holding text, and its fragment with it.
    QTextBlock block(const QString& text) const
    {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.text().contains(text))
                return b;
        return QTextBlock();
    }
    QTextCharFormat formatOf(const QString& text) const
    {
        const QTextBlock b = block(text);
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat();
        return QTextCharFormat();
    }
    QList<QTextCharFormat> anchors() const
    {
        QList<QTextCharFormat> out;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    out.append(it.fragment().charFormat());
        return out;
    }
    // The box a table draws (the layout answers its size at the position of its first cell's text).
    QRectF rectOf(QTextFrame* f) const
    {
        QRectF box = doc->documentLayout()->frameBoundingRect(f);
        if (auto* t = qobject_cast<QTextTable*>(f)) {
            const QTextTableCellFormat cell = t->cellAt(0, 0).format().toTableCellFormat();
            const qreal padding = t->format().cellPadding();
            box.translate(-(cell.hasProperty(QTextFormat::TableCellLeftPadding) ? cell.leftPadding() : padding),
                          -(cell.hasProperty(QTextFormat::TableCellTopPadding) ? cell.topPadding() : padding));
        }
        return box;
    }
    QRectF rectOf(const QTextBlock& b) const { return doc->documentLayout()->blockBoundingRect(b); }
};

bool isMonospace(const QTextCharFormat& f)
{
    return QFontInfo(f.font()).fixedPitch();
}

// An opaque colour for one drawn over another (a translucent tint on its surface).
QColor over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

} // namespace

class TstMarkdown : public QObject {
    Q_OBJECT
private slots:
    void eachSurfaceDrawsCodeQuotesTablesAndLinks_data()
    {
        QTest::addColumn<int>("surface");
        QTest::addColumn<bool>("dark");
        const char* names[] = {"agent", "user", "meetingAgent", "meetingUser", "page"};
        for (int s = 0; s < 5; ++s)
            for (bool dark : {false, true})
                QTest::addRow("%s-%s", names[s], dark ? "dark" : "light") << s << dark;
    }

    void eachSurfaceDrawsCodeQuotesTablesAndLinks()
    {
        QFETCH(int, surface);
        QFETCH(bool, dark);
        const MarkdownStyle style = markdownStyle(MarkdownSurface(surface), dark);
        const QString html = markdownToHtml(kSample, style);
        const Rendered r(html);

        // Inline code: monospace on the tint; the text around it is not monospace.
        const QTextCharFormat code = r.formatOf(QStringLiteral("inline_code"));
        QVERIFY(isMonospace(code));
        QCOMPARE(code.background().color(), style.codeBackground);
        QVERIFY(!isMonospace(r.formatOf(QStringLiteral("第一段"))));

        // A code block: a box in the tint, its lines monospace and as written (indentation, "<").
        QTextFrame* codeBox = r.frameWithBackground(style.codeBackground);
        QVERIFY(codeBox);
        const QTextBlock line = r.block(QStringLiteral("return a < b;"));
        QVERIFY(line.isValid());
        QVERIFY(line.text().startsWith(QStringLiteral("    return")));
        QVERIFY(isMonospace(r.formatOf(QStringLiteral("return a < b;"))));
        QVERIFY(r.rectOf(codeBox).contains(r.rectOf(line)));
        // ... with padding around the text.
        QVERIFY(qobject_cast<QTextTable*>(codeBox) && qobject_cast<QTextTable*>(codeBox)->format().cellPadding() >= 6);

        // A quote: a bar of 3 pixels (the bar's box shows at the left of the quote's box).
        QTextFrame* bar = r.frameWithBackground(style.quoteBar);
        QTextFrame* quoteBox = r.frameWithBackground(style.quoteBackground);
        QVERIFY(bar && quoteBox);
        QCOMPARE(quoteBox->parentFrame(), bar); // the box sits in the bar's cell
        const QTextTableCellFormat barCell = qobject_cast<QTextTable*>(bar)->cellAt(0, 0).format().toTableCellFormat();
        QCOMPARE(barCell.leftPadding(), 3.0);
        QCOMPARE(barCell.topPadding() + barCell.rightPadding() + barCell.bottomPadding(), 0.0);
        QCOMPARE(r.rectOf(quoteBox).height(), r.rectOf(bar).height()); // no strip of the bar under the box
        QVERIFY(r.rectOf(quoteBox).contains(r.rectOf(r.block(QStringLiteral("引用的话")))));

        // A table: one border line (collapsed, no spacing), padded cells, the header aligned as
        // its column and set in bold.
        QTextTable* table = nullptr;
        for (QTextFrame* f : r.frames())
            if (auto* t = qobject_cast<QTextTable*>(f); t && t->rows() == 2)
                table = t;
        QVERIFY(table);
        const QTextTableFormat tf = table->format();
        QCOMPARE(tf.border(), 1.0);
        QVERIFY(tf.borderCollapse());
        QCOMPARE(tf.cellSpacing(), 0.0);
        QVERIFY(tf.cellPadding() >= 4);
        QCOMPARE(tf.borderBrush().color(), style.tableBorder);
        for (int c = 0; c < 2; ++c)
            QCOMPARE(table->cellAt(0, c).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                     table->cellAt(1, c).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask);
        QVERIFY(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignRight);
        QVERIFY(r.formatOf(QStringLiteral("名称")).fontWeight() >= QFont::DemiBold);
        // Each cell holds its text on its first line (after a quote, the reader opens the first
        // cell with an empty line, which pushed the header's first text a line below the others).
        for (int row = 0; row < 2; ++row)
            for (int c = 0; c < 2; ++c)
                QCOMPARE(table->cellAt(row, c).firstCursorPosition().block().text(),
                         (QStringList{QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("苹果"), QStringLiteral("3")})[row * 2 + c]);

        // Space between blocks: none above the first, a gap between paragraph and box, box and
        // box, box and paragraph.
        QCOMPARE(r.rectOf(r.doc->begin()).top(), 0.0);
        const QRectF first = r.rectOf(r.block(QStringLiteral("第一段")));
        const QRectF heading = r.rectOf(r.block(QStringLiteral("标题")));
        QVERIFY(first.top() - heading.bottom() >= 6);
        QVERIFY(r.rectOf(codeBox).top() - first.bottom() >= 6);
        QVERIFY(r.rectOf(bar).top() - r.rectOf(codeBox).bottom() >= 6);
        QVERIFY(r.rectOf(table).top() - r.rectOf(bar).bottom() >= 6);
        // (A bordered table's box ends at its last row: its text, the padding and the border.)
        const qreal tableBottom = r.rectOf(r.block(QStringLiteral("苹果"))).bottom() + tf.cellPadding() + tf.border();
        QVERIFY(r.rectOf(r.block(QStringLiteral("最后一段"))).top() - tableBottom >= 6);

        // Links: underlined, in the surface's link colour, at 4.5:1 on what they are drawn on (on
        // the accent, where no text colour reaches it, white on a darker tint).
        const QList<QTextCharFormat> links = r.anchors();
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().anchorHref(), QStringLiteral("https://example.com/a"));
        QCOMPARE(links.first().foreground().color(), style.link);
        QVERIFY(links.first().fontUnderline());
        const QColor underLink = links.first().background().style() == Qt::NoBrush
                                     ? style.background
                                     : over(links.first().background().color(), style.background);
        const double linkContrast = contrastRatio(style.link, underLink);
        QVERIFY2(linkContrast >= 4.5, qPrintable(QString::number(linkContrast)));
        // Text stays as readable in code and in quotes as on the surface (4.5 where the surface allows).
        const double need = std::min(4.5, contrastRatio(style.text, style.background));
        QVERIFY(contrastRatio(style.text, over(style.codeBackground, style.background)) >= need);
        QVERIFY(contrastRatio(style.text, style.quoteBackground) >= need);


        // The cache answers what the renderer does, per surface and theme.
        MarkdownHtmlCache cache;
        QCOMPARE(cache.html(kSample, MarkdownSurface(surface), dark, style.fontPixelSize), html);
        QCOMPARE(cache.html(kSample, MarkdownSurface(surface), dark, style.fontPixelSize), html);
        QCOMPARE(cache.html(kSample, MarkdownSurface(surface), !dark, style.fontPixelSize),
                 markdownToHtml(kSample, markdownStyle(MarkdownSurface(surface), !dark)));
    }

    void darkThemeLinksReachTheRequiredContrast()
    {
        // The link that was drawn #0405E2 on the dark agent bubble (1.7:1).
        QVERIFY(contrastRatio(QColor(0x04, 0x05, 0xE2), QColor(0x1F, 0x26, 0x33)) < 2);
        for (auto s : {MarkdownSurface::AgentBubble, MarkdownSurface::Page, MarkdownSurface::MeetingAgentBubble}) {
            const MarkdownStyle st = markdownStyle(s, true);
            QVERIFY(contrastRatio(st.link, st.background) >= 4.5);
        }
    }

    void textIsTextAndAddressesAreLinks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("plain");   // what the reader reads (no-break spaces kept)
        QTest::addColumn<QStringList>("hrefs");
        const QString a = QStringLiteral("https://a.example/x");
        const QString b = QStringLiteral("https://b.example/y");
        QTest::newRow("escaped") << QStringLiteral("1 < 2 & 3 > 2 \"q\"") << QStringLiteral("1 < 2 & 3 > 2 \"q\"") << QStringList();
        QTest::newRow("ideographic space") << a + QChar(0x3000) + b << a + QChar(0x3000) + b << QStringList{a, b};
        QTest::newRow("no-break space") << a + QChar(0xA0) + b << a + QChar(0xA0) + b << QStringList{a, b};
        QTest::newRow("after a Chinese character") << QStringLiteral("详见") + a + QStringLiteral("。")
                                                   << QStringLiteral("详见") + a + QStringLiteral("。") << QStringList{a};
        QTest::newRow("named link") << QStringLiteral("[文档](https://a.example/x)") << QStringLiteral("文档") << QStringList{a};
        QTest::newRow("code keeps its blank lines") << QStringLiteral("```\na\n\n  b\n```") << QStringLiteral("a\u2029\u2029  b") << QStringList();
        QTest::newRow("no local or program links") << QStringLiteral("[a](file:///etc/passwd) [b](javascript:x) [c](mailto:x@y.cn)")
                                                   << QStringLiteral("a b c") << QStringList{QStringLiteral("mailto:x@y.cn")};
        QTest::newRow("not in code") << QStringLiteral("`") + a + QStringLiteral("`") << a << QStringList();
        QTest::newRow("image stays a link") << QStringLiteral("![图](https://a.example/p.png)") << QStringLiteral("p.png")
                                            << QStringList{QStringLiteral("https://a.example/p.png")};
    }

    void textIsTextAndAddressesAreLinks()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, plain);
        QFETCH(QStringList, hrefs);
        const Rendered r(markdownToHtml(markdown, markdownStyle(MarkdownSurface::AgentBubble, false)));
        QString raw = r.doc->toRawText();
        raw.remove(QChar(0xFDD0)).remove(QChar(0xFDD1)); // where a box (table) begins and ends
        QCOMPARE(raw, plain);
        QStringList found;
        for (const QTextCharFormat& f : r.anchors())
            if (found.isEmpty() || found.last() != f.anchorHref())
                found.append(f.anchorHref());
        QCOMPARE(found, hrefs);
    }

    void listsKeepTheirKindAndTasksTheirMark()
    {
        const Rendered r(markdownToHtml(QStringLiteral("- 一\n  - 二\n1. 三\n\n- [x] 完成\n- [ ] 未完成\n"),
                                        markdownStyle(MarkdownSurface::AgentBubble, false)));
        const QTextBlock one = r.block(QStringLiteral("一"));
        const QTextBlock two = r.block(QStringLiteral("二"));
        const QTextBlock three = r.block(QStringLiteral("三"));
        QVERIFY(one.textList() && two.textList() && three.textList());
        QVERIFY(two.textList()->format().indent() > one.textList()->format().indent());
        QCOMPARE(three.textList()->format().style(), QTextListFormat::ListDecimal);
        QCOMPARE(r.block(QStringLiteral("未完成")).text(), QStringLiteral("☐ 未完成"));
        QVERIFY(r.block(QStringLiteral("完成")).text().startsWith(QStringLiteral("☑")));
    }

    void webAddressesEndAtEveryWhiteSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        const QString a = QStringLiteral("https://a.example/x?q=1");
        const QString b = QStringLiteral("http://b.example/路径");
        for (const auto& [name, ws] : std::initializer_list<std::pair<const char*, char16_t>>{
                 {"ideographic space", 0x3000}, {"no-break space", 0x00A0}, {"line separator", 0x2028},
                 {"paragraph separator", 0x2029}, {"narrow no-break space", 0x202F}, {"em space", 0x2003},
                 {"next line", 0x0085}, {"byte-order mark", 0xFEFF}, {"tab", u'\t'}})
            QTest::newRow(name) << a + QChar(ws) + b + QChar(ws) << QStringList{a, b};
        QTest::newRow("full stop") << QStringLiteral("见") + a + QStringLiteral("。") << QStringList{a};
        QTest::newRow("comma and bracket") << QStringLiteral("（") + a + QStringLiteral("），") << QStringList{a};
        QTest::newRow("sentence end") << a + QStringLiteral(". Next") << QStringList{a};
        QTest::newRow("own brackets") << QStringLiteral("https://en.wikipedia.org/wiki/Qt_(software)")
                                      << QStringList{QStringLiteral("https://en.wikipedia.org/wiki/Qt_(software)")};
        QTest::newRow("scheme only") << QStringLiteral("https://。") << QStringList();
        QTest::newRow("markup ends it") << QStringLiteral("<") + a + QStringLiteral(">") << QStringList{a};
        QTest::newRow("lone surrogate") << a + QChar(0xD800) + QStringLiteral(" ") + b << QStringList{a + QChar(0xFFFD), b};
    }

    void webAddressesEndAtEveryWhiteSpace()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        for (const LinkSpan& s : findWebLinks(text))
            found.append(text.mid(s.start, s.length));
        // (An unpaired surrogate reads as U+FFFD, at the same position.)
        if (!found.isEmpty() && found.first().contains(QChar(0xD800)))
            found.first().replace(QChar(0xD800), QChar(0xFFFD));
        QCOMPARE(found, links);
    }
};

QTEST_MAIN(TstMarkdown)
#include "tst_markdown.moc"
