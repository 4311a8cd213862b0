// Saves a conversation of N messages into FOLDER, but stops for good just before the new file
// replaces the old one, after printing "BEFORE_REPLACE". The test kills it at that moment.
//   message_store_crash_writer FOLDER N

#include "models/message.h"
#include "services/chat_storage_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int n = QString::fromLatin1(argv[2]).toInt();

    lv::ChatStorageService::_setBeforeReplaceHook([](const QString&) {
        std::fputs("BEFORE_REPLACE\n", stdout);
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    });

    QList<lv::MessageModel> list;
    for (int i = 0; i < n; ++i) {
        lv::MessageModel m;
        m.id = QStringLiteral("new-%1").arg(i, 6, 10, QLatin1Char('0'));
        m.agentId = QStringLiteral("agent");
        m.content = QStringLiteral("new content %1").arg(i);
        m.sentAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i, Qt::UTC);
        m.isDelivered = true;
        list.append(m);
    }
    QCoro::waitFor(lv::ChatStorageService::saveMessages(folder, list));
    return 0;
}
