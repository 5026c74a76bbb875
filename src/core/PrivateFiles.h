#pragma once
// Files and folders the bot writes hold the player's login, the game's pages
// and what the bot did: they are the user's alone from the moment they
// exist, whatever the umask, never made first and narrowed after.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace kv {

// Opens `file` (its fileName) for writing, with QIODevice::Append or
// QIODevice::Truncate as `mode` says; a file it creates is 0600 (one that
// is there keeps its mode). False with the reason in `error`.
bool OpenPrivate(QFile& file, QIODevice::OpenMode mode, QString& error);

// `path` and the folders above it that are missing, each made 0700; those
// that are there are left as they are.
bool MakePrivateFolder(const QString& path, QString& error);

// Puts `bytes` in place of `path` whole or not at all: written to a 0600
// file beside it, synced, then renamed over it. A symbolic link at `path`
// has its target replaced, as an editor would.
bool ReplacePrivateFile(const QString& path, const QByteArray& bytes, QString& error);

} // namespace kv
