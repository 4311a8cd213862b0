// The todo record and its lenient reading, the list's rules (order, counts, due chips, creators,
// filters), the error texts, the request bodies, and the two holders against the shared REST fake
// and hub signals emitted by the test.

#include "features/todo/models/todo_task.h"
#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/providers/todo_settings_provider.h"
#include "features/todo/services/todo_api_service.h"
#include "features/todo/services/todo_rules.h"
#include "services/signalr_service.h"
#include "support/coro_wait.h"
#include "support/fake_api.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::ApiCall;
using lvtest::FakeApi;

namespace {

// Decodes as UTF-8 because many expected texts are Chinese: the three bytes of "我" become one
// character.
QString s(const char* t) { return QString::fromUtf8(t); }
// Text that does not parse, or is not an object, gives an empty object without any error, so a
// typo in a literal shows up only as missing fields.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
// Builds a wall-clock time in the zone of the machine. Hour and minute default to midnight, which
// the due-date rules read as "no time given".
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime); }

// The title repeats the id, and both dates are stored in UTC as fromJson would store them. The
// createdDay is a day of January 2026, so it must stay within 1 to 31; a higher day makes a newer
// task.
TodoTask task(const char* id, std::optional<QDateTime> due = std::nullopt, int priority = 1, int createdDay = 1)
{
    TodoTask t;
    t.id = s(id);
    t.title = s(id);
    t.dueDate = due ? std::optional<QDateTime>(due->toUTC()) : std::nullopt;
    t.priority = priority;
    t.createdAt = local(2026, 1, createdDay).toUTC();
    return t;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which tasks
// are present.
QStringList idsOf(const QList<TodoTask>& tasks)
{
    QStringList out;
    for (const TodoTask& t : tasks)
        out << t.id;
    return out;
}

// The fields of extra go in first and the three fixed ones after them, so an "id", "title" or
// "createdAt" inside extra is overwritten. Other spellings such as "Id" would stay beside them.
QJsonObject taskJson(const QString& id, const QString& title, const char* extra = nullptr)
{
    QJsonObject o = extra ? obj(extra) : QJsonObject();
    o.insert(s("id"), id);
    o.insert(s("title"), title);
    o.insert(s("createdAt"), s("2026-01-01T00:00:00Z"));
    return o;
}

// The todo endpoints on the shared fake: "VERB /path" -> answer, with an optional failure per route.
class TodoServer {
public:
    // The handler captures this, so the object must stay where it is and live for as long as the
    // fake can still be called.
    explicit TodoServer(FakeApi& api)
    {
        // The arguments are read by position: 0 is the verb, 1 the path, 2 the query and 3 the
        // optional body.
        api.handle(s("request"), [this](const ApiCall& c) -> QJsonValue {
            const QString route = QString::fromLatin1(c.arg<QByteArray>(0)) + s(" ") + c.arg<QString>(1);
            // Recorded before the failure check, so a refused request appears in calls and bodies
            // too.
            calls << route;
            // One entry is added for each call, an empty object when there is no body, so bodies
            // and calls share their indexes.
            bodies << c.arg<std::optional<QJsonValue>>(3).value_or(QJsonValue()).toObject();
            // A failure wins over the list and the answers, and it keeps being thrown until the
            // test removes it.
            if (const auto it = failures.constFind(route); it != failures.cend())
                throw *it;
            // Read afresh on each call, so a test can append a task here and see it arrive only if
            // the holder really loads again.
            if (route == s("GET /api/todos"))
                return list;
            // A route nobody prepared succeeds with an empty object. That is how a DELETE or PATCH
            // passes without any setup, and how a PUT is answered without a task.
            return answers.value(route, QJsonObject());
        });
    }
    QJsonArray list;
    QHash<QString, QJsonValue> answers;
    QHash<QString, ApiException> failures;
    QStringList calls;
    QList<QJsonObject> bodies;
};

} // namespace

// Qt Test calls each slot once per row of the slot with the same name and "_data", or once if
// there is none. The first group checks plain functions and records; the second drives the two
// holders. Each test builds its own fake, server and hub, so no state passes from one test to the
// next.
class TstTodo : public QObject {
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void readingDates_data();
    void readingDates();
    void copyWithClearWins();
    void ordering();
    void dueChip_data();
    void dueChip();
    void countsCreatorsAndFilters();
    void errorTexts_data();
    void errorTexts();
    void requestBodies();
    void authModeReading_data();
    void authModeReading();

