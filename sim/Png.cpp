/*
 * Draws two small images in code and encodes them in memory as PNG bytes. Each picture is a
 * function from pixel position to RGBA colour; Encode calls it row by row, compresses the result
 * and writes the signature and the IHDR, IDAT and IEND chunks in that order. Chunk frames each one
 * with its length and checksum.
 */
#include "Png.h"

#include <QByteArray>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace sim {

namespace {

using Pixel = std::function<std::uint32_t(int x, int y)>; // 0xRRGGBBAA

std::uint32_t Crc32(const std::string& data)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Serves lengths, checksums and pixels alike: 0xC8A040FF goes out as C8 A0 40 FF, which is the R,
// G, B, A order PNG expects.
void PutBigEndian(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data)
{
    // The length counts the data alone while the checksum also covers the type, so IEND has length
    // 0 and still carries a checksum.
    PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    PutBigEndian(png, Crc32(typed));
}

std::string Encode(int width, int height, const Pixel& pixel)
{
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < width; ++x)
            PutBigEndian(raw, pixel(x, y));
    }
    // qCompress gives a zlib stream behind a four-byte length prefix.
    const QByteArray zlib = qCompress(QByteArray::fromStdString(raw), 9).mid(4);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    // The explicit 5 keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib.toStdString());
    Chunk(png, "IEND", {});
    return png;
}

} // namespace

std::string LogoPng()
{
    return Encode(48, 48, [](int x, int y) -> std::uint32_t {
        // Pixels run from 0 to 47, so the centre lies at 23.5.
        const double dx = x - 23.5, dy = y - 23.5;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r > 23)
            return 0x00000000u;
        if (r > 20)
            return 0xC8A040FFu; // gold rim
        if (std::abs(dx) + std::abs(dy) < 12)
            return 0xE8C46AFFu; // diamond in the middle
        return 0x2A4A6EFFu;
    });
}

std::string AllianceIconPng()
{
    return Encode(16, 16, [](int x, int y) -> std::uint32_t {
        if (x == 2 || x == 3)
            return 0xB0B0B0FFu; // flag pole
        if (x > 3 && x < 14 && y > 1 && y < 9)
            return 0x3FAF5FFFu;
        return 0x00000000u;
    });
}

} // namespace sim
