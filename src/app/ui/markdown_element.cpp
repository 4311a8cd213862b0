/*
 * Renders Markdown through the member cache; a surface name without a match uses AgentBubble, and
 * a font size of zero or less becomes 14.
 */
#include "app/ui/markdown_element.h"

namespace lv {

QString MarkdownRendererElement::html(const QString& markdown, const QString& surface, bool dark, int fontPixelSize) const
{
    if (markdown.isEmpty())
        return QString();
    const MarkdownSurface s = markdownSurfaceNamed(surface).value_or(MarkdownSurface::AgentBubble);
    return m_cache.html(markdown, s, dark, fontPixelSize > 0 ? fontPixelSize : 14);
}

} // namespace lv