    void loadsOnceAtATimeAndFollowsTheHub();
    void failedLoadKeepsTheList();
    void refusedChangesAreRolledBack_data();
    void refusedChangesAreRolledBack();
    void createAndUpdate();
    void todoChangedEvents();
    void settings();
};

// No row gives a createdAt, because reading() expects the moment of reading for all of them. The
// creator is "我" wherever no usable agent name is present.
void TstTodo::reading_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("hasNotes");
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("creator");

    QTest::newRow("pascal numeric id") << s(R"({"Id":42,"Title":"t","Priority":2})") << s("42") << false << 2 << false << s("我");
    QTest::newRow("camel wins over pascal") << s(R"({"id":"a","Id":"b"})") << s("a") << false << 1 << false << s("我");
    // A null counts as absent, so the search goes on to the other spelling instead of ending with
    // an empty id.
    QTest::newRow("null camel falls to pascal") << s(R"({"id":null,"Id":"b"})") << s("b") << false << 1 << false << s("我");
    QTest::newRow("TRUE text completes") << s(R"({"id":"x","isCompleted":"TRUE"})") << s("x") << false << 1 << true << s("我");
    QTest::newRow("number 1 completes") << s(R"({"id":"x","isCompleted":1})") << s("x") << false << 1 << true << s("我");
    // Unlike "TRUE" and 1 in the rows above, other words are not taken as a yes.
    QTest::newRow("text no stays open") << s(R"({"id":"x","isCompleted":"yes"})") << s("x") << false << 1 << false << s("我");
    QTest::newRow("priority words give 1") << s(R"({"id":"x","priority":"high"})") << s("x") << false << 1 << false << s("我");
    QTest::newRow("priority text digits") << s(R"({"id":"x","priority":"0"})") << s("x") << false << 0 << false << s("我");
    // The fraction is cut off, not rounded: 2.9 gives 2, where rounding would give 3.
    QTest::newRow("priority truncated") << s(R"({"id":"x","priority":2.9})") << s("x") << false << 2 << false << s("我");
    QTest::newRow("empty notes are none") << s(R"({"id":"x","notes":""})") << s("x") << false << 1 << false << s("我");
    QTest::newRow("notes kept") << s(R"({"id":"x","Notes":"n"})") << s("x") << true << 1 << false << s("我");
    // The record is still built, with an empty id. It is the list holder that later drops such
    // tasks.
    QTest::newRow("missing id") << s(R"({"title":"t"})") << QString() << false << 1 << false << s("我");
    // The agent id comes as a number here and as text in the next row. The label is the name
    // without its outer spaces.
    QTest::newRow("agent trimmed") << s(R"({"id":"x","agentId":7,"agentName":"  Ada "})") << s("x") << false << 1 << false << s("Ada");
    QTest::newRow("blank agent is me") << s(R"({"id":"x","agentId":"7","agentName":"  "})") << s("x") << false << 1 << false << s("我");
}

void TstTodo::reading()
{
    QFETCH(QString, json);
    // The moment of reading is passed in, so the fallback for createdAt can be compared exactly
    // and does not depend on the clock.
    const QDateTime now = local(2026, 6, 15, 10);
    const TodoTask t = TodoTask::fromJson(QJsonDocument::fromJson(json.toUtf8()).object(), now);
    QTEST(t.id, "id");
    QTEST(t.notes.has_value(), "hasNotes");
    QTEST(t.priority, "priority");
    QTEST(t.isCompleted, "completed");
    QTEST(t.creatorLabel(), "creator");
    QCOMPARE(t.createdAt, now.toUTC()); // none given: the moment of reading
    // Comparing two QDateTime values only compares the moment, so a local time would pass the
    // check above. The time spec needs a check of its own.
    QCOMPARE(t.createdAt.timeSpec(), Qt::UTC);
}

