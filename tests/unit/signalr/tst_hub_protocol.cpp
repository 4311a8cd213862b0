// Framing and record rules of the JSON hub protocol as tables of byte sequences.
#include "signalr/hub_exception.h"
#include "signalr/hub_protocol.h"
#include "signalr/receive_message_reader.h"
#include "services/signalr_service.h"

#include <QTest>

using namespace lv::signalr;

// Feeds hand-written inputs to the hub protocol's framing, parsing, writing, negotiation and URL
// functions and compares the results. Qt Test runs a slot whose name ends in _data first, to fill
// a table, then calls the slot of the same name once per row, where QFETCH reads the columns by
// name and type. A column renamed or retyped in one of the pair must change in the other. The
// class has no fields, so no state passes between slots. The last pair differs in kind: it checks
// a direct reader against the general parsing path rather than against written-out results.
class TestHubProtocol : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void readerOverflow();
    void parseRecord_data();
    void parseRecord();
    void writers();
    void handshake_data();
    void handshake();
    void negotiate_data();
    void negotiate();
    void urls_data();
    void urls();
    void receiveMessageReader_data();
    void receiveMessageReader();
};

void TestHubProtocol::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("records");
    // Bytes expected to stay buffered after the last separator, once the complete records have
    // been taken out.
    QTest::addColumn<qsizetype>("pending");

    QTest::newRow("one record") << QList<QByteArray>{"{}\x1e"} << QList<QByteArray>{"{}"} << qsizetype(0);
    // A C++ \x escape swallows the hex digits that follow it, so text right after \x1e must not
    // begin with 0-9 or a-f. Here a brace follows, which ends the escape.
    QTest::newRow("several in one message")
        << QList<QByteArray>{"{\"type\":6}\x1e{\"type\":1}\x1e{}\x1e"}
        << QList<QByteArray>{"{\"type\":6}", "{\"type\":1}", "{}"} << qsizetype(0);
    QTest::newRow("one split across messages")
        << QList<QByteArray>{"{\"ty", "pe\":", "6}\x1e"} << QList<QByteArray>{"{\"type\":6}"} << qsizetype(0);
    // The first chunk ends after two bytes of the three-byte character e4 bd a0. The reader has to
    // join raw bytes; decoding chunk by chunk would damage the character.
    QTest::newRow("utf-8 character split between chunks")
        << QList<QByteArray>{"{\"a\":\"\xe4\xbd", "\xa0\xe5\xa5\xbd\"}\x1e"}
        << QList<QByteArray>{"{\"a\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}"} << qsizetype(0);
    // The first separator completes {}, and the three bytes {"t remain, hence a pending count of
    // 3.
    QTest::newRow("complete then unfinished tail")
        << QList<QByteArray>{"{}\x1e{\"t"} << QList<QByteArray>{"{}"} << qsizetype(3);
    QTest::newRow("no separator yet") << QList<QByteArray>{"{}"} << QList<QByteArray>{} << qsizetype(2);
    // A lone separator yields one record of zero length, which differs from no record: the
    // expected list has one empty element, not none.
    QTest::newRow("empty record") << QList<QByteArray>{"\x1e"} << QList<QByteArray>{""} << qsizetype(0);
    QTest::newRow("separator arrives alone")
        << QList<QByteArray>{"{\"type\":6}", "\x1e"} << QList<QByteArray>{"{\"type\":6}"} << qsizetype(0);
}

void TestHubProtocol::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, records);
    QFETCH(qsizetype, pending);
    RecordReader reader;
    QList<QByteArray> out;
    for (const auto& c : chunks) {
        reader.append(c);
        // Drains the reader after each chunk, since one chunk may complete several records or
        // none. The loop tests whether the optional holds a value, not whether the bytes are
        // non-empty, so an empty record does not end it.
        while (auto r = reader.next())
            out.append(*r);
    }
    QCOMPARE(out, records);
    QCOMPARE(reader.pendingBytes(), pending);
}

