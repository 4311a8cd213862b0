#include "shared/markdown_html.h"

#include "shared/web_links.h"
#include "shared/white_space.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

namespace lv {

namespace {

// The space between two blocks, in pixels.
constexpr int kBlockGap = 8;

QColor rgb(unsigned v, int alpha = 255)
{
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, alpha);
}

// A colour for a style attribute ("#RRGGBB", or "#AARRGGBB" when translucent).
QString css(const QColor& c)
{
    return c.name(c.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb);
}

// The family of code: the system's fixed-pitch family as the font database resolves it, with the
// generic family after it.
QString monoFamilyList(const QString& family)
{
    static const QString system = [] {
        const QString f = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        return f.isEmpty() ? QStringLiteral("monospace") : f;
    }();
    const QString chosen = family.isEmpty() ? system : family;
    return QStringLiteral("'%1', monospace").arg(chosen);
}

void appendEscaped(QString& out, QStringView text, bool keepNewLines = false)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case 0x00A0: out += QLatin1String("&nbsp;"); break;
        case 0x2028: // a hard line break inside a block
        case 0x2029: out += QLatin1String("<br>"); break;
        case u'\n': out += keepNewLines ? QStringLiteral("\n") : QStringLiteral("<br>"); break;
        case 0xFFFC: break; // an object (image) is written from its format
        default:
            // Other white space (an ideographic space) kept as it is: the reader of rich text
            // would fold it into an ASCII space.
            if (c.unicode() > 0x7F && textws::isWhiteSpace(c.unicode()))
                out += QStringLiteral("<span style=\"white-space:pre-wrap\">&#x%1;</span>").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
}

// One unit of the document in its order: a block, or a table with its cells.
struct Item {
    QTextBlock block;
    QTextTable* table = nullptr;
    int quoteLevel = 0;

    bool isCode() const
    {
        if (table)
            return false;
        const QTextBlockFormat f = block.blockFormat();
        return f.hasProperty(QTextFormat::BlockCodeFence) || f.hasProperty(QTextFormat::BlockCodeLanguage)
               || f.nonBreakableLines();
    }
    bool isRule() const { return !table && block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth); }
    QTextList* list() const { return table ? nullptr : block.textList(); }
    bool isEmpty() const { return !table && !list() && !isRule() && !isCode() && block.text().isEmpty(); }
};

class Writer {
public:
    explicit Writer(const MarkdownStyle& style) : m_style(style), m_mono(monoFamilyList(style.monoFamily)) {}

    QString write(const QTextDocument& doc)
    {
        std::vector<Item> items;
        QTextFrame* root = doc.rootFrame();
        for (auto it = root->begin(); !it.atEnd(); ++it) {
            if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
                items.push_back({QTextBlock(), table, 0});
            } else if (it.currentBlock().isValid()) {
                const QTextBlock b = it.currentBlock();
                items.push_back({b, nullptr, b.blockFormat().intProperty(QTextFormat::BlockQuoteLevel)});
            }
        }
        // Empty blocks (the reader's separators around tables and rules) draw nothing.
        std::erase_if(items, [](const Item& i) { return i.isEmpty(); });
        QString out;
        out.reserve(doc.characterCount() * 2 + 256);
        writeRun(out, items, 0, items.size(), 0);
        return out;
    }

