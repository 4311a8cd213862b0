#include "multipart.h"

#include <QUrl>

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

bool parseMultipart(const QByteArray& body, const QByteArray& boundary, QList<FormPart>* parts)
{
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return false;
    for (;;) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return true; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return false;
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            return false;
        FormPart part;
        const QList<QByteArray> lines = body.mid(pos, headerEnd - pos).split('\n');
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
        const qsizetype dataStart = headerEnd + 4;
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            return false;
        part.data = body.mid(dataStart, next - dataStart);
        parts->append(part);
        pos = next + 2;
    }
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