void TestHubProtocol::readerOverflow()
{
    // With a limit of 8, eight unseparated bytes still fit and the ninth overflows, which pins the
    // boundary as inclusive.
    RecordReader reader(8);
    reader.append("12345678");
    QVERIFY(!reader.overflowed());
    reader.append("9");
    // No separator has arrived, so there is no record to return. Because next() runs before the
    // check below, the test does not settle whether append() or next() is what raises the
    // overflow.
    QVERIFY(!reader.next());
    QVERIFY(reader.overflowed());
}

void TestHubProtocol::parseRecord_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    // Compared for ok rows alone; the 0 in failing rows is a filler, as the test returns before
    // reaching it.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("detail"); // target / invocation id / error (ok rows) or error text part

    QTest::newRow("invocation") << QByteArray(R"({"type":1,"target":"ReceiveMessage","arguments":["a",1],"headers":{"x":"y"}})")
                                << true << 1 << "ReceiveMessage";
    QTest::newRow("invocation without arguments") << QByteArray(R"({"type":1,"target":"T"})") << true << 1 << "T";
    QTest::newRow("invocation expecting a result") << QByteArray(R"({"type":1,"invocationId":"7","target":"T","arguments":[]})")
                                                   << true << 1 << "T";
    QTest::newRow("invocation without target") << QByteArray(R"({"type":1,"arguments":[]})") << false << 0 << "Invocation";
    QTest::newRow("arguments not an array") << QByteArray(R"({"type":1,"target":"T","arguments":{}})") << false << 0 << "arguments";
    // The ids in completion rows also steer the test: "0" means a result object with a equal to 1
    // and no error, "1" means an error is present. A new completion row has to follow this or the
    // test body must change.
    QTest::newRow("completion with result") << QByteArray(R"({"type":3,"invocationId":"0","result":{"a":1}})") << true << 3 << "0";
    QTest::newRow("completion with error") << QByteArray(R"({"type":3,"invocationId":"1","error":"boom"})") << true << 3 << "1";
    // Error and result exclude each other, so a record carrying both is refused instead of one
    // being preferred.
    QTest::newRow("completion with both") << QByteArray(R"({"type":3,"invocationId":"1","error":"x","result":1})") << false << 0
                                          << "both";
    QTest::newRow("completion without id") << QByteArray(R"({"type":3,"result":1})") << false << 0 << "Completion";
    QTest::newRow("numeric invocation id") << QByteArray(R"({"type":3,"invocationId":1})") << false << 0 << "string";
    QTest::newRow("ping") << QByteArray(R"({"type":6})") << true << 6 << "";
    QTest::newRow("close with reconnect") << QByteArray(R"({"type":7,"error":"bye","allowReconnect":true})") << true << 7 << "bye";
    // An unrecognised type still parses and keeps its number, leaving the decision to the caller.
    // The detail stays empty because no type branch in the test looks at it.
    QTest::newRow("unknown type is not an error") << QByteArray(R"({"type":42})") << true << 42 << "";
    QTest::newRow("no type") << QByteArray(R"({"target":"T"})") << false << 0 << "numeric";
    QTest::newRow("type as text") << QByteArray(R"({"type":"1"})") << false << 0 << "numeric";
    // Guards against truncating 1.5 to 1. Expecting "numeric" in the text shows that the type
    // check refused the record, not the missing target.
    QTest::newRow("fractional type") << QByteArray(R"({"type":1.5})") << false << 0 << "numeric";
    QTest::newRow("not json") << QByteArray("{\"type\":1,") << false << 0 << "JSON";
    QTest::newRow("array") << QByteArray("[1,2]") << false << 0 << "object";
    QTest::newRow("empty") << QByteArray("") << false << 0 << "JSON";
    // The bytes ff and fe cannot occur in UTF-8. An ordinary literal is needed here, since a raw
    // one would pass the backslash sequences through as text.
    QTest::newRow("invalid utf-8 inside a string") << QByteArray("{\"type\":6,\"x\":\"\xff\xfe\"}") << false << 0 << "JSON";
}

