// Sending: text, one and several attachments (with servers that honour or ignore mediaItems), the
// merge of send responses, the thinking placeholder, voice messages and the failure log lines.

#include "chat_fixture.h"

#include "../downloads/audio_fixtures.h"
#include "support/test_env.h"

#include <QTest>

using namespace lv;
using namespace lvtest;

namespace {

// "name|mime|url" -> an item (empty parts are absent).
QList<MediaItemModel> itemsFrom(const QStringList& specs)
{
    QList<MediaItemModel> items;
    for (const QString& spec : specs) {
        // value() returns an empty string for a part that does not exist, so a spec with fewer
        // than three parts leaves the remaining fields unset and does not fail.
        const QStringList p = spec.split(u'|');
        MediaItemModel item;
        if (!p.value(0).isEmpty())
            item.mediaFileName = p.value(0);
        if (!p.value(1).isEmpty())
            item.mediaMime = p.value(1);
        if (!p.value(2).isEmpty())
            item.mediaUrl = p.value(2);
        item.mediaBytes = 100;
        // A local path belongs to this device only. It is filled in so that the sending test can
        // check that no request contains it.
        item.localPath = "/never/sent";
        items << item;
    }
    return items;
}

// One request as "content;contentType;mediaUrl;items;mediaFileName" ("-" for absent).
QString describe(const SentMessage& m)
{
    // The number of items tells the kinds of request apart: a combined one shows the number of its
    // attachments, while a single attachment or a resent one shows 0.
    return QStringList{m.content, QString::number(m.options.contentType), m.options.mediaUrl.value_or("-"),
                       QString::number(m.options.mediaItems.size()), m.options.mediaFileName.value_or("-")}
        .join(u';');
}

} // namespace

