/*
 * Decides which text of a message is searchable, prepares queries for the two ways of searching,
 * and builds the highlighted excerpt of a hit. The functions keep no state, and lengths meant for
 * the search are counted in code points, while the excerpt works in UTF-16 units and moves its
 * cuts off surrogate pairs. Query and text have to be folded alike, so a change to one side needs
 * the same change on the other.
 */
#include "features/search/services/search_text.h"

#include <QHash>
#include <QRegularExpression>

namespace lv::search {

namespace {

// Moves an index off the low half of a surrogate pair.
qsizetype alignBack(const QString& s, qsizetype i)
{
    if (i > 0 && i < s.size() && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate())
        return i - 1;
    return i;
}

qsizetype alignForward(const QString& s, qsizetype i)
{
    if (i > 0 && i < s.size() && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate())
        return i + 1;
    return i;
}

QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    return text;
}

// Markdown marks a reader of the excerpt does not want to see: code fences (with their language),
// emphasis, inline code, heading and quote marks at a line's start.
QString withoutMarkdownMarks(const QString& text)
{
    // Fences must go before single backticks: the emphasis pattern alone would turn ```cpp into a
    // stray "cpp".
    static const QRegularExpression fences(QStringLiteral("```[A-Za-z0-9_+#.-]*"));
    // Needs the line breaks still in place, so it runs before oneLine(). "## Title" becomes
    // "Title", while "#tag" stays for want of a space.
    static const QRegularExpression lineMarks(QStringLiteral("(^|\\n)[ \\t]*(#{1,6}|>)[ \\t]+"));
    static const QRegularExpression emphasis(QStringLiteral("\\*\\*|__|~~|`"));
    QString out = text;
    out.replace(fences, QString());
    out.replace(lineMarks, QStringLiteral("\\1"));
    out.replace(emphasis, QString());
    return out;
}

} // namespace

std::optional<QString> searchableText(const MessageModel& message)
{
    if (message.isRecalled || message.isVoice()
        || message.contentType == int(MessageContentType::ToolCall))
        return std::nullopt;
    if (message.content.trimmed().isEmpty())
        return std::nullopt;
    // Returned untrimmed; trimming only served the test for blank text.
    return message.content;
}

qint64 searchDigest(const QString& text)
{
    // The seed is fixed because digests are stored and compared in later runs. A seed that differs
    // per process would make unchanged texts look edited.
    const qint64 h = qint64(qHash(text, size_t(0x9e3779b97f4a7c15ULL)));
    return h == 0 ? 1 : h;
}

int codePointCount(const QString& text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate without its partner counts as one character.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

QString leadingCodePoints(const QString& text, int n)
{
    qsizetype i = 0;
    for (int count = 0; i < text.size() && count < n; ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++i;
    }
    return text.left(i);
}

QString normalizeQuery(const QString& typed)
{
    // Trimmed twice, as the cut may fall just behind a space.
    return leadingCodePoints(typed.trimmed(), kMaxQueryChars).trimmed();
}

QString ftsPhrase(const QString& query)
{
    QString escaped = query;
    // FTS5 reads a doubled quote inside a phrase as one quote: say "hi" becomes "say ""hi""".
    // Words such as AND lose their special meaning there.
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QString asciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

bool containsQuery(const QString& text, const QString& query)
{
    // An empty query would be found in any text, so it is refused first.
    return !query.isEmpty() && text.contains(query, Qt::CaseInsensitive);
}

QString highlightedExcerpt(const QString& text, const QString& query, const QString& color, int maxChars)
{
    const QString line = oneLine(withoutMarkdownMarks(text)).simplified();
    const QString needle = oneLine(query);
    const qsizetype first = needle.isEmpty() ? -1 : line.indexOf(needle, 0, Qt::CaseInsensitive);
    // Some context before the first match, the rest after it.
    const qsizetype lead = qMax<qsizetype>(8, maxChars / 4);
    qsizetype start = first < 0 ? 0 : qMax<qsizetype>(0, first - lead);
    qsizetype end = qMin(line.size(), start + maxChars);
    // Near the end the window moves back to stay full. With maxChars 100, a match at 60 and 120
    // characters, start 35 and end 120 become 20 and 120.
    if (end == line.size())
        start = qMax<qsizetype>(0, end - maxChars);
    start = alignBack(line, start);
    end = alignForward(line, end);

    const QString open = QStringLiteral("<b><font color=\"%1\">").arg(color);
    const QString close = QStringLiteral("</font></b>");
    QString out;
    if (start > 0)
        out += QStringLiteral("…");
    qsizetype pos = start;
    while (!needle.isEmpty() && pos < end) {
        const qsizetype at = line.indexOf(needle, pos, Qt::CaseInsensitive);
        if (at < 0 || at >= end)
            break;
        // A match that crosses the end of the window is marked up to the cut.
        const qsizetype stop = qMin(end, at + needle.size());
        // Escaped piece by piece after the search, so a query like "amp" cannot hit inside an
        // entity.
        out += line.mid(pos, at - pos).toHtmlEscaped();
        out += open + line.mid(at, stop - at).toHtmlEscaped() + close;
        pos = stop;
    }
    out += line.mid(pos, end - pos).toHtmlEscaped();
    if (end < line.size())
        out += QStringLiteral("…");
    return out;
}

} // namespace lv::search