void TstTodo::readingDates_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QDateTime>("expected"); // invalid: none

    QTest::newRow("utc") << QJsonValue(s("2026-03-01T08:30:00Z")) << QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
    // 10:30 at two hours ahead of UTC is 08:30 UTC, the same moment as in the first row.
    QTest::newRow("offset") << QJsonValue(s("2026-03-01T10:30:00+02:00")) << QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
    // QTime holds milliseconds, so of the seven digits .1234567 only 123 ms remain.
    QTest::newRow("fraction") << QJsonValue(s("2026-03-01T08:30:00.1234567Z")) << QDateTime(QDate(2026, 3, 1), QTime(8, 30, 0, 123), Qt::UTC);
    QTest::newRow("no zone is local") << QJsonValue(s("2026-03-01T08:30:00")) << local(2026, 3, 1, 8, 30).toUTC();
    QTest::newRow("date only is local midnight") << QJsonValue(s("2026-03-01")) << local(2026, 3, 1).toUTC();
    QTest::newRow("empty") << QJsonValue(s("")) << QDateTime();
    QTest::newRow("null") << QJsonValue() << QDateTime();
    QTest::newRow("garbage") << QJsonValue(s("tomorrow")) << QDateTime();
    // 30 February is refused, not rolled over into March.
    QTest::newRow("impossible day") << QJsonValue(s("2026-02-30T00:00:00Z")) << QDateTime();
    // The number becomes the text "20260301", which is read as year, month and day without dashes,
    // at local midnight.
    QTest::newRow("number read as its digits") << QJsonValue(20260301) << local(2026, 3, 1).toUTC();
}

void TstTodo::readingDates()
{
    QFETCH(QJsonValue, value);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> got = TodoTask::_parseDateTime(value);
    // An invalid expected date stands for "no value". This check must come first, since the block
    // below is skipped when nothing was read.
    QCOMPARE(got.has_value(), expected.isValid());
    if (got) {
        QCOMPARE(*got, expected);
        QCOMPARE(got->timeSpec(), Qt::UTC);
    }
}

// In Changes an absent value means "keep the old one", so removing a value needs a flag of its
// own. Notes and due date are given here both with a new value and with their flag, and the flag
// has to win.
void TstTodo::copyWithClearWins()
{
    TodoTask t = task("a", local(2026, 3, 1, 9));
    t.notes = s("n");
    TodoTask::Changes c;
    c.notes = s("other");
    c.clearNotes = true;
    c.dueDate = local(2027, 1, 1);
    c.clearDueDate = true;
    c.title = s("new");
    const TodoTask u = t.copyWith(c);
    QVERIFY(!u.notes);
    QVERIFY(!u.dueDate);
    QCOMPARE(u.title, s("new"));
    QCOMPARE(u.id, t.id);
    QCOMPARE(u.createdAt, t.createdAt);
    QCOMPARE(u.priority, t.priority); // neither given nor cleared: copied
}

void TstTodo::ordering()
{
    // Open before completed before cancelled; a due date before none; earlier first; then higher
    // priority; then newer first.
    TodoTask noDue = task("open-no-due");
    TodoTask nextYear = task("open-next-year", local(2027, 3, 3));
    // The three "same" tasks are due at the same minute. This one is the newest, created on day
    // 20, yet it must come last of them because priority 0 against 2 is compared before the age.
    TodoTask sameLow = task("same-low-new", local(2026, 7, 1, 9), 0, 20);
    TodoTask sameHighOld = task("same-high-old", local(2026, 7, 1, 9), 2, 2);
    TodoTask sameHighNew = task("same-high-new", local(2026, 7, 1, 9), 2, 10);
    // Due in 2020, before every open task, and still sorted after the open one without a date: the
    // state is compared before the due date.
    TodoTask done = task("completed-early", local(2020, 1, 1));
    done.isCompleted = true;
    TodoTask cancelled = task("cancelled", local(2019, 1, 1));
    cancelled.cancelledAt = local(2026, 1, 2).toUTC();
    // Both cancelled and completed, with the earliest due date of all. It must still come last, so
    // being cancelled outweighs the other two.
    cancelled.isCompleted = true;

    QList<TodoTask> all{cancelled, noDue, done, sameLow, nextYear, sameHighOld, sameHighNew};
    // std::sort does not keep the order of equal elements, so no two tasks here may tie on all
    // keys, or the expected order would not be fixed.
    std::sort(all.begin(), all.end(), &TodoOrder::less);
    QCOMPARE(idsOf(all), (QStringList{s("same-high-new"), s("same-high-old"), s("same-low-new"), s("open-next-year"),
                                      s("open-no-due"), s("completed-early"), s("cancelled")}));
}