void TestHubProtocol::parseRecord()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(int, type);
    QFETCH(QString, detail);
    // The namespace must be spelled out: inside the class, the slot parseRecord hides the free
    // function of the same name despite the using directive.
    const ParsedRecord r = lv::signalr::parseRecord(json);
    QCOMPARE(r.ok(), ok);
    if (!ok) {
        // Matches a fragment of the error without regard to case, so the wording around it may
        // change freely.
        QVERIFY2(r.error.contains(detail, Qt::CaseInsensitive), qPrintable(r.error));
        return;
    }
    // Reading the message is valid from here on: the comparison above leaves the function on a
    // mismatch, and rows expecting failure have returned.
    QCOMPARE(r.message->type, type);
    if (type == 1)
        QCOMPARE(r.message->target, detail);
    if (type == 3) {
        QCOMPARE(r.message->invocationId.value_or(QString()), detail);
        // Ties the presence of an error to the row's id: for "1" both sides are true, for "0" both
        // are false.
        QCOMPARE(r.message->error.has_value(), detail == QLatin1String("1"));
        if (detail == QLatin1String("0"))
            QCOMPARE(r.message->result.toObject().value(QStringLiteral("a")).toInt(), 1);
    }
    if (type == 7) {
        QCOMPARE(r.message->error.value_or(QString()), detail);
        QVERIFY(r.message->allowReconnect);
    }
}

void TestHubProtocol::writers()
{
    // These three comparisons are byte for byte, so a change in key order, spacing or the closing
    // separator fails them.
    QCOMPARE(writeHandshakeRequest(), QByteArray("{\"protocol\":\"json\",\"version\":1}\x1e"));
    QCOMPARE(writePing(), QByteArray("{\"type\":6}\x1e"));
    QCOMPARE(writeClose(), QByteArray("{\"type\":7}\x1e"));
    // A fire-and-forget send carries no invocation id; an invoke carries it as a string.
    const auto send = lv::signalr::parseRecord(writeInvocation(std::nullopt, QStringLiteral("T"), QJsonArray{1}).chopped(1));
    // The separator was cut off with chopped(1) before parsing, because the parser is given bare
    // records, as the framing reader hands them out.
    QVERIFY(send.ok());
    QVERIFY(!send.message->invocationId);
    const QByteArray invoke = writeInvocation(QStringLiteral("3"), QStringLiteral("T"), QJsonArray{QStringLiteral("é")});
    QVERIFY(invoke.endsWith('\x1e'));
    QVERIFY(invoke.contains("\"invocationId\":\"3\""));
    QVERIFY(invoke.contains("\"é\"")); // UTF-8, not escaped
    QVERIFY(writeCompletionError(QStringLiteral("1"), QStringLiteral("e")).contains("\"error\":\"e\""));
    // Undefined and null are different results: undefined leaves the key out altogether, while
    // null is a value and must be written.
    QVERIFY(!writeCompletion(QStringLiteral("1"), QJsonValue(QJsonValue::Undefined)).contains("result"));
    QVERIFY(writeCompletion(QStringLiteral("1"), QJsonValue(QJsonValue::Null)).contains("\"result\":null"));
}

void TestHubProtocol::handshake_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: success
    QTest::newRow("success") << QByteArray("{}") << QString();
    QTest::newRow("unknown properties") << QByteArray(R"({"minorVersion":1})") << QString();
    QTest::newRow("error") << QByteArray(R"({"error":"Requested protocol 'json' is not available."})") << "not available";
    // Extra properties such as minorVersion are tolerated, yet an object with a type is refused,
    // so a hub message arriving early is not mistaken for a successful handshake.
    QTest::newRow("a hub message instead") << QByteArray(R"({"type":6})") << "handshake";
    QTest::newRow("not json") << QByteArray("hello") << "handshake";
}

void TestHubProtocol::handshake()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const auto r = parseHandshakeResponse(json);
    // The returned optional holds the failure text, so a value means failure and an empty optional
    // means success, the reverse of the usual reading.
    QCOMPARE(r.has_value(), !error.isEmpty());
    if (r)
        QVERIFY2(r->contains(error, Qt::CaseInsensitive), qPrintable(*r));
}