private:
    const MarkdownStyle& m_style;
    const QString m_mono;

    // What came before a unit in its run: its space above depends on it.
    enum class Before { Nothing, Block, Box };

    // The space above a block: a gap after anything before it. (A box, which the text item
    // draws as a table, takes no margin: the table's background would cover it.)
    static QString blockStyle(Before before)
    {
        return QStringLiteral("margin-top:%1px; margin-bottom:0px;").arg(before == Before::Nothing ? 0 : kBlockGap);
    }

    // Opens a box (a table) with the gap above it as a line of that height. (The line is not
    // empty: the layout gives an empty block between two tables no height.)
    static void beginBox(QString& out, Before before)
    {
        if (before != Before::Nothing)
            out += QStringLiteral("<p style=\"margin:0px; font-size:%1px\">&nbsp;</p>").arg(kBlockGap - 2);
    }

    // Items [begin, end) whose quote level is at least level.
    void writeRun(QString& out, const std::vector<Item>& items, size_t begin, size_t end, int level)
    {
        Before before = Before::Nothing;
        size_t i = begin;
        while (i < end) {
            size_t j = i + 1;
            if (items[i].quoteLevel > level) {
                while (j < end && items[j].quoteLevel > level)
                    ++j;
                writeQuote(out, items, i, j, level + 1, before);
                before = Before::Box;
            } else if (items[i].isCode()) {
                while (j < end && items[j].isCode() && items[j].quoteLevel == items[i].quoteLevel)
                    ++j;
                writeCode(out, items, i, j, before);
                before = Before::Box;
            } else if (items[i].list()) {
                while (j < end && items[j].list() && items[j].quoteLevel == items[i].quoteLevel)
                    ++j;
                writeLists(out, items, i, j, before);
                before = Before::Block;
            } else if (items[i].table) {
                writeTable(out, items[i].table, before);
                before = Before::Box;
            } else if (items[i].isRule()) {
                out += QStringLiteral("<hr style=\"%1\">").arg(blockStyle(before));
                before = Before::Block;
            } else {
                writeParagraph(out, items[i].block, before);
                before = Before::Block;
            }
            i = j;
        }
    }

    void writeQuote(QString& out, const std::vector<Item>& items, size_t begin, size_t end, int level, Before before)
    {
        // The text item draws a table's background over the whole table (a cell's only behind its
        // text): a table in the bar's colour whose one cell is filled, but for its left padding,
        // by a table in the quote's colour.
        beginBox(out, before);
        out += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin:0px; background-color:%1\">"
                              "<tr><td style=\"padding-left:3px\">"
                              "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"6\" style=\"margin:0px; background-color:%2\">"
                              "<tr><td style=\"padding-left:10px\">")
                   .arg(css(m_style.quoteBar), css(m_style.quoteBackground));
        writeRun(out, items, begin, end, level);
        out += QLatin1String("</td></tr></table></td></tr></table>");
    }

    void writeCode(QString& out, const std::vector<Item>& items, size_t begin, size_t end, Before before)
    {
        // One cell with the tint and padding around the lines, which wrap instead of overflowing.
        beginBox(out, before);
        out += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"8\" style=\"margin:0px; background-color:%1\">"
                              "<tr><td><pre style=\"margin:0px; white-space:pre-wrap; font-family:%2; font-size:%3px\">")
                   .arg(css(m_style.codeBackground), m_mono)
                   .arg(codePixelSize());
        for (size_t i = begin; i < end; ++i) {
            if (i > begin)
                out += u'\n';
            appendEscaped(out, items[i].block.text(), true);
        }
        out += QLatin1String("</pre></td></tr></table>");
    }

    void writeLists(QString& out, const std::vector<Item>& items, size_t begin, size_t end, Before before)
    {
        struct Open {
            QTextList* list;
            int indent;
            bool ordered;
        };
        std::vector<Open> open;
        auto close = [&] {
            out += open.back().ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
            open.pop_back();
        };
        for (size_t i = begin; i < end; ++i) {
            QTextList* list = items[i].list();
            const QTextListFormat f = list->format();
            const int indent = f.indent();
            while (!open.empty() && (open.back().indent > indent || (open.back().indent == indent && open.back().list != list)))
                close();
            if (open.empty() || open.back().indent < indent) {
                const bool ordered = f.style() <= QTextListFormat::ListDecimal; // decimal, alpha, roman
                // The outermost list keeps the gap above it; nested ones none.
                const bool outer = open.empty();
                out += QStringLiteral("<%1 style=\"margin-top:%2px; margin-bottom:0px; -qt-list-indent:%3\">")
                           .arg(ordered ? QLatin1String("ol") : QLatin1String("ul"))
                           .arg(outer && before != Before::Nothing ? kBlockGap : 0)
                           .arg(indent);
                open.push_back({list, indent, ordered});
            }
            out += QStringLiteral("<li style=\"margin-top:%1px; margin-bottom:0px\">").arg(i == begin ? 0 : 2);
            switch (items[i].block.blockFormat().marker()) {
            case QTextBlockFormat::MarkerType::Checked: out += QStringLiteral("☑ "); break;
            case QTextBlockFormat::MarkerType::Unchecked: out += QStringLiteral("☐ "); break;
            case QTextBlockFormat::MarkerType::NoMarker: break;
            }
            writeInline(out, items[i].block);
            out += QLatin1String("</li>");
        }
        while (!open.empty())
            close();
    }

    void writeTable(QString& out, QTextTable* table, Before before)
    {
        beginBox(out, before);
        out += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" "
                              "style=\"margin:0px; border-collapse:collapse; border-style:solid; border-color:%1\">")
                   .arg(css(m_style.tableBorder));
        const int headerRows = std::max(1, table->format().headerRowCount());
        // A column's alignment is its body's: the reader leaves the header's cells at the left.
        auto alignmentOf = [&](const QTextTableCell& cell) {
            const int from = table->rows() > headerRows ? table->rows() - 1 : cell.row();
            return table->cellAt(from, cell.column()).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        };
        for (int r = 0; r < table->rows(); ++r) {
            out += QLatin1String("<tr>");
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() != r || cell.column() != c)
                    continue; // covered by a spanning cell
                out += QLatin1String("<td");
                if (cell.columnSpan() > 1)
                    out += QStringLiteral(" colspan=\"%1\"").arg(cell.columnSpan());
                const Qt::Alignment align = alignmentOf(cell);
                out += align & Qt::AlignRight    ? QLatin1String(" align=\"right\"")
                       : align & Qt::AlignHCenter ? QLatin1String(" align=\"center\"")
                                                  : QLatin1String(" align=\"left\"");
                if (r < headerRows)
                    out += QLatin1String(" style=\"font-weight:600\"");
                out += u'>';
                // (The reader may open a cell with an empty block, pushing its text a line down.)
                bool first = true;
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    if (!it.currentBlock().isValid() || it.currentBlock().text().isEmpty())
                        continue;
                    if (!first)
                        out += QLatin1String("<br>");
                    first = false;
                    writeInline(out, it.currentBlock());
                }
                out += QLatin1String("</td>");
            }
            out += QLatin1String("</tr>");
        }
        out += QLatin1String("</table>");
    }

    void writeParagraph(QString& out, const QTextBlock& block, Before before)
    {
        const int heading = block.blockFormat().headingLevel();
        out += QStringLiteral("<p style=\"%1").arg(blockStyle(before));
        if (heading > 0) {
            static constexpr double kScale[] = {1.0, 1.43, 1.29, 1.14, 1.0, 1.0, 1.0};
            out += QStringLiteral(" font-size:%1px; font-weight:600")
                       .arg(std::lround(m_style.fontPixelSize * kScale[std::min(heading, 6)]));
        }
        const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter)
            out += QLatin1String("\" align=\"center");
        else if (align & Qt::AlignRight)
            out += QLatin1String("\" align=\"right");
        out += QLatin1String("\">");
        writeInline(out, block);
        out += QLatin1String("</p>");
    }

    int codePixelSize() const { return std::max(9, int(std::lround(m_style.fontPixelSize * 0.93))); }

    // A link to a web or mail address; any other target (a local file, a program's scheme) is
    // shown as text: one click on a reply must not open what the system would run.
    void writeLink(QString& out, const QString& href, QStringView text)
    {
        const QString scheme = QUrl(href).scheme().toLower();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")) {
            appendEscaped(out, text);
            return;
        }
        out += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline").arg(href.toHtmlEscaped(), css(m_style.link));
        if (m_style.linkBackground.isValid() && m_style.linkBackground.alpha() > 0)
            out += QStringLiteral("; background-color:%1").arg(css(m_style.linkBackground));
        out += QLatin1String("\">");
        appendEscaped(out, text);
        out += QLatin1String("</a>");
    }

    // Plain text with the web addresses in it as links (addresses the reader missed: one right
    // after a Chinese character, or two that only Unicode white space separates).
    void writeLinkified(QString& out, const QString& text)
    {
        const QList<LinkSpan> links = findWebLinks(text);
        qsizetype at = 0;
        for (const LinkSpan& l : links) {
            appendEscaped(out, QStringView(text).mid(at, l.start - at));
            writeLink(out, text.mid(l.start, l.length), QStringView(text).mid(l.start, l.length));
            at = l.start + l.length;
        }
        appendEscaped(out, QStringView(text).mid(at));
    }

    void writeInline(QString& out, const QTextBlock& block)
    {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat f = fragment.charFormat();
            const QString text = fragment.text();
            if (f.isImageFormat()) {
                // An image of the text stays a link to it: a bubble does not load remote images.
                const QString src = f.toImageFormat().name();
                writeLink(out, src, src.section(u'/', -1).isEmpty() ? src : src.section(u'/', -1));
                continue;
            }
            const bool code = f.fontFixedPitch() || f.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
            const bool bold = f.fontWeight() >= QFont::DemiBold;
            const bool italic = f.fontItalic();
            const bool strike = f.fontStrikeOut();
            if (code)
                out += QStringLiteral("<span style=\"font-family:%1; font-size:%2px; background-color:%3\">")
                           .arg(m_mono)
                           .arg(codePixelSize())
                           .arg(css(m_style.codeBackground));
            if (bold)
                out += QLatin1String("<b>");
            if (italic)
                out += QLatin1String("<i>");
            if (strike)
                out += QLatin1String("<s>");
            const QString href = f.anchorHref();
            if (!href.isEmpty() && !(href == text && std::any_of(text.begin(), text.end(), [](QChar c) {
                                       return textws::isWhiteSpace(c.unicode());
                                   })))
                writeLink(out, href, text);
            else if (code)
                appendEscaped(out, text);
            else
                writeLinkified(out, text);
            if (strike)
                out += QLatin1String("</s>");
            if (italic)
                out += QLatin1String("</i>");
            if (bold)
                out += QLatin1String("</b>");
            if (code)
                out += QLatin1String("</span>");
        }
    }
};

