#pragma once
// `MarkdownRenderer` in QML: Markdown as the rich text of a text item, in the style of the surface
// it is shown on. Rendered texts are cached, so a list row that scrolls back into view is not
// parsed again.

#include "shared/markdown_html.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lv {

class MarkdownRendererElement : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MarkdownRenderer)
    QML_SINGLETON
public:
    explicit MarkdownRendererElement(QObject* parent = nullptr) : QObject(parent) {}
    // The rich text of a Markdown text on a surface ("agent", "user", "meetingAgent",
    // "meetingUser" or "page") in the dark or light theme, for a body text of fontPixelSize.
    Q_INVOKABLE QString html(const QString& markdown, const QString& surface, bool dark, int fontPixelSize) const;

private:
    mutable MarkdownHtmlCache m_cache;
};

} // namespace lv