void TestHubProtocol::negotiate_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");       // thrown text part; empty: parsed
    QTest::addColumn<QString>("idParameter"); // connection token used as "id"
    QTest::addColumn<bool>("webSockets");
    QTest::addColumn<QString>("redirect");

    // A bare object member without surrounding commas or braces; the rows add those when splicing
    // it in. WebSockets comes second in the list, so a parser that looked at the first entry alone
    // would fail.
    const QByteArray ws = R"("availableTransports":[{"transport":"ServerSentEvents","transferFormats":["Text"]},)"
                          R"({"transport":"WebSockets","transferFormats":["Text","Binary"]}])";
    // The id and the token have different values so that the row shows which one was picked:
    // "secret", not "pub".
    QTest::newRow("version 1") << QByteArray(R"({"connectionId":"pub","connectionToken":"secret","negotiateVersion":1,)" + ws + "}")
                               << QString() << "secret" << true << QString();
    // With neither version nor token in the body, the connection id takes the token's place.
    QTest::newRow("version 0 uses the connection id")
        << QByteArray(R"({"connectionId":"pub",)" + ws + "}") << QString() << "pub" << true << QString();
    QTest::newRow("unknown properties ignored")
        << QByteArray(R"({"connectionId":"a","connectionToken":"b","negotiateVersion":1,"extra":[1],)" + ws + "}")
        << QString() << "b" << true << QString();
    // The WebSockets entry is present but lacks the Text format, and the flag asks for both.
    // Parsing still succeeds; the flag is simply false.
    QTest::newRow("websockets binary only")
        << QByteArray(R"({"connectionId":"a","connectionToken":"b","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Binary"]}]})")
        << QString() << "b" << false << QString();
    QTest::newRow("no transports") << QByteArray(R"({"connectionId":"a","connectionToken":"b","negotiateVersion":1})") << QString()
                                   << "b" << false << QString();
    // The access token has to be "tok", because the test compares it with that literal instead of
    // a column.
    QTest::newRow("redirect") << QByteArray(R"({"url":"https://other.example/hubs/chat?x=1","accessToken":"tok"})") << QString()
                              << QString() << false << "https://other.example/hubs/chat?x=1";
    QTest::newRow("error response") << QByteArray(R"({"error":"Negotiate refused"})") << "Negotiate refused" << QString() << false
                                    << QString();
    QTest::newRow("old server") << QByteArray(R"({"ProtocolVersion":"1.5","ConnectionId":"x"})") << "ASP.NET SignalR" << QString()
                                << false << QString();
    QTest::newRow("not json") << QByteArray("<html>") << "JSON" << QString() << false << QString();
    // Once version 1 is declared there is no fallback to the connection id, unlike the version 0
    // row: a missing token is an error.
    QTest::newRow("version 1 without token") << QByteArray(R"({"connectionId":"a","negotiateVersion":1})") << "token" << QString()
                                             << false << QString();
    QTest::newRow("no connection id") << QByteArray(R"({"negotiateVersion":1,"connectionToken":"b"})") << "connection id" << QString()
                                      << false << QString();
    QTest::newRow("redirect to a non-http url") << QByteArray(R"({"url":"file:///etc/passwd"})") << "invalid URL" << QString()
                                                << false << QString();
}

void TestHubProtocol::negotiate()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, idParameter);
    QFETCH(bool, webSockets);
    QFETCH(QString, redirect);
    try {
        const NegotiateResponse r = parseNegotiateResponse(body);
        // Reached when parsing did not throw, which is wrong for a row that names an error.
        QVERIFY2(error.isEmpty(), "expected a failure");
        QCOMPARE(r.redirectUrl.has_value(), !redirect.isEmpty());
        if (r.redirectUrl) {
            QCOMPARE(r.redirectUrl->toString(), redirect);
            QCOMPARE(r.redirectAccessToken, QStringLiteral("tok"));
            // A redirect ends the checks here; its row leaves the id and transport columns at
            // empty values that describe nothing.
            return;
        }
        QCOMPARE(r.connectionToken, idParameter);
        QCOMPARE(r.webSocketsText, webSockets);
    } catch (const HubException& e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
        // Unlike the record and handshake tests, this match is case-sensitive, so the fragments in
        // the table must copy the message's letter case.
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
}

