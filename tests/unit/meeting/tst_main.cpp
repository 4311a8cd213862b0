// One executable for meetings: the records, the REST client and the list, and the room state.
#include <QCoreApplication>
#include <QTest>

int runMeetingRecordTests(int argc, char** argv);
int runMeetingRoomTests(int argc, char** argv);
int runMeetingListScreenTests(int argc, char** argv);
int runMeetingRoomScreenTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += runMeetingRecordTests(argc, argv);
    failures += runMeetingRoomTests(argc, argv);
    failures += runMeetingListScreenTests(argc, argv);
    failures += runMeetingRoomScreenTests(argc, argv);
    return failures;
}
