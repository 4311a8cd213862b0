// The three recording screens on the offscreen platform, driven through the real window: the
// library (cards, the delete confirmation), the recording screen (start, pause, the stop
// confirmation and the move to the send screen; a fake audio recorder) and the send screen (the
// agent picker, a failed send with its banner and retry, success).

#include "../../unit/app/fake_api.h"
#include "../../unit/meeting_recording/recording_fixture.h"
#include "app/app_container.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/providers/recording_library_provider.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "platform/path_provider.h"
#include "services/agent_avatar_cache_service.h"
#include "services/hub_session.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "ui_harness.h"

#include <QQuickStyle>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;
using rectest::s;

namespace {

using lvtest::QuietHub;

// The REST fake: two agents, uploads and messages that succeed unless told to fail.
class RecFakeApi : public lvtest::AccountsFakeApi {
public:
    RecFakeApi()
    {
        // A stored token lets start-up reach the main shell, which the App constructor waits for;
        // without one the app would stop at the sign-in screen.
        token = s("stored-token");
        answerEmptyShell();
        // One agent is online and the other offline, so the picker in send() has to show both
        // state labels.
        answer(s("getAgents"),
               QJsonArray{QJsonObject{{s("id"), s("g1")}, {s("name"), s("Alpha")}, {s("isOnline"), true},
                                      {s("createdAt"), s("2025-03-01T14:05:09Z")}},
                          QJsonObject{{s("id"), s("g2")}, {s("name"), s("Beta")}, {s("isOnline"), false},
                                      {s("createdAt"), s("2025-03-01T14:05:09Z")}}});
        handle(s("uploadFileWithProgress"), [this](const lvtest::ApiCall& c) -> QJsonValue {
            // The count is read and lowered on every upload, so a test may set it after
            // construction. With 1, the first call sees 1 and throws, the second sees 0 and
            // succeeds, and later calls see negative numbers and succeed too.
            if (failUploads-- > 0)
                throw http(500, QJsonObject{{s("message"), s("upload refused")}});
            return QJsonObject{{s("mediaUrl"), s("/media/") + c.arg<UploadFile>(0).fileName}};
        });
        answer(s("sendMessage"), QJsonObject{{s("id"), s("m1")}});
        answer(s("getMessages"), QJsonObject{{s("messages"), QJsonArray()}});
    }
    int failUploads = 0;
};

// The window is built on the container, and the container holds pointers to api and hub. The fakes
// are therefore declared first and outlive both.
struct App {
    lvtest::TempPreferences prefs;
    rectest::TempDocuments docs;
    RecFakeApi api;
    QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    App()
    {
        AgentAvatarCacheService::resetCacheDir();
        AppContainer::Overrides o{.api = &api, .hub = &hub};
        // Each call hands a new fake recorder to the caller, which owns it through the unique_ptr.
        o.audioRecorders = [] { return std::unique_ptr<AudioRecorder>(new rectest::FakeRecorder); };
        container = std::make_unique<AppContainer>(o);
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(420, 860);
        QTRY_COMPARE(ui->topScreen(), s("mainShell"));
    }
    ~App()
    {
        // The window goes before the container it was built from. The cache directory is reset
        // last, once nothing of this app is left to use it, because that state is static and would
        // carry over into the next test.
        ui.reset();
        container.reset();
        AgentAvatarCacheService::resetCacheDir();
    }

    // Routes and waits until the expected screen is on top, so the checks that follow don't read
    // the previous one. The QTRY macros return from the enclosing function on failure, so helpers
    // using them must return void.
    void go(const QString& location, const QString& screen)
    {
        container->router()->go(location);
        QTRY_COMPARE(ui->topScreen(), screen);
    }
    // Every visible text of the window, the popups' included.
    QStringList texts() const
    {
        QStringList out;
        // The walk starts one level above the content item when it has a parent, so that popups
        // placed beside the content are reached as well.
        QList<QQuickItem*> queue{ui->window->contentItem()->parentItem() ? ui->window->contentItem()->parentItem()
                                                                         : ui->window->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            // Skipping a hidden item also drops its whole subtree, since its children are never
            // queued.
            if (!item->isVisible())
                continue;
            const QString t = item->property("text").toString();
            // Other items, such as buttons, have a "text" property too. Only Text items and their
            // subclasses count, so a label is not listed twice and the content of input fields is
            // left out.
            if (!t.isEmpty() && item->inherits("QQuickText"))
                out << t;
            queue.append(item->childItems());
        }
        return out;
    }
    // Matches a whole text, not a part of one: "已暂停" on the screen does not satisfy a check for
    // "暂停".
    bool shows(const QString& text) const { return texts().contains(text); }
    QString message() const { return container->messages()->visible() ? container->messages()->text() : QString(); }
    void tap(const QString& name) const
    {
        QTRY_VERIFY2(ui->find(name) && ui->find(name)->isVisible(), qPrintable(name));
        QTest::qWait(popupSettleMs); // a popup that has just opened is still moving
        // Looked up again after the wait, as the item found earlier may have been replaced
        // meanwhile.
        ui->click(ui->find(name));
    }
    bool visible(const QString& name) const
    {
        QQuickItem* item = ui->find(name);
        return item && item->isVisible();
    }
    static constexpr int popupSettleMs = 350;
};

} // namespace