void TestHubProtocol::urls_data()
{
    QTest::addColumn<QString>("hub");
    QTest::addColumn<QString>("negotiate");
    QTest::addColumn<QString>("webSocket"); // with connection token "t/+=z"
    QTest::addColumn<QString>("redacted");
    // The negotiate segment goes onto the path, ahead of the existing query, and the new parameter
    // is appended after access_token. In the token t/+=z the slash, plus and equals sign become
    // %2F, %2B and %3D; a bare plus could be read as a space by the server. The redacted form
    // drops the whole query, and the access token with it.
    QTest::newRow("token in query") << "https://h.example:8443/hubs/chat?access_token=abc.def"
                                    << "https://h.example:8443/hubs/chat/negotiate?access_token=abc.def&negotiateVersion=1"
                                    << "wss://h.example:8443/hubs/chat?access_token=abc.def&id=t%2F%2B%3Dz"
                                    << "https://h.example:8443/hubs/chat";
    QTest::newRow("no query") << "http://127.0.0.1:5000/hubs/chat" << "http://127.0.0.1:5000/hubs/chat/negotiate?negotiateVersion=1"
                              << "ws://127.0.0.1:5000/hubs/chat?id=t%2F%2B%3Dz" << "http://127.0.0.1:5000/hubs/chat";
    // Negotiation must not produce a double slash, while the WebSocket and redacted forms keep the
    // slash as given.
    QTest::newRow("trailing slash") << "https://h/hubs/chat/" << "https://h/hubs/chat/negotiate?negotiateVersion=1"
                                    << "wss://h/hubs/chat/?id=t%2F%2B%3Dz" << "https://h/hubs/chat/";
}

void TestHubProtocol::urls()
{
    QFETCH(QString, hub);
    QFETCH(QString, negotiate);
    QFETCH(QString, webSocket);
    QFETCH(QString, redacted);
    const QUrl url(hub);
    // FullyEncoded keeps the percent escapes in the text, so the comparison covers the encoding
    // itself.
    QCOMPARE(negotiateUrl(url).toString(QUrl::FullyEncoded), negotiate);
    QCOMPARE(webSocketUrl(url, QStringLiteral("t/+=z")).toString(QUrl::FullyEncoded), webSocket);
    QCOMPARE(redactedUrl(url), redacted);
}

