#pragma once
// The text rules of message search, without any storage: what of a message is searchable, how a
// typed query is cleaned and matched, and the highlighted excerpt a result shows.
//
// Matching is by substring: Chinese needs no word breaks, Latin letters match in either case.
// Lengths are counted in Unicode code points (an emoji is one), which is how the trigram index
// counts them too.

#include "models/message.h"

#include <QString>
#include <optional>

namespace lv::search {

// Longest query taken from the field (longer input is cut here; the cut text is still searched
// for literally).
inline constexpr int kMaxQueryChars = 10000;
// The part of a long query handed to the full-text index; a longer query is then checked against
// each candidate in full.
inline constexpr int kMaxPhraseChars = 64;
// Shorter queries cannot use trigrams and are matched by a scan.
inline constexpr int kMinTrigramChars = 3;

// The text of a message that search looks at: the text (or the caption, or the attachment's name)
// of every message that is not recalled and not a voice message; none for the others and for a
// blank text.
std::optional<QString> searchableText(const MessageModel& message);
// A fingerprint of what searchableText() gives (0 is never returned).
qint64 searchDigest(const QString& text);

// The query as searched: white space trimmed at both ends, cut to kMaxQueryChars code points
// (never inside a surrogate pair).
QString normalizeQuery(const QString& typed);
int codePointCount(const QString& text);
// The first n code points of text.
QString leadingCodePoints(const QString& text, int n);

// The query as one FTS5 phrase string literal: double quotes around it, inner double quotes
// doubled. Bound as a parameter, never spliced into SQL; every other character (operators, "*",
// "^", ":", parentheses, regular-expression syntax) is then plain text.
QString ftsPhrase(const QString& query);
// The ASCII-lower-cased query, as SQLite's lower() treats the text it is compared with.
QString asciiLower(const QString& text);

// Whether text holds query, Latin letters in either case.
bool containsQuery(const QString& text, const QString& query);

// A one-line excerpt of text around the first match of query, HTML-escaped, with every match in
// it wrapped in <b><font color="{color}">…</font></b>; "…" marks text cut at either end. Markdown
// marks (code fences, emphasis, inline code, heading and quote marks) are left out and white space
// runs, line breaks included, become one space. maxChars bounds the excerpt's visible length.
QString highlightedExcerpt(const QString& text, const QString& query, const QString& color, int maxChars = 120);

} // namespace lv::search
