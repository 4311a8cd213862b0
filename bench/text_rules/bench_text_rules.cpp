// Time per call of the text rules that run on every render of an agent message: the tool-leak
// sanitizer and the choice-question parser, on a typical 500-character reply and a 3000-character
// one (the parser's cap), plus the worst inputs we know of. Usage: bench_text_rules [iterations]

#include "features/chat/models/choice_question.h"
#include "features/chat/services/tool_leak_sanitizer.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <functional>

namespace {

// About 500 characters: Markdown with a list, inline code and a closing question with options.
QString reply500()
{
    QString s = QStringLiteral(
        "好的，我已经看过你发来的文件了。下面是我的分析：\n\n"
        "## 主要发现\n\n"
        "1. **性能**：加载时间在 3 秒左右，主要耗在图片解码上。\n"
        "2. **稳定性**：日志里有两处空指针警告，出现在切换账号之后。\n"
        "3. **体验**：设置页的开关文字太小，深色模式下对比度不够。\n\n"
        "示例修改：`image.setDecodeSize(QSize(256, 256));` 放在加载之前。\n\n"
        "我可以先处理其中一项，请选择：\n"
        "A. 先优化图片解码 — 改动最小\n"
        "B. 先修复空指针警告 — 影响稳定性\n"
        "C. 先调整设置页样式\n"
        "D. 三项一起做 — 需要更长时间\n\n"
        "你也可以直接告诉我别的安排。");
    while (s.size() < 500)
        s += QStringLiteral("补充说明。");
    return s.left(500);
}

// 3000 characters: a long reply that leaked tool markup, several paragraphs and options.
QString reply3000()
{
    QString s = QStringLiteral("我先查一下资料。\n<invoke name=\"web_search\">\n<parameter name=\"query\">Qt 6 正则</parameter>\n</invoke>\n\n\n\n"
                               "<｜DSML｜function_calls>\n<｜DSML｜invoke name=\"read_file\">a.txt</｜DSML｜invoke>\n</｜DSML｜function_calls>\n");
    const QString para = QStringLiteral(
        "这是一段较长的说明文字，包含一些 **Markdown** 强调、`行内代码` 和链接 https://example.com/docs 。"
        "我们需要在每次渲染时处理这些文本，所以它必须足够快。\n\n");
    while (s.size() < 2700)
        s += para;
    s += QStringLiteral("请选择下一步：\n1. 继续深入分析\n2. 先输出摘要\n3. 结束本次任务\n");
    while (s.size() < 3000)
        s += QLatin1Char(' ');
    return s.left(3000);
}

double usPerCall(int iterations, const std::function<void()>& fn)
{
    fn(); // patterns are compiled on first use
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < iterations; ++i)
        fn();
    return double(t.nsecsElapsed()) / 1000.0 / iterations;
}

volatile qsizetype g_sink = 0;

} // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 2000;
    struct Case {
        const char* name;
        QString text;
    };
    QString openings;
    for (int i = 0; i < 12'500; ++i)
        openings += QStringLiteral("<invoke ");
    const Case cases[] = {
        {"typical 500 chars", reply500()},
        {"3000 chars with tool leaks", reply3000()},
        {"100 KB of backticks", QString(100'000, QLatin1Char('`'))},
        {"100 KB of unclosed <invoke", QStringLiteral("> ") + openings},
    };
    std::printf("%-30s %8s %16s %16s\n", "input", "chars", "sanitize us/call", "parse us/call");
    for (const Case& c : cases) {
        const int n = c.text.size() > 10'000 ? std::max(1, iterations / 100) : iterations;
        const double s = usPerCall(n, [&] { g_sink = g_sink + lv::sanitizeToolLeakText(c.text).size(); });
        const double p = usPerCall(n, [&] { g_sink = g_sink + (lv::parseChoiceQuestion(c.text) ? 1 : 0); });
        std::printf("%-30s %8lld %16.1f %16.1f\n", c.name, static_cast<long long>(c.text.size()), s, p);
    }
    // The result the parser gives for the typical reply, so that the case is known to be a question.
    const auto q = lv::parseChoiceQuestion(reply500());
    std::printf("typical reply parsed as %s\n", q ? "a choice question" : "no question");
    return 0;
}