double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

MarkdownStyle markdownStyle(MarkdownSurface surface, bool dark)
{
    MarkdownStyle s;
    switch (surface) {
    case MarkdownSurface::AgentBubble:
    case MarkdownSurface::Page:
        if (dark) {
            s.background = surface == MarkdownSurface::Page ? rgb(0x0D1117) : rgb(0x1F2633);
            s.text = rgb(0xE6E6E6);
            s.link = rgb(0x7CB3FF);
            s.codeBackground = surface == MarkdownSurface::Page ? rgb(0x1C2230) : rgb(0x2C3546);
            s.quoteBar = rgb(0x7C8BFF);
            s.tableBorder = rgb(0x4A5568);
            s.quoteBackground = surface == MarkdownSurface::Page ? rgb(0x161B24) : rgb(0x262E3D);
        } else {
            s.background = surface == MarkdownSurface::Page ? rgb(0xF8F9FE) : rgb(0xFFFFFF);
            s.text = rgb(0x1A1A2E);
            s.link = rgb(0x1D4ED8);
            s.codeBackground = surface == MarkdownSurface::Page ? rgb(0xECEEF5) : rgb(0xF1F3F8);
            s.quoteBar = rgb(0x5E6FFF);
            s.tableBorder = rgb(0xCDD2DE);
            s.quoteBackground = surface == MarkdownSurface::Page ? rgb(0xEEF0F7) : rgb(0xF5F6FB);
        }
        break;
    case MarkdownSurface::UserBubble:
    case MarkdownSurface::MeetingUserBubble:
        // White text on the accent (the chat's gradient ends in its lighter, lower-contrast colour).
        // No text colour reaches 4.5:1 there: a link is white, underlined, on a darker tint.
        s.background = surface == MarkdownSurface::UserBubble ? rgb(0x8C7BB8) : rgb(0x5E6FFF);
        s.text = rgb(0xFFFFFF);
        s.link = rgb(0xFFFFFF);
        s.linkBackground = rgb(0x000000, 0x4A);
        s.codeBackground = rgb(0x000000, 0x38);
        s.quoteBar = rgb(0xFFFFFF, 0xB3);
        s.tableBorder = rgb(0xFFFFFF, 0x80);
        s.quoteBackground = surface == MarkdownSurface::UserBubble ? rgb(0x6F68C8) : rgb(0x5564EC);
        break;
    case MarkdownSurface::MeetingAgentBubble:
        // The meeting's agent bubble is the same dark grey in both themes.
        s.background = rgb(0x2D2D3A);
        s.text = rgb(0xFFFFFF);
        s.link = rgb(0x8EC1FF);
        s.codeBackground = rgb(0x3C3C4D);
        s.quoteBar = rgb(0x8C7BB8);
        s.tableBorder = rgb(0x55556A);
        s.quoteBackground = rgb(0x363647);
        break;
    }
    s.fontPixelSize = surface == MarkdownSurface::Page ? 15 : 14;
    return s;
}

