// The light engine's cookie jar on its own: the limits a browser keeps, when
// cookies are set and when a file is read.
#include "light/CookieFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using kv::CookieFile;

QHash<QString, int> PerDomain(const QList<QNetworkCookie>& cookies)
{
    QHash<QString, int> count;
    for (const QNetworkCookie& cookie : cookies) {
        QString domain = cookie.domain();
        if (domain.startsWith(u'.'))
            domain.remove(0, 1);
        ++count[domain];
    }
    return count;
}

QByteArray Line(const QString& domain, int i, const QDateTime& expires)
{
    QNetworkCookie cookie(QByteArray("n") + QByteArray::number(i), "v");
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(expires);
    return cookie.toRawForm(QNetworkCookie::Full) + '\n';
}

TEST(CookieFile, SetCookiesKeepPerDomainAndTotalLimits)
{
    QTemporaryDir dir;
    CookieFile jar(dir.filePath(QStringLiteral("cookies")));
    // 19 hosts with 180 each: 3420 in all, past the 3300 a browser keeps.
    for (int host = 0; host < 19; ++host) {
        QList<QNetworkCookie> cookies;
        for (int i = 0; i < 180; ++i)
            cookies.append(QNetworkCookie(QByteArray("n") + QByteArray::number(i), "v"));
        jar.setCookiesFromUrl(cookies, QUrl(QStringLiteral("http://h%1.example/").arg(host)));
    }
    // The 3301st took the jar down to 3000; 119 came after it.
    const QList<QNetworkCookie> all = jar.Cookies();
    EXPECT_EQ(all.size(), CookieFile::kPurgedCookies + 19 * 180 - (CookieFile::kMaxCookies + 1));
    // The oldest went: the first host lost most of its own.
    const QHash<QString, int> count = PerDomain(all);
    EXPECT_EQ(count.value(QStringLiteral("h18.example")), 180);
    EXPECT_EQ(count.value(QStringLiteral("h0.example")), 0);

    // One more past 180 on a host takes it down to 150, the oldest first.
    jar.setCookiesFromUrl({QNetworkCookie("late", "v")}, QUrl(QStringLiteral("http://h18.example/")));
    const QList<QNetworkCookie> after = jar.Cookies();
    EXPECT_EQ(PerDomain(after).value(QStringLiteral("h18.example")), CookieFile::kPurgedPerDomain);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const QNetworkCookie& c) { return c.name() == "late"; }));
    EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const QNetworkCookie& c) {
        return c.domain().endsWith(QLatin1String("h18.example")) && c.name() == "n0";
    }));
}

TEST(CookieFile, LifetimesAreCappedAt400Days)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cookies"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Line(QStringLiteral("a.example"), 1, now.addYears(10)));
    }
    CookieFile jar(path);
    QNetworkCookie set("set", "v");
    set.setExpirationDate(now.addYears(10));
    jar.setCookiesFromUrl({set}, QUrl(QStringLiteral("http://a.example/")));
    QNetworkCookie soon("soon", "v");
    soon.setExpirationDate(now.addDays(10));
    jar.setCookiesFromUrl({soon}, QUrl(QStringLiteral("http://a.example/")));
    const QList<QNetworkCookie> all = jar.Cookies();
    ASSERT_EQ(all.size(), 3);
    const QDateTime latest = QDateTime::currentDateTimeUtc().addDays(CookieFile::kMaxLifetimeDays);
    for (const QNetworkCookie& cookie : all) {
        EXPECT_LE(cookie.expirationDate(), latest) << cookie.name().constData();
        EXPECT_GT(cookie.expirationDate(), now.addDays(9)) << cookie.name().constData();
    }
}

// A file somebody else wrote, or one grown huge: read within bounds, line by
// line, and what a browser would not keep is not kept.
TEST(CookieFile, AHugeOrHostileFileIsReadWithinBounds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cookies"));
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(30);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1 << 20, 'x') + "=1; domain=long.example\n"); // one line of a MiB
        file.write("big=" + QByteArray(CookieFile::kMaxNameValueBytes, 'b') + "; domain=big.example; path=/\n");
        for (int i = 0; i < 200; ++i)
            file.write(Line(QStringLiteral("a.example"), i, later));
        for (int host = 0; host < 40; ++host)
            for (int i = 0; i < 100; ++i)
                file.write(Line(QStringLiteral("h%1.example").arg(host), i, later));
    }
    {
        CookieFile jar(path);
        const QList<QNetworkCookie> all = jar.Cookies();
        const QHash<QString, int> count = PerDomain(all);
        EXPECT_EQ(count.value(QStringLiteral("long.example")), 0);
        EXPECT_EQ(count.value(QStringLiteral("big.example")), 0);
        EXPECT_EQ(count.value(QStringLiteral("a.example")), CookieFile::kPurgedPerDomain);
        // Reading stops at the most cookies a jar holds.
        EXPECT_LE(all.size(), CookieFile::kMaxCookies);
        EXPECT_EQ(count.value(QStringLiteral("h39.example")), 0);
        // And what is written back is within the limits.
        EXPECT_TRUE(jar.Save());
    }
    EXPECT_LE(QFileInfo(path).size(), qint64(CookieFile::kMaxCookies) * 100);

    // Past kMaxFileBytes nothing more is read, whatever the lines hold.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray junk = QByteArray(CookieFile::kMaxLineBytes - 1, 'j') + '\n';
        for (qint64 written = 0; written <= CookieFile::kMaxFileBytes; written += junk.size())
            file.write(junk);
        file.write(Line(QStringLiteral("after.example"), 1, later));
    }
    CookieFile jar(path);
    EXPECT_TRUE(jar.Cookies().isEmpty());
}

} // namespace
