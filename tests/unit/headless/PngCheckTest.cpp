/*
 * Checks that IsWholePng accepts complete images and refuses damaged or foreign bytes. Accepted
 * input comes from Qt's PNG writer, run in memory, and from fixture files. Several refused cases
 * are cut or altered from one good image, so the damage alone decides the answer.
 */
#include "headless/PngCheck.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray Fixture(const char* name)
{
    QFile f(QStringLiteral(KV_PNG_FIXTURES "/") + QLatin1String(name));
    // A fixture that cannot be opened fails the test but does not stop it; the caller then gets
    // empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray QtPng(QImage::Format format, int w, int h)
{
    QImage image(w, h, format);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return out;
}

TEST(PngCheck, TakesWholeImagesOfEveryKind)
{
    EXPECT_TRUE(IsWholePng(QtPng(QImage::Format_ARGB32, 120, 40)));
    EXPECT_TRUE(IsWholePng(QtPng(QImage::Format_RGB32, 1, 1)));
    EXPECT_TRUE(IsWholePng(QtPng(QImage::Format_Grayscale8, 33, 7)));
    // Thirteen one-bit pixels take two bytes a row, the last only partly used.
    EXPECT_TRUE(IsWholePng(QtPng(QImage::Format_Mono, 13, 9)));
    for (const char* name : {"interlaced-rgba.png", "palette-4bit.png", "grey16.png"})
        EXPECT_TRUE(IsWholePng(Fixture(name))) << name;
}

TEST(PngCheck, RefusesWhatIsNotAWholeImage)
{
    const QByteArray good = QtPng(QImage::Format_ARGB32, 64, 64);
    QByteArray flipped = good;
    // Flipping one bit keeps the length, so a size check alone cannot notice.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
    QByteArray noEnd = good;
    // The closing IEND chunk is 12 bytes: length, type and checksum, four each, with no data.
    noEnd.chop(12);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a picture")},
        {"signature only", good.left(8)},
        {"cut in the header", good.left(20)},
        {"cut in the data", good.left(good.size() - 20)},
        {"no end chunk", noEnd},
        {"a byte changed", flipped},
        {"checksums right, one row missing", Fixture("short-data.png")},
        {"a GIF", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(IsWholePng(c.bytes)) << c.what;
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    // Must precede QGuiApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