// The direct reader of ReceiveMessage records against the general way (parseRecord and the
// service's argument reader) for every shape the hub sends. A record it takes must give exactly
// the general way's message; a record it leaves goes the general way (which names any error).
void TestHubProtocol::receiveMessageReader_data()
{
    QTest::addColumn<QByteArray>("arguments"); // the JSON text of the argument list
    QTest::addColumn<bool>("direct");          // whether the direct reader takes the record

    // The five leading arguments, positions 0 to 4, without brackets, so that rows can append
    // position 5 onwards.
    const QByteArray head = R"("m1","a1",1,"hello","2026-03-04T05:06:07.123Z")";
    QTest::newRow("five arguments") << "[" + head + "]" << true;
    QTest::newRow("content type null") << "[" + head + ",null]" << true;
    QTest::newRow("content type and media url") << "[" + head + R"(,3,"https://h/f.png"])" << true;
    QTest::newRow("all thirteen") << "[" + head + R"(,2,"https://h/a.png",1234,"image/png",null,"a.png",true,false])" << true;
    QTest::newRow("all thirteen, nulls") << "[" + head + ",null,null,null,null,null,null,null,null]" << true;
    // Positions count from zero: after the head, 0 is position 5, three nulls fill 6 to 8, and "x"
    // lands on 9.
    QTest::newRow("position 9 any scalar") << "[" + head + R"(,0,null,null,null,"x",null,false,true])" << true;
    // Scalars from position 13 onwards are skipped without giving up the record.
    QTest::newRow("extra positions") << "[" + head + R"(,0,null,null,null,null,null,true,true,"more",7,false,null])" << true;
    QTest::newRow("microseconds") << QByteArray(R"(["m1","a1",0,"x","2026-03-04T05:06:07.123456Z"])") << true;
    // One digit finer than microseconds; both readers must treat the surplus digit alike.
    QTest::newRow("seven digits") << QByteArray(R"(["m1","a1",0,"x","2026-03-04T05:06:07.1234567Z"])") << true;
    // The offset moves the instant to 21:06:07.5 UTC on the previous day, so ignoring it would
    // show up as a different time.
    QTest::newRow("offset") << QByteArray(R"(["m1","a1",0,"x","2026-03-04T05:06:07.5+08:00"])") << true;
    QTest::newRow("no zone") << QByteArray(R"(["m1","a1",0,"x","2026-03-04T05:06:07"])") << true;
    // The raw literal hands the backslashes to the JSON readers unchanged. The row covers a
    // surrogate pair, which must combine into one character, and an escaped NUL, which must not
    // cut the text short.
    QTest::newRow("escapes") << QByteArray(R"(["m\"1","a\\1",1,"l1\nl2\t\/\b\f\r \u00e9\u6c49\ud83d\ude00 \u0000","2026-03-04T05:06:07Z"])") << true;
    QTest::newRow("unicode") << QByteArray(R"(["m1","a1",1,"汉字 ok 😀 é","2026-03-04T05:06:07Z",0,null,null,null,null,"文件.pdf"])") << true;
    QTest::newRow("negative sender type") << QByteArray(R"(["m1","a1",-1,"x","2026-03-04T05:06:07Z"])") << true;
    QTest::newRow("large media size") << "[" + head + R"(,3,"u",999999999999999,"application/pdf"])" << true;
    // An ordinary literal this time, so \n and \t become real white space between the tokens.
    QTest::newRow("white space") << QByteArray(" [ \"m1\" ,\n\"a1\",\t1 , \"x\" , \"2026-03-04T05:06:07Z\" , null ] ") << true;

    // Left to the general way.
    QTest::newRow("tool call") << "[" + head + R"(,5])" << false;
    // The date is the fifth argument, so four are too few. For this and the other false rows the
    // test confirms just that the direct reader declines; the general way's answer is not
    // examined.
    QTest::newRow("four arguments") << QByteArray(R"(["m1","a1",1,"x"])") << false;
    QTest::newRow("id a number") << QByteArray(R"([17,"a1",1,"x","2026-03-04T05:06:07Z"])") << false;
    QTest::newRow("sender type real") << QByteArray(R"(["m1","a1",1.5,"x","2026-03-04T05:06:07Z"])") << false;
    // Equal to 1 in value, but the direct reader goes by the written form and leaves numbers with
    // an exponent.
    QTest::newRow("sender type exponent") << QByteArray(R"(["m1","a1",1e0,"x","2026-03-04T05:06:07Z"])") << false;
    // This is 2^32, which would turn into 0 if cut to 32 bits.
    QTest::newRow("sender type out of range") << QByteArray(R"(["m1","a1",4294967296,"x","2026-03-04T05:06:07Z"])") << false;
    QTest::newRow("content type string") << "[" + head + R"(,"1"])" << false;
    // This is 2^53 + 1, the first whole number a double cannot hold exactly.
    QTest::newRow("media size beyond 2^53") << "[" + head + R"(,3,"u",9007199254740993])" << false;
    QTest::newRow("media url a number") << "[" + head + R"(,3,12])" << false;
    QTest::newRow("delivered a string") << "[" + head + R"(,0,null,null,null,null,null,"true"])" << false;
    // A scalar of whatever kind passes at position 9, but an object there makes the direct reader
    // step aside.
    QTest::newRow("position 9 an object") << "[" + head + R"(,0,null,null,null,{"a":1}])" << false;
    QTest::newRow("extra position an array") << "[" + head + R"(,0,null,null,null,null,null,true,true,[1]])" << false;
    QTest::newRow("unreadable date") << QByteArray(R"(["m1","a1",1,"x","yesterday"])") << false;
    QTest::newRow("lone surrogate") << QByteArray(R"(["m1","a1",1,"\ud800","2026-03-04T05:06:07Z"])") << false;
    QTest::newRow("unknown escape") << QByteArray(R"(["m1","a1",1,"\q","2026-03-04T05:06:07Z"])") << false;
    QTest::newRow("raw control character") << QByteArray("[\"m1\",\"a1\",1,\"a\x01\",\"2026-03-04T05:06:07Z\"]") << false;
    // c3 opens a two-byte sequence, and 28 is not a valid second byte.
    QTest::newRow("invalid utf-8") << QByteArray("[\"m1\",\"a1\",1,\"\xc3\x28\",\"2026-03-04T05:06:07Z\"]") << false;
    // The closing bracket is missing while the envelope's brace is still added, so the damage lies
    // inside the argument list.
    QTest::newRow("truncated") << QByteArray(R"(["m1","a1",1,"x","2026-03-04T05:06:07Z")") << false;
    QTest::newRow("not an array") << QByteArray(R"({"0":"m1"})") << false;
}