void TstTodo::dueChip_data()
{
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("overdue");

    // The tones travel through the table as plain integers, and dueChip() casts the chip's tone in
    // the same way before comparing.
    const int over = int(TodoDueChip::Tone::Overdue), today = int(TodoDueChip::Tone::Today),
              normal = int(TodoDueChip::Tone::Normal);
    // now: 2026-06-15 12:00 local.
    QTest::newRow("today without time is due, not overdue") << local(2026, 6, 15) << false << today << s("今天到期") << false;
    QTest::newRow("today 14:30 still ahead") << local(2026, 6, 15, 14, 30) << false << today << s("今天 14:30") << false;
    // 09:15 is before the noon used as now, so a due time earlier today is already overdue, and
    // the text changes from the short "今天" form to the full date.
    QTest::newRow("today 09:15 has passed") << local(2026, 6, 15, 9, 15) << false << over << s("已逾期 · 2026-06-15 09:15") << true;
    // Midnight means no time was set, so the text ends after the date. The next row has a time and
    // shows it.
    QTest::newRow("yesterday without time") << local(2026, 6, 14) << false << over << s("已逾期 · 2026-06-14") << true;
    QTest::newRow("yesterday 23:59") << local(2026, 6, 14, 23, 59) << false << over << s("已逾期 · 2026-06-14 23:59") << true;
    // A date in the year of now is shown without its year; the row for 2027 below shows it.
    QTest::newRow("this year later") << local(2026, 9, 2, 8, 0) << false << normal << s("09-02 08:00") << false;
    QTest::newRow("this year later without time") << local(2026, 9, 2) << false << normal << s("09-02") << false;
    QTest::newRow("next year 3 March") << local(2027, 3, 3) << false << normal << s("2027-03-03") << false;
    QTest::newRow("completed past is never overdue") << local(2026, 6, 1) << true << normal << s("06-01") << false;
}

void TstTodo::dueChip()
{
    QFETCH(QDateTime, due);
    QFETCH(bool, completed);
    QFETCH(bool, overdue);
    TodoTask t = task("a", due);
    t.isCompleted = completed;
    // Noon lies between the 09:15 and 14:30 rows, which lets the same day give both a passed and a
    // coming due time.
    const QDateTime now = local(2026, 6, 15, 12);
    const TodoDueChip chip = todoDueChip(t, now);
    QTEST(int(chip.tone), "tone");
    QTEST(chip.text, "text");
    // The record has its own overdue rule beside the chip's tone. Checking both in the same row
    // keeps them in agreement.
    QCOMPARE(t.isOverdue(now), overdue);
    // A date-only due date is overdue from the first moment of the next day.
    if (!t.hasDueTime() && !completed)
        QVERIFY(t.isOverdue(due.addDays(1)));
}

void TstTodo::countsCreatorsAndFilters()
{
    TodoTask mine = task("mine");
    TodoTask byB = task("b1");
    byB.agentId = s("agent-b");
    byB.agentName = s("B");
    byB.isCompleted = true;
    TodoTask byA = task("a1");
    byA.agentId = s("agent-a");
    byA.agentName = s(" A ");
    TodoTask noAgentId = task("orphan");
    // A name without an agent id: the task counts as open below, but it brings no creator entry
    // "Z" and does not pass the "@me" filter.
    noAgentId.agentName = s("Z");
    TodoTask cancelled = task("c");
    cancelled.cancelledAt = local(2026, 1, 1).toUTC();
    // Completed as well as cancelled, to show that such a task counts as cancelled only, in the
    // totals and in the filters.
    cancelled.isCompleted = true;
    const QList<TodoTask> all{mine, byB, byA, noAgentId, cancelled};

    // Three open tasks (mine, a1, orphan), one completed (b1) and one cancelled (c). Each task is
    // counted once, so the numbers add up to the five in the list.
    QCOMPARE(todoStats(all), (TodoStats{3, 1, 1}));
    QCOMPARE(todoStats({}), TodoStats{});
    // The user's own entry comes first, then the agents in order: A stands before B although B's
    // task comes earlier in the list. The name " A " is trimmed.
    QCOMPARE(todoCreators(all), (QList<TodoCreator>{{s("@me"), s("我")}, {s("agent-a"), s("A")}, {s("agent-b"), s("B")}}));
    // Without a task of the user's own there is no "@me" entry.
    QCOMPARE(todoCreators({byB}), (QList<TodoCreator>{{s("agent-b"), s("B")}}));

    // The whole list is handed to the filter along with each task, because the filter has to know
    // whether the chosen creator still has any task in it.
    auto pass = [&](TodoStatusFilter f, const QString& creator, const QList<TodoTask>& list) {
        QStringList out;
        for (const TodoTask& t : list)
            if (todoPassesFilters(t, f, creator, list))
                out << t.id;
        return out;
    };
    // An empty creator means that tasks of every creator pass.
    QCOMPARE(pass(TodoStatusFilter::Open, {}, all), (QStringList{s("mine"), s("a1"), s("orphan")}));
    QCOMPARE(pass(TodoStatusFilter::Completed, {}, all), QStringList{s("b1")});
    QCOMPARE(pass(TodoStatusFilter::Cancelled, {}, all), QStringList{s("c")});
    QCOMPARE(pass(TodoStatusFilter::All, s("@me"), all), (QStringList{s("mine"), s("c")}));
    QCOMPARE(pass(TodoStatusFilter::All, s("agent-a"), all), QStringList{s("a1")});
    // Agent A's last task is gone: the stale filter is ignored.
    const QList<TodoTask> withoutA{mine, byB};
    // With agent-a gone, applying the filter strictly would leave an empty view; both remaining
    // tasks are shown instead.
    QCOMPARE(pass(TodoStatusFilter::All, s("agent-a"), withoutA), (QStringList{s("mine"), s("b1")}));
}

