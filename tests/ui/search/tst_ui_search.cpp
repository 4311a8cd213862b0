// The search screen in the real window, offscreen, against the fake REST client: a query typed in
// the field lists the cached message with its words highlighted, and choosing it opens the
// conversation at that message, paging in the older history it lies in. Ctrl+F in the chat opens
// the search of that conversation.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/router.h"
#include "fake_api.h"
#include "features/auth/providers/auth_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "features/search/services/search_index.h"
#include "platform/path_provider.h"
#include "services/chat_storage_service.h"
#include "services/download_layout.h"
#include "services/hub_session.h"
#include "services/signalr_service.h"
#include "quiet_hub.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

const QString kAgent = QStringLiteral("a1");
constexpr int kCount = 160;
constexpr int kTarget = 12; // deep in the history: three pages back
const QDateTime kStart = QDateTime::currentDateTimeUtc().addDays(-3);

MessageModel message(int i)
{
    MessageModel m;
    m.id = QStringLiteral("m-%1").arg(i, 3, 10, QLatin1Char('0'));
    m.agentId = kAgent;
    m.senderType = i % 2;
    m.content = i == kTarget ? QStringLiteral("请把季度预算表发给财务部") : QStringLiteral("第%1条普通消息").arg(i);
    m.sentAt = kStart.addSecs(qint64(i) * 300);
    m.isDelivered = true;
    return m;
}

struct SearchApp {
    lvtest::TempPreferences prefs;
    QTemporaryDir dir;
    FixedPathProvider paths;
    lvtest::FakeApi api;
    QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    SearchApp()
    {
        paths.downloads = dir.path() + QStringLiteral("/Downloads");
        paths.documents = dir.path() + QStringLiteral("/Documents");
        paths.temporary = dir.path() + QStringLiteral("/tmp");
        PathProvider::setInstance(&paths);
        // The device holds the whole conversation in its cache.
        QList<MessageModel> all;
        for (int i = 0; i < kCount; ++i)
            all << message(i);
        const QString folder = resolveAgentDownloadDir(kAgent, QStringLiteral("Bot"));
        QDir().mkpath(folder);
        QFile f(ChatStorageService::getMsgFilePath(folder));
        if (f.open(QIODevice::WriteOnly))
            f.write(ChatStorageService::encodeFileContent(all));
        f.close();

        api.storedToken = QStringLiteral("token");
        api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "alice"}, {"displayName", "Alice"},
                                             {"createdAt", "2026-01-01T00:00:00Z"}});
        api.answer("getAgents", QJsonArray{QJsonObject{{"id", kAgent}, {"name", "Bot"}, {"isOnline", true}}});
        api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject()}});
        api.answer("request GET /api/meetings", QJsonArray());
        api.answer("request GET /api/todos", QJsonArray());
        api.answer("request GET /api/todos/settings", QJsonObject{{"mode", 0}});
        // The server pages the same history, newest first, 50 at a time.
        api.handle("getMessages", [all](const lvtest::ApiCall& call) -> QJsonValue {
            const auto q = call.arg<lv::MessagesQuery>(1);
            QList<MessageModel> older;
            for (const MessageModel& m : all)
                if ((!q.before || m.sentAt < *q.before) && (!q.after || m.sentAt > *q.after))
                    older << m;
            const qsizetype from = qMax<qsizetype>(0, older.size() - q.pageSize);
            QJsonArray page;
            for (qsizetype i = from; i < older.size(); ++i)
                page.append(older.at(i).toJson());
            return QJsonObject{{"messages", page}, {"hasMore", from > 0}};
        });
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(900, 760);
    }
    ~SearchApp()
    {
        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
    }
};

} // namespace

class TstUiSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void aChosenResultOpensTheChatAtThatMessage()
    {
        SearchApp a;
        QTRY_COMPARE(a.container->auth()->state().status, AuthStatus::authenticated);
        a.container->router()->go(QStringLiteral("/search"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("searchScreen"));
        QTRY_COMPARE(a.container->searchIndex()->status(), SearchIndex::Status::Ready);
        QCOMPARE(a.ui->text("searchHint"), QStringLiteral("输入关键词，搜索所有聊天记录"));

        // Typed into the field: results follow without any other action.
        QQuickItem* field = a.ui->find("searchField");
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        field->setProperty("text", QStringLiteral("预算"));
        QTRY_VERIFY(a.ui->find("result_m-012"));
        QQuickItem* row = a.ui->find("result_m-012");
        QCOMPARE(a.ui->find("searchResults")->property("count").toInt(), 1);
        const QString excerpt = row->findChild<QQuickItem*>("resultExcerpt")->property("text").toString();
        QVERIFY2(excerpt.contains(QStringLiteral(">预算</font></b>")), qPrintable(excerpt));
        QCOMPARE(row->findChild<QQuickItem*>("resultAgent")->property("text").toString(), QStringLiteral("Bot"));
        a.ui->screenshot(QStringLiteral("search-results.png"));

        // A text nothing holds.
        field->setProperty("text", QStringLiteral("(.*)?[x"));
        QTRY_COMPARE(a.ui->text("searchHint"), QStringLiteral("没有找到相关消息"));
        QCOMPARE(a.ui->find("searchResults")->property("count").toInt(), 0);

        // Chosen: the chat opens, pages in older history and shows that message.
        field->setProperty("text", QStringLiteral("季度预算表"));
        QTRY_VERIFY(a.ui->find("result_m-012"));
        a.ui->click("result_m-012");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("chatScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(a.ui->find("message_m-012"), 20000);
        QQuickItem* list = a.ui->find("messageList");
        QTRY_VERIFY([&] {
            QQuickItem* bubble = a.ui->find("message_m-012");
            if (!bubble || !bubble->isVisible())
                return false;
            const QPointF top = bubble->mapToItem(list, QPointF(0, 0));
            return top.y() >= 0 && top.y() + bubble->height() <= list->height();
        }());
        QVERIFY(a.container->chat(kAgent)->store().size() > 100);
        a.ui->screenshot(QStringLiteral("search-opened-chat.png"));

        // Up in the empty composer: the user's last message is hours old, past the recall window.
        QQuickItem* input = a.ui->find("messageInput");
        QVERIFY(input);
        input->forceActiveFocus();
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(a.ui->window, Qt::Key_Up);
        QTest::qWait(100);
        QVERIFY(!a.ui->findObject("editDialog")->property("visible").toBool());
        // A message the user just sent may still be edited: Up opens the edit dialog with it.
        MessageModel fresh = message(kCount);
        fresh.senderType = 0;
        fresh.content = QStringLiteral("刚发出的消息");
        fresh.sentAt = QDateTime::currentDateTimeUtc();
        emit a.container->signalR()->messageReceived(fresh);
        QTRY_VERIFY(a.container->chat(kAgent)->store().contains(fresh.id));
        input->forceActiveFocus();
        QTest::keyClick(a.ui->window, Qt::Key_Up);
        QObject* dialog = a.ui->findObject("editDialog");
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("messageId").toString(), fresh.id);
        QTest::keyClick(a.ui->window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // Ctrl+F in the chat: the search of this conversation.
        QTest::keyClick(a.ui->window, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("searchScreen"));
        QCOMPARE(a.container->router()->location(), Router::searchLocation(kAgent));
        QTRY_COMPARE(a.ui->text("searchHint"), QStringLiteral("输入关键词，搜索这段聊天记录"));
    }
};

QTEST_MAIN(TstUiSearch)
#include "tst_ui_search.moc"