class TstUiRecordings : public QObject {
    Q_OBJECT

private slots:
    // The style has to be chosen before any Controls QML is loaded; initTestCase runs ahead of the
    // first App.
    void initTestCase() { QQuickStyle::setStyle(s("Material")); }

    void library()
    {
        App a;
        a.go(s("/recordings"), s("recordingLibraryScreen"));
        QTRY_VERIFY(a.shows(s("暂无录音")));
        QVERIFY(a.shows(s("开会时点击开始录音，结束后可交给代理整理纪要")));

        RecordingSession sent = rectest::makeSession(s("mrec_1765780000000"), {60000}, true, RecordingSessionStatus::sent);
        sent.targetAgentName = s("纪要助手");
        // The agent name was set on the returned object only, so the session is saved again to put
        // it in storage.
        RecordingStorage::saveMeta(sent);
        rectest::makeSession(s("mrec_1765790000000"), {902500, 3000}, true, RecordingSessionStatus::stopped);
        // Both sessions were written after the screen had opened on an empty library, so the list
        // must be read again.
        a.container->recordingLibrary()->refresh();
        QTRY_VERIFY(a.shows(s("待发送")));
        QVERIFY(a.shows(s("已发送")));
        QVERIFY(a.shows(s("已发送给 纪要助手")));
        QVERIFY(a.shows(s("会议录音 mrec_1765790000000")));

        // Delete the newest (the first card): asked first; "取消" keeps it.
        a.tap(s("cardMenu"));
        a.tap(s("cardDelete"));
        QTRY_VERIFY(a.shows(s("删除「会议录音 mrec_1765790000000」的 2 段录音文件？\n\n此操作不可恢复。")));
        a.tap(s("recordingDeleteCancel"));
        QTRY_VERIFY(!a.visible(s("recordingDeleteText")));
        QCOMPARE(RecordingStorage::loadAll().size(), 2);
        a.tap(s("cardMenu"));
        a.tap(s("cardDelete"));
        a.tap(s("recordingDeleteAction"));
        QTRY_COMPARE(a.message(), s("录音已删除"));
        QTRY_VERIFY(!a.shows(s("待发送")));
        QCOMPARE(RecordingStorage::loadAll().size(), 1);
    }

    void recording()
    {
        App a;
        rectest::makeSession(s("mrec_1765790000000"), {60000}, true, RecordingSessionStatus::stopped);
        a.go(s("/recordings/record"), s("recordingScreen"));
        QTRY_VERIFY(a.shows(s("有录音尚未发送")));
        // The single segment of 60000 ms is shown as 01:00.
        QVERIFY(a.shows(s("会议录音 mrec_1765790000000 · 1 段 · 01:00")));
        QVERIFY(a.shows(s("会议录音")));
        QVERIFY(a.shows(s("分段录制")));

        a.tap(s("startButton"));
        QTRY_VERIFY(a.shows(s("录音中")));
        QVERIFY(a.shows(s("会议录音中")));
        QVERIFY(a.shows(s("第 1 段")));
        QVERIFY(a.shows(s("返回列表或切后台录音将继续（通知栏可见状态）。")));
        QVERIFY(!a.shows(s("有录音尚未发送")));

        a.tap(s("pauseButton"));
        QTRY_VERIFY(a.shows(s("已暂停")));
        QVERIFY(a.shows(s("继续")));
        // The same button pauses and resumes; only its label changes.
        a.tap(s("pauseButton"));
        QTRY_VERIFY(a.shows(s("暂停")));

        // The stop confirmation: "继续录音" keeps recording, "结束" stops and opens the send screen.
        a.tap(s("stopButton"));
        QTRY_VERIFY(a.visible(s("stopDialogText")));
        // The elapsed time depends on how fast the test runs, so only its start is compared: 00:00
        // to 00:09 pass, 00:10 would not.
        QVERIFY2(a.ui->text(s("stopDialogText")).startsWith(s("本次已录 00:0")), qPrintable(a.ui->text(s("stopDialogText"))));
        QVERIFY(a.ui->text(s("stopDialogText"))
                    .endsWith(s("，共 1 段。\n\n结束后进入发送页，可选择代理整理会议纪要、待办与后续安排。")));
        a.tap(s("stopDialogCancel"));
        QTRY_VERIFY(!a.visible(s("stopDialogText")));
        QVERIFY(a.container->meetingRecorder()->isActive());
        a.tap(s("stopButton"));
        a.tap(s("stopDialogAction"));
        QTRY_COMPARE(a.ui->topScreen(), s("recordingSendScreen"));
        QCOMPARE(a.container->meetingRecorder()->phase(), RecordingPhase::stopped);
        QTRY_VERIFY(a.shows(s("发送录音")));
    }