std::optional<MarkdownSurface> markdownSurfaceNamed(QStringView name)
{
    if (name == u"agent")
        return MarkdownSurface::AgentBubble;
    if (name == u"user")
        return MarkdownSurface::UserBubble;
    if (name == u"meetingAgent")
        return MarkdownSurface::MeetingAgentBubble;
    if (name == u"meetingUser")
        return MarkdownSurface::MeetingUserBubble;
    if (name == u"page")
        return MarkdownSurface::Page;
    return std::nullopt;
}

QString markdownToHtml(const QString& markdown, const MarkdownStyle& style)
{
    QTextDocument doc;
    doc.setMarkdown(textws::withoutLoneSurrogates(markdown), QTextDocument::MarkdownDialectGitHub);
    return Writer(style).write(doc);
}

QString MarkdownHtmlCache::html(const QString& markdown, MarkdownSurface surface, bool dark, int fontPixelSize)
{
    QString key = QStringLiteral("%1/%2/%3\n").arg(int(surface)).arg(dark ? 1 : 0).arg(fontPixelSize) + markdown;
    if (const QString* hit = m_cache.object(key))
        return *hit;
    MarkdownStyle style = markdownStyle(surface, dark);
    style.fontPixelSize = fontPixelSize;
    auto* html = new QString(markdownToHtml(markdown, style));
    const QString result = *html;
    const qsizetype cost = key.size() + html->size();
    m_cache.insert(std::move(key), html, cost);
    return result;
}

} // namespace lv
