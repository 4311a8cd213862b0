// One executable for meeting recordings: storage, the recorder, the sender and the screens' rules.
#include <QCoreApplication>
#include <QTest>

int runStorageTests(int argc, char** argv);
int runRecorderTests(int argc, char** argv);
int runSenderTests(int argc, char** argv);
int runScreenTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += runStorageTests(argc, argv);
    failures += runRecorderTests(argc, argv);
    failures += runSenderTests(argc, argv);
    failures += runScreenTests(argc, argv);
    return failures;
}
