/*
 * Builds small PNG, WAV, PDF and ZIP files byte by byte in memory. The little writers at the top
 * fix the byte order, big-endian for PNG and little-endian for WAV and ZIP, whatever the host
 * uses. PNG and ZIP share one checksum routine. Sizes and offsets stored in the output are taken
 * from the buffers as they grow, so the order of the appends is part of each format.
 */
#include "sample_media.h"

#include <QtEndian>

#include <cmath>

namespace lvs {

// Table-driven CRC-32 with the reflected polynomial. The table is filled on the first call and
// reused; each entry is the effect of shifting one byte value through eight steps.
quint32 crc32(const QByteArray& data)
{
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

namespace {

void putBe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void putLe16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void putLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The length counts the data only, while the checksum covers the type and the data. type must
// supply four bytes.
void pngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    putBe32(out, quint32(data.size()));
    QByteArray typed(type, 4);
    typed += data;
    out += typed;
    putBe32(out, crc32(typed));
}

} // namespace

QByteArray makePng(int width, int height, quint32 rgbA, quint32 rgbB)
{
    QByteArray raw;
    // Each row is one filter byte plus three bytes per pixel: a 4 x 2 image needs (12 + 1) * 2 =
    // 26 bytes.
    raw.reserve((width * 3 + 1) * height);
    const double cx = width / 2.0, cy = height / 2.0, r = qMin(width, height) / 4.0;
    for (int y = 0; y < height; ++y) {
        raw.append(char(0)); // filter: none
        for (int x = 0; x < width; ++x) {
            // Runs from 0 at the top left to 1 at the bottom right; qMax avoids dividing by zero
            // for a 1 x 1 image.
            const double t = double(x + y) / double(qMax(1, width + height - 2));
            const bool inCircle = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
            for (int shift = 16; shift >= 0; shift -= 8) {
                const int a = int((rgbA >> shift) & 0xFF), b = int((rgbB >> shift) & 0xFF);
                int v = int(a + (b - a) * t);
                // Moves the channel three quarters of the way to white: 100 becomes 865 / 4 = 216.
                if (inCircle)
                    v = (v + 255 * 3) / 4;
                raw.append(char(v));
            }
        }
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBe32(header, quint32(width));
    putBe32(header, quint32(height));
    header.append(char(8)); // bit depth
    header.append(char(2)); // colour type: RGB
    // Compression method, filter method and interlace, all zero: deflate, standard filters, no
    // interlacing.
    header.append(char(0));
    header.append(char(0));
    header.append(char(0));
    pngChunk(png, "IHDR", header);
    // qCompress gives a zlib stream behind a 4-byte length prefix.
    pngChunk(png, "IDAT", qCompress(raw, 9).mid(4));
    pngChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray makeWav(int durationMs, double frequencyHz)
{
    const int rate = 16000;
    const int samples = rate * durationMs / 1000;
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // Fades in and out over 50 ms at each end, as t * 20 reaches 1 at 0.05 s, so the tone
        // doesn't start or stop with a click.
        const double envelope = qMin(1.0, qMin(t * 20.0, (double(samples - i) / rate) * 20.0));
        const auto v = qint16(std::lround(8000.0 * envelope * std::sin(2.0 * M_PI * frequencyHz * t)));
        putLe16(pcm, quint16(v));
    }
    QByteArray out("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    putLe32(out, quint32(36 + pcm.size()));
    out += "WAVEfmt ";
    putLe32(out, 16);
    putLe16(out, 1);        // PCM
    putLe16(out, 1);        // mono
    putLe32(out, rate);
    putLe32(out, rate * 2); // byte rate
    putLe16(out, 2);        // block align
    putLe16(out, 16);       // bits per sample
    out += "data";
    putLe32(out, quint32(pcm.size()));
    out += pcm;
    return out;
}

QByteArray makePdf(const QString& line)
{
    QByteArray text = line.toLatin1();
    // Backslashes go first; otherwise those added before the parentheses would be doubled again.
    text.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    const QByteArray stream = "BT /F1 18 Tf 72 720 Td (" + text + ") Tj ET";
    // Object numbers are list positions plus one, and references such as 4 0 R are written out by
    // hand, so reordering the list breaks them.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs the byte position where each object starts, so it is
        // noted before the object is appended.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the free entry 0, so five objects give 6. Every entry must be exactly 20
    // bytes, hence the space before each newline.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The checksum, sizes and name appear in both the local header and the central directory and must
// agree. As the content is stored uncompressed, both size fields hold the same value.
QByteArray makeZip(const QString& fileName, const QByteArray& content)
{
    const QByteArray name = fileName.toUtf8();
    const quint32 crc = crc32(content);
    QByteArray out;
    // local file header
    putLe32(out, 0x04034b50);
    putLe16(out, 20);
    putLe16(out, 0x0800); // UTF-8 names
    putLe16(out, 0);      // stored
    putLe16(out, 0);
    putLe16(out, 0x21);   // 1980-01-01
    putLe32(out, crc);
    putLe32(out, quint32(content.size()));
    putLe32(out, quint32(content.size()));
    putLe16(out, quint16(name.size()));
    putLe16(out, 0);
    out += name;
    out += content;
    // The directory starts right after the content: 30 header bytes, a 5-byte name and 10 bytes of
    // content put it at 45.
    const quint32 centralOffset = quint32(out.size());
    putLe32(out, 0x02014b50);
    putLe16(out, 20);
    putLe16(out, 20);
    putLe16(out, 0x0800);
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, 0x21);
    putLe32(out, crc);
    putLe32(out, quint32(content.size()));
    putLe32(out, quint32(content.size()));
    putLe16(out, quint16(name.size()));
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, 0);
    putLe32(out, 0);
    putLe32(out, 0); // local header offset
    out += name;
    // Measured before the end record is appended, so it covers just the directory entry.
    const quint32 centralSize = quint32(out.size()) - centralOffset;
    putLe32(out, 0x06054b50);
    putLe16(out, 0);
    putLe16(out, 0);
    // One entry on this disk and one in total.
    putLe16(out, 1);
    putLe16(out, 1);
    putLe32(out, centralSize);
    putLe32(out, centralOffset);
    putLe16(out, 0);
    return out;
}

} // namespace lvs
