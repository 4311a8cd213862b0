// The list screen's rows (badges, avatars with "+n", card time, rows changed in place) and the
// create screen's rules (input checks, selection, request and the place it goes to).
#include "meeting_fixture.h"

#include "features/meeting/providers/meeting_list_model.h"
#include "features/meeting/providers/meeting_list_notifier.h"
#include "features/meeting/services/meeting_api_service.h"
#include "features/meeting/services/meeting_create_form.h"
#include "services/signalr_service.h"
#include "support/coro_wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using namespace lvtest;

// Each test builds its own fake API, service and list holder, so queued answers and request counts
// do not leak from one test to the next. The list loads by itself after construction, which is why
// the tests wait for it before they act.
class TestMeetingListScreens : public QObject {
    Q_OBJECT
private slots:
    void listRows()
    {
        FakeApi api;
        SignalRService hub(nullptr);
        // The first room has seven agents, two more than the avatars shown. The second is dated a
        // month earlier, so it stays in row 1 when the list sorts newest first.
        api.queue("request", QJsonArray{roomJson("big", 0, {"a1", "a2", "a3", "a4", "a5", "a6", "a7"}),
                                        roomJson("r2", 1, {"a1", "a2"}, "2026-02-01T00:00:00")});
        MeetingApiService meetings(&api);
        MeetingListNotifier list(&meetings, &hub);
        MeetingListModel model(&list);
        // Checks the model's consistency on each of its signals and reports a breach as a test
        // failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(model.rowCount(), 2);
        const QModelIndex big = model.index(0);
        QCOMPARE(model.data(big, MeetingListModel::AvatarsRole).toList().size(), 5);
        // 7 agents less the 5 avatars leaves "+2"; the two-agent room below gives 0, not a
        // negative number.
        QCOMPARE(model.data(big, MeetingListModel::ExtraCountRole).toInt(), 2);
        QCOMPARE(model.data(big, MeetingListModel::StatusTextRole).toString(), QString("准备中"));
        QCOMPARE(model.data(model.index(1), MeetingListModel::ExtraCountRole).toInt(), 0);
        // The expected text is converted to local time as well, so the check holds in whatever
        // time zone the machine runs.
        QCOMPARE(model.data(big, MeetingListModel::CreatedTextRole).toString(),
                 QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).toLocalTime().toString("MM/dd HH:mm"));

        // An ended room is one changed row, not a new list.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Both spies are made after the load has finished, otherwise its own signals would be
        // counted too.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The patch happens during the emit, so the checks can follow without waiting for the
        // event loop.
        emit hub.meetingStatusChanged("r2", 2);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model.data(model.index(1), MeetingListModel::StatusTextRole).toString(), QString("已结束"));
        QCOMPARE(model.data(model.index(1), MeetingListModel::StatusColorRole).value<QColor>(), QColor("#9CA3AF"));
    }

    void createRules_data()
    {
        // Each row breaks one rule and keeps the other, so the message shows which check refused
        // the form.
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QStringList>("agents");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank topic") << "   " << QStringList{"a1", "a2"} << "请输入会议主题";
        QTest::newRow("one agent") << "Plan" << QStringList{"a1"} << "请至少选择 2 个在线代理";
    }
    void createRules()
    {
        QFETCH(QString, topic);
        QFETCH(QStringList, agents);
        QFETCH(QString, message);
        FakeApi api;
        api.queue("request", QJsonArray{});
        MeetingApiService meetings(&api);
        MeetingListNotifier list(&meetings, nullptr);
        QTRY_VERIFY(list.state().hasData());
        MeetingCreateForm form;
        form.attach(&list);
        form.setTopic(topic);
        for (const QString& a : agents)
            form.toggle(a, true);
        // The button depends on the selection alone: the blank topic with two agents still gives
        // true, and the topic is refused only in handleCreate().
        QCOMPARE(form.canCreate(), agents.size() >= 2);
        QCOMPARE(form.showsSelectionWarning(), agents.size() < 2);
        QSignalSpy messages(&form, &MeetingCreateForm::message);
        await(form.handleCreate());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), message);
        QCOMPARE(messages.at(0).at(1).toInt(), 4000);
        QVERIFY(messages.at(0).at(2).toBool()); // on the error colour
        QCOMPARE(api.count("request"), 1); // only the list's own load
    }

    void createSendsAndGoes()
    {
        FakeApi api;
        api.queue("request", QJsonArray{});
        MeetingApiService meetings(&api);
        MeetingListNotifier list(&meetings, nullptr);
        QTRY_VERIFY(list.state().hasData());
        MeetingCreateForm form;
        form.attach(&list);
        // The spaces around the topic and the blank objective must not reach the server; the
        // request compared at the end has "Plan" and no objective key.
        form.setTopic("  Plan ");
        form.setObjective("   ");
        form.setMode(1);
        form.toggle("a2", true);
        form.toggle("off", false); // offline: cannot be selected
        form.toggle("a1", true);
        // Selection order is kept, not sorted: a2 was chosen before a1, and the request sends them
        // that way.
        QCOMPARE(form.selectedIds(), QStringList({"a2", "a1"}));
        // An agent selected while online stays selected when it goes offline.
        form.setSelected("a2", false, false);
        // Still two, because the offline rule stops an agent from being added, not one already
        // chosen from staying.
        QCOMPARE(form.selectedCount(), 2);

        QSignalSpy created(&form, &MeetingCreateForm::created);
        QSignalSpy messages(&form, &MeetingCreateForm::message);
        api.queueFailure("request", FakeApi::http(500));
        await(form.handleCreate());
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.at(0).at(0).toString().startsWith("创建失败: "));
        QVERIFY(messages.at(0).at(2).toBool());
        // After a failure the form is usable again with its input intact, so the second attempt
        // needs no setter calls.
        QVERIFY(!form.creating());
        QVERIFY(form.canCreate());

        // Two answers in the order they are used: the new room's id for the POST, then the list
        // for the reload that follows it.
        api.queue("request", QJsonObject{{"id", "r9"}});
        api.queue("request", QJsonArray{roomJson("r9")});
        await(form.handleCreate());
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.at(0).at(0).toString(), QString("/meeting/r9"));
        // Index 2 because the list's load is 0 and the failed POST is 1. The keys are alphabetical
        // since QJsonObject keeps them sorted.
        QCOMPARE(requestTexts(api).at(2), QString(R"(POST /api/meetings {"agentIds":["a2","a1"],"mode":1,"topic":"Plan"})"));
    }
};

// Returns the QTest result, which is 0 when all tests pass; main() adds it to those of the other
// suites.
int runMeetingListScreenTests(int argc, char** argv)
{
    TestMeetingListScreens t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_meeting_list_screens.moc"
