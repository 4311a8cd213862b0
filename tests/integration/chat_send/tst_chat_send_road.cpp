// Two images and a file sent from the composer to the reference service (its own process, real
// TLS, SQLite and hub): each is uploaded with its progress, one refused by the server's size limit
// fails on its chip and blocks the send until it is removed, and the message that goes holds the
// three attachments as the server stored them, also when the history is read again.

#include "reference_server.h"

#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/services/composer_state.h"
#include "platform/aac_file_encoder.h"
#include "platform/http_overrides.h"
#include "platform/path_provider.h"
#include "platform/secure_store.h"
#include "providers/agent_status_provider.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/rest_api_service.h"
#include "services/signalr_service.h"
#include "shared/server_origin.h"
#include "support/coro_wait.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

using namespace lv;
using lvtest::ReferenceServer;

namespace {

QString writePng(const QString& path, const QColor& colour)
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(colour);
    img.save(path, "PNG");
    return path;
}

} // namespace

class TstChatSendRoad : public QObject {
    Q_OBJECT

    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("20")}};
    QTemporaryDir m_dir;
    FixedPathProvider m_paths;
    MemorySecureStore m_store;
    std::unique_ptr<ServerOrigin> m_origin;
    std::unique_ptr<RestApiService> m_api;
    std::unique_ptr<SignalRService> m_hub;
    std::unique_ptr<AgentStatusNotifier> m_status;
    std::unique_ptr<AgentsNotifier> m_agents;
    const _DevHttpOverrides m_http{true};
    AttachmentDownloadRegistry m_downloads{m_http};
    ArchiveDeletedStore m_deleted{ArchiveDeletedStore::Backend{[] { return QStringList(); }, [](const QStringList&) {}}};
    QString m_agentId;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        m_paths.downloads = m_dir.path() + "/Downloads";
        m_paths.documents = m_dir.path() + "/Documents";
        m_paths.temporary = m_dir.path() + "/tmp";
        PathProvider::setInstance(&m_paths);
        m_origin = std::make_unique<ServerOrigin>(m_server.origin());
        const QString token = m_server.createUser("sender");
        QVERIFY(!token.isEmpty());
        m_agentId = m_server.createAgent("sender", "Send: Agent").value("id").toString();
        QVERIFY(!m_agentId.isEmpty());
        m_api = std::make_unique<RestApiService>(m_origin.get(), &m_store, m_http);
        lvtest::await(m_api->saveToken(token));
        m_hub = std::make_unique<SignalRService>(m_origin.get(), nullptr, m_http);
        lvtest::await(m_hub->connect(token));
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->isConnected(), 15000);
        m_status = std::make_unique<AgentStatusNotifier>(m_hub.get());
        m_agents = std::make_unique<AgentsNotifier>(m_api.get(), m_hub.get());
        lvtest::await(m_agents->load());
    }

    void cleanupTestCase()
    {
        if (m_hub)
            lvtest::await(m_hub->disconnect());
        m_agents.reset();
        m_status.reset();
        m_hub.reset();
        PathProvider::setInstance(nullptr);
    }

    void twoImagesAndAFile()
    {
        ChatNotifier::Dependencies deps{m_api.get(), m_hub.get(), m_status.get(), m_agents.get(), &m_downloads, &m_deleted, {}};
        ChatNotifier chat(m_agentId, deps);
        QTRY_VERIFY_WITH_TIMEOUT(chat.state().hasData(), 15000);

        ComposerDependencies cd;
        cd.chat = &chat;
        RestApiService* api = m_api.get();
        QList<double> progress;
        cd.upload = [api, &progress](UploadFile file, std::function<void(double)> onProgress) {
            return api->uploadFileWithProgress(std::move(file), [&progress, onProgress](double p) {
                progress << p;
                onProgress(p);
            });
        };
        ComposerState composer(m_agentId, cd);
        composer.addViewer();
        QStringList errors;
        connect(&composer, &ComposerState::message, this, [&errors](const QString& t, int, bool) { errors << t; });

        // A name with quotes and a line break travels as it is; the server keeps a clean one.
        const QString oddName = QStringLiteral("notes \"draft\"\nline two ") + QString(150, u'n') + QStringLiteral(".txt");
        QFile odd(m_dir.filePath(oddName));
        QVERIFY(odd.open(QIODevice::WriteOnly));
        odd.write(QByteArray(300 * 1024, 'a'));
        odd.close();
        composer.addImagePaths({writePng(m_dir.filePath("one.png"), Qt::red), writePng(m_dir.filePath("two.png"), Qt::blue)});
        composer.addFilePaths({odd.fileName()});
        QCOMPARE(composer.uploadingCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!composer.hasBusyAttachments(), 30000);
        QVERIFY2(!composer.hasFailedAttachments(), qPrintable(composer.failureText(composer.store().at(2).id)));
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.last() > 0.99);

        // Over the server's limit: refused with 413, shown on the chip, and nothing goes.
        QCOMPARE(m_server.admin("POST", "/admin/config", QJsonObject{{"maxUploadBytes", 100 * 1024}}).status, 200);
        QFile big(m_dir.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(400 * 1024, 'b'));
        big.close();
        composer.addFilePaths({big.fileName()});
        QTRY_VERIFY_WITH_TIMEOUT(composer.hasFailedAttachments(), 30000);
        const QString bigId = composer.store().at(3).id;
        QVERIFY2(composer.failureText(bigId).endsWith(QStringLiteral("（HTTP 413）")), qPrintable(composer.failureText(bigId)));
        QVERIFY(!composer.send());
        QCOMPARE(m_server.admin("POST", "/admin/config", QJsonObject{{"maxUploadBytes", 50 * 1024 * 1024}}).status, 200);
        composer.removeAttachment(bigId);

        QSignalSpy sent(&composer, &ComposerState::sent);
        QVERIFY(composer.send());
        QTRY_VERIFY_WITH_TIMEOUT(sent.size() == 1, 15000);
        QVERIFY2(errors.isEmpty() || !errors.last().startsWith(QLatin1String("发送失败")), qPrintable(errors.join('|')));
        QCOMPARE(composer.attachmentCount(), 0);

        const auto check = [&](const MessageModel& m) {
            QCOMPARE(m.contentType, 3);
            QCOMPARE(m.content, QStringLiteral("one.png"));
            QVERIFY(m.mediaItems);
            QCOMPARE(m.mediaItems->size(), 3);
            QCOMPARE(m.mediaItems->at(0).mediaMime.value_or(QString()), QStringLiteral("image/png"));
            QCOMPARE(m.mediaItems->at(1).mediaFileName.value_or(QString()), QStringLiteral("two.png"));
            QCOMPARE(m.mediaItems->at(2).mediaBytes.value_or(0), 300 * 1024);
            QVERIFY(!m.mediaItems->at(2).mediaFileName.value_or(QString()).contains(u'\n'));
        };
        const MessageModel* mine = nullptr;
        for (const MessageModel& m : *chat.messages())
            if (m.senderType == 0)
                mine = &m;
        QVERIFY(mine);
        check(*mine);
        // Read back from the server: the same message, stored once.
        const QJsonObject page = lvtest::await(m_api->getMessages(m_agentId));
        int userMessages = 0;
        for (const QJsonValue& v : page.value("messages").toArray()) {
            const MessageModel m = MessageModel::fromJson(v.toObject());
            if (m.senderType == 0) {
                ++userMessages;
                check(m);
            }
        }
        QCOMPARE(userMessages, 1);
    }

    // A press-to-talk clip (a real AAC-LC M4A at the voice settings) goes out as one voice
    // message: the file uploaded, its length in the text, and the server keeps both.
    void aVoiceMessage()
    {
        const QString path = m_dir.filePath("voice_1.m4a");
        {
            const PcmFormat pcm{44100, 2, PcmFormat::Sample::Int16};
            AacFileEncoder encoder;
            encoder.open(path, AudioRecordSettings::voiceMessage(), pcm);
            QByteArray tone;
            for (int i = 0; i < 44100 * 3 / 2; ++i) {
                const qint16 v = qint16(8000 * qSin(2 * M_PI * 440 * i / 44100.0));
                tone.append(reinterpret_cast<const char*>(&v), 2).append(reinterpret_cast<const char*>(&v), 2);
            }
            encoder.write(tone.constData(), tone.size());
            const qint64 ms = encoder.finish();
            QVERIFY2(ms > 1300 && ms < 1700, qPrintable(QString::number(ms)));
        }
        ChatNotifier::Dependencies deps{m_api.get(), m_hub.get(), m_status.get(), m_agents.get(), &m_downloads, &m_deleted, {}};
        ChatNotifier chat(m_agentId, deps);
        QTRY_VERIFY_WITH_TIMEOUT(chat.state().hasData(), 15000);
        lvtest::await(chat.sendVoiceMessage(path));

        const QJsonObject page = lvtest::await(m_api->getMessages(m_agentId));
        QList<MessageModel> voices;
        for (const QJsonValue& v : page.value("messages").toArray()) {
            const MessageModel m = MessageModel::fromJson(v.toObject());
            if (m.senderType == 0 && m.isVoice())
                voices << m;
        }
        QCOMPARE(voices.size(), 1);
        QVERIFY2(voices.first().voiceDurationMs() > 1300 && voices.first().voiceDurationMs() < 1700,
                 qPrintable(voices.first().content));
        QVERIFY(!voices.first().mediaUrl.value_or(QString()).isEmpty());
        QCOMPARE(voices.first().mediaBytes.value_or(0), QFileInfo(path).size());
    }
};

QTEST_GUILESS_MAIN(TstChatSendRoad)
#include "tst_chat_send_road.moc"
