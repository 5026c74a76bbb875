// Coverage-guided fuzzing of the endpoint rules (ValidateEndpoint,
// NormalizeEndpoint, SamePage).
//
// Input (UTF-8): an endpoint as a settings file may hold it, then after a
// line break a path, or any other address.
//
// For any text: validation answers and never crashes, and SamePage is
// reflexive and symmetric. For a valid endpoint: its normal form is valid,
// normalising it again changes nothing, it drops the scheme's own port, and
// the endpoint and its normal form name the same pages, with and without a
// path under them, also when the path comes back written as the engine
// writes addresses (fully encoded): the bot builds addresses from the
// endpoint as the user wrote it and compares them with the ones the engine
// reports. Either spelling of the endpoint gives the browsers the same host
// to open, and the pages under it are on that host.
#include "FuzzCheck.h"
#include "core/Endpoints.h"

#include <QUrl>

#include <cstdint>

namespace {

using kv::fuzz::Show;

QString Pair(const QString& a, const QString& b)
{
    return Show(a) + QStringLiteral(" / ") + Show(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype br = input.indexOf(u'\n');
    const QString value = br < 0 ? input : input.left(br);
    const QString rest = br < 0 ? QString() : input.mid(br + 1);

    const QString verdict = kv::ValidateEndpoint(QStringLiteral("GameSiteUrl"), value);
    KV_FUZZ_CHECK(verdict.isEmpty() || verdict.startsWith(QStringLiteral("Invalid endpoint GameSiteUrl")), verdict);
    // Trivially true by the first comparison in SamePage, and kept so: any
    // change that made it depend on parsing must keep it.
    KV_FUZZ_CHECK(kv::SamePage(value, QString(value)), Show(value));
    KV_FUZZ_CHECK(kv::SamePage(value, rest) == kv::SamePage(rest, value), Pair(value, rest));
    if (!verdict.isEmpty())
        return 0;

    const QString normal = kv::NormalizeEndpoint(value);
    const auto why = [&] { return Pair(value, normal); };
    KV_FUZZ_CHECK(kv::ValidateEndpoint(QStringLiteral("GameSiteUrl"), normal).isEmpty(),
                  why() + QStringLiteral(": ") + kv::ValidateEndpoint(QStringLiteral("GameSiteUrl"), normal));
    KV_FUZZ_CHECK(kv::NormalizeEndpoint(normal) == normal,
                  why() + QStringLiteral(" -> ") + Show(kv::NormalizeEndpoint(normal)));
    const QUrl url(normal);
    KV_FUZZ_CHECK(url.scheme() == url.scheme().toLower(), why());
    const int own = url.scheme() == QLatin1String("https") ? 443 : 80;
    KV_FUZZ_CHECK(url.port() != own, why());
    KV_FUZZ_CHECK(kv::SamePage(value, normal) && kv::SamePage(normal, value), why());

    // A page under the endpoint, the path from the rest of the input (its
    // first line), as the bot writes it and as the engine reports it.
    const QString path = u'/' + rest.left(rest.indexOf(u'\n'));
    const QString built = value + path;
    const QString shown = QUrl(normal + path).toString(QUrl::FullyEncoded);
    KV_FUZZ_CHECK(kv::SamePage(built, normal + path), Pair(built, normal + path));
    if (QUrl(built).isValid())
        KV_FUZZ_CHECK(kv::SamePage(built, shown), Pair(built, shown));

    // The browsers may open the pages under the endpoint, whichever of its
    // two spellings the settings hold: its host is one of the game's hosts,
    // once.
    kv::Endpoints endpoints;
    endpoints.GameSiteUrl = value;
    endpoints.PortalGameUrl = normal;
    const QStringList hosts = endpoints.GameHosts();
    const QString host = url.host().toLower();
    KV_FUZZ_CHECK(!host.isEmpty() && hosts.count(host) == 1 && hosts.size() <= 2,
                  why() + QStringLiteral(": ") + hosts.join(u' '));
    if (QUrl(shown).isValid())
        KV_FUZZ_CHECK(hosts.contains(QUrl(shown).host().toLower()), Pair(shown, hosts.join(u' ')));
    return 0;
}
