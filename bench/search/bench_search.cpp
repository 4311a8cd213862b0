// Message search: builds the index from generated conversation caches (Chinese, mixed, emoji) the
// way the application does (SearchIndex on its own thread, from messages.msg files), then times
// the same queries through the index and through a plain scan of the same messages held in
// memory (the scan is given the messages already parsed: reading the caches would only add to it).

#include "features/search/services/search_index.h"
#include "features/search/services/search_index_store.h"
#include "features/search/services/search_text.h"
#include "services/chat_storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace lv;

namespace {

// Generates a repeatable corpus of conversations, writes each one as a messages.msg file and keeps
// the same messages in one list in memory. The files feed a SearchIndex, whose finished database
// file is then opened directly for timing, while the list feeds the linear scan and a second build
// straight into a store. Queries are cut from the generated messages, so the index file and the
// list must hold the same data for the comparison to mean anything. Each timing run returns
// wall-time statistics and leaves its CPU samples in one shared vector, which has to be read
// before the next run.
const QStringList kChinese = {
    QStringLiteral("会议纪要"), QStringLiteral("明天下午"), QStringLiteral("项目进度"), QStringLiteral("请帮我"),
    QStringLiteral("整理一下"), QStringLiteral("发送文件"), QStringLiteral("客户反馈"), QStringLiteral("服务器"),
    QStringLiteral("数据库"), QStringLiteral("测试报告"), QStringLiteral("周末计划"), QStringLiteral("预算审批"),
    QStringLiteral("产品设计"), QStringLiteral("用户体验"), QStringLiteral("已经完成"), QStringLiteral("需要确认"),
    QStringLiteral("合同条款"), QStringLiteral("市场分析"), QStringLiteral("招聘面试"), QStringLiteral("年度总结"),
};
const QStringList kLatin = {
    QStringLiteral("deploy"), QStringLiteral("Release"), QStringLiteral("CMake"), QStringLiteral("Qt6"),
    QStringLiteral("SQLite"), QStringLiteral("review"), QStringLiteral("Pull Request"), QStringLiteral("meeting"),
    QStringLiteral("deadline"), QStringLiteral("invoice"), QStringLiteral("Docker"), QStringLiteral("backup"),
};
// The last entry is five code points joined into one visible symbol, so a query cut by code points
// can begin or end inside it.
const QStringList kEmoji = {QStringLiteral("🎉"), QStringLiteral("👍"), QStringLiteral("😀"), QStringLiteral("🚀"),
                            QStringLiteral("👨‍👩‍👧")};

// Joins 3 to 10 parts, each drawn as Chinese (6 in 10), Latin between spaces (3 in 10) or emoji (1
// in 10). The order of the draws is part of the data: adding or moving one changes every later
// message and query.
QString sentence(QRandomGenerator& rng)
{
    QString s;
    const int parts = 3 + int(rng.bounded(8));
    for (int i = 0; i < parts; ++i) {
        const quint32 kind = rng.bounded(10);
        if (kind < 6)
            s += kChinese.at(int(rng.bounded(kChinese.size())));
        else if (kind < 9)
            s += u' ' + kLatin.at(int(rng.bounded(kLatin.size()))) + u' ';
        else
            s += kEmoji.at(int(rng.bounded(kEmoji.size())));
        if (rng.bounded(4) == 0)
            s += QString::number(rng.bounded(10000));
        s += rng.bounded(3) == 0 ? QStringLiteral("，") : QString();
    }
    return s;
}

// CPU time of this thread: on a machine shared with other work, wall time also counts the waits
// for a core; both are reported.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Stats {
    double median = 0, p99 = 0, max = 0;
    // Samples longer than one frame at 60 Hz, about 16.67 ms.
    int overFrame = 0;
};

// Takes the samples by value because it sorts them, so the caller's vector keeps its order. No
// samples give all zeros.
Stats stats(std::vector<double> ms)
{
    Stats s;
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    // With an even count this is the upper of the two middle values: for 4 samples, the third
    // smallest.
    s.median = ms[ms.size() / 2];
    // 300 samples give index 297, the third largest; 63 samples give index 62, which is the
    // maximum. Up to 100 samples, p99 and max are therefore the same number.
    s.p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    s.max = ms.back();
    for (double v : ms)
        s.overFrame += v > 1000.0 / 60.0 ? 1 : 0;
    return s;
}

