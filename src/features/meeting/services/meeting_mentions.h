#pragma once
// Mentions in meeting texts: "@" followed by a participant's name.
//
// Parsing (what the control bar acts on): each participant's first mention, ordered by position;
// at one position the longer name wins, so "@Alice" is Alice even beside a participant named Al.
// Highlighting (what a bubble draws): names are searched longest first with one shared cursor, so a
// mention of a shorter name never matches inside a longer one, and the pieces always rebuild the
// whole text in order.

#include "features/meeting/models/meeting_models.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

struct MentionMatch {
    MeetingParticipant participant;
    qsizetype position = 0;
};

// Every participant mentioned in text with the position of its first mention, by position.
QList<MentionMatch> parseMentions(const QString& text, const QList<MeetingParticipant>& participants);

struct MentionPiece {
    QString text;
    bool highlighted = false;
    bool operator==(const MentionPiece&) const = default;
};

// The text cut into plain and highlighted pieces (see above).
QList<MentionPiece> mentionPieces(const QString& text, const QStringList& names);
// The pieces as rich text for a Text item (plain pieces escaped, highlighted ones in color and
// semi-bold, white space kept); empty when nothing is highlighted (the plain text is drawn then).
QString mentionStyledText(const QString& text, const QStringList& names, const QColor& color);

struct MentionInsertion {
    QString text;
    int cursor = 0;
    bool operator==(const MentionInsertion&) const = default;
};

// Inserts "@{name} " at selectionStart (at the end of the text when it is not a valid position);
// nothing is replaced; the cursor ends right after the inserted text.
MentionInsertion insertMention(const QString& text, int selectionStart, const QString& name);

} // namespace lv
