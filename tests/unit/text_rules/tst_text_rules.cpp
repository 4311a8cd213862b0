// The text rules of agent replies: the tool-leak sanitizer, the tool labels and the choice-question
// parser with its answer text.

#include "features/chat/models/choice_question.h"
#include "features/chat/models/tool_call_state.h"
#include "features/chat/services/tool_leak_sanitizer.h"
#include "shared/tool_names.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace lv;

namespace {

// The exact text the sanitizer puts where a leak was. The expected values and the reference
// version are built from it, so it must stay equal, character for character, to the label the
// production code inserts.
const QString L = QStringLiteral("🔧 工具调用");

// A straightforward reading of the sanitizer rules with the plain patterns, to compare the
// production version (which scans tags in linear time) against on generated texts.
QString referenceSanitize(const QString& text)
{
    // Returns the argument itself, so a null string stays null rather than becoming an empty one.
    if (text.isEmpty())
        return text;
    QString out;
    qsizetype pos = 0;
    QRegularExpression fence(QStringLiteral("```[\\s\\S]*?```"));
    auto it = fence.globalMatch(text);
    while (it.hasNext()) {
        auto m = it.next();
        // The search is done on a lower-cased copy, so the keywords in the loop must be written in
        // lower case. "INVOKE NAME=grep" is found through "invoke name=".
        const QString low = m.captured(0).toLower();
        bool tool = false;
        // Inside a fence a keyword is enough, even without a complete tag. The JSON keys are
        // listed with their quotes, which is why a fence holding "function f() {}" is kept while
        // one holding "\"function\": {}" is replaced.
        for (const char* k : {"<invoke", "<tool_call", "<tool_use", "invoke name=", "\"tool_call\"", "\"function\"", "dsml"})
            tool = tool || low.contains(QLatin1String(k));
        // An ordinary fence leaves pos where it is, so the next copy picks it up together with the
        // text around it. In "```a```\n```<tool_use>```" the first fence is skipped and the second
        // one then copies "```a```\n" before adding the label.
        if (!tool)
            continue;
        out += text.mid(pos, m.capturedStart() - pos) + L;
        pos = m.capturedEnd();
    }
    // Copies what follows the last replaced fence, or the whole text when none was replaced. The
    // tag steps below therefore also see the ordinary fences that were kept.
    out += text.mid(pos);
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    // An opening marker becomes the label, with ASCII or full-width bars and brackets, and
    // optionally a name with up to 256 further characters after the second bar. Without
    // UseUnicodePropertiesOption, \s covers ASCII white space here, which is enough for the texts
    // this function is given, as they contain no other kind.
    out.replace(QRegularExpression(QStringLiteral("<[<＜]?\\s*[|｜]\\s*DSML\\s*[|｜]\\s*(?:[A-Za-z_]\\w*[^<>＜＞]{0,256})?[>＞]"), ci), L);
    // A closing marker is removed without a label, since its opening marker already left one. The
    // slash may stand before or after the first bar, and a tool name directly before or after the
    // marker goes with it, so "答复function_calls<|/DSML|>" becomes "答复".
    out.replace(QRegularExpression(QStringLiteral("(?:\\b(?:function_calls?|tool_calls?|tool_use|invoke)\\s*)?"
                                                  "<\\s*(?:/\\s*[|｜]|[|｜]\\s*/)\\s*DSML\\s*[|｜]\\s*(?:[A-Za-z_]\\w*\\s*)?[>＞]"),
                                   ci),
                QString());
    // Each name gets its own pass over the result of the one before, so the order matters when a
    // tag is not closed. In "<tool_calls><tool_call>x</tool_calls> B" the tool_call pass runs
    // first and takes everything to the end, leaving no " B"; with tool_calls first, " B" would
    // survive.
    for (const char* name : {"invoke", "tool_call", "tool_use", "function_call", "function_calls", "tool_calls"}) {
        const QString n = QString::fromLatin1(name);
        out.replace(QRegularExpression(QStringLiteral("<\\s*%1\\b[^>]*>[\\s\\S]*?(?:<\\s*/\\s*%1\\s*>|$)").arg(n), ci), L);
    }
    // Has to come after the removals, because taking out a tag can join line feeds:
    // "A\n\n</|DSML|>\n\nB" holds four in a row once the marker is gone. Trimming comes last for
    // the same reason, as a removal can also leave white space at an edge.
    out.replace(QRegularExpression(QStringLiteral("\\n{3,}")), QStringLiteral("\n\n"));
    return out.trimmed();
}

// A compact form of a parse result: questions joined by " ## ", each
// "T=<title|-> P=<prompt> O=<text[=description]>,... M=<0|1>", line feeds shown as "\n".
QString describe(const std::optional<ChoiceQuestionSet>& set)
{
    // "none" stands for a text that was not recognised as a question, which keeps it apart from
    // every recognised result, since those start with "T=".
    if (!set)
        return QStringLiteral("none");
    QStringList qs;
    for (const ChoiceQuestion& q : set->questions()) {
        QStringList opts;
        for (const ChoiceOption& o : q.options())
            opts << (o.description() ? o.text() + QLatin1Char('=') + *o.description() : o.text());
        QString prompt = q.prompt();
        prompt.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        // The three strings go in with one arg call, so a place marker inside the title or prompt
        // is not filled by the string after it. The flag then takes the remaining marker. A
        // question without a title shows "-".
        qs << QStringLiteral("T=%1 P=%2 O=%3 M=%4")
                  .arg(q.title().value_or(QStringLiteral("-")), prompt, opts.join(QLatin1Char(',')))
                  .arg(q.multiSelect() ? 1 : 0);
    }
    return qs.join(QStringLiteral(" ## "));
}

QString optionLines(int n)
{
    QStringList l;
    // Both %1 markers are filled by the single arg call, so optionLines(2) gives "1. 选项1\n2. 选项2",
    // with no line feed at the end.
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("%1. 选项%1").arg(i);
    return l.join(QLatin1Char('\n'));
}

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test with "_data" added fills that
// test's table first, and the test then runs once for each row, so the two names must be kept in
// step. The sanitizer and the parser are each checked by a table of exact cases and by long or
// random texts.
class TstTextRules : public QObject {
    Q_OBJECT
private slots:
    void sanitize_data();
    void sanitize();
    void sanitizeMatchesPlainPatterns();
    void sanitizeHostileSizes();
    void toolLabels_data();
    void toolLabels();
    void parse_data();
    void parse();
    void parseHostile();
    void answerText();
};

void TstTextRules::sanitize_data()
{
    // The column names and types must match the QFETCH calls in sanitize(), and the order of the
    // columns must match the order in which the row helper streams its values.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const QString& in, const QString& out) { QTest::newRow(name) << in << out; };

    // Input and expected value are both null here, which makes sanitize() demand a null result as
    // well. In the next row only the expected value is null, so there the result must be empty but
    // not null.
    row("empty stays empty", QString(), QString());
    row("blank is trimmed to empty", QStringLiteral(" \n\t "), QString());
    row("plain text", QStringLiteral("你好，世界"), QStringLiteral("你好，世界"));
    row("ordinary code block survives", QStringLiteral("示例：\n```python\nprint(1)\n```\n完"),
        QStringLiteral("示例：\n```python\nprint(1)\n```\n完"));
    row("fence with mixed-case invoke tag", QStringLiteral("前\n```xml\n<InVoKe name=\"x\">1</invoke>\n```\n后"),
        QStringLiteral("前\n") + L + QStringLiteral("\n后"));
    row("fence with the word dsml", QStringLiteral("a ```dSmL stuff``` b"), QStringLiteral("a ") + L + QStringLiteral(" b"));
    row("fence with json tool_call key", QStringLiteral("```json\n{\"tool_call\": 1}\n```"), L);
    row("fence with json function key", QStringLiteral("```json\n{\"function\": {}}\n```"), L);
    row("fence with unquoted function word stays", QStringLiteral("```js\nfunction f() {}\n```"),
        QStringLiteral("```js\nfunction f() {}\n```"));
    row("fence with invoke name=", QStringLiteral("```\nINVOKE NAME=grep\n```"), L);
    // Shows that fences are judged one by one: a tool keyword in the second does not affect the
    // first.
    row("two fences, only the tool one goes", QStringLiteral("```a```\n```<tool_use>```"),
        QStringLiteral("```a```\n") + L);
    row("unclosed fence, tag handled later", QStringLiteral("```\n<invoke>x"), QStringLiteral("```\n") + L);
    row("dsml ascii", QStringLiteral("前<|DSML|>后"), QStringLiteral("前") + L + QStringLiteral("后"));
    row("dsml full-width bars and bracket", QStringLiteral("前<｜DSML｜＞后"), QStringLiteral("前") + L + QStringLiteral("后"));
    row("dsml doubled bracket, spaces, lower case", QStringLiteral("前<< | dsml | >后"),
        QStringLiteral("前") + L + QStringLiteral("后"));
    row("dsml full-width second bracket", QStringLiteral("前<＜｜DSML｜>后"), QStringLiteral("前") + L + QStringLiteral("后"));
    row("dsml ideographic space", QStringLiteral("前<｜\u3000DSML\u3000｜>后"), QStringLiteral("前") + L + QStringLiteral("后"));
    row("dsml closing ascii removed", QStringLiteral("前</|DSML|>后"), QStringLiteral("前后"));
    row("dsml closing full-width removed", QStringLiteral("前</ ｜ dsml ｜ ＞后"), QStringLiteral("前后"));
    row("dsml needs its bars", QStringLiteral("<DSML>"), QStringLiteral("<DSML>"));
    row("dsml opening with a tool name", QStringLiteral("前<｜DSML｜function_calls>后"), QStringLiteral("前") + L + QStringLiteral("后"));
    row("dsml opening with attributes", QStringLiteral("前<|DSML|invoke name=\"search\">后"), QStringLiteral("前") + L + QStringLiteral("后"));
    row("dsml closing, slash inside the bars, with its tool name", QStringLiteral("答复function_calls<|/DSML|>"),
        QStringLiteral("答复"));
    row("dsml closing with a tool name after the bars", QStringLiteral("前</｜DSML｜function_calls>后"), QStringLiteral("前后"));
    // The opening marker gives the label and the closing one vanishes. The line feed that stood
    // before the closing marker is then at the end of the text and is trimmed.
    row("dsml pair with a tool name", QStringLiteral("好的<｜DSML｜function_calls>\n{}\n</｜DSML｜function_calls>"),
        QStringLiteral("好的") + L + QStringLiteral("\n{}"));
    row("invoke between words", QStringLiteral("Hello <invoke name=\"web_search\">{\"q\":1}</invoke> world"),
        QStringLiteral("Hello ") + L + QStringLiteral(" world"));
    row("tag names in any case, spaces inside", QStringLiteral("a < INVOKE >x< / Invoke > b"),
        QStringLiteral("a ") + L + QStringLiteral(" b"));
    row("unclosed tool_use runs to the end", QStringLiteral("Text <tool_use>abc\ndef\n\nghi"), QStringLiteral("Text ") + L);
    row("tool_calls taken whole", QStringLiteral("A <tool_calls><x/></tool_calls> B"), QStringLiteral("A ") + L + QStringLiteral(" B"));
    // The inner element is closed, so the outer one still finds its own closing tag and the result
    // holds one label, not two.
    row("tool_call nested in tool_calls", QStringLiteral("A <tool_calls><tool_call>x</tool_call></tool_calls> B"),
        QStringLiteral("A ") + L + QStringLiteral(" B"));
    row("function_call and function_calls",
        QStringLiteral("<function_call>x</function_call> y <function_calls>z</function_calls>"),
        L + QStringLiteral(" y ") + L);
    row("nearest closing tag ends the element", QStringLiteral("<invoke>a</invoke> mid <invoke>b</invoke>"),
        L + QStringLiteral(" mid ") + L);
    row("word boundary: invoker is no tag", QStringLiteral("<invoker>x</invoker>"), QStringLiteral("<invoker>x</invoker>"));
    row("opening tag without > is left", QStringLiteral("x <invoke a"), QStringLiteral("x <invoke a"));
    // The first tag is complete and never closed, so it takes the rest of the text, including the
    // unfinished second tag.
    row("tag before the last > runs to the end", QStringLiteral("p <invoke>q <invoke r"), QStringLiteral("p ") + L);
    row("lone closing tag stays", QStringLiteral("a </invoke> b"), QStringLiteral("a </invoke> b"));
    row("five line feeds become two", QStringLiteral("A\n\n\n\n\nB"), QStringLiteral("A\n\nB"));
    row("two line feeds stay", QStringLiteral("A\n\nB"), QStringLiteral("A\n\nB"));
    row("removal leaves a collapsible gap", QStringLiteral("A\n\n</|DSML|>\n\nB"), QStringLiteral("A\n\nB"));
    row("edges trimmed", QStringLiteral("\n\n  正文  \n\n"), QStringLiteral("正文"));
    row("emoji and full-width forms pass", QStringLiteral("😀 ＡＢＣ ｜ ＞"), QStringLiteral("😀 ＡＢＣ ｜ ＞"));
    // Unpaired surrogates would make every pattern miss; they come back as U+FFFD.
    row("lone surrogate does not hide a leak", QChar(0xD800) + QStringLiteral(" <invoke>x</invoke> ") + QChar(0xDC00),
        QString(QChar(0xFFFD)) + QLatin1Char(' ') + L + QLatin1Char(' ') + QChar(0xFFFD));
}

void TstTextRules::sanitize()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(sanitizeToolLeakText(input), expected);
    // QCOMPARE treats a null and an empty QString as equal, so this separate check is what tells
    // them apart. Null may come out only where null went in.
    QCOMPARE(sanitizeToolLeakText(input).isNull(), input.isNull() && expected.isNull());
}

