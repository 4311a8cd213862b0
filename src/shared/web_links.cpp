#include "shared/web_links.h"

#include "shared/white_space.h"

#include <QRegularExpression>

namespace lv {

namespace {

// Punctuation that ends a sentence or a clause: kept out of an address it follows.
bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u',': case u';': case u':': case u'!': case u'?': case u'\'':
    case u'\u3002': case u'\uFF0C': case u'\uFF1B': case u'\uFF1A': case u'\uFF01': case u'\uFF1F':
    case u'\u3001': case u'\u201D': case u'\u2019': case u'\u300D': case u'\u300F': case u'\u3011':
    case u'\u300B': case u'\u3009': case u'\uFF09':
        return true;
    default:
        return false;
    }
}

// The length of the address without the punctuation after it. A closing ")" stays when the
// address opened one ("https://en.wikipedia.org/wiki/Qt_(software)").
qsizetype trimmedLength(QStringView link)
{
    qsizetype n = link.size();
    while (n > 0) {
        const QChar last = link[n - 1];
        if (isTrailingPunctuation(last)) {
            --n;
            continue;
        }
        if (last == u')' && link.left(n).count(u'(') < link.left(n).count(u')')) {
            --n;
            continue;
        }
        break;
    }
    return n;
}

} // namespace

QList<LinkSpan> findWebLinks(const QString& text)
{
    // Every white-space character of the text rules (and NEL) ends an address.
    static const QRegularExpression re(
        QStringLiteral("https?://[^<>\"{}|\\\\^`\\[\\]\\x{85}" LV_WS_CHARS "]+"),
        QRegularExpression::CaseInsensitiveOption);
    QList<LinkSpan> spans;
    if (!text.contains(u"://"))
        return spans;
    const QString subject = textws::withoutLoneSurrogates(text);
    auto it = re.globalMatch(subject);
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype length = trimmedLength(QStringView(subject).mid(m.capturedStart(), m.capturedLength()));
        // "https://" alone, or followed only by punctuation, is no address.
        if (length > subject.indexOf(u"://", m.capturedStart()) - m.capturedStart() + 3)
            spans.append({m.capturedStart(), length});
    }
    return spans;
}

} // namespace lv
