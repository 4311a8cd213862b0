#include "features/chat/models/choice_question.h"

#include "shared/white_space.h"

#include <QRegularExpression>
#include <array>

#define LV_WS LV_WS_CLASS

namespace lv {

namespace {

constexpr qsizetype kMaxTextLength = 3000;
constexpr qsizetype kMaxOptionLengthWithKeyword = 80;
constexpr qsizetype kMaxOptionLength = 45;
constexpr qsizetype kMinOptions = 2;
constexpr qsizetype kMaxOptions = 24;

// An option line: one letter or a number of one or two digits, a mark, white space and the
// wording (group 3). Lines are trimmed before they are matched, so the wording runs to the end
// of the line; callers trim it.
const QRegularExpression& optionLineRe()
{
    static const QRegularExpression re(QStringLiteral(
        "^" LV_WS "*([A-Za-z]|[0-9]{1,2})" LV_WS "*([.)、:：])" LV_WS "+([^\\n\\r\\x{2028}\\x{2029}]+)" LV_WS "*\\z"));
    return re;
}

// "Question 2/5" headings.
const QRegularExpression& ocHeadingRe()
{
    static const QRegularExpression re(QStringLiteral("^" LV_WS "*Question" LV_WS "+[0-9]+" LV_WS "*/" LV_WS "*[0-9]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& multiSelectRe()
{
    static const QRegularExpression re(
        QStringLiteral("多选|可多选|multi[- ]?select|multiple" LV_WS "+(?:choice|selection|options|select)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& numberPrefixRe()
{
    static const QRegularExpression re(QStringLiteral("^" LV_WS "*[0-9]{1,2}" LV_WS "*[.)、:：]" LV_WS "*"));
    return re;
}

const QRegularExpression& optionDashRe()
{
    static const QRegularExpression re(QStringLiteral(LV_WS "+[—–-]" LV_WS "+"));
    return re;
}

// Trigger keywords, already in lower case.
const std::array<QString, 18>& keywords()
{
    static const std::array<QString, 18> list = [] {
        std::array<QString, 18> k = {
            QStringLiteral("请选择"),       QStringLiteral("请选"),          QStringLiteral("请决定"),
            QStringLiteral("需要你选择"),   QStringLiteral("需要你决定"),    QStringLiteral("choose"),
            QStringLiteral("select"),       QStringLiteral("pick one"),      QStringLiteral("which one"),
            QStringLiteral("which option"), QStringLiteral("expires in"),    QStringLiteral("reply with a number"),
            QStringLiteral("reply with an option"), QStringLiteral("选项"),  QStringLiteral("option"),
            QStringLiteral("❓"),           QStringLiteral("🤔"),            QStringLiteral("📋"),
        };
        for (QString& s : k)
            s = s.toLower();
        return k;
    }();
    return list;
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Cheap first-character tests of trimmed lines that decide most lines of prose without running a
// pattern: an option line begins with a letter or a digit, a heading with the letter Q.
bool mayBeOptionLine(const QString& line) { return !line.isEmpty() && isAsciiAlnum(line.front()); }
bool mayBeOcHeading(const QString& line) { return !line.isEmpty() && (line.front() == u'Q' || line.front() == u'q'); }

// Whether the lower-cased text contains a trigger keyword. Lower-casing the whole text is slow for
// non-Latin text, so the test is done in an equivalent cheaper way: the keywords without letters
// (CJK and emoji) have no case and are looked for as they are; the ASCII keywords are looked for
// in a copy where only the characters that lower-case to an ASCII letter are lowered (A-Z and the
// Kelvin sign; the dotted capital I lower-cases to two characters and so never completes one).
bool containsKeyword(const QString& text)
{
    QString ascii;
    for (const QString& k : keywords()) {
        bool isAscii = true;
        for (QChar c : k)
            isAscii = isAscii && c.unicode() < 0x80;
        if (!isAscii) {
            if (text.contains(k))
                return true;
            continue;
        }
        if (ascii.isNull()) {
            ascii = text;
            for (QChar& c : ascii) {
                const char16_t u = c.unicode();
                if (u >= u'A' && u <= u'Z')
                    c = QChar(u + 32);
                else if (u == 0x212A)
                    c = QLatin1Char('k');
            }
        }
        if (ascii.contains(k))
            return true;
    }
    return false;
}

struct OptionLine {
    qsizetype line;
    QString wording; // group 3, trimmed
    bool lettered;
};

} // namespace

class ChoiceQuestionParser {
public:
    static ChoiceOption toOption(const QString& wording)
    {
        ChoiceOption o;
        const QRegularExpressionMatch dash = optionDashRe().match(wording);
        if (dash.hasMatch()) {
            o.m_text = textws::trimmed(wording.left(dash.capturedStart()));
            const QString description = textws::trimmed(wording.mid(dash.capturedEnd()));
            if (!description.isEmpty())
                o.m_description = description;
        } else {
            o.m_text = wording;
        }
        return o;
    }

    static std::optional<ChoiceQuestionSet> parse(const QString& input)
    {
        const QString text = textws::trimmed(textws::withoutLoneSurrogates(input));
        if (text.isEmpty() || text.size() > kMaxTextLength)
            return std::nullopt;
        if (text.contains(QStringLiteral("```")))
            return std::nullopt;

        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& l : lines)
            l = textws::trimmed(l);

        const bool hasKeyword = containsKeyword(text);
        const bool hasQuestionMark = text.contains(QChar(0xFF1F)) || text.contains(QLatin1Char('?'));
        if (!hasKeyword && !hasQuestionMark)
            return std::nullopt;

        const qsizetype maxOptionLength = hasKeyword ? kMaxOptionLengthWithKeyword : kMaxOptionLength;
        QList<OptionLine> options;
        QList<bool> isOptionLine(lines.size(), false);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!mayBeOptionLine(lines[i]))
                continue;
            const QRegularExpressionMatch m = optionLineRe().match(lines[i]);
            if (!m.hasMatch())
                continue;
            const QString wording = textws::trimmed(m.captured(3));
            if (wording.size() > maxOptionLength)
                continue;
            const QChar mark = m.capturedView(1).front();
            options.append({i, wording, mark.isLetter()});
            isOptionLine[i] = true;
            if (options.size() > kMaxOptions)
                return std::nullopt;
        }
        if (options.size() < kMinOptions)
            return std::nullopt;

        const bool multiSelect = multiSelectRe().match(text).hasMatch();

        // Heading lines, in ascending order.
        QList<bool> isHeading(lines.size(), false);
        QList<bool> isOcHeading(lines.size(), false);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (mayBeOcHeading(lines[i]) && ocHeadingRe().match(lines[i]).hasMatch())
                isHeading[i] = isOcHeading[i] = true;
        }
        bool anyLettered = false;
        for (const OptionLine& o : options)
            anyLettered = anyLettered || o.lettered;
        if (anyLettered) {
            // A numbered option line followed by lettered ones (before the next numbered line)
            // is a question of its own, and the lettered lines are its options.
            for (qsizetype k = 0; k + 1 < options.size(); ++k) {
                if (!options[k].lettered && options[k + 1].lettered)
                    isHeading[options[k].line] = true;
            }
        }
        QList<qsizetype> headings;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (isHeading[i])
                headings.append(i);

        ChoiceQuestionSet set;
        for (qsizetype h = 0; h < headings.size(); ++h) {
            const qsizetype from = headings[h];
            const qsizetype to = h + 1 < headings.size() ? headings[h + 1] : lines.size();
            QList<ChoiceOption> questionOptions;
            qsizetype firstOption = -1;
            for (const OptionLine& o : options) {
                if (o.line <= from || o.line >= to)
                    continue;
                if (firstOption < 0)
                    firstOption = o.line;
                questionOptions.append(toOption(o.wording));
            }
            if (questionOptions.size() < kMinOptions)
                continue;
            ChoiceQuestion q;
            QStringList promptLines;
            if (isOcHeading[from]) {
                q.m_title = lines[from];
                promptLines.append(lines[from]);
            } else {
                q.m_title = QStringLiteral("Q%1").arg(h + 1);
                QString first = lines[from];
                first.remove(numberPrefixRe());
                promptLines.append(first);
            }
            for (qsizetype i = from + 1; i < firstOption; ++i)
                if (!lines[i].isEmpty())
                    promptLines.append(lines[i]);
            q.m_prompt = textws::trimmed(promptLines.join(QLatin1Char('\n')));
            q.m_options = std::move(questionOptions);
            q.m_multiSelect = multiSelect;
            set.m_questions.append(std::move(q));
        }
        if (!set.m_questions.isEmpty())
            return set;

        // One question over all option lines; the other lines make its prompt.
        ChoiceQuestion q;
        QStringList promptLines;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (!lines[i].isEmpty() && !isOptionLine[i])
                promptLines.append(lines[i]);
        q.m_prompt = textws::trimmed(promptLines.join(QLatin1Char('\n')));
        if (q.m_prompt.isEmpty())
            q.m_prompt = QStringLiteral("请选择：");
        for (const OptionLine& o : options)
            q.m_options.append(toOption(o.wording));
        q.m_multiSelect = multiSelect;
        set.m_questions.append(std::move(q));
        return set;
    }
};

std::optional<ChoiceQuestionSet> parseChoiceQuestion(const QString& text) { return ChoiceQuestionParser::parse(text); }

QString choiceAnswerText(const ChoiceQuestion& question, const QSet<QString>& selectedTexts, const QString& typedText)
{
    const QString typed = textws::trimmed(typedText);
    if (!typed.isEmpty())
        return typed;
    QStringList parts;
    for (const ChoiceOption& o : question.options())
        if (selectedTexts.contains(o.text()))
            parts.append(o.text());
    return parts.join(QStringLiteral(", "));
}

} // namespace lv
