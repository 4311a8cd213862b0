// Fuzz entry point for the text rules of agent replies. The first input byte chooses how the rest
// becomes text: UTF-8, or raw UTF-16 code units (which reach unpaired surrogates). Every result
// must keep the shape its users rely on; a broken rule aborts.

#include "features/chat/models/choice_question.h"
#include "features/chat/services/tool_leak_sanitizer.h"
#include "shared/white_space.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "text rule broken: %s\n", what);
        std::abort();
    }
}

QString decode(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    // Only the lowest bit counts: 0x00 and 0x02 both give UTF-8, 0x01 gives UTF-16. In the UTF-16
    // case an odd last byte is dropped, so 5 remaining bytes make 2 code units.
    const bool utf16 = data[0] & 1;
    ++data;
    --size;
    if (utf16)
        return QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Compares buffers, not text: it relies on withoutLoneSurrogates handing back the same implicitly
// shared string when there is nothing to replace. A fresh copy with equal text would count as a
// lone surrogate.
bool hasLoneSurrogate(const QString& s) { return lv::textws::withoutLoneSurrogates(s).constData() != s.constData(); }

void checkSanitizer(const QString& text)
{
    const QString out = lv::sanitizeToolLeakText(text);
    check(out == lv::sanitizeToolLeakText(text), "sanitizer is deterministic");
    if (text.isEmpty()) {
        check(out.isEmpty(), "empty stays empty");
        return;
    }
    check(lv::textws::trimmed(out) == out, "sanitized text is trimmed");
    check(!out.contains(QStringLiteral("\n\n\n")), "no run of three line feeds");
    check(!hasLoneSurrogate(out), "no unpaired surrogate");
}

void checkParser(const QString& text)
{
    const auto set = lv::parseChoiceQuestion(text);
    if (!set)
        return;
    // The cap is measured after trimming, in UTF-16 code units, so white space around the text
    // does not count towards the 3000.
    const QString trimmed = lv::textws::trimmed(text);
    check(trimmed.size() <= 3000, "length cap");
    check(!trimmed.contains(QStringLiteral("```")), "no code");
    check(!set->questions().isEmpty(), "at least one question");
    // Summed over the whole set, since the cap of 24 is not per question: three questions with 8
    // options each just pass, with 9 each (27) they abort.
    qsizetype total = 0;
    for (const lv::ChoiceQuestion& q : set->questions()) {
        check(q.options().size() >= 2, "at least two options");
        total += q.options().size();
        // A QSet has no order, so the comparison with the joined list shows that the answer
        // follows the question's own option order, "A, B" however the set iterates.
        QSet<QString> all;
        QStringList texts;
        for (const lv::ChoiceOption& o : q.options()) {
            check(!o.text().isEmpty(), "option text not empty");
            check(lv::textws::trimmed(o.text()) == o.text(), "option text trimmed");
            all.insert(o.text());
            texts.append(o.text());
        }
        check(lv::choiceAnswerText(q, all) == texts.join(QStringLiteral(", ")), "answer lists every option in order");
        // With a title, or with several questions, an empty prompt is accepted.
        if (set->questions().size() == 1 && !q.title())
            check(!q.prompt().isEmpty(), "single question has a prompt");
    }
    check(total <= 24, "at most 24 options");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = decode(data, size);
    checkSanitizer(text);
    checkParser(text);
    return 0;
}