void TstTextRules::sanitizeMatchesPlainPatterns()
{
    // Texts made of the pieces the rules react to, in random order.
    const QStringList pieces = {QStringLiteral("<"),       QStringLiteral(">"),         QStringLiteral("/"),
                                QStringLiteral("invoke"),  QStringLiteral("tool_call"), QStringLiteral("tool_calls"),
                                QStringLiteral("s"),       QStringLiteral(" "),         QStringLiteral("\n"),
                                QStringLiteral("\n\n\n"),  QStringLiteral("x"),         QStringLiteral("```"),
                                QStringLiteral("DSML"),    QStringLiteral("|"),         QStringLiteral("｜"),
                                QStringLiteral("＞"),      QStringLiteral("function"),  QStringLiteral("\""),
                                QStringLiteral("tool_use"), QStringLiteral("name="),    QStringLiteral("I")};
    // The fixed seed gives the same texts on every run, so a mismatch can be reproduced.
    QRandomGenerator rng(20260101);
    for (int n = 0; n < 3000; ++n) {
        QString text;
        // The upper bound is exclusive, so a text has 1 to 29 pieces. Neighbouring pieces can form
        // new words: "tool_call" followed by "s" reads as "tool_calls", and "x" before "invoke"
        // removes the word boundary.
        const int len = rng.bounded(1, 30);
        for (int i = 0; i < len; ++i)
            text += pieces[rng.bounded(int(pieces.size()))];
        QCOMPARE(sanitizeToolLeakText(text), referenceSanitize(text));
    }
}

