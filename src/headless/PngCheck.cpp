/*
 * Decides whether a byte array is a complete PNG by walking its chunks once, from the signature to
 * IEND. IHDR gives the size the pixel data must inflate to, the IDAT bodies are gathered along the
 * way, and only after the walk is the joined stream inflated and its length compared. The first
 * rule broken ends the check with false. Pixel values and filter bytes are not looked at.
 */
#include "headless/PngCheck.h"

#include <QtEndian>
#include <array>

namespace kv {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
// Given apart because the literal also holds a closing null, which makes the array nine bytes.
constexpr qsizetype kSignatureSize = 8;
// Far beyond any logo; keeps a forged header from asking for gigabytes.
constexpr quint64 kMaxInflated = 64u * 1024 * 1024;

quint32 Crc32(const char* data, qsizetype size)
{
    // Built on the first call and kept, so later chunks only pay for the lookups.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ quint8(data[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

int Channels(int colourType)
{
    switch (colourType) {
    case 0: return 1; // grey
    case 2: return 3; // RGB
    case 3: return 1; // palette
    case 4: return 2; // grey and alpha
    case 6: return 4; // RGBA
    // IsWholePng does not get here, since DepthFits has already turned such colour types away.
    default: return 0;
    }
}

bool DepthFits(int colourType, int depth)
{
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

// The filtered scanlines' size: each row a filter byte and its pixels.
quint64 RowsSize(quint64 width, quint64 height, int bitsPerPixel)
{
    // An empty Adam7 pass sends nothing, not even filter bytes.
    if (width == 0 || height == 0)
        return 0;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 3 with the
    // filter byte.
    return height * (1 + (width * quint64(bitsPerPixel) + 7) / 8);
}

// Adam7 sends seven reduced images one after another.
quint64 InflatedSize(quint32 width, quint32 height, int bitsPerPixel, bool interlaced)
{
    if (!interlaced)
        return RowsSize(width, height, bitsPerPixel);
    struct Pass {
        // The first column and row a pass takes, then its steps across and down.
        int x0, y0, dx, dy;
    };
    static constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    quint64 total = 0;
    for (const Pass& p : passes) {
        // Counts the columns of a pass, rounding up: for x0 4 and dx 8, a width of 5 gives (5 - 4
        // + 7) / 8 = 1. A width of 4 has none, and the test keeps the unsigned subtraction from
        // wrapping.
        const quint64 w = width > quint32(p.x0) ? (width - p.x0 + p.dx - 1) / p.dx : 0;
        const quint64 h = height > quint32(p.y0) ? (height - p.y0 + p.dy - 1) / p.dy : 0;
        total += RowsSize(w, h, bitsPerPixel);
    }
    return total;
}

} // namespace

bool IsWholePng(const QByteArray& bytes)
{
    if (bytes.size() < kSignatureSize || !bytes.startsWith(QByteArray(kSignature, kSignatureSize)))
        return false;
    qsizetype at = kSignatureSize;
    bool headerSeen = false;
    bool ended = false;
    quint64 expected = 0;
    QByteArray data;
    while (!ended) {
        // Length, type and checksum take 4 bytes each, so even a chunk with an empty body needs
        // 12.
        if (bytes.size() - at < 12)
            return false;
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (length > quint32(bytes.size() - at - 12))
            return false;
        const char* type = bytes.constData() + at + 4;
        const char* body = type + 4;
        // The checksum covers the type and the body but not the length, and is stored right after
        // the body.
        if (Crc32(type, 4 + qsizetype(length)) != qFromBigEndian<quint32>(body + length))
            return false;
        const QByteArray name(type, 4);
        // The first chunk has to be IHDR; a second one is refused further down.
        if (!headerSeen) {
            if (name != "IHDR" || length != 13)
                return false;
            const quint32 width = qFromBigEndian<quint32>(body);
            const quint32 height = qFromBigEndian<quint32>(body + 4);
            const int depth = quint8(body[8]);
            const int colourType = quint8(body[9]);
            const int interlace = quint8(body[12]);
            if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu
                || !DepthFits(colourType, depth) || body[10] != 0 || body[11] != 0 || interlace > 1)
                return false;
            expected = InflatedSize(width, height, depth * Channels(colourType), interlace == 1);
            if (expected == 0 || expected > kMaxInflated)
                return false;
            headerSeen = true;
        } else if (name == "IDAT") {
            // The zlib stream may be split between IDAT chunks at any byte, so the bodies are
            // joined before inflating.
            data.append(body, length);
        } else if (name == "IEND") {
            ended = true;
        } else if (name == "IHDR") {
            return false;
        }
        // Chunks of other types are passed over once their checksum holds. Bytes after IEND are
        // not examined.
        at += 12 + qsizetype(length);
    }
    if (data.isEmpty())
        return false;
    // qUncompress takes the zlib stream after the size it expects.
    QByteArray framed(4, '\0');
    // The cast loses nothing, as expected is at most kMaxInflated.
    qToBigEndian<quint32>(quint32(expected), framed.data());
    framed.append(data);
    // A stream that fails to inflate gives an empty array, which cannot match because expected is
    // above zero.
    return quint64(qUncompress(framed).size()) == expected;
}

} // namespace kv