void TstTodo::errorTexts_data()
{
    QTest::addColumn<int>("kind"); // -1: not an HTTP-client error
    QTest::addColumn<int>("status"); // 0: none
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("text");

    const int http = int(ApiException::Kind::Http);
    QTest::newRow("403 with message") << http << 403 << QJsonValue(obj(R"({"message":"  只能修改自己的任务 "})")) << s("只能修改自己的任务");
    QTest::newRow("Pascal Error") << http << 400 << QJsonValue(obj(R"({"Error":"bad"})")) << s("bad");
    QTest::newRow("null message falls to error") << http << 400 << QJsonValue(obj(R"({"message":null,"error":"e"})")) << s("e");
    // A message made only of spaces counts as missing, so the text for status 403 is used, the
    // same as for an empty body.
    QTest::newRow("blank message falls to status") << http << 403 << QJsonValue(obj(R"({"message":"  "})")) << s("没有权限执行该操作");
    QTest::newRow("403 empty body") << http << 403 << QJsonValue() << s("没有权限执行该操作");
    QTest::newRow("500 empty body") << http << 500 << QJsonValue() << s("请求失败（HTTP 500）");
    // Only the fields of an object body are shown to the user. A plain text body such as "oops" is
    // passed over for the status text.
    QTest::newRow("500 text body") << http << 500 << QJsonValue(s("oops")) << s("请求失败（HTTP 500）");
    QTest::newRow("time-out") << int(ApiException::Kind::Timeout) << 0 << QJsonValue() << s("网络连接失败");
    QTest::newRow("refused") << int(ApiException::Kind::Connection) << 0 << QJsonValue() << s("网络连接失败");
    QTest::newRow("other error") << -1 << 0 << QJsonValue(s("boom")) << s("boom");
    QTest::newRow("other error without text") << -1 << 0 << QJsonValue(s("")) << s("未知错误");
}

void TstTodo::errorTexts()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    if (kind < 0) {
        // For these rows the body column carries the exception's own text. The early return
        // matters, as -1 must not be cast to a Kind below.
        const std::runtime_error e(body.toString().toStdString());
        QTEST(describeTodoError(e), "text");
        return;
    }
    // Status 0 becomes "no status", as for a request that never got an answer. The last argument
    // is a description that no row expects to see in the text.
    const ApiException e(ApiException::Kind(kind), status ? std::optional<int>(status) : std::nullopt, body, s("d"));
    QTEST(describeTodoError(e), "text");
}