void TstTextRules::sanitizeHostileSizes()
{
    // 100,000 backticks form 16,666 empty fences of six with four left over, and none holds a
    // keyword, so the text must come back unchanged.
    const QString ticks(100'000, QLatin1Char('`'));
    QCOMPARE(sanitizeToolLeakText(ticks), ticks); // every fence pair is an empty ordinary block

    // Opening tags with no ">" after them: each would be scanned to the end of the text.
    QString openings;
    // 12,500 pieces of eight characters make 100,000 characters.
    for (int i = 0; i < 12'500; ++i)
        openings += QStringLiteral("<invoke ");
    // The only ">" stands before all the openings, so a check that the text contains one somewhere
    // would not rule out the long scans. The expected value is trimmed because the last piece ends
    // in a space.
    const QString text = QStringLiteral("a > ") + openings;
    QCOMPARE(sanitizeToolLeakText(text), text.trimmed());

    // One element that is never closed swallows 100 KB.
    QCOMPARE(sanitizeToolLeakText(QStringLiteral("head <tool_call>") + QString(100'000, QLatin1Char('y'))),
             QStringLiteral("head ") + L);

    QString mixed;
    // The 5,000 backtick groups pair up across neighbouring pieces into 2,500 fences. Each fence
    // encloses a closing and an opening marker, so it counts as a tool fence, while the markers
    // outside the fences are left for the later steps.
    for (int i = 0; i < 5'000; ++i)
        mixed += QStringLiteral("<｜DSML｜> ``` </|dsml|>\n\n\n");
    const QString out = sanitizeToolLeakText(mixed);
    QVERIFY(!out.contains(QStringLiteral("\n\n\n")));
    // Compares with the reference because the expected text is too long to write out. The check
    // before it states the line feed rule on its own, without relying on the reference.
    QCOMPARE(out, referenceSanitize(mixed));
}

void TstTextRules::toolLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    // Names are matched exactly. Another case, as in "GREP", a leading space or an empty name all
    // give the general label "正在处理", the same as an unknown name.
    const QList<QPair<const char*, QString>> rows = {
        {"web_search", QStringLiteral("正在搜索网页")},       {"search", QStringLiteral("正在搜索")},
        {"read_file", QStringLiteral("正在读取文件")},        {"write_file", QStringLiteral("正在写入文件")},
        {"edit_file", QStringLiteral("正在编辑文件")},        {"execute_command", QStringLiteral("正在执行命令")},
        {"run_shell", QStringLiteral("正在执行 Shell 命令")}, {"browse", QStringLiteral("正在浏览网页")},
        {"web_fetch", QStringLiteral("正在获取网页内容")},    {"list_files", QStringLiteral("正在列出文件")},
        {"grep", QStringLiteral("正在搜索代码")},             {"find_files", QStringLiteral("正在查找文件")},
        {"Web_Search", QStringLiteral("正在处理")},           {"GREP", QStringLiteral("正在处理")},
        {" grep", QStringLiteral("正在处理")},                {"unknown_tool", QStringLiteral("正在处理")},
        {"", QStringLiteral("正在处理")},
    };
    // The test on the first character gives the empty name a readable row name, while the name
    // column still receives the empty string.
    for (const auto& [name, label] : rows)
        QTest::newRow(*name ? name : "(empty)") << QString::fromLatin1(name) << label;
}