// The newest `limit` messages holding query, by looking at each message in turn. The messages are
// handed over already sorted newest first, so the scan may stop at the limit (a favour: a scan of
// the caches would have to read and order them first).
int linearScan(const QList<MessageModel>& newestFirst, const QString& query, int limit)
{
    int found = 0;
    for (const MessageModel& m : newestFirst) {
        const auto text = search::searchableText(m);
        // The count rises only on a match, so a common query ends after a short stretch of the
        // list, while one with fewer matches than the limit walks through all of it.
        if (text && text->contains(query, Qt::CaseInsensitive) && ++found >= limit)
            break;
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int agents = 20;
    constexpr int kLimit = 200;
    // The fixed seed gives the same messages and queries on each run with the same total, so
    // results can be compared between runs.
    QRandomGenerator rng(20261215);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("caches"));
    const QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);

    QList<MessageModel> all;
    all.reserve(total);
    for (int a = 0; a < agents; ++a) {
        QList<MessageModel> conv;
        // Integer division drops the remainder: a total of 110 gives 5 messages per conversation,
        // 100 in all.
        const int n = total / agents;
        for (int i = 0; i < n; ++i) {
            MessageModel m;
            m.id = QStringLiteral("m-%1-%2").arg(a).arg(i);
            m.agentId = QStringLiteral("agent-%1").arg(a);
            m.senderType = int(rng.bounded(2));
            m.content = sentence(rng);
            // Messages of one conversation are 600 s apart and conversations are shifted by 0 to
            // 19 s, so no two messages share a time and the sort by time below has no ties.
            // Message 3 of agent 7 lies 1807 s after the start.
            m.sentAt = start.addSecs(qint64(i) * 600 + a);
            m.isDelivered = true;
            conv << m;
        }
        const QString folder = root + QStringLiteral("/Agent_%1").arg(a);
        // Opening a QFile for writing does not create missing folders.
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/messages.msg"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(ChatStorageService::encodeFileContent(conv));
        all += conv;
    }
    // linearScan relies on this order when it stops at the limit.
    std::sort(all.begin(), all.end(), [](const MessageModel& x, const MessageModel& y) { return x.sentAt > y.sentAt; });
    std::printf("messages: %lld in %d conversations\n", qlonglong(all.size()), agents);

    // Build, as the application does.
    const QString file = dir.filePath(QStringLiteral("index/messages_index.sqlite"));
    QElapsedTimer t;
    t.start();
    {
        SearchIndex index(file, root);
        index.start();
        QFuture<void> idle = index.idle();
        // Polls while letting this thread's events run, so anything delivered to it during the
        // build is handled.
        while (!idle.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (index.status() == SearchIndex::Status::Unavailable) {
            std::printf("index unavailable: %s\n", qPrintable(index.error()));
            return 1;
        }
    }
    // Read after the block has closed, so the time also covers the destruction of the SearchIndex.
    const double buildMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("index build: %.0f ms, file %.1f MB\n", buildMs, double(QFileInfo(file).size()) / 1e6);

    // The same build straight into a store on this thread, agent by agent (no file reading, no
    // steps): what the writing itself costs.
    {
        // A separate path keeps this build away from the database that the queries below use.
        const QString direct = dir.filePath(QStringLiteral("direct/index.sqlite"));
        SearchIndexStore s(direct);
        if (!s.open())
            return 1;
        QHash<QString, QList<MessageModel>> byAgent;
        for (const MessageModel& m : all)
            byAgent[m.agentId] << m;
        // Started after the store is open and the messages are grouped, so neither counts as
        // writing.
        QElapsedTimer d;
        d.start();
        for (auto it = byAgent.constBegin(); it != byAgent.constEnd(); ++it)
            s.replaceAgent(it.key(), it.value());
        std::printf("index build, direct into the store: %.0f ms\n", double(d.nsecsElapsed()) / 1e6);
    }

    // Queries: pieces of real messages (1 to 8 code points, Latin in other cases), and misses.
    QStringList longQueries, shortQueries;
    for (int i = 0; i < 300; ++i) {
        const QString text = all.at(int(rng.bounded(all.size()))).content;
        // Cutting by code points keeps an emoji whole where it takes two UTF-16 units; cutting the
        // QString itself could leave half of a pair.
        const QList<uint> cps = text.toUcs4();
        const int len = 3 + int(rng.bounded(6));
        // With 20 code points and a length of 5, the start is 0 to 14. A text of 4 with a length
        // of 6 gives bounded(1), so the start is 0 and the piece shrinks to 4.
        const int at = int(rng.bounded(qMax<qsizetype>(1, cps.size() - len)));
        QString q = QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + at, qMin<qsizetype>(len, cps.size() - at)).trimmed();
        if (i % 3 == 0)
            q = q.toUpper();
        // Trimming can shorten a piece: " Qt" becomes "Qt" and is dropped, so fewer than 300 cut
        // queries may remain.
        if (search::codePointCount(q) >= 3)
            longQueries << q;
    }
    // These occur in no generated message, so the scan has to look at the whole list for each.
    for (const QString& q : {QStringLiteral("没有这句话"), QStringLiteral("zzzqqq"), QStringLiteral("国际象棋比赛")})
        longQueries << q;
    for (int i = 0; i < 60; ++i) {
        const QString& w = kChinese.at(int(rng.bounded(kChinese.size())));
        shortQueries << w.left(1 + int(rng.bounded(2)));
    }
    // The rocket is one code point although it takes two UTF-16 units, and it does occur in the
    // messages; the other two do not.
    shortQueries << QStringLiteral("🚀") << QStringLiteral("qx") << QStringLiteral("鑫");

    SearchIndexStore store(file);
    if (!store.open())
        return 1;
    // Shared by both timing lambdas, which clear and refill it.
    std::vector<double> cpu;
    auto timeIndex = [&](const QStringList& queries, const QString& agent) {
        std::vector<double> ms;
        cpu.clear();
        for (const QString& q : queries) {
            QElapsedTimer e;
            const double c = threadCpuMs();
            e.start();
            // The hits live until the end of the iteration, so freeing them falls outside both
            // measurements.
            const auto hits = store.search(q, agent, kLimit);
            ms.push_back(double(e.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - c);
        }
        return stats(ms);
    };
    auto timeScan = [&](const QStringList& queries) {
        std::vector<double> ms;
        cpu.clear();
        for (const QString& q : queries) {
            QElapsedTimer e;
            const double c = threadCpuMs();
            e.start();
            linearScan(all, q, kLimit);
            ms.push_back(double(e.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - c);
        }
        return stats(ms);
    };
    // Warm both once.
    timeIndex(longQueries.mid(0, 10), {});
    timeScan(longQueries.mid(0, 10));

    auto report = [](const char* what, const Stats& s) {
        std::printf("  %-34s median %7.3f ms  p99 %7.3f ms  max %7.3f ms  over one frame: %d\n", what, s.median, s.p99,
                    s.max, s.overFrame);
    };
    const Stats idxLong = timeIndex(longQueries, {});
    // Must come before the next timing call, which overwrites the CPU samples.
    const Stats idxLongCpu = stats(cpu);
    const Stats scanLong = timeScan(longQueries);
    const Stats scanLongCpu = stats(cpu);
    const Stats idxScoped = timeIndex(longQueries, QStringLiteral("agent-7"));
    const Stats idxScopedCpu = stats(cpu);
    const Stats idxShort = timeIndex(shortQueries, {});
    const Stats idxShortCpu = stats(cpu);
    const Stats scanShort = timeScan(shortQueries);
    const Stats scanShortCpu = stats(cpu);
    std::printf("search, %lld queries of 3+ code points (limit %d):\n", qlonglong(longQueries.size()), kLimit);
    report("index (all conversations)", idxLong);
    report("  CPU time", idxLongCpu);
    report("index (one conversation)", idxScoped);
    report("  CPU time", idxScopedCpu);
    report("linear scan", scanLong);
    report("  CPU time", scanLongCpu);
    // Ratios are scan over index, so 30 ms against 0.5 ms prints 60.0x. The floor of 1e-6 ms
    // avoids dividing by zero. Each p99 comes from its own sorted samples, so the two sides may
    // belong to different queries.
    std::printf("  index faster by: %.1fx (median), %.1fx (p99); in CPU time %.1fx (median), %.1fx (p99)\n",
                scanLong.median / qMax(idxLong.median, 1e-6), scanLong.p99 / qMax(idxLong.p99, 1e-6),
                scanLongCpu.median / qMax(idxLongCpu.median, 1e-6), scanLongCpu.p99 / qMax(idxLongCpu.p99, 1e-6));
    std::printf("search, %lld queries of 1-2 code points:\n", qlonglong(shortQueries.size()));
    report("index (scan fallback)", idxShort);
    report("  CPU time", idxShortCpu);
    report("linear scan", scanShort);
    report("  CPU time", scanShortCpu);

    // Through the index thread, as the screen asks (round trip, event loop included).
    {
        SearchIndex index(file, root);
        index.start();
        QFuture<void> idle = index.idle();
        // Waiting for idle first keeps start-up work of this new index out of the round trips.
        while (!idle.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::vector<double> ms;
        for (const QString& q : longQueries) {
            QElapsedTimer e;
            e.start();
            QFuture<SearchIndex::Result> f = index.search(q, {}, kLimit);
            // Requests go one at a time, so none waits behind another from this loop. Yielding
            // instead of sleeping notices the result quickly, but this thread's events are not
            // processed here, so the future has to finish without them.
            while (!f.isFinished())
                QThread::yieldCurrentThread();
            ms.push_back(double(e.nsecsElapsed()) / 1e6);
        }
        report("round trip via the index thread", stats(ms));
    }
    return 0;
}