// Whole objects are compared, so a key too many fails as surely as a missing one, while the order
// of the keys does not matter.
void TstTodo::requestBodies()
{
    const QDateTime due(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
    // When creating, empty notes and a missing due date are left out of the body altogether; they
    // are not sent as null.
    QCOMPARE(TodoApiService::createBody(s("t"), s(""), std::nullopt, 1), obj(R"({"title":"t","priority":1})"));
    QCOMPARE(TodoApiService::createBody(s("t"), s("n"), due, 2),
             obj(R"({"title":"t","notes":"n","dueDate":"2026-03-01T08:30:00.000Z","priority":2})"));
    // Update: notes are null when cleared or not given; the due date null when cleared, left out
    // when not given.
    QCOMPARE(TodoApiService::updateBody(s("t"), s("n"), true, std::nullopt, true, 0),
             obj(R"({"title":"t","notes":null,"dueDate":null,"priority":0})"));
    QCOMPARE(TodoApiService::updateBody(s("t"), std::nullopt, false, std::nullopt, false, 1),
             obj(R"({"title":"t","notes":null,"priority":1})"));
    QCOMPARE(TodoApiService::updateBody(s("t"), s("n"), false, due, false, 1),
             obj(R"({"title":"t","notes":"n","dueDate":"2026-03-01T08:30:00.000Z","priority":1})"));
}

void TstTodo::authModeReading_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("mode");
    QTest::newRow("text 1") << s(R"({"authMode":"1"})") << int(TodoAuthMode::Individual);
    QTest::newRow("number 2") << s(R"({"authMode":2})") << int(TodoAuthMode::Global);
    // Cut to 1, which is Individual. Rounding would give 2, and the row above shows that 2 means
    // Global.
    QTest::newRow("pascal 1.7") << s(R"({"AuthMode":1.7})") << int(TodoAuthMode::Individual);
    QTest::newRow("missing") << s(R"({})") << int(TodoAuthMode::Global);
    QTest::newRow("garbage") << s(R"({"authMode":"x"})") << int(TodoAuthMode::Global);
}

void TstTodo::authModeReading()
{
    QFETCH(QString, json);
    // Reading takes two steps: the body gives a number, and the number gives the mode. The rows
    // check the two together.
    const int wire = TodoApiService::readAuthMode(QJsonDocument::fromJson(json.toUtf8()).object());
    QTEST(int(todoAuthModeFromWire(wire)), "mode");
}

void TstTodo::loadsOnceAtATimeAndFollowsTheHub()
{
    FakeApi api;
    TodoServer server(api);
    // One good task, one entry that is not an object and one task with an empty id; the bad
    // entries must not spoil the load.
    server.list = QJsonArray{taskJson(s("1"), s("one")), QJsonValue(5), taskJson(QString(), s("no id"))};
    lvtest::Gate gate;
    // Must be set before the notifier exists, because its constructor starts the first load at
    // once. The gate keeps that load running while the checks below are made.
    api.hold(s("request"), &gate);
    SignalRService hub(nullptr);
    lvtest::LogCapture logs;

    TodoListNotifier list(&api, &hub);
    QVERIFY(list.isLoading());
    list.load(); // a second load while the first runs: nothing
    emit hub.connectionStateChanged(true); // not subscribed before the first load ended
    QCOMPARE(api.count(s("request")), 1);
    gate.open();
    QTRY_VERIFY(list.hasData());
    // Still one request: neither the second load nor the early hub signal was saved up and run
    // after the first load ended.
    QCOMPARE(api.count(s("request")), 1);
    QCOMPARE(api.log().first().arg<QUrlQuery>(2).queryItemValue(s("status")), s("all"));
    QCOMPARE(idsOf(list.tasks()), QStringList{s("1")}); // the number and the id-less task are skipped

    server.list.append(taskJson(s("2"), s("two")));
    // The connection is lost and then comes back. Only the return causes a reload, as the total at
    // the end confirms.
    emit hub.connectionStateChanged(false);
    emit hub.connectionStateChanged(true);
    QTRY_COMPARE(list.count(), 2);
    server.list.append(taskJson(s("3"), s("three")));
    emit hub.appResumed();
    QTRY_COMPARE(list.count(), 3);
    QVERIFY(logs.contains(s("[TodoListNotifier] INFO: App resumed, refreshing todos")));
    // The first load, the reconnect and the resume, one request each.
    QCOMPARE(api.count(s("request")), 3);
}

void TstTodo::failedLoadKeepsTheList()
{
    FakeApi api;
    TodoServer server(api);
    // Set before the notifier is built, since its constructor already sends the first request.
    server.failures.insert(s("GET /api/todos"), FakeApi::http(500));
    SignalRService hub(nullptr);
    lvtest::LogCapture logs;
    TodoListNotifier list(&api, &hub);
    QTRY_COMPARE(list.errorText(), s("请求失败（HTTP 500）"));
    QVERIFY(logs.contains(s("[TodoListNotifier] WARNING: Failed to load todos:")));

    server.failures.clear();
    server.list = QJsonArray{taskJson(s("1"), s("one"))};
    lvtest::await(list.load());
    QVERIFY(list.hasData());
    server.failures.insert(s("GET /api/todos"), FakeApi::unreachable());
    lvtest::await(list.load());
    QVERIFY(list.hasData()); // a loaded list stays visible
    QCOMPARE(list.count(), 1);
    // With a list on show, a failed refresh does not publish an error text either. In the first
    // part of this test there was no list yet, so the error was shown.
    QVERIFY(list.errorText().isEmpty());
}

