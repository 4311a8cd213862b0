// Runs the fuzz entry point without libFuzzer: every corpus file as it is, then a fixed number of
// deterministic mutations of each (byte changes, insertions of the tokens the rules react to,
// cuts and repetitions). Prints "N passed, 0 failed"; a broken rule aborts.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kMutationsPerFile = 2000;

const QList<QByteArray>& tokens()
{
    static const QList<QByteArray> t = {
        "```", "<invoke", "</invoke>", "<tool_call", "<tool_calls>", "</tool_calls>", "<tool_use", ">", "<", "/",
        "<|DSML|>", "</|DSML|>", "\xef\xbd\x9c", "\xef\xbc\x9e", "\xef\xbc\x9c", "DSML", "\"function\"",
        "invoke name=", "\n", "\n\n\n\n", "A. ", "b) ", "1. ", "12\xe3\x80\x81 ", "Question 1/3 ", "?", "\xef\xbc\x9f",
        "\xe8\xaf\xb7\xe9\x80\x89\xe6\x8b\xa9", "\xe5\x8f\xaf\xe5\xa4\x9a\xe9\x80\x89", " \xe2\x80\x94 ", " - ",
        "\xe3\x80\x80", "\xf0\x9f\x98\x80", "multiple choice", "\xed\xa0\x80"};
    return t;
}

void run(const QByteArray& input, qint64& count)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
    ++count;
}

QByteArray mutate(QByteArray in, QRandomGenerator& rng)
{
    const int steps = rng.bounded(1, 6);
    for (int s = 0; s < steps; ++s) {
        const int pos = in.isEmpty() ? 0 : rng.bounded(int(in.size()) + 1);
        switch (rng.bounded(5)) {
        case 0: // change a byte
            if (!in.isEmpty())
                in[std::min<qsizetype>(pos, in.size() - 1)] = char(rng.bounded(256));
            break;
        case 1: // insert a token
            in.insert(pos, tokens()[rng.bounded(int(tokens().size()))]);
            break;
        case 2: // cut a piece
            in.remove(pos, rng.bounded(1, 64));
            break;
        case 3: // repeat a piece
            in.insert(pos, in.mid(pos, rng.bounded(1, 128)).repeated(rng.bounded(1, 20)));
            break;
        default: // flip the encoding byte
            if (!in.isEmpty())
                in[0] = char(in[0] ^ 1);
            break;
        }
    }
    return in;
}

} // namespace

int main(int argc, char** argv)
{
    qint64 count = 0;
    QRandomGenerator rng(0x5eed);
    for (int i = 1; i < argc; ++i) {
        const QDir dir(QString::fromLocal8Bit(argv[i]));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray seed = f.readAll();
            run(seed, count);
            for (int m = 0; m < kMutationsPerFile; ++m)
                run(mutate(seed, rng), count);
        }
    }
    // Sizes the corpus does not reach.
    run(QByteArray(1, '\0') + QByteArray(100'000, '`'), count);
    run(QByteArray(1, '\0') + QByteArray("<invoke ").repeated(12'500), count);
    run(QByteArray(1, '\1') + QByteArray("\x00\xd8", 2).repeated(20'000), count);
    std::printf("%lld passed, 0 failed\n", static_cast<long long>(count));
    return 0;
}
