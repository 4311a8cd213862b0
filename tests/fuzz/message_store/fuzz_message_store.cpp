// Fuzz target for the message record parser and the cache line reader.
//
// With clang it is a libFuzzer target (fuzz_message_store CORPUS_DIR). With other compilers the
// same checks run over the files of a corpus folder and simple mutations of them:
//     fuzz_message_store --replay CORPUS_DIR
//
// Checks, for any input:
//  - reading it as a whole cache file never crashes, never returns a tool call, and returns the
//    records sorted by sentAt then id;
//  - a line that parses writes back (toJsonLine) to a line that parses to an equal record, and
//    the object form (toJson) parses to an equal record as well;
//  - fromJson fails only with ModelParseError;
//  - a date text that parses formats and parses back to the same instant.

#include "models/message.h"
#include "services/chat_storage_service.h"
#include "shared/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>

using lv::ChatStorageService;
using lv::MessageModel;

namespace {

[[noreturn]] void failCheck(const char* what, const QByteArray& input)
{
    std::fprintf(stderr, "check failed: %s\ninput (%lld bytes): %s\n", what, (long long)input.size(),
                 input.left(2000).toPercentEncoding(" {}[]\":,").constData());
    std::abort();
}

void checkOne(const QByteArray& input)
{
    // The whole input as a file.
    const auto parsed = ChatStorageService::parseFileContent(input);
    for (qsizetype i = 0; i < parsed.messages.size(); ++i) {
        const MessageModel& m = parsed.messages[i];
        if (m.contentType == 5)
            failCheck("tool call returned", input);
        if (i > 0) {
            const MessageModel& p = parsed.messages[i - 1];
            const qint64 a = p.sentAtMicros(), b = m.sentAtMicros();
            if (a > b || (a == b && p.id > m.id))
                failCheck("records out of order", input);
        }
    }

    // The whole input as one line.
    QString error;
    const auto one = ChatStorageService::parseLine(input, &error);
    if (one) {
        const QByteArray line = one->toJsonLine();
        if (line.contains('\n') || line.contains('\r'))
            failCheck("written line contains a line break", input);
        const auto again = ChatStorageService::parseLine(line);
        if (!again || !(*again == *one))
            failCheck("line round trip", input);
        const auto viaObject = MessageModel::tryFromJson(one->toJson());
        if (!viaObject || !(*viaObject == *one))
            failCheck("object round trip", input);
    }

    // fromJson throws nothing but ModelParseError.
    const QJsonDocument doc = QJsonDocument::fromJson(input);
    if (doc.isObject()) {
        try {
            (void)MessageModel::fromJson(doc.object());
            (void)lv::MediaItemModel::fromJson(doc.object());
        } catch (const lv::ModelParseError&) {
        } catch (...) {
            failCheck("unexpected exception type", input);
        }
    }

    // Dates.
    if (input.size() < 64) {
        const QString text = QString::fromUtf8(input);
        if (const auto t = lv::parseIsoDateTimePrecise(text)) {
            const QString formatted = lv::formatIsoUtc(t->at, t->micros);
            const auto back = lv::parseIsoDateTimePrecise(formatted);
            if (!back || back->at != t->at || back->micros != t->micros)
                failCheck("date round trip", input);
        }
    }
}

void initOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    lv::setLogOutputEnabled(false);
    qputenv("TZ", "America/New_York"); // a zone with daylight saving for the zoneless dates
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    initOnce();
    checkOne(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}

#ifndef LV_LIBFUZZER
// Replays every file of a corpus folder, then deterministic mutations of each (truncations, byte
// flips, duplicated and spliced lines).
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || qstrcmp(argv[1], "--replay") != 0) {
        std::fprintf(stderr, "usage: %s --replay CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "empty corpus: %s\n", argv[2]);
        return 2;
    }
    QList<QByteArray> inputs;
    for (const QString& name : names) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        inputs.append(f.readAll());
    }
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    long runs = 0;
    for (const QByteArray& input : inputs) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
        ++runs;
        for (int k = 0; k < 300 && !input.isEmpty(); ++k) {
            QByteArray m = input;
            switch (next() % 4) {
            case 0: m.truncate(qsizetype(next() % quint32(m.size()))); break;
            case 1: m[qsizetype(next() % quint32(m.size()))] = char(next() & 0xFF); break;
            case 2: m.insert(qsizetype(next() % quint32(m.size())), inputs[next() % quint32(inputs.size())]); break;
            case 3: m.remove(qsizetype(next() % quint32(m.size())), qsizetype(next() % 16)); break;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(m.constData()), size_t(m.size()));
            ++runs;
        }
    }
    std::printf("replayed %ld inputs from %lld corpus files\n", runs, (long long)inputs.size());
    return 0;
}
#endif