void TstTodo::refusedChangesAreRolledBack_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("route");
    // The task b is the middle one of three, so a rollback that merely put it back at the end
    // would be noticed.
    QTest::newRow("delete") << s("delete") << s("DELETE /api/todos/b");
    QTest::newRow("complete") << s("toggle") << s("PATCH /api/todos/b/status");
    QTest::newRow("cancel") << s("cancel") << s("PATCH /api/todos/b/status");
}

void TstTodo::refusedChangesAreRolledBack()
{
    QFETCH(QString, op);
    QFETCH(QString, route);
    FakeApi api;
    TodoServer server(api);
    server.list = QJsonArray{taskJson(s("a"), s("a"), R"({"dueDate":"2026-01-01T00:00:00Z"})"),
                             taskJson(s("b"), s("b"), R"({"dueDate":"2026-02-01T00:00:00Z"})"),
                             taskJson(s("c"), s("c"), R"({"dueDate":"2026-03-01T00:00:00Z"})")};
    SignalRService hub(nullptr);
    TodoListNotifier list(&api, &hub);
    QTRY_VERIFY(list.hasData());
    // A copy of the loaded list with all its fields, taken before any change, to compare with
    // after the rollback.
    const QList<TodoTask> before = list.tasks();
    server.failures.insert(route, FakeApi::http(403, obj(R"({"message":"该任务由其它代理创建"})")));

    // What the list shows while the request is on its way.
    QStringList seen;
    connect(&list, &TodoListNotifier::listChanged, &list, [&] {
        // During a delete the task is already missing from the list, so the pointer can be null
        // here.
        const TodoTask* b = list.find(s("b"));
        seen << (b ? b->status() : s("gone"));
    });
    QString shown;
    try {
        if (op == s("delete"))
            lvtest::await(list.deleteTodo(s("b")));
        else if (op == s("toggle"))
            lvtest::await(list.toggleCompleted(*list.find(s("b")), true));
        else
            lvtest::await(list.setStatus(s("b"), s("cancelled"), s("")));
        // Reached only if no exception came through. The change must be undone, and the refusal
        // must also reach the caller so that its text can be shown.
        QFAIL("the refusal was not passed on");
    } catch (const ApiException& e) {
        shown = describeTodoError(e);
    }
    QCOMPARE(shown, s("该任务由其它代理创建"));
    // The first notification comes from the change made ahead of the server's answer; the rollback
    // follows it. For "toggle" the first entry is therefore "completed".
    QCOMPARE(seen.first(), op == s("delete") ? s("gone") : op == s("toggle") ? s("completed") : s("cancelled"));
    QCOMPARE(list.tasks(), before); // back in its sorted place, unchanged
    // If b had stayed deleted, completed or cancelled, only 2 would be open.
    QCOMPARE(list.openCount(), 3);
}

