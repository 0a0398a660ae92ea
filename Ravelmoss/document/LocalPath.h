#pragma once

#include <QString>

#include <string>
#include <string_view>

class QUrl;
class QVariant;

namespace ravelmoss {

// File names on Linux are bytes, and Qt reads them as UTF-8, turning every
// byte that isn't into U+FFFD: a name in another encoding (a Latin-1 "é", a
// stray 0xFF) can then no longer be found. Paths that come from outside
// (the command line, a drop, a file panel) go through these instead, which
// carry such a byte through a QString as the lone surrogate U+DC80 + byte,
// something no decoded name holds, and give it back as the byte. Names in
// UTF-8 come out exactly as QString::fromUtf8 and toUtf8 would give them.

// The path's bytes as a QString.
QString pathString(std::string_view bytes);
// The bytes of a path made by pathString (or any other QString path).
std::string pathBytes(const QString& path);
// The bytes of a local file URL's path, its percent escapes decoded as
// bytes; empty when the URL names no local file.
std::string localFileBytes(const QUrl& url);
// The local file URL of a path, its bytes kept in the URL's escapes (what a
// file manager is handed: QUrl::fromLocalFile would name another file).
QUrl localFileURL(const QString& path);

// A path as settings keep it: a settings file is UTF-8 text, which can't
// hold a name that isn't, so such a path is kept as its bytes and every
// other one as text.
QVariant storablePath(const QString& path);
// The path a stored value stands for, in either form.
QString storedPath(const QVariant& value);

// A path (or a name cut from one) as a person reads it in a title, a menu
// or a message: each byte that isn't UTF-8 shows as U+FFFD, as the library
// shows a media file's name, and what would act on the text around it (a
// line break, an escape, a right-to-left override) shows escaped, as
// "\n" or "\u202E". Never a way back to the file.
QString readablePath(const QString& path);

} // namespace ravelmoss