    void send()
    {
        App a;
        a.api.failUploads = 1;
        rectest::makeSession(s("mrec_1765790000000"), {902500, 3000}, true, RecordingSessionStatus::stopped);
        a.go(s("/recordings/send/mrec_1765790000000"), s("recordingSendScreen"));
        QTRY_VERIFY(a.shows(s("选择接收代理")));
        // 902500 ms is 902 whole seconds, or 15:02; the half second is dropped.
        QVERIFY(a.shows(s("第 1 段 · 15:02")));
        QVERIFY(a.shows(s("待发送")));
        QVERIFY(!a.ui->find(s("sendButton"))->isEnabled());
        QCOMPARE(a.ui->text(s("sendButtonText")), s("发送给代理"));

        // The picker: both agents with their state; choosing one makes it the target.
        a.tap(s("targetCard"));
        QTRY_VERIFY(a.shows(s("选择代理")));
        QTRY_VERIFY(a.shows(s("Beta")));
        QVERIFY(a.shows(s("在线")));
        QVERIFY(a.shows(s("离线")));
        QQuickItem* alpha = nullptr;
        // The condition is run again until the delegate exists. Rows are told apart by the name in
        // their model data, and the search ends as soon as one matches.
        QTRY_VERIFY([&] {
            QQuickItem* root = a.ui->window->contentItem();
            QList<QQuickItem*> queue{root->parentItem() ? root->parentItem() : root};
            while (!queue.isEmpty() && !alpha) {
                QQuickItem* item = queue.takeFirst();
                if (item->inherits("QQuickItemDelegate") && item->isVisible()
                    && item->property("modelData").toMap().value(s("name")) == s("Alpha"))
                    alpha = item;
                queue.append(item->childItems());
            }
            return alpha != nullptr;
        }());
        QTest::qWait(400); // the sheet has come up
        a.ui->click(alpha);
        QTRY_COMPARE(a.ui->text(s("targetLabel")), s("Alpha"));
        QVERIFY(a.shows(s("收到全部语音后整理纪要与待办")));
        QTRY_VERIFY(a.ui->find(s("sendButton"))->isEnabled());

        // The first upload fails: the banner and "重试发送"; the retry finishes the send.
        a.tap(s("sendButton"));
        QTRY_VERIFY(a.visible(s("sendErrorBanner")));
        QVERIFY(a.shows(s("发送失败")));
        QVERIFY2(a.ui->text(s("sendErrorText")).endsWith(s("\n已完成的段不会重复发送，点击下方按钮重试。")),
                 qPrintable(a.ui->text(s("sendErrorText"))));
        QCOMPARE(a.ui->text(s("sendButtonText")), s("重试发送"));
        a.tap(s("sendButton"));
        QTRY_VERIFY(a.visible(s("sentView")));
        QVERIFY(a.shows(s("已发送给「Alpha」")));
        QVERIFY(a.shows(s("共 2 段，代理收到全部语音后会整理会议纪要、待办与后续安排。")));
        QVERIFY(a.shows(s("发送完成")));
        // One refused upload plus one successful upload for each of the two segments makes 3. A
        // fourth would mean that a segment was sent twice.
        QCOMPARE(a.api.count(s("uploadFileWithProgress")), 3);
        // Read back from storage, so the sent state is proved to be saved and not merely
        // displayed.
        QCOMPARE(RecordingStorage::loadMeta(s("mrec_1765790000000"))->status, RecordingSessionStatus::sent);
        a.tap(s("toChatButton"));
        QTRY_COMPARE(a.ui->topScreen(), s("chatScreen"));
    }
};

QTEST_MAIN(TstUiRecordings)
#include "tst_ui_recordings.moc"