void TstTodo::createAndUpdate()
{
    FakeApi api;
    TodoServer server(api);
    server.list = QJsonArray{taskJson(s("a"), s("old"), R"({"notes":"n","priority":0})")};
    SignalRService hub(nullptr);
    lvtest::LogCapture logs;
    TodoListNotifier list(&api, &hub);
    QTRY_VERIFY(list.hasData());

    server.answers.insert(s("POST /api/todos"), taskJson(s("new"), s("Title"), R"({"priority":2})"));
    const std::optional<TodoTask> created = lvtest::await(list.createTodo(s("Title"), std::nullopt, std::nullopt, 2));
    QVERIFY(created);
    QCOMPARE(list.find(s("new"))->priority, 2);
    QVERIFY(logs.contains(s("[TodoListNotifier] INFO: Created todo: id=new, title=Title")));

    // An answer without an id: the list is reloaded and nothing is returned.
    server.answers.insert(s("POST /api/todos"), QJsonObject());
    // Added on the server side only, so finding it in the list later proves that a reload took
    // place.
    server.list.append(taskJson(s("srv"), s("from reload")));
    QVERIFY(!lvtest::await(list.createTodo(s("x"), std::nullopt, std::nullopt, 1)));
    QVERIFY(list.find(s("srv")));

    // An update answered without a task: the local copy with the new fields.
    const QDateTime due(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    // Notes are cleared by the flag, the due date is set and the priority goes from 0 to 2. No PUT
    // answer is prepared, so the empty object comes back and the new values must be taken from the
    // call itself.
    lvtest::await(list.updateTodo(s("a"), s("renamed"), std::nullopt, true, due, false, 2));
    const TodoTask* a = list.find(s("a"));
    QCOMPARE(a->title, s("renamed"));
    QVERIFY(!a->notes);
    QCOMPARE(*a->dueDate, due);
    QCOMPARE(server.bodies.last(), obj(R"({"title":"renamed","notes":null,"dueDate":"2026-05-01T09:00:00.000Z","priority":2})"));
    QCOMPARE(server.calls.last(), s("PUT /api/todos/a"));
    // An update of a task not in the list changes nothing locally.
    const int before = list.count();
    lvtest::await(list.updateTodo(s("zzz"), s("t"), std::nullopt, false, std::nullopt, false, 1));
    QCOMPARE(list.count(), before);
}

void TstTodo::todoChangedEvents()
{
    FakeApi api;
    TodoServer server(api);
    server.list = QJsonArray{taskJson(s("a"), s("a")), taskJson(s("b"), s("b"))};
    SignalRService hub(nullptr);
    TodoListNotifier list(&api, &hub);
    QTRY_VERIFY(list.hasData());
    // Created after the first load, so the signals of that load are not counted.
    QSignalSpy changed(&list, &TodoListNotifier::listChanged);

    // A "created" event for an id already in the list replaces that row, so the count stays at 2.
    emit hub.todoChanged(s("created"), taskJson(s("a"), s("replaced"), R"({"agentId":"g","agentName":"Bot"})"));
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.find(s("a"))->title, s("replaced"));
    emit hub.todoChanged(s("Created"), taskJson(s("c"), s("from agent")));
    QCOMPARE(list.count(), 3);
    // The event type is matched without regard to case, and a delete needs nothing but the id,
    // here in its Pascal spelling.
    emit hub.todoChanged(s("Deleted"), QJsonObject{{s("Id"), s("b")}});
    QVERIFY(!list.find(s("b")));
    // This event and the next two must be ignored: an unknown id to delete, an empty type, and a
    // task without an id.
    emit hub.todoChanged(s("DELETED"), taskJson(s("unknown"), s("x")));
    emit hub.todoChanged(QString(), taskJson(s("d"), s("no type")));
    emit hub.todoChanged(s("updated"), obj(R"({"title":"no id"})"));
    QCOMPARE(idsOf(list.tasks()).size(), 2);
    QVERIFY(!list.find(s("d")));
    // One signal each for the replaced, the added and the deleted row. The three ignored events
    // send none.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(api.count(s("request")), 1); // live events change rows, never re-list
}

void TstTodo::settings()
{
    FakeApi api;
    TodoServer server(api);
    server.answers.insert(s("GET /api/todos/settings"), obj(R"({"authMode":"1"})"));
    lvtest::LogCapture logs;
    TodoSettingsNotifier settings(&api);
    QTRY_VERIFY(settings.hasData());
    QCOMPARE(*settings.mode(), TodoAuthMode::Individual);

    server.failures.insert(s("PUT /api/todos/settings"), FakeApi::http(500));
    // A refused change throws to the caller, and the mode checked next is still the old one.
    QVERIFY_THROWS_EXCEPTION(ApiException, lvtest::await(settings.setAuthMode(TodoAuthMode::Global)));
    QCOMPARE(*settings.mode(), TodoAuthMode::Individual);
    server.failures.clear();
    lvtest::await(settings.setAuthMode(TodoAuthMode::Global));
    QCOMPARE(*settings.mode(), TodoAuthMode::Global);
    // Global is written as 0, although 2 and unreadable values are also read as Global.
    QCOMPARE(server.bodies.last(), obj(R"({"authMode":0})"));
    QVERIFY(logs.contains(s("[TodoSettingsNotifier] INFO: Todo authMode updated: 0")));

    // A failed reload keeps the mode; a first load that fails publishes the error.
    server.failures.insert(s("GET /api/todos/settings"), FakeApi::unreachable());
    lvtest::await(settings.load());
    QVERIFY(settings.hasData());
    // A second holder on the same failing route. It has no earlier mode to keep, so the error is
    // published.
    TodoSettingsNotifier failing(&api);
    QTRY_COMPARE(failing.errorText(), s("网络连接失败"));
}

QTEST_GUILESS_MAIN(TstTodo)
#include "tst_todo.moc"
