#pragma once
// Markdown as rich text for the views' text items. Qt reads the Markdown (GitHub dialect); the
// document is then written out as the small HTML subset that the rich-text layout of a text item
// draws well: code in a monospace family on a tinted background (a padded box for a block), a
// bar beside a quote, tables with one border line, padding and a header that lines up with its
// columns, space between blocks, and links in a colour readable on the surface.

#include <QCache>
#include <QColor>
#include <QString>
#include <QStringView>
#include <optional>

namespace lv {

// The colours and sizes a Markdown text is drawn with on one surface.
struct MarkdownStyle {
    QColor background;            // what the text sits on (for a gradient: its end with the least contrast)
    QColor text;
    QColor link;
    QColor linkBackground;        // a tint behind links where the surface itself is too light (else none)
    QColor codeBackground;        // inline code and the box of a code block (may be translucent)
    QColor quoteBar;
    QColor quoteBackground;       // the box of a quote (opaque: the bar is what it leaves uncovered)
    QColor tableBorder;
    int fontPixelSize = 14;       // the body size of the text item (headings and code scale from it)
    QString monoFamily;           // empty: the system's fixed-pitch family
};

// The surfaces Markdown is shown on: the chat's bubbles, the meeting's bubbles, a page of its own.
enum class MarkdownSurface { AgentBubble, UserBubble, MeetingAgentBubble, MeetingUserBubble, Page };

// The style of a surface in the light or the dark theme.
MarkdownStyle markdownStyle(MarkdownSurface surface, bool dark);
// The surface of a name: "agent", "user", "meetingAgent", "meetingUser", "page".
std::optional<MarkdownSurface> markdownSurfaceNamed(QStringView name);

// The Markdown text as rich text in the style.
QString markdownToHtml(const QString& markdown, const MarkdownStyle& style);

// The contrast ratio of two opaque colours (1 to 21), as the accessibility guidelines define it.
double contrastRatio(const QColor& a, const QColor& b);

// Rendered texts kept by (text, surface, theme, size): a list row that scrolls back into view
// does not parse its text again. Bounded by the characters it holds.
class MarkdownHtmlCache {
public:
    explicit MarkdownHtmlCache(qsizetype maxChars = 4'000'000) : m_cache(maxChars) {}
    QString html(const QString& markdown, MarkdownSurface surface, bool dark, int fontPixelSize);
    qsizetype size() const { return m_cache.size(); }

private:
    QCache<QString, QString> m_cache;
};

} // namespace lv