void TstTextRules::toolLabels()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(localizeToolName(name), label);
    QCOMPARE(ToolCallState::fromToolName(name).label(), label);
    // A state made from a tool name must equal one made from the label alone, so two names with
    // the same label, such as "GREP" and "unknown_tool", give equal states.
    QCOMPARE(ToolCallState::fromToolName(name), ToolCallState(label));
}

void TstTextRules::parse_data()
{
    // The expected column holds the compact form that describe() writes, so any change to that
    // format has to be carried into these rows.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const QString& in, const QString& out) { QTest::newRow(name) << in << out; };
    // The three lengths mark the limits on an option's text. With 46 characters it is accepted
    // only if the text has a choice keyword, with 80 it is still accepted when there is one, and
    // with 81 it is refused even then.
    const QString long46(46, QLatin1Char('x'));
    const QString long80(80, QLatin1Char('y'));
    const QString long81(81, QLatin1Char('z'));

    row("basic lettered", QStringLiteral("请选择：\nA. 苹果\nB. 香蕉"), QStringLiteral("T=- P=请选择： O=苹果,香蕉 M=0"));
    row("surrounding blank space", QStringLiteral("\n  哪个？\n\nA. 红\nB. 蓝\n  "), QStringLiteral("T=- P=哪个？ O=红,蓝 M=0"));
    row("crlf lines", QStringLiteral("Which?\r\nA. x\r\nB. y\r\n"), QStringLiteral("T=- P=Which? O=x,y M=0"));
    row("full-width question mark", QStringLiteral("喝什么？\n1. 茶\n2. 咖啡"), QStringLiteral("T=- P=喝什么？ O=茶,咖啡 M=0"));
    row("no keyword, no question mark", QStringLiteral("菜单\nA. 茶\nB. 咖啡"), QStringLiteral("none"));
    row("emoji keyword", QStringLiteral("📋 方案\nA. 甲\nB. 乙"), QStringLiteral("T=- P=📋 方案 O=甲,乙 M=0"));
    // U+212A lower-cases to a plain "k", so the word counts as the keyword "pick". The prompt
    // keeps the character as it was written.
    row("kelvin sign lower-cases to k", QStringLiteral("PIC\u212A ONE\nA. x\nB. y"), QStringLiteral("T=- P=PIC\u212A ONE O=x,y M=0"));
    row("keyword in any case", QStringLiteral("CHOOSE one\na) x\nb) y"), QStringLiteral("T=- P=CHOOSE one O=x,y M=0"));
    row("marks of every kind", QStringLiteral("哪个？\na) 一\nb、 二\nC: 三\nD：\u3000四"), QStringLiteral("T=- P=哪个？ O=一,二,三,四 M=0"));
    row("no white space after 、", QStringLiteral("哪个？\n1、一\n2、二"), QStringLiteral("none"));
    row("no white space after the mark", QStringLiteral("Which?\nA.Tea\nB.Coffee"), QStringLiteral("none"));
    row("two-digit numbers", QStringLiteral("Which?\n10. x\n11. y"), QStringLiteral("T=- P=Which? O=x,y M=0"));
    row("three digits are no option", QStringLiteral("Which?\n100. x\n101. y"), QStringLiteral("none"));
    row("two letters are no option", QStringLiteral("Which?\nAB. x\nCD. y"), QStringLiteral("none"));
    // The long line is not dropped when it fails as an option: it joins the prompt with its "A. "
    // mark, and the two short lines remain as the options.
    row("46 chars without keyword is prompt text",
        QStringLiteral("Which?\nA. ") + long46 + QStringLiteral("\nB. s\nC. t"),
        QStringLiteral("T=- P=Which?\\nA. ") + long46 + QStringLiteral(" O=s,t M=0"));
    row("46 chars with keyword is an option",
        QStringLiteral("Please choose?\nA. ") + long46 + QStringLiteral("\nB. s"),
        QStringLiteral("T=- P=Please choose? O=") + long46 + QStringLiteral(",s M=0"));
    row("80 chars with keyword", QStringLiteral("选项\nA. ") + long80 + QStringLiteral("\nB. s"),
        QStringLiteral("T=- P=选项 O=") + long80 + QStringLiteral(",s M=0"));
    row("81 chars never", QStringLiteral("选项\nA. ") + long81 + QStringLiteral("\nB. s"), QStringLiteral("none"));
    row("one option", QStringLiteral("Which?\nA. x"), QStringLiteral("none"));
    // 24 is the largest number of options that is accepted. One more makes the whole text no
    // question, instead of cutting the list short.
    row("24 options", QStringLiteral("请选择\n") + optionLines(24),
        QStringLiteral("T=- P=请选择 O=选项1,选项2,选项3,选项4,选项5,选项6,选项7,选项8,选项9,选项10,选项11,选项12,"
                       "选项13,选项14,选项15,选项16,选项17,选项18,选项19,选项20,选项21,选项22,选项23,选项24 M=0"));
    row("25 options", QStringLiteral("请选择\n") + optionLines(25), QStringLiteral("none"));
    row("prompt before and after", QStringLiteral("你想要哪个？\nA. 红\nB. 蓝\n回复字母即可。"),
        QStringLiteral("T=- P=你想要哪个？\\n回复字母即可。 O=红,蓝 M=0"));
    row("prompt between options", QStringLiteral("哪个？\nA. 红\n（或者）\nB. 蓝"),
        QStringLiteral("T=- P=哪个？\\n（或者） O=红,蓝 M=0"));
    // The question mark may stand inside an option. With no other line left for a prompt, the
    // parser supplies "请选择：".
    row("only option lines", QStringLiteral("A. 是?\nB. 否"), QStringLiteral("T=- P=请选择： O=是?,否 M=0"));
    // Numbered lines act as headings when lettered options follow them. The text before the first
    // heading and the line after the last option are left out of both prompts.
    row("numbered questions with lettered options",
        QStringLiteral("两个问题：\n1. 你喜欢什么颜色？\nA. 红\nB. 蓝\n\n2. 你喜欢什么动物？\nA. 猫\nB. 狗\n谢谢"),
        QStringLiteral("T=Q1 P=你喜欢什么颜色？ O=红,蓝 M=0 ## T=Q2 P=你喜欢什么动物？ O=猫,狗 M=0"));
    // Unlike a line after the options, a line between the heading and its options belongs to the
    // question.
    row("extra lines join the prompt", QStringLiteral("1. 第一题？\n补充说明\nA. x\nB. y\n2. 第二题\nA. z\nB. w"),
        QStringLiteral("T=Q1 P=第一题？\\n补充说明 O=x,y M=0 ## T=Q2 P=第二题 O=z,w M=0"));
    // The first question has only one option and is dropped. The second is still titled Q2, so
    // titles are not renumbered after a drop.
    row("skipped heading keeps its number", QStringLiteral("1. 甲？\nA. 唯一\n2. 乙？\nA. x\nB. y"),
        QStringLiteral("T=Q2 P=乙？ O=x,y M=0"));
    // Each heading has a single option, so neither question survives. The text is then read as one
    // flat list in which the numbered lines are options too, which gives four options and the
    // supplied prompt.
    row("no heading keeps a question",
        QStringLiteral("1. X?\nA. a\n2. Y?\nB. b"), QStringLiteral("T=- P=请选择： O=X?,a,Y?,b M=0"));
    // Under headings of this form the numbered lines are options, not further headings. The full
    // heading line serves as both title and prompt.
    row("question n/m headings",
        QStringLiteral("Question 1/2: Pick a language?\n1. C++\n2. Rust\nQuestion 2/2: Pick an editor\n1. Vim\n2. Emacs"),
        QStringLiteral("T=Question 1/2: Pick a language? P=Question 1/2: Pick a language? O=C++,Rust M=0 ## "
                       "T=Question 2/2: Pick an editor P=Question 2/2: Pick an editor O=Vim,Emacs M=0"));
    // The extra line is added to the prompt only; the title stays the heading line alone.
    row("question heading in any case with spaces", QStringLiteral("question 1 / 1 哪个？\nextra\nA. x\nB. y"),
        QStringLiteral("T=question 1 / 1 哪个？ P=question 1 / 1 哪个？\\nextra O=x,y M=0"));
    // The flat reading also finds just one option, below the minimum of two, so the result is no
    // question at all.
    row("heading with one option falls back",
        QStringLiteral("Question 1/1 which?\nA. only\nnote"), QStringLiteral("none"));
    row("em dash gives a description", QStringLiteral("请选择：\nA. 快速 — 较少检查\nB. 稳妥 – 全面\nC. 折中 - 平衡"),
        QStringLiteral("T=- P=请选择： O=快速=较少检查,稳妥=全面,折中=平衡 M=0"));
    row("hyphen without spaces stays", QStringLiteral("请选择：\nA. 稳妥-全面\nB. e-mail"),
        QStringLiteral("T=- P=请选择： O=稳妥-全面,e-mail M=0"));
    // The text splits at the first dash with spaces around it, and later dashes stay in the
    // description: "a - b - c" gives "a" and "b - c".
    row("only the first dash splits", QStringLiteral("请选择：\nA. a - b - c\nB. d"),
        QStringLiteral("T=- P=请选择： O=a=b - c,d M=0"));
    row("可多选 makes multi-select", QStringLiteral("以下哪些适用？（可多选）\nA. x\nB. y"),
        QStringLiteral("T=- P=以下哪些适用？（可多选） O=x,y M=1"));
    row("multiple choice in any case", QStringLiteral("Multiple  Choice: which one?\nA. x\nB. y"),
        QStringLiteral("T=- P=Multiple  Choice: which one? O=x,y M=1"));
    row("multi-select", QStringLiteral("Which (multi-select)?\nA. x\nB. y"),
        QStringLiteral("T=- P=Which (multi-select)? O=x,y M=1"));
    // The multi-select mark is in the introduction, which appears in neither prompt, yet it
    // applies to both questions. It is therefore looked for in the whole text, not in each
    // question.
    row("multi-select on every question",
        QStringLiteral("多选题：\n1. 甲？\nA. x\nB. y\n2. 乙？\nA. z\nB. w"),
        QStringLiteral("T=Q1 P=甲？ O=x,y M=1 ## T=Q2 P=乙？ O=z,w M=1"));
    row("fenced code is never a question", QStringLiteral("Which?\n```\ncode\n```\nA. x\nB. y"), QStringLiteral("none"));
    row("three backticks anywhere", QStringLiteral("Which? ```\nA. x\nB. y"), QStringLiteral("none"));
    row("blank text", QStringLiteral("  \n "), QStringLiteral("none"));
    // Equal option texts are kept as separate options and do not make the parse fail.
    row("duplicate option texts", QStringLiteral("哪个？\nA. 是\nB. 是"), QStringLiteral("T=- P=哪个？ O=是,是 M=0"));
}

