#include "multipart.h"

#include <QBuffer>
#include <QUrl>

#include <limits>

namespace lvs {

QByteArray multipartBoundary(const QByteArray& contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    if (params.isEmpty() || params.first().trimmed().toLower() != "multipart/form-data")
        return {};
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("boundary=")) {
            QByteArray b = p.mid(9).trimmed();
            if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
                b = b.mid(1, b.size() - 2);
            if (b.isEmpty() || b.size() > 200)
                return {};
            return b;
        }
    }
    return {};
}

// Reads a parameter such as name="file" from a Content-Disposition value.
static QString dispositionParam(const QByteArray& value, const QByteArray& key)
{
    // filename*=UTF-8''percent-encoded wins over filename=
    if (key == "filename") {
        const qsizetype star = value.indexOf("filename*=");
        if (star >= 0) {
            QByteArray v = value.mid(star + 10);
            const qsizetype semi = v.indexOf(';');
            if (semi >= 0)
                v = v.left(semi);
            v = v.trimmed();
            const qsizetype quote = v.indexOf("''");
            if (quote >= 0)
                return QUrl::fromPercentEncoding(v.mid(quote + 2));
        }
    }
    qsizetype pos = 0;
    while ((pos = value.indexOf(key + '=', pos)) >= 0) {
        const bool boundaryOk = pos == 0 || value[pos - 1] == ';' || value[pos - 1] == ' ' || value[pos - 1] == '\t';
        if (!boundaryOk) {
            pos += key.size();
            continue;
        }
        qsizetype i = pos + key.size() + 1;
        QByteArray out;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out.append(value[i]);
                ++i;
            }
        } else {
            while (i < value.size() && value[i] != ';')
                out.append(value[i++]);
            out = out.trimmed();
        }
        return QString::fromUtf8(out);
    }
    return {};
}

namespace {

constexpr qsizetype kMaxPartHeaderBytes = 16 * 1024;
// A form of the upload carries one part; more than this many is not a form this service takes.
constexpr qsizetype kMaxParts = 64;

// A window on a device: the bytes from absolute offset base onwards that have been read and not
// yet dropped.
class Window {
public:
    static constexpr qint64 kAll = std::numeric_limits<qint64>::max();

    Window(QIODevice* in, qint64 chunkBytes) : m_in(in), m_chunk(qMax<qint64>(chunkBytes, 1)), m_base(in->pos()) { }

    // Absolute position of the first occurrence of needle at or after from, starting before
    // limit; -1 when there is none. Bytes before keepFrom are dropped as the search goes on.
    qint64 find(const QByteArray& needle, qint64 from, qint64 keepFrom = kAll, qint64 limit = kAll)
    {
        for (;;) {
            const qsizetype at = m_buf.indexOf(needle, qMax<qint64>(from - m_base, 0));
            if (at >= 0)
                return m_base + at < limit ? m_base + at : -1;
            from = qMax(from, m_base + m_buf.size() - needle.size() + 1);
            if (from >= limit)
                return -1;
            drop(qMin(from, keepFrom));
            if (!more())
                return -1;
        }
    }
    // The bytes [at, at + n), reading as needed; shorter at the end of the device.
    QByteArray bytes(qint64 at, qint64 n)
    {
        while (m_base + m_buf.size() < at + n && more()) { }
        return m_buf.mid(at - m_base, n);
    }
    // Bytes before are no longer needed. They leave the buffer once they are at least half of
    // it, so that dropping after every small part does not move the rest each time.
    void drop(qint64 before)
    {
        const qint64 n = qMin<qint64>(before - m_base, m_buf.size());
        if (n > 0 && n >= m_buf.size() / 2) {
            m_buf.remove(0, n);
            m_base += n;
        }
    }

private:
    bool more()
    {
        const QByteArray chunk = m_in->read(m_chunk);
        m_buf += chunk;
        return !chunk.isEmpty();
    }

    QIODevice* m_in;
    qint64 m_chunk;
    qint64 m_base;
    QByteArray m_buf;
};

} // namespace

bool scanMultipart(QIODevice* in, const QByteArray& boundary, QList<FormPartRange>* parts, qint64 chunkBytes)
{
    const QByteArray delimiter = "--" + boundary;
    const QByteArray separator = "\r\n" + delimiter;
    Window w(in, chunkBytes);
    qint64 pos = w.find(delimiter, 0);
    if (pos < 0)
        return false;
    for (;;) {
        pos += delimiter.size();
        const QByteArray after = w.bytes(pos, 2);
        if (after == "--")
            return true; // closing delimiter
        if (after != "\r\n")
            return false;
        pos += 2;
        const qint64 headerEnd = w.find("\r\n\r\n", pos, pos, pos + kMaxPartHeaderBytes);
        if (headerEnd < 0)
            return false;
        FormPartRange part;
        const QList<QByteArray> lines = w.bytes(pos, headerEnd - pos).split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = dispositionParam(value, "name");
                part.fileName = dispositionParam(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.offset = headerEnd + 4;
        const qint64 next = w.find(separator, part.offset);
        if (next < 0)
            return false;
        part.size = next - part.offset;
        if (parts->size() >= kMaxParts)
            return false;
        parts->append(part);
        pos = next + 2;
        w.drop(pos);
    }
}

bool parseMultipart(const QByteArray& body, const QByteArray& boundary, QList<FormPart>* parts)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QList<FormPartRange> ranges;
    const bool ok = scanMultipart(&buffer, boundary, &ranges, qMax<qint64>(body.size(), 1));
    for (const FormPartRange& r : std::as_const(ranges))
        parts->append(FormPart{r.name, r.fileName, r.contentType, body.mid(r.offset, r.size)});
    return ok;
}

QString cleanFileName(const QString& name)
{
    QString n = name;
    const qsizetype cut = qMax(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        n = n.mid(cut + 1);
    QString out;
    for (const QChar ch : std::as_const(n))
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F)
            out.append(ch);
    out = out.trimmed();
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.clear();
    if (out.size() > 200)
        out = out.right(200);
    return out.isEmpty() ? QStringLiteral("file") : out;
}

} // namespace lvs
