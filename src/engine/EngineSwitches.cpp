#include "engine/EngineSwitches.h"

#include "core/Log.h"

#include <QUrl>

namespace kv {
namespace {

const char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
const char kPolicy[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
const char kProxy[] = "--proxy-server=http://127.0.0.1:0";
const char kBypass[] = "--proxy-bypass-list=<-loopback>";
const char kNoNames[] = "--host-resolver-rules=MAP * ~NOTFOUND";

// The variable's words as the engine splits them: at spaces outside double
// quotes; the quotes themselves are not part of a word.
QStringList Words(const QString& flags)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : flags) {
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == u' ' && !quoted) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

QString Quoted(const QString& word)
{
    return word.isEmpty() || word.contains(u' ') ? QStringLiteral("\"%1\"").arg(word) : word;
}

// The switch a word names ("proxy-server" for "--proxy-server=x" or
// "-proxy-server"), or nothing when it is no switch.
QString SwitchName(const QString& word)
{
    const qsizetype prefix = word.startsWith(QStringLiteral("--")) ? 2 : word.startsWith(u'-') ? 1 : 0;
    if (prefix == 0 || prefix == word.size())
        return {};
    return word.mid(prefix).section(u'=', 0, 0);
}

bool Undoes(const QString& word)
{
    static const QStringList names{
        QStringLiteral("no-proxy-server"),    QStringLiteral("proxy-server"),
        QStringLiteral("proxy-bypass-list"),  QStringLiteral("proxy-pac-url"),
        QStringLiteral("proxy-auto-detect"),  QStringLiteral("force-webrtc-ip-handling-policy"),
        QStringLiteral("host-resolver-rules")};
    return word == QStringLiteral("--") || names.contains(SwitchName(word));
}

// A host as a rule of the proxy's bypass list: the host itself, in its
// ASCII form, an IPv6 address in brackets. Nothing that could end a rule or
// the word gets in.
QString BypassRule(const QString& host)
{
    const bool v6 = host.contains(u':');
    const QString ascii = v6 ? host.toLower() : QString::fromLatin1(QUrl::toAce(host)).toLower();
    for (const QChar c : ascii) {
        const bool fits = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.'
            || (v6 ? c == u':' : (c == u'-' || c == u'_'));
        if (!fits)
            return {};
    }
    return v6 ? QStringLiteral("[%1]").arg(ascii) : ascii;
}

} // namespace

EngineFlags WithPeerConnectionsShut(const QByteArray& current, const QStringList& gameHosts)
{
    EngineFlags out;
    QStringList kept;
    for (const QString& word : Words(QString::fromLocal8Bit(current))) {
        // Ours from an earlier call are made anew below.
        if (word == QLatin1String(kPolicy) || word == QLatin1String(kProxy) || word.startsWith(QLatin1String(kBypass))
            || word.startsWith(QLatin1String(kNoNames)))
            continue;
        if (Undoes(word))
            out.dropped.append(word);
        else
            kept.append(Quoted(word));
    }
    QString bypass = QLatin1String(kBypass);
    QString names = QLatin1String(kNoNames);
    QStringList rules;
    for (const QString& host : gameHosts) {
        const QString rule = BypassRule(host);
        if (rule.isEmpty() || rules.contains(rule))
            continue;
        rules.append(rule);
        bypass += u';' + rule;
        names += QStringLiteral(", EXCLUDE ") + rule;
        // An IPv6 address reaches the resolver's rules with or without its
        // brackets, depending on the caller.
        if (rule.startsWith(u'['))
            names += QStringLiteral(", EXCLUDE ") + rule.mid(1, rule.size() - 2);
    }
    kept << QLatin1String(kPolicy) << QLatin1String(kProxy) << bypass << Quoted(names);
    out.flags = kept.join(u' ').toLocal8Bit();
    return out;
}

void ShutPeerConnections(const QStringList& gameHosts)
{
    const EngineFlags flags = WithPeerConnectionsShut(qgetenv(kFlagsVariable), gameHosts);
    if (!flags.dropped.isEmpty())
        qCWarning(lcBrowser).noquote() << QStringLiteral("Left out of %1, as they would let a page's peer "
                                                         "connections reach any host: %2")
                                              .arg(QLatin1String(kFlagsVariable), flags.dropped.join(u' '));
    qputenv(kFlagsVariable, flags.flags);
    qCInfo(lcBrowser).noquote() << QStringLiteral("Engine switches against peer connections: %1")
                                       .arg(QString::fromLocal8Bit(flags.flags.mid(flags.flags.lastIndexOf(kPolicy))));
}

} // namespace kv
