// One executable for conversations: state, live events, sending, and the conversation list with
// its badge.
#include <QCoreApplication>
#include <QTest>

int runChatStateTests(int argc, char** argv);
int runChatLiveTests(int argc, char** argv);
int runChatSendTests(int argc, char** argv);
int runChatListTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += runChatStateTests(argc, argv);
    failures += runChatLiveTests(argc, argv);
    failures += runChatSendTests(argc, argv);
    failures += runChatListTests(argc, argv);
    return failures;
}
