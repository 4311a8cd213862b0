#include "features/chat/services/tool_leak_sanitizer.h"

#include "shared/white_space.h"

#include <QRegularExpression>
#include <array>

namespace lv {

namespace {

#define LV_WS LV_WS_CLASS

// Texts whose presence (in any letter case) marks a fenced block as a tool call.
const std::array<QString, 7>& fenceToolMarkers()
{
    static const std::array<QString, 7> markers = {
        QStringLiteral("<invoke"),       QStringLiteral("<tool_call"),    QStringLiteral("<tool_use"),
        QStringLiteral("invoke name="),  QStringLiteral("\"tool_call\""), QStringLiteral("\"function\""),
        QStringLiteral("dsml"),
    };
    return markers;
}

const QRegularExpression& fenceRe()
{
    static const QRegularExpression re(QStringLiteral("```[\\s\\S]*?```"));
    return re;
}

// An opening DSML marker: "<|DSML|>", also with a tool name and attributes after the second bar
// ("<｜DSML｜function_calls>", "<|DSML|invoke name=\"x\">"; at most 256 characters of them).
const QRegularExpression& dsmlStartRe()
{
    static const QRegularExpression re(
        QStringLiteral("<[<\\x{FF1C}]?" LV_WS "*[|\\x{FF5C}]" LV_WS "*DSML" LV_WS "*[|\\x{FF5C}]" LV_WS
                       "*(?:[A-Za-z_]\\w*[^<>\\x{FF1C}\\x{FF1E}]{0,256})?[>\\x{FF1E}]"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A closing DSML marker, with the slash before or after the first bar and an optional tool name
// ("</|DSML|>", "<|/DSML|>", "</｜DSML｜function_calls>"), together with a tool name written
// just before it ("function_calls<|/DSML|>").
const QRegularExpression& dsmlEndRe()
{
    static const QRegularExpression re(
        QStringLiteral("(?:\\b(?:function_calls?|tool_calls?|tool_use|invoke)" LV_WS "*)?<" LV_WS
                       "*(?:/" LV_WS "*[|\\x{FF5C}]|[|\\x{FF5C}]" LV_WS "*/)" LV_WS "*DSML" LV_WS "*[|\\x{FF5C}]" LV_WS
                       "*(?:[A-Za-z_]\\w*" LV_WS "*)?[>\\x{FF1E}]"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& lineFeedRunRe()
{
    static const QRegularExpression re(QStringLiteral("\\n{3,}"));
    return re;
}

// One tool-tag pass. An element runs from its opening tag "<{name}...>" (attributes allowed, the
// name ending at a word boundary) to the nearest closing tag "</{name}>" after it, or to the end of
// the text when there is none.
struct TagPass {
    QRegularExpression open;
    QRegularExpression close;
};

const std::array<TagPass, 6>& tagPasses()
{
    static const std::array<TagPass, 6> passes = [] {
        const std::array<const char*, 6> names = {"invoke",        "tool_call",      "tool_use",
                                                  "function_call", "function_calls", "tool_calls"};
        std::array<TagPass, 6> out;
        for (size_t i = 0; i < names.size(); ++i) {
            const QString name = QRegularExpression::escape(QString::fromLatin1(names[i]));
            out[i].open = QRegularExpression(QStringLiteral("<" LV_WS "*") + name + QStringLiteral("\\b[^>]*>"),
                                             QRegularExpression::CaseInsensitiveOption);
            out[i].close = QRegularExpression(QStringLiteral("<" LV_WS "*/" LV_WS "*") + name +
                                                  QStringLiteral(LV_WS "*>"),
                                              QRegularExpression::CaseInsensitiveOption);
        }
        return out;
    }();
    return passes;
}

// Replaces every element of one tag pass by the label. Equivalent to replacing the matches of
// "<\s*{name}\b[^>]*>[\s\S]*?(?:<\s*/\s*{name}\s*>|$)", but an opening tag is looked for only up to
// the last ">" of the text: no opening tag can end after it, and scanning the tail for one from
// every "<" would cost time quadratic in its length.
QString replaceToolElements(const QString& text, const TagPass& pass)
{
    const qsizetype lastGt = text.lastIndexOf(QLatin1Char('>'));
    if (lastGt < 0)
        return text;
    const QString head = text.left(lastGt + 1);
    QString out;
    qsizetype pos = 0;
    while (pos < head.size()) {
        const QRegularExpressionMatch open = pass.open.match(head, pos);
        if (!open.hasMatch())
            break;
        out += QStringView(text).mid(pos, open.capturedStart() - pos);
        out += kToolCallLabel;
        const QRegularExpressionMatch close = pass.close.match(text, open.capturedEnd());
        if (!close.hasMatch()) {
            pos = text.size();
            break;
        }
        pos = close.capturedEnd();
    }
    if (pos == 0)
        return text;
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace

QString sanitizeToolLeakText(const QString& input)
{
    if (input.isEmpty())
        return input;
    const QString text = textws::withoutLoneSurrogates(input);

    // Fenced blocks: a block that carries tool-call markup goes as a whole, fences included;
    // ordinary code blocks stay exactly as they are.
    QString result;
    {
        qsizetype pos = 0;
        QRegularExpressionMatchIterator it = fenceRe().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString lowered = m.captured(0).toLower();
            bool isTool = false;
            for (const QString& marker : fenceToolMarkers()) {
                if (lowered.contains(marker)) {
                    isTool = true;
                    break;
                }
            }
            if (!isTool)
                continue;
            result += QStringView(text).mid(pos, m.capturedStart() - pos);
            result += kToolCallLabel;
            pos = m.capturedEnd();
        }
        result += QStringView(text).mid(pos);
    }

    result.replace(dsmlStartRe(), QString::fromUtf16(kToolCallLabel));
    result.replace(dsmlEndRe(), QString());

    for (const TagPass& pass : tagPasses())
        result = replaceToolElements(result, pass);

    result.replace(lineFeedRunRe(), QStringLiteral("\n\n"));
    return textws::trimmed(result);
}

#undef LV_WS

} // namespace lv
