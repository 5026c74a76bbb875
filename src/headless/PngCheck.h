#pragma once
// Whether bytes are a whole PNG image, told without an image library (the
// program without a window links none): the signature, a sane header, every
// chunk's checksum, the image data inflating to exactly the size the header
// gives, and the end chunk.
#include <QByteArray>

namespace kv {

bool IsWholePng(const QByteArray& bytes);

} // namespace kv
