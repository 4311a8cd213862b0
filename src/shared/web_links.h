#pragma once
// Web addresses in plain text: where each http or https address starts and ends.

#include <QList>
#include <QString>

namespace lv {

struct LinkSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The addresses in a text. An address runs from "http://" or "https://" (any case) up to white
// space (every Unicode white-space character, not only ASCII) or one of < > " { } | \ ^ ` [ ];
// sentence punctuation at its end (". , ; : ! ?" and their full-width forms, "、", closing
// quotes and brackets that were not opened inside it) belongs to the sentence, not to the address.
QList<LinkSpan> findWebLinks(const QString& text);

} // namespace lv
