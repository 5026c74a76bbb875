// Coverage-guided fuzzing of what the control page reads from a request and
// from the journal file (src/control/ControlInput.cpp).
//
// Input: a port, then texts split at NUL bytes: Host values, Origin values,
// Sec-Fetch-Site values, a form body, a code, and the journal's bytes with
// where they were cut and how many lines are wanted.
//
// The Host rule admits exactly our four spellings; the origin rule admits
// only our page's words; a field read from a form comes back as it was put
// there, whatever stands around it; the journal's tail has at most the lines
// asked for, each one of the text's lines, the last not empty.
#include "FuzzCheck.h"
#include "control/ControlInput.h"

#include <QUrl>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

namespace {

using kv::fuzz::Show;

QList<QByteArray> Values(FuzzedDataProvider& in)
{
    QList<QByteArray> out;
    const int n = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < n; ++i)
        out.append(QByteArray::fromStdString(in.ConsumeRandomLengthString(200)));
    return out;
}

QString Join(const QList<QByteArray>& values)
{
    QStringList out;
    for (const QByteArray& v : values)
        out << Show(QString::fromLatin1(v));
    return out.join(QStringLiteral(", "));
}

void CheckHost(const QList<QByteArray>& hosts, quint16 port)
{
    bool expected = false;
    if (hosts.size() == 1) {
        const QByteArray h = hosts.first().toLower();
        const QByteArray p = QByteArray::number(port);
        expected =
            h == "127.0.0.1:" + p || h == "localhost:" + p || (port == 80 && (h == "127.0.0.1" || h == "localhost"));
    }
    KV_FUZZ_CHECK(kv::HostIsLoopback(hosts, port) == expected, Join(hosts));
}

void CheckOrigin(const QList<QByteArray>& origins, const QList<QByteArray>& sites, quint16 port)
{
    const QByteArray p = QByteArray::number(port);
    bool expected = true;
    for (const QByteArray& s : sites)
        expected = expected && s == "same-origin";
    const bool sameOrigin = expected && !sites.isEmpty();
    for (const QByteArray& o : origins)
        expected =
            expected && (o == "http://127.0.0.1:" + p || o == "http://localhost:" + p || (o == "null" && sameOrigin));
    KV_FUZZ_CHECK(kv::FromPageOn(origins, sites, port) == expected,
                  Join(origins) + QStringLiteral(" | ") + Join(sites));
}

void CheckFields(const QByteArray& around, const QByteArray& given)
{
    // What a browser sends: the text as UTF-8, encoded as a form encodes it.
    const QString text = QString::fromUtf8(given);
    const QByteArray encoded = QUrl::toPercentEncoding(text);
    const QByteArray expected = text.trimmed().toUtf8();
    const QByteArray form = kv::FormField("code=" + encoded + '&' + around, QStringLiteral("code"));
    KV_FUZZ_CHECK(form == expected, Show(text) + QStringLiteral(" read as ") + Show(QString::fromUtf8(form)));
    KV_FUZZ_CHECK(form.trimmed() == form, Show(QString::fromUtf8(form)));
    // A space sent as + is a space.
    const QByteArray plus = kv::FormField("code=a+b&" + around, QStringLiteral("code"));
    KV_FUZZ_CHECK(plus == "a b", Show(QString::fromUtf8(plus)));
    // Anything else: an answer, never a crash.
    (void)kv::FormField(around, QStringLiteral("code"));
}

void CheckJournal(const QByteArray& bytes, qint64 cutFrom, int most)
{
    const QStringList lines = kv::JournalTailLines(bytes, cutFrom, most);
    KV_FUZZ_CHECK(lines.size() <= qMax(0, most), QString::number(lines.size()));
    const QString text = QString::fromUtf8(bytes);
    const QStringList all = text.split(u'\n');
    for (const QString& line : lines) {
        KV_FUZZ_CHECK(!line.contains(u'\n'), Show(line));
        KV_FUZZ_CHECK(all.contains(line) || all.contains(line + u'\r') || cutFrom > 0, Show(line));
    }
    if (!lines.isEmpty())
        KV_FUZZ_CHECK(!lines.last().isEmpty(), Show(text));
    // Whole, uncut and short: the file's own lines at its end.
    if (cutFrom == 0 && !lines.isEmpty() && most > 0) {
        QStringList own = all;
        while (!own.isEmpty() && (own.last().isEmpty() || own.last() == QStringLiteral("\r")))
            own.removeLast();
        for (QString& l : own)
            if (l.endsWith(u'\r'))
                l.chop(1);
        KV_FUZZ_CHECK(lines == own.mid(qMax<qsizetype>(0, own.size() - most)), Show(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const quint16 port = in.ConsumeBool() ? 80 : in.ConsumeIntegral<quint16>();
    CheckHost(Values(in), port);
    const QList<QByteArray> origins = Values(in);
    CheckOrigin(origins, Values(in), port);
    const QByteArray around = QByteArray::fromStdString(in.ConsumeRandomLengthString(300));
    CheckFields(around, QByteArray::fromStdString(in.ConsumeRandomLengthString(200)));
    const qint64 cutFrom = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<qint64>(1, 1 << 20);
    const int most = in.ConsumeIntegralInRange(-1, 60);
    CheckJournal(QByteArray::fromStdString(in.ConsumeRemainingBytesAsString()), cutFrom, most);
    return 0;
}