class TstChatSend : public QObject {
    Q_OBJECT

private slots:
    void sending_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("serverEchoesItems");
        QTest::addColumn<QStringList>("requests");
        // legacyCount is the number of attachments sent again separately, which is one less than
        // the number of items because the first request already carried the first one.
        QTest::addColumn<int>("legacyCount"); // -1: no legacy log line
        QTest::newRow("text only") << "hello" << QStringList() << true << QStringList{"hello;0;-;0;-"} << -1;
        // A single attachment goes out in the plain media fields with no item list, and the empty
        // text stays empty. With two or more, an empty text is replaced by the name of the first
        // attachment, as the next case shows.
        QTest::newRow("one image") << "" << QStringList{"a.png|image/png|/m/a.png"} << true
                                   << QStringList{";2;/m/a.png;0;a.png"} << -1;
        // One request carries all three. The type stays 2 (image) because every mime is an image,
        // and "IMAGE/PNG" shows that the comparison ignores case.
        QTest::newRow("three images echoed")
            << "" << QStringList{"a.png|image/png|/m/a.png", "b.png|image/jpeg|/m/b.png", "c.png|IMAGE/PNG|/m/c.png"} << true
            << QStringList{"a.png;2;/m/a.png;3;a.png"} << -1;
        QTest::newRow("three images ignored")
            << "" << QStringList{"a.png|image/png|/m/a.png", "b.png|image/jpeg|/m/b.png", "c.png|image/png|/m/c.png"} << false
            << QStringList{"a.png;2;/m/a.png;3;a.png", "b.png;2;/m/b.png;0;b.png", "c.png;2;/m/c.png;0;c.png"} << 2;
        // One item that is not an image makes the combined request type 3. The image sent again
        // afterwards gets type 2 from its own mime and its name as text, since "see these" was
        // already used by the first request.
        QTest::newRow("pdf and image ignored")
            << "see these" << QStringList{"d.pdf|application/pdf|/m/d.pdf", "a.png|image/png|/m/a.png"} << false
            << QStringList{"see these;3;/m/d.pdf;2;d.pdf", "a.png;2;/m/a.png;0;a.png"} << 1;
        // The first item has no name and its URL has no path to take one from, so "attachment" is
        // used for both the text and the file name.
        QTest::newRow("names from the URL or none")
            << "" << QStringList{"|image/png|https://h", "|image/png|/m/q%20r.png?x=1"} << true
            << QStringList{"attachment;2;https://h;2;attachment"} << -1;
        QTest::newRow("item without mime is a file")
            << "" << QStringList{"a.png|image/png|/m/a.png", "x||/m/x"} << true << QStringList{"a.png;3;/m/a.png;2;a.png"} << -1;
    }
    void sending()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, items);
        QFETCH(bool, serverEchoesItems);
        QFETCH(QStringList, requests);
        QFETCH(int, legacyCount);
        ChatFixture f;
        f.api.echoMediaItems = serverEchoesItems;
        auto chat = f.open();
        LogCapture logs;

        ChatSendOptions options;
        const QList<MediaItemModel> list = itemsFrom(items);
        if (list.size() == 1) {
            // With one item the plain fields and the item list are both filled. The expected
            // request with 0 items shows that the list is then left out.
            options.contentType = 2;
            options.mediaUrl = list[0].mediaUrl;
            options.mediaBytes = list[0].mediaBytes;
            options.mediaMime = list[0].mediaMime;
            options.mediaFileName = list[0].mediaFileName;
        }
        if (!list.isEmpty())
            options.mediaItems = list;
        lvtest::await(chat->sendMessage(content, options));

        QStringList got;
        for (const SentMessage& m : f.api.sent)
            got << describe(m);
        QCOMPARE(got, requests);
        if (items.isEmpty()) {
            const auto& o = f.api.sent[0].options;
            QVERIFY(!o.mediaUrl && !o.mediaBytes && !o.mediaMime && !o.mediaFileName && o.mediaItems.isEmpty());
        }
        for (const SentMessage& m : f.api.sent)
            for (const MediaItemPayload& p : m.options.mediaItems)
                QVERIFY(!p.toJson().contains("localPath"));
        // This picks out the case whose items have no names. The payload must omit the key
        // altogether and not send it as null.
        if (f.api.sent[0].options.mediaItems.size() == 2 && items.size() == 2 && items[0].startsWith("|"))
            QVERIFY(!f.api.sent[0].options.mediaItems[1].toJson().contains("mediaFileName")); // absent, not null
        QCOMPARE(logs.contains("Server ignored mediaItems (legacy); resending"), legacyCount >= 0);
        if (legacyCount >= 0)
            QVERIFY(logs.contains(QString("[ChatNotifier] INFO: Server ignored mediaItems (legacy); resending %1 extra "
                                          "attachment(s) as separate messages").arg(legacyCount)));
        // Only a request with two or more items reveals whether the server supports them, so the
        // flag is checked for those cases alone. It becomes true if the response contained the
        // items and false if it did not.
        if (list.size() >= 2)
            QCOMPARE(f.api.mediaItemsSupported, std::optional<bool>(serverEchoesItems));
        // Every response is in the list, confirmed as delivered, after the history.
        QCOMPARE(chat->messages()->size(), requests.size());
        for (const MessageModel& m : *chat->messages())
            QVERIFY(m.isDelivered);
    }

    void legacyServerIsRemembered()
    {
        ChatFixture f;
        f.api.echoMediaItems = false;
        auto chat = f.open();
        ChatSendOptions two;
        two.mediaItems = itemsFrom({"a.png|image/png|/m/a.png", "b.png|image/png|/m/b.png"});
        // The first send tries the combined request, gets no items back and records that the
        // server does not support them.
        lvtest::await(chat->sendMessage("", two));
        QCOMPARE(f.api.mediaItemsSupported, std::optional<bool>(false));
        // Forgetting the first round lets the counts below cover the second send only. It makes
        // two plain requests straight away, with 0 items in both, so no combined attempt is
        // repeated.
        f.api.sent.clear();
        f.api.echoMediaItems = true; // would echo now, but is not asked again
        lvtest::await(chat->sendMessage("", two));
        QCOMPARE(f.api.sent.size(), 2);
        QCOMPARE(describe(f.api.sent[0]), QString("a.png;2;/m/a.png;0;a.png"));
        QCOMPARE(describe(f.api.sent[1]), QString("b.png;2;/m/b.png;0;b.png"));
        QCOMPARE(f.api.mediaItemsSupported, std::optional<bool>(false));
    }

    void sentMessageIsMergedById()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            return page({msgJson("m1", "a1", 1, 10), msgJson("m2", "a1", 1, 20)}, false);
        };
        auto chat = f.open();
        // The hub reports the message before the response to the send arrives, so the response
        // meets an entry with the same id. It must be merged into that entry and not added as a
        // second one.
        emit f.hub->messageReceived(liveMessage("s1", "a1", 0, 30, "mine"));
        emit f.hub->messageRead(QStringLiteral("s1")); // the agent read it before our send returned
        f.api.onSend = [](const SentMessage& m, int n) {
            // The first response is s1 at 30 s, the message already in the list; the second is s2
            // at 5 s, older than everything there.
            QJsonObject o = msgJson(n == 1 ? "s1" : "s2", "a1", 0, n == 1 ? 30 : 5, m.content);
            o.insert("isDelivered", false);
            return o;
        };
        lvtest::await(chat->sendMessage("mine"));
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"m1", "m2", "s1"}));
        // The response says undelivered and has no read mark. The merged message must still be
        // delivered, because the send succeeded, and must keep the read mark it got from the hub.
        QVERIFY(chat->messages()->at(2).isDelivered);
        QVERIFY(chat->messages()->at(2).isRead);
        // A response older than the list lands at its place in display order: the list stays
        // sorted, so a later event cannot move it around.
        RowWatch rows(chat.get());
        lvtest::await(chat->sendMessage("older"));
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"s2", "m1", "m2", "s1"}));
        QCOMPARE(rows.events, QStringList{"inserted 0-0"});
        f.settle(chat.get());
        QCOMPARE(f.cached().size(), 4);
    }

    void thinkingPlaceholder_data()
    {
        // The placeholder is held back only if the agent is known to be offline. With no agents
        // loaded, or with this agent missing from the list, its state is unknown and the
        // placeholder appears.
        QTest::addColumn<QString>("agents");
        QTest::addColumn<bool>("shown");
        QTest::newRow("online") << "online" << true;
        QTest::newRow("offline") << "offline" << false;
        QTest::newRow("agents not loaded") << "unloaded" << true;
        QTest::newRow("agent not in the list") << "other" << true;
    }
    void thinkingPlaceholder()
    {
        QFETCH(QString, agents);
        QFETCH(bool, shown);
        ChatFixture f;
        if (agents != "unloaded") {
            f.api.answer("getAgents", QJsonArray{QJsonObject{{"id", agents == "other" ? "zz" : "a1"},
                                                        {"name", "Helper"},
                                                        {"isOnline", agents == "online"}}});
            lvtest::await(f.agents->load());
        }
        auto chat = f.open();
        lvtest::await(chat->sendMessage("hi"));
        const auto status = f.status->statusFor("a1");
        QCOMPARE(status.has_value(), shown);
        if (shown) {
            QCOMPARE(status->agentId, QString("a1"));
            QCOMPARE(status->conversationId, QString("a1"));
            QCOMPARE(status->status, QString("thinking"));
            QCOMPARE(status->label, QString("正在思考…"));
            QVERIFY(!status->toolName);
            // The status carries its time in whole seconds, unlike the millisecond times used for
            // messages.
            QCOMPARE(status->timestamp, f.clock.now().toSecsSinceEpoch());
            f.clock.advance(AgentStatusNotifier::kRunningClearMs); // expires on its own
            QVERIFY(!f.status->statusFor("a1"));
        }
    }

    void voiceMessage()
    {
        ChatFixture f;
        auto chat = f.open();
        const QString path = f.dir.path() + "/rec.m4a";
        // 44100 * 24 / 10 is 105840 samples, which at 44100 per second last 2.4 s. The length read
        // back from this file may differ from 2400 ms by up to 30.
        QVERIFY(writeM4a(path, 44100, 44100 * 24 / 10));
        // The upload response mixes "MediaUrl" with lower-case keys, so both spellings have to be
        // understood. Its file name differs from the uploaded one, and the message must use the
        // name the server returned.
        f.api.answer("uploadFile", QJsonObject{{"MediaUrl", "/media/v1.m4a"}, {"mediaBytes", 2048}, {"mediaMime", "audio/x-m4a"},
                                               {"mediaFileName", "voice_x.m4a"}});
        LogCapture logs;
        lvtest::await(chat->sendVoiceMessage(path));
        QCOMPARE(f.api.count("uploadFile"), 1);
        const auto upload = f.api.callsOf("uploadFile")[0].arg<UploadFile>(0);
        QCOMPARE(upload.path, path);
        QCOMPARE(upload.fileName, QString("voice_%1.m4a").arg(f.clock.now().toMSecsSinceEpoch()));
        QCOMPARE(upload.contentType, QString("audio/x-m4a"));
        QCOMPARE(f.api.sent.size(), 1);
        const SentMessage& m = f.api.sent[0];
        // The text of a voice message is "voice:" followed by the length in milliseconds; mid(6)
        // skips the six characters of the prefix.
        const qint64 ms = m.content.mid(6).toLongLong();
        QVERIFY2(m.content.startsWith("voice:") && std::abs(ms - 2400) <= 30, qPrintable(m.content));
        QCOMPARE(m.options.contentType, 4);
        QCOMPARE(m.options.mediaUrl, std::optional<QString>("/media/v1.m4a"));
        QCOMPARE(m.options.mediaBytes, std::optional<qint64>(2048));
        QCOMPARE(m.options.mediaFileName, std::optional<QString>("voice_x.m4a"));
        QVERIFY(logs.contains("[ChatNotifier] FINE: Parsed: mediaUrl=/media/v1.m4a, mediaBytes=2048, mediaMime=audio/x-m4a, "
                              "mediaFileName=voice_x.m4a"));
        QVERIFY(f.status->statusFor("a1")); // the placeholder, as for any send

        // A WAV clip of exactly 2.4 s gives exactly 2400.
        const QString wav = f.dir.path() + "/rec.wav";
        QVERIFY(writeWav(wav, 16000, 38400));
        lvtest::await(chat->sendVoiceMessage(wav));
        QCOMPARE(f.api.sent.last().content, QString("voice:2400"));
    }

    void voiceUploadWithoutUrlFails()
    {
        ChatFixture f;
        auto chat = f.open();
        const QString wav = f.dir.path() + "/rec.wav";
        QVERIFY(writeWav(wav, 16000, 1600));
        // The upload itself succeeds but its response has no address. Without one there is nothing
        // a message could point to, so the send must stop before any request is made.
        f.api.answer("uploadFile", QJsonObject{{"mediaBytes", 10}});
        LogCapture logs;
        QString error;
        // The exception is caught to compare its text. If nothing were thrown, error would stay
        // empty and the comparison below would fail.
        try {
            lvtest::await(chat->sendVoiceMessage(wav));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, QString("上传语音失败：服务端未返回语音地址"));
        QVERIFY(f.api.sent.isEmpty());
        QVERIFY(logs.contains("[ChatNotifier] SEVERE: Send voice message failed: 上传语音失败：服务端未返回语音地址"));
    }

    void failuresAreLoggedAndRethrown_data()
    {
        QTest::addColumn<QString>("failure");
        // line is searched for within the log. Where the rest of the message depends on the parser
        // or on the body, only the fixed beginning is given.
        QTest::addColumn<QString>("line");
        QTest::newRow("HTTP with body") << "http" << "[ChatNotifier] SEVERE: Send message failed: 500 - {\"message\":\"boom\"}";
        QTest::newRow("no response") << "connection" << "[ChatNotifier] SEVERE: Send message failed: Connection error: Connection refused";
        QTest::newRow("response without id") << "no id" << "[ChatNotifier] SEVERE: Send message failed: ";
        QTest::newRow("legacy second send") << "legacy" << "[ChatNotifier] SEVERE: Send message failed: 502 - ";
    }
    void failuresAreLoggedAndRethrown()
    {
        QFETCH(QString, failure);
        QFETCH(QString, line);
        ChatFixture f;
        // A single message of history gives a known starting size, so anything a failed send added
        // would be noticed.
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page({msgJson("m1", "a1", 1, 1)}, false); };
        auto chat = f.open();
        ChatSendOptions options;
        if (failure == "http") {
            f.api.failSendAt = FakeChatApi::http(500, QJsonObject{{"message", "boom"}});
            f.api.failSendIndex = 1;
        } else if (failure == "connection") {
            f.api.failSendAt = FakeChatApi::unreachable();
            f.api.failSendIndex = 1;
        } else if (failure == "no id") {
            // The request succeeds here, but its response cannot become a message without an id.
            // This must be reported like a failed send and add nothing to the list.
            f.api.onSend = [](const SentMessage&, int) {
                QJsonObject o = msgJson("x", "a1", 0, 5);
                o.remove("id");
                return o;
            };
        } else {
            // The server ignores the items, so the three attachments take three requests: the
            // combined one, then b and c separately. The third fails, after two responses were
            // merged, which makes the final size 1 + 2 = 3.
            f.api.echoMediaItems = false;
            f.api.failSendAt = FakeChatApi::http(502, QString("Bad gateway"));
            f.api.failSendIndex = 3;
            options.mediaItems = itemsFrom({"a|image/png|/m/a", "b|image/png|/m/b", "c|image/png|/m/c"});
        }
        LogCapture logs;
        bool threw = false;
        try {
            lvtest::await(chat->sendMessage("text", options));
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY2(logs.contains(line), qPrintable(logs.lines.join('\n')));
        // After a failure no thinking placeholder may remain, since no reply is on its way. This
        // also holds in the legacy case, where two requests had already succeeded.
        QVERIFY(!f.status->statusFor("a1"));
        // What was merged before the failure stays; nothing else changed.
        QCOMPARE(chat->messages()->size(), failure == "legacy" ? 3 : 1);
        if (failure == "legacy")
            QCOMPARE(f.api.sent.size(), 3);
    }
};

int runChatSendTests(int argc, char** argv)
{
    TstChatSend t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_chat_send.moc"
