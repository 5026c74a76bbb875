#pragma once
// Hiding a password in text that came from a page or an address. The text
// carries it in whatever form its place needs, so each of its characters is
// looked for in every form a page or an address can give it: as it is, as
// HTML (&amp; and the other named forms, &#NN;, &#xHH;), percent-encoded
// UTF-8 in either case or + for a space, and escaped in a script's string
// literal (\' \" \\, \uXXXX, \u{…}, \xHH). The forms may be mixed from one
// character to the next.
#include <QString>
#include <QStringList>

namespace kv {

// Every occurrence of any of `secrets` (in any of those forms) replaced by
// "******". Longer secrets are looked for first, so one that holds another
// is hidden whole.
QString MaskSecrets(const QString& text, const QStringList& secrets);

} // namespace kv