void TestHubProtocol::receiveMessageReader()
{
    QFETCH(QByteArray, arguments);
    QFETCH(bool, direct);
    const QByteArray canonical = R"({"type":1,"target":"ReceiveMessage","arguments":)" + arguments + "}";
    // Returns an empty string on agreement and a description otherwise, so comparing with
    // QString() prints the reason. The Qt macros leave just the function they stand in, which is
    // why the lambda reports by value instead of using them.
    const auto check = [&](const QByteArray& record, bool expectDirect) {
        const std::optional<lv::MessageModel> fast = readReceiveMessageRecord(record);
        if (fast.has_value() != expectDirect)
            return QStringLiteral("direct reader %1 %2").arg(fast ? "took" : "left", QString::fromUtf8(record));
        // A record that was rightly left needs no comparison.
        if (!fast)
            return QString();
        const ParsedRecord parsed = lv::signalr::parseRecord(record);
        if (!parsed.ok())
            return QStringLiteral("general way refused %1: %2").arg(QString::fromUtf8(record), parsed.error);
        const lv::MessageModel general = lv::SignalRService::messageFromReceiveArgs(parsed.message->arguments);
        // QDateTime equality compares instants, so equal times held in different time specs would
        // pass; the spec is therefore compared separately. The microseconds get their own check as
        // well.
        if (fast->toJsonLine() != general.toJsonLine() || !(fast->micros == general.micros) || fast->sentAt != general.sentAt
            || fast->sentAt.timeSpec() != general.sentAt.timeSpec())
            return QStringLiteral("differs for %1:\n%2\n%3")
                .arg(QString::fromUtf8(record), QString::fromUtf8(fast->toJsonLine()), QString::fromUtf8(general.toJsonLine()));
        return QString();
    };
    QCOMPARE(check(canonical, direct), QString());
    // The same arguments in other envelopes: keys in another order, the target in another letter
    // case, an invocation id, an unknown key, a duplicate key, another type, text after the object.
    QCOMPARE(check(R"({ "arguments" : )" + arguments + R"( , "target":"ReceiveMessage","type":1 })", direct), QString());
    // From here on the expectation is false even when the arguments are acceptable: the envelope
    // alone disqualifies the record. Reordered keys and extra spaces, checked just above, are
    // still taken.
    QCOMPARE(check(R"({"type":1,"target":"receiveMessage","arguments":)" + arguments + "}", false), QString());
    QCOMPARE(check(R"({"type":1,"invocationId":"4","target":"ReceiveMessage","arguments":)" + arguments + "}", false), QString());
    QCOMPARE(check(R"({"type":1,"target":"ReceiveMessage","arguments":)" + arguments + R"(,"headers":{}})", false), QString());
    QCOMPARE(check(R"({"type":1,"type":1,"target":"ReceiveMessage","arguments":)" + arguments + "}", false), QString());
    QCOMPARE(check(R"({"type":2,"target":"ReceiveMessage","arguments":)" + arguments + "}", false), QString());
    QCOMPARE(check(canonical + "x", false), QString());
}

// Hands ownership to the caller as a plain QObject, so the class can stay private to this source;
// that is also why its moc output is included below.
std::unique_ptr<QObject> makeHubProtocolTests() { return std::make_unique<TestHubProtocol>(); }

#include "tst_hub_protocol.moc"
