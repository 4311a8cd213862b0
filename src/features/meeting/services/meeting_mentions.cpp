/*
 * Finds, highlights and inserts "@name" mentions by plain, case-sensitive text search.
 * parseMentions() answers who is mentioned and where, mentionPieces() cuts the text for drawing
 * and feeds mentionStyledText(), and insertMention() edits the input. The functions share no
 * state; the first two sort their own copy of the names, longest first.
 */
#include "features/meeting/services/meeting_mentions.h"

#include <algorithm>

namespace lv {

QList<MentionMatch> parseMentions(const QString& text, const QList<MeetingParticipant>& participants)
{
    QList<MeetingParticipant> sorted = participants;
    std::stable_sort(sorted.begin(), sorted.end(), [](const MeetingParticipant& a, const MeetingParticipant& b) {
        return a.agentName.size() > b.agentName.size();
    });
    QList<MentionMatch> matches;
    for (const MeetingParticipant& p : std::as_const(sorted)) {
        const qsizetype at = text.indexOf(u'@' + p.agentName);
        if (at >= 0)
            matches.append(MentionMatch{p, at});
    }
    // The sort must be stable to keep the longer name first at equal positions. For "@Alice" with
    // Al and Alice, both are found at 0 and both stay in the result, Alice ahead of Al.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const MentionMatch& a, const MentionMatch& b) { return a.position < b.position; });
    return matches;
}

QList<MentionPiece> mentionPieces(const QString& text, const QStringList& names)
{
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QList<MentionPiece> pieces;
    qsizetype cursor = 0;
    for (const QString& name : std::as_const(sorted)) {
        if (name.isEmpty())
            continue;
        const QString tag = u'@' + name;
        for (qsizetype at = text.indexOf(tag); at >= 0; at = text.indexOf(tag, at + 1)) {
            // Text before cursor is already in a piece. With Alice and Al, "@Alice hi @Al" first
            // yields "@Alice" and cursor 6; "@Al" at 0 is then skipped, and the one at 10 adds "
            // hi " and "@Al".
            if (at < cursor)
                continue;
            if (at > cursor)
                pieces.append({text.mid(cursor, at - cursor), false});
            pieces.append({tag, true});
            cursor = at + tag.size();
        }
    }
    if (cursor < text.size())
        pieces.append({text.mid(cursor), false});
    return pieces;
}

QString mentionStyledText(const QString& text, const QStringList& names, const QColor& color)
{
    const QList<MentionPiece> pieces = mentionPieces(text, names);
    if (std::none_of(pieces.cbegin(), pieces.cend(), [](const MentionPiece& p) { return p.highlighted; }))
        return {};
    QString out = QStringLiteral("<div style=\"white-space:pre-wrap\">");
    for (const MentionPiece& piece : pieces) {
        if (piece.highlighted)
            out += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
                       .arg(color.name(), piece.text.toHtmlEscaped());
        else
            out += piece.text.toHtmlEscaped();
    }
    return out + QStringLiteral("</div>");
}

MentionInsertion insertMention(const QString& text, int selectionStart, const QString& name)
{
    const QString tag = u'@' + name + u' ';
    // For "hi" and Bob, a start of -1 becomes 2; the five characters of "@Bob " then put the
    // cursor at 7.
    const int at = selectionStart >= 0 && selectionStart <= text.size() ? selectionStart : int(text.size());
    QString next = text;
    next.insert(at, tag);
    return {next, at + int(tag.size())};
}

} // namespace lv
