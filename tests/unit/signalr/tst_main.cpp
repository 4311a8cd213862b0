// One executable for the realtime link: protocol rules, the hub client against an in-process hub,
// SignalRService (events, invocations, lifecycle in virtual time) and the running status.
// Test function names given on the command line select the classes that have them.
#include <QCoreApplication>
#include <QMetaMethod>
#include <QTest>
#include <memory>

std::unique_ptr<QObject> makeHubProtocolTests();
std::unique_ptr<QObject> makeHubConnectionTests();
std::unique_ptr<QObject> makeSignalRServiceTests();
std::unique_ptr<QObject> makeAgentStatusTests();

namespace {
bool hasFunctions(const QObject& test, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith('-')) {
            // Options with a value (-o file, -maxwarnings n, ...) are skipped with it.
            if (arg == "-o" || arg == "-maxwarnings" || arg == "-eventdelay" || arg == "-keydelay" || arg == "-mousedelay")
                ++i;
            continue;
        }
        const QByteArray name = arg.split(':').constFirst() + "()";
        if (test.metaObject()->indexOfMethod(name.constData()) < 0)
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    std::unique_ptr<QObject> tests[] = {makeHubProtocolTests(), makeHubConnectionTests(), makeSignalRServiceTests(),
                                        makeAgentStatusTests()};
    for (auto& t : tests)
        if (hasFunctions(*t, argc, argv))
            failures += QTest::qExec(t.get(), argc, argv);
    return failures;
}