void TstTextRules::parse()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseChoiceQuestion(input)), expected);
}

void TstTextRules::parseHostile()
{
    // The head is 15 characters long and forms a complete question by itself, so below only the
    // length can decide the outcome. The 2,985 letters added to it form a further prompt line.
    const QString head = QStringLiteral("请选择？\nA. 甲\nB. 乙\n");
    // The cap applies after trimming: 3000 characters parse, 3001 do not, blank edges do not count.
    const QString at3000 = head + QString(3000 - head.size(), QLatin1Char('x'));
    // With its blank edges this text is longer than 3,000 characters, so it parses only if the
    // length is measured after trimming.
    QVERIFY(parseChoiceQuestion(QStringLiteral("\n\n  ") + at3000 + QStringLiteral("  \n")).has_value());
    QVERIFY(!parseChoiceQuestion(at3000 + QLatin1Char('x')).has_value());

    QVERIFY(!parseChoiceQuestion(QString(100'000, QLatin1Char('`'))).has_value());
    // Trimming leaves nothing of this text, so it must give no question despite its raw length.
    QVERIFY(!parseChoiceQuestion(QString(100'000, QLatin1Char('\n'))).has_value());

    // Lone surrogates, emoji and full-width forms inside options do not disturb the parse.
    const QString odd = QStringLiteral("？\nA. ") + QChar(0xDC00) + QStringLiteral("😀\nB. ＡＢＣ") + QChar(0xD800);
    const auto set = parseChoiceQuestion(odd);
    QVERIFY(set.has_value());
    // The size is checked first because the next lines access the options by index. Each lone
    // surrogate comes back as one U+FFFD, while the valid pair of the emoji beside it stays whole.
    QCOMPARE(set->questions().first().options().size(), 2);
    QCOMPARE(set->questions().first().options().at(0).text(), QString(QChar(0xFFFD)) + QStringLiteral("😀"));
    QCOMPARE(set->questions().first().options().at(1).text(), QStringLiteral("ＡＢＣ") + QChar(0xFFFD));

    // Every result keeps the shape the card relies on.
    QRandomGenerator rng(7);
    // Option marks, a heading, line feeds, a question mark, a dash and a multi-select word are
    // mixed so that valid, partly valid and empty questions can all come up.
    const QStringList pieces = {QStringLiteral("A. "), QStringLiteral("1. "), QStringLiteral("Question 1/2 "),
                                QStringLiteral("\n"),  QStringLiteral("?"),   QStringLiteral("x"),
                                QStringLiteral(" — "), QStringLiteral("b) "), QStringLiteral("多选")};
    for (int n = 0; n < 3000; ++n) {
        QString text;
        // The piece count is drawn once, when the loop starts, and lies between 1 and 39. The
        // longest piece has 13 characters, so a text has at most 507 and the length cap plays no
        // part here.
        for (int i = rng.bounded(1, 40); i > 0; --i)
            text += pieces[rng.bounded(int(pieces.size()))];
        const auto r = parseChoiceQuestion(text);
        // No result is a valid outcome for a random text. The checks below apply only to texts
        // that were accepted.
        if (!r)
            continue;
        QVERIFY(!r->questions().isEmpty());
        for (const ChoiceQuestion& q : r->questions()) {
            // The failing text is printed, since a random case has no row name to identify it by.
            QVERIFY2(q.options().size() >= 2 && q.options().size() <= 24, qPrintable(text));
            for (const ChoiceOption& o : q.options())
                QVERIFY2(!o.text().isEmpty(), qPrintable(text));
            // The prompt is checked only for a single question without a title, the case in which
            // the parser has to supply one if the text has none.
            if (r->questions().size() == 1 && !q.title())
                QVERIFY2(!q.prompt().isEmpty(), qPrintable(text));
        }
    }
}

void TstTextRules::answerText()
{
    const auto set = parseChoiceQuestion(QStringLiteral("哪些？（可多选）\nA. 红\nB. 蓝\nC. 绿"));
    QVERIFY(set.has_value());
    const ChoiceQuestion& q = set->questions().first();
    // The answer checks below pick two options at once, so the question has to be a multi-select
    // one.
    QVERIFY(q.multiSelect());

    // Option order, not the order of clicking.
    QCOMPARE(choiceAnswerText(q, {QStringLiteral("绿"), QStringLiteral("红")}), QStringLiteral("红, 绿"));
    // Typed text wins over the selection, trimmed.
    QCOMPARE(choiceAnswerText(q, {QStringLiteral("红")}, QStringLiteral("  都不要 \n")), QStringLiteral("都不要"));
    // Blank typed text leaves the selection.
    QCOMPARE(choiceAnswerText(q, {QStringLiteral("蓝")}, QStringLiteral(" \n ")), QStringLiteral("蓝"));
    // Texts that are no option select nothing.
    QCOMPARE(choiceAnswerText(q, {QStringLiteral("紫")}), QString());
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstTextRules)
#include "tst_text_rules.moc"
