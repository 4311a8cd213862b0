// The meeting records (reading rules, fall-backs, server times, media normalisation), the REST
// client's exact requests, and the meeting list holder.
#include "meeting_fixture.h"

#include "features/meeting/models/meeting_models.h"
#include "features/meeting/providers/meeting_list_notifier.h"
#include "features/meeting/services/meeting_api_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "support/coro_wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;
using namespace lvtest;

namespace {
// Expected times are built in UTC explicitly, so they do not depend on the machine's time zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

// Moves from the pure parsers through the record readers to the REST client and the list holder,
// so a failure near the top often explains those below it. Room JSON and message records have
// different rules for bad values, and the tests cover the two side by side.
class TestMeetingRecords : public QObject {
    Q_OBJECT
private slots:
    void serverTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // The part of the fraction below a millisecond, which QDateTime cannot hold.
        QTest::addColumn<int>("micros");
        QTest::newRow("no zone is UTC") << "2025-03-01T08:00:00" << utc(2025, 3, 1, 8, 0) << 0;
        QTest::newRow("offset") << "2025-03-01T08:00:00+08:00" << utc(2025, 3, 1, 0, 0) << 0;
        // A negative offset is behind UTC, so it is added: 08:00 plus 1:30 gives 09:30.
        QTest::newRow("offset without colon") << "2025-03-01T08:00:00-0130" << utc(2025, 3, 1, 9, 30) << 0;
        QTest::newRow("upper Z") << "2025-03-01T08:00:00Z" << utc(2025, 3, 1, 8, 0) << 0;
        QTest::newRow("lower z") << "2025-03-01T08:00:00z" << utc(2025, 3, 1, 8, 0) << 0;
        // The fraction .123456 splits into 123 ms in the QDateTime and 456 in micros.
        QTest::newRow("microseconds kept") << "2025-03-01T08:00:00.123456" << utc(2025, 3, 1, 8, 0, 0, 123) << 456;
    }
    void serverTime()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        QFETCH(int, micros);
        const IsoDateTime t = parseServerTime(text);
        QCOMPARE(t.at, expected);
        // Checked separately because QDateTime equality compares instants: a local time for the
        // same moment would pass the line above.
        QCOMPARE(t.at.timeSpec(), Qt::UTC);
        QCOMPARE(t.micros, micros);
    }

    void unreadableTimeFailsTheRecord()
    {
        QJsonObject room = roomJson("r1");
        // Text that is present but unreadable throws; it is not replaced by the current time, as a
        // missing sentAt in a message record is.
        room.insert("createdAt", "yesterday");
        QVERIFY_THROWS_EXCEPTION(ModelParseError, MeetingRoom::fromJson(room));
    }

    void zoneMarker_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        QTest::newRow("Z") << "2025-03-01T08:00:00Z" << true;
        QTest::newRow("z") << "2025-03-01T08:00:00z" << true;
        QTest::newRow("+08:00") << "2025-03-01T08:00:00+08:00" << true;
        // Surrounding spaces must not hide an offset at the end.
        QTest::newRow("-0800 with spaces") << " 2025-03-01T08:00:00-0800 " << true;
        // The hyphens of the date must not be taken for the sign of an offset.
        QTest::newRow("none") << "2025-03-01T08:00:00" << false;
        // Four digits at the end look like an offset such as 0800, but without a sign they are
        // only a fraction.
        QTest::newRow("fraction only") << "2025-03-01T08:00:00.1234" << false;
    }
    void zoneMarker()
    {
        QFETCH(QString, text);
        QFETCH(bool, marked);
        QCOMPARE(hasTimeZoneMarker(text), marked);
    }

    // Out-of-range indexes fall back (room form) or clamp (message records and hub events).
    void enumerations_data()
    {
        QTest::addColumn<QJsonObject>("room");
        QTest::addColumn<int>("status");
        // The status of the first participant, which falls back separately from that of the room.
        QTest::addColumn<int>("participantStatus");
        QJsonObject pascal = roomJson("r1");
        // The camel-case key has to go first, so that only the Pascal one can supply the value.
        pascal.remove("status");
        pascal.insert("Status", 1);
        QTest::newRow("Pascal Status 1") << pascal << 1 << 1;
        QJsonObject seven = roomJson("r1");
        // In the room form 7 becomes 0. Clamping would have given the last status, 2, instead.
        seven.insert("status", 7);
        QTest::newRow("status 7") << seven << 0 << 1;
        QJsonObject none = roomJson("r1");
        none.remove("status");
        // A participant status of 3 is just past the last value, 2, and so falls back to 0.
        QJsonArray ps{QJsonObject{{"agentId", "a1"}, {"agentName", "A"}, {"status", 3}}};
        none.insert("participants", ps);
        QTest::newRow("absent status, participant 3") << none << 0 << 0;
        QJsonObject negative = roomJson("r1");
        negative.insert("status", -1);
        // Pascal keys are accepted inside nested participants too, and the valid 2 survives
        // although the room's own -1 falls back to 0.
        negative.insert("participants", QJsonArray{QJsonObject{{"AgentId", "a1"}, {"AgentName", "A"}, {"Status", 2}}});
        QTest::newRow("status -1, Pascal participant") << negative << 0 << 2;
    }
    void enumerations()
    {
        QFETCH(QJsonObject, room);
        QFETCH(int, status);
        QFETCH(int, participantStatus);
        const MeetingRoom r = MeetingRoom::fromJson(room);
        QCOMPARE(int(r.status), status);
        // value(0) yields a default record if the list is empty, so a lost participant shows up as
        // a failed comparison and not as a crash.
        QCOMPARE(int(r.participants.value(0).status), participantStatus);
        QCOMPARE(r.mode, 0);
    }

    void roomFields()
    {
        QJsonObject json = roomJson("r1", 2);
        json.insert("objective", "decide");
        // Pascal case on purpose among camel-case keys: each key is looked up in either spelling,
        // so one object may mix them.
        json.insert("EndedAt", "2026-03-01T11:00:00");
        json.insert("currentTopicText", "now");
        json.insert("speeches", QJsonArray{QJsonObject{{"id", "s1"}, {"speakerId", "a1"}, {"speakerName", "A"},
                                                      {"content", "hi"}, {"timestamp", "2026-03-01T10:05:00"},
                                                      {"type", 9}}});
        const MeetingRoom r = MeetingRoom::fromJson(json);
        QCOMPARE(r.objective, QString("decide"));
        QCOMPARE(r.endedAt, utc(2026, 3, 1, 11, 0));
        QCOMPARE(r.currentTopicText, QString("now"));
        QCOMPARE(r.speeches.size(), 1);
        QCOMPARE(r.speeches[0].type, SpeechType::Response); // room form: out of range is a response
        // Written back in camel case, UTC with milliseconds, and read again to the same value.
        const QJsonObject out = r.toJson();
        // The input had no zone and was read as UTC, so the hour stays 10 and the output gains
        // milliseconds and a Z.
        QCOMPARE(out.value("createdAt").toString(), QString("2026-03-01T10:00:00.000Z"));
        // The comparison is between JSON objects, so it covers each field that toJson() writes,
        // but not those it leaves out, such as isOnline.
        QCOMPARE(MeetingRoom::fromJson(out).toJson(), out);
        QVERIFY(!out.value("participants").toArray().at(0).toObject().contains("isOnline"));
    }

    void missingRequiredKeysFail_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        // One row for each key without which the record cannot be read; the row name tells which
        // one failed.
        for (const char* k : {"id", "topic", "createdAt"})
            QTest::addRow("room %s", k) << "room" << k;
        for (const char* k : {"id", "speakerId", "speakerName", "content", "timestamp"})
            QTest::addRow("speech %s", k) << "speech" << k;
        QTest::addRow("participant agentName") << "participant" << "agentName";
        QTest::addRow("message id") << "message" << "id";
    }
    void missingRequiredKeysFail()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QJsonObject speech{{"id", "s1"}, {"speakerId", "a1"}, {"speakerName", "A"}, {"content", "x"},
                           {"timestamp", "2026-03-01T10:00:00"}};
        // Any record name other than the first three means a message record, matching the final
        // else below.
        QJsonObject json = record == "room"          ? roomJson("r1")
            : record == "speech"                     ? speech
            : record == "participant"                ? participantJson("a1")
                                                     : recordJson("m1", "a1", 0);
        // The object is complete up to here, so the exception can only come from the key removed.
        json.remove(key);
        if (record == "room")
            QVERIFY_THROWS_EXCEPTION(ModelParseError, MeetingRoom::fromJson(json));
        else if (record == "speech")
            QVERIFY_THROWS_EXCEPTION(ModelParseError, MeetingSpeech::fromJson(json));
        else if (record == "participant")
            QVERIFY_THROWS_EXCEPTION(ModelParseError, MeetingParticipant::fromJson(json));
        else
            QVERIFY_THROWS_EXCEPTION(ModelParseError, MeetingSpeech::fromMessageRecord(json));
    }

    void wrongTypeFails()
    {
        QJsonObject json = roomJson("r1");
        // A number is not turned into the text "5"; a present key of the wrong type fails just
        // like a missing one.
        json.insert("topic", 5);
        QVERIFY_THROWS_EXCEPTION(ModelParseError, MeetingRoom::fromJson(json));
    }

    void mediaNormalisation_data()
    {
        QTest::addColumn<QJsonObject>("media");
        // In the three expected columns an invalid QVariant stands for an empty optional.
        QTest::addColumn<QVariant>("url");
        QTest::addColumn<QVariant>("bytes");
        QTest::addColumn<QVariant>("mime");
        // An empty address counts as none, and a size without an address is dropped: 1024 does not
        // survive.
        QTest::newRow("empty url drops size") << QJsonObject{{"mediaUrl", ""}, {"mediaBytes", 1024}} << QVariant()
                                              << QVariant() << QVariant();
        QTest::newRow("empty mime") << QJsonObject{{"mediaUrl", "/f"}, {"mediaBytes", 10}, {"mediaMime", ""}}
                                    << QVariant("/f") << QVariant(qint64(10)) << QVariant();
        // Only the size depends on the address; the type stays even when there is none.
        QTest::newRow("size without url") << QJsonObject{{"mediaBytes", 10}, {"mediaMime", "image/png"}} << QVariant()
                                          << QVariant() << QVariant("image/png");
    }
    void mediaNormalisation()
    {
        QFETCH(QJsonObject, media);
        QFETCH(QVariant, url);
        QFETCH(QVariant, bytes);
        QFETCH(QVariant, mime);
        // Turns an optional of whatever type into a QVariant, invalid when empty, so that one set
        // of columns serves text and numbers.
        auto asVariant = [](const auto& o) { return o ? QVariant::fromValue(*o) : QVariant(); };
        QJsonObject room{{"id", "s1"}, {"speakerId", "a1"}, {"speakerName", "A"}, {"content", "x"},
                         {"timestamp", "2026-03-01T10:00:00"}};
        QJsonObject record = recordJson("s1", "a1", 0);
        // The same media keys go into both forms, because the normalisation must not depend on
        // where the speech came from.
        for (auto it = media.begin(); it != media.end(); ++it) {
            room.insert(it.key(), it.value());
            record.insert(it.key(), it.value());
        }
        for (const MeetingSpeech& s : {MeetingSpeech::fromJson(room), MeetingSpeech::fromMessageRecord(record)}) {
            QCOMPARE(asVariant(s.mediaUrl), url);
            QCOMPARE(asVariant(s.mediaBytes), bytes);
            QCOMPARE(asVariant(s.mediaMime), mime);
        }
    }

    void messageRecord_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("speakerId");
        QTest::addColumn<QString>("speakerName");
        QTest::addColumn<int>("type");
        // An empty agent id is replaced by the fixed system id and name, while the type keeps its
        // own value, 1.
        QJsonObject system = recordJson("m1", "", 0);
        QTest::newRow("system speaker") << system << "__system__" << "系统" << 1;
        // Here 9 becomes the last type, 3, whereas the room form reads the same 9 as a response.
        QJsonObject nine = recordJson("m1", "a1", 0, 9);
        QTest::newRow("type 9 clamps to system") << nine << "a1" << "Agent a1" << 3;
        QJsonObject minus = recordJson("m1", "a1", 0, -1);
        QTest::newRow("type -1 clamps to topic") << minus << "a1" << "Agent a1" << 0;
        // No content key: unlike in the room form, a message record can be read without it.
        QJsonObject pascal{{"Id", "m1"}, {"AgentId", "a2"}, {"SenderName", "B"}, {"Type", 2},
                           {"SentAt", "2026-03-01T10:00:00"}};
        QTest::newRow("Pascal keys") << pascal << "a2" << "B" << 2;
    }
    void messageRecord()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, speakerId);
        QFETCH(QString, speakerName);
        QFETCH(int, type);
        const MeetingSpeech s = MeetingSpeech::fromMessageRecord(record);
        QCOMPARE(s.speakerId, speakerId);
        QCOMPARE(s.speakerName, speakerName);
        QCOMPARE(int(s.type), type);
        QCOMPARE(s.contentType, 0);
        // The record's time has no zone either, so it too is read as UTC.
        QCOMPARE(s.timestamp, utc(2026, 3, 1, 10, 0));
    }

    void messageRecordWithoutTimeIsNow()
    {
        // A fixed time far from the one in the records, so the result can only have come from the
        // clock.
        ManualClock clock(utc(2026, 5, 5, 5, 5));
        Clock::setInstance(&clock);
        QJsonObject record = recordJson("m1", "a1", 0);
        record.remove("sentAt");
        const MeetingSpeech s = MeetingSpeech::fromMessageRecord(record);
        // Reset before the checks: a failing QCOMPARE returns from the function at once and would
        // leave the global pointing at a destroyed local clock.
        Clock::setInstance(nullptr);
        QCOMPARE(s.timestamp, utc(2026, 5, 5, 5, 5));
        QCOMPARE(s.content, QString("said m1"));
    }

    void participantCopyWithLabel()
    {
        MeetingParticipant p = MeetingParticipant::fromJson(participantJson("a1"));
        // The label is an optional inside an optional: the outer level says whether to change it,
        // the inner one holds the new value or none.
        p = p.copyWith(ParticipantStatus::Processing, std::nullopt, std::optional<QString>(QString("busy")));
        QCOMPARE(p.copyWith(ParticipantStatus::Standby).activityLabel, QString("busy")); // left out: kept
        // An inner empty optional clears the label, while leaving the argument out keeps it, as
        // the line above shows.
        QCOMPARE(p.copyWith(std::nullopt, std::nullopt, std::optional<QString>()).activityLabel, std::nullopt);
    }

    // ---- the REST client: exact requests against the shared fake ----

    void apiRequests()
    {
        FakeApi api;
        // One answer serves all the calls below: the creations need id, the message pages need
        // messages. What matters here is the requests, not the results.
        api.answer("request", QJsonObject{{"id", "new"}, {"messages", QJsonArray()}});
        MeetingApiService meetings(&api);
        // The ids are given in reverse to show that the order is sent as it is. With no objective
        // the key is left out and not sent as null.
        await(meetings.createMeeting("T", std::nullopt, {"a2", "a1"}, 1));
        await(meetings.createMeeting("T", QString("goal"), {"a1", "a2"}, 0));
        // The space must be escaped as %20, otherwise the id would break the path.
        await(meetings.getMeeting("r 1"));
        await(meetings.getMessages("r1", 100));
        // Milliseconds and micros are joined into six digits: 5 s, 7 ms and 250 micros give
        // 05.007250. Without them the cursor would point to a slightly earlier moment than the
        // message.
        await(meetings.getMessages("r1", 50, utc(2026, 3, 1, 10, 0, 5, 7), 250));
        await(meetings.deleteMeeting("r1"));
        await(meetings.deleteMessage("r1", "m1"));
        QCOMPARE(requestTexts(api),
                 QStringList({
                     R"(POST /api/meetings {"agentIds":["a2","a1"],"mode":1,"topic":"T"})",
                     R"(POST /api/meetings {"agentIds":["a1","a2"],"mode":0,"objective":"goal","topic":"T"})",
                     "GET /api/meetings/r%201",
                     "GET /api/meetings/r1/messages?limit=100",
                     "GET /api/meetings/r1/messages?limit=50&before=2026-03-01T10:00:05.007250Z",
                     "DELETE /api/meetings/r1",
                     "DELETE /api/meetings/r1/messages/m1",
                 }));
    }

    void apiPassesErrorsOn()
    {
        FakeApi api;
        // An HTTP error and an unreachable server both arrive as ApiException, so callers need a
        // single handler.
        api.fail("request", FakeApi::http(500));
        MeetingApiService meetings(&api);
        QVERIFY_THROWS_EXCEPTION(ApiException, await(meetings.getMeetings()));
        api.fail("request", FakeApi::unreachable());
        QVERIFY_THROWS_EXCEPTION(ApiException, await(meetings.deleteMeeting("r1")));
    }

    // ---- the meeting list ----

    void listLoadsSortedAndPatchesEnded()
    {
        // The clock is a month after the rooms' dates, so an endedAt of 09:00 on 1 April can only
        // be the moment of the event.
        ManualClock clock(utc(2026, 4, 1, 9, 0));
        Clock::setInstance(&clock);
        FakeApi api;
        SignalRService hub(nullptr);
        // The older room comes first in the answer, so the order checked below is the holder's own
        // sorting. One time has a Z and the other has none, and both must compare as UTC.
        api.queue("request", QJsonArray{roomJson("old", 1, {"a1"}, "2026-03-01T08:00:00"),
                                        roomJson("new", 1, {"a2"}, "2026-03-02T08:00:00Z")});
        MeetingApiService meetings(&api);
        MeetingListNotifier list(&meetings, &hub);
        QTRY_VERIFY(list.state().hasData());
        QCOMPARE(list.rooms().value(0).id, QString("new"));
        QCOMPARE(list.openMeetingOf("a1"), QString("old"));

        // Ended (5 clamps to ended): patched in place, no request.
        emit hub.meetingStatusChanged("old", 5);
        // Still at index 1: the patch changes the room where it stands.
        QCOMPARE(list.rooms().value(1).status, MeetingStatus::Ended);
        QCOMPARE(list.rooms().value(1).endedAt, utc(2026, 4, 1, 9, 0));
        // The room is still listed, but an ended one no longer counts as the agent's open meeting.
        QCOMPARE(list.openMeetingOf("a1"), std::nullopt);
        // An ended event for a room not in the list has nothing to patch and does not cause a
        // reload, so the count stays at the first load's 1.
        emit hub.meetingStatusChanged("unknown", 2);
        QCOMPARE(api.count("request"), 1);

        // Any other status (−1 clamps to preparing) reloads, for known and unknown rooms alike.
        api.queue("request", QJsonArray{roomJson("x", 0)});
        emit hub.meetingStatusChanged("unknown", -1);
        // The reload replaces the whole list: the two earlier rooms are gone and only x remains.
        QTRY_COMPARE(list.rooms().size(), 1);
        QCOMPARE(api.count("request"), 2);
        Clock::setInstance(nullptr);
    }

    void listIgnoresEventsWhileEmptyAndKeepsErrors()
    {
        FakeApi api;
        SignalRService hub(nullptr);
        api.queue("request", QJsonArray{});
        MeetingApiService meetings(&api);
        MeetingListNotifier list(&meetings, &hub);
        QTRY_VERIFY(list.state().hasData());
        // Status 1 would reload a list that has rooms; with an empty one the event is dropped and
        // the count stays at 1.
        emit hub.meetingStatusChanged("r1", 1);
        QCOMPARE(api.count("request"), 1);

        // A room that cannot be read fails the whole load.
        QJsonObject broken = roomJson("b");
        // One unreadable room is not skipped: the load ends in the error state, and its text names
        // the missing key.
        broken.remove("createdAt");
        api.queue("request", QJsonArray{broken});
        await(list.load());
        QVERIFY(list.state().hasError());
        QVERIFY(list.state().errorText().contains("createdAt"));
    }

    void listCreateAndDelete()
    {
        FakeApi api;
        api.queue("request", QJsonArray{roomJson("r1")});
        MeetingApiService meetings(&api);
        MeetingListNotifier list(&meetings, nullptr);
        QTRY_VERIFY(list.state().hasData());
        api.queue("request", QJsonObject{{"id", "r2"}});
        // Used by the reload that createMeeting() awaits before it returns the id, so both rooms
        // are there on the next line.
        api.queue("request", QJsonArray{roomJson("r1"), roomJson("r2", 0, {"a1"}, "2026-03-02T00:00:00")});
        QCOMPARE(await(list.createMeeting("T", std::nullopt, {"a1", "a2"}, 0)), QString("r2"));
        QCOMPARE(list.rooms().size(), 2);

        // The server is asked first: when it refuses, the error reaches the caller and the room
        // stays in the list.
        api.queueFailure("request", FakeApi::http(404));
        QVERIFY_THROWS_EXCEPTION(ApiException, await(list.deleteMeeting("r1")));
        QCOMPARE(list.rooms().size(), 2);
        // An empty body is a valid answer to a DELETE. No list answer is queued after it, so the
        // row is removed locally and not by a reload.
        api.queue("request", QJsonValue());
        await(list.deleteMeeting("r1"));
        QCOMPARE(list.rooms().size(), 1);
        QCOMPARE(list.rooms().value(0).id, QString("r2"));
    }
};

int runMeetingRecordTests(int argc, char** argv)
{
    TestMeetingRecords t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_meeting_records.moc"
