#include "Ravelmoss/document/LocalPath.h"

#include "base/ShownText.h"
#include "core/model/UnicodeText.h"

#include <QByteArray>
#include <QUrl>
#include <QVariant>

namespace ravelmoss {

namespace {

constexpr char16_t firstEscape = 0xDC80; // stands for the byte 0x80
constexpr char16_t lastEscape = 0xDCFF;  // and this one for 0xFF

} // namespace

QString pathString(std::string_view bytes)
{
    QString path;
    path.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        const std::size_t good = wellFormedUTF8Prefix(bytes);
        path += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(good));
        if (good == bytes.size())
            break;
        // Only bytes from 0x80 up begin no well-formed sequence.
        path += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[good])));
        bytes.remove_prefix(good + 1);
    }
    return path;
}

std::string pathBytes(const QString& path)
{
    std::string bytes;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(path).mid(runStart, end - runStart).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // A low surrogate right after a high one is half of a real character.
        const bool paired = i > 0 && path[i - 1].isHighSurrogate();
        if (unit < firstEscape || unit > lastEscape || paired)
            continue;
        flush(i);
        bytes += static_cast<char>(unit - 0xDC00);
        runStart = i + 1;
    }
    flush(path.size());
    return bytes;
}

std::string localFileBytes(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The fully encoded form keeps an escape such as %FF that decodes to no
    // UTF-8, where toLocalFile() would replace it.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QUrl localFileURL(const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Tolerant mode keeps an escape such as %FF that stands for no UTF-8.
    url.setPath(QString::fromLatin1(QByteArray::fromStdString(pathBytes(path)).toPercentEncoding("/")),
                QUrl::TolerantMode);
    return url;
}

QVariant storablePath(const QString& path)
{
    const QByteArray bytes = QByteArray::fromStdString(pathBytes(path));
    if (bytes == path.toUtf8())
        return path;
    return bytes;
}

QString storedPath(const QVariant& value)
{
    if (value.typeId() != QMetaType::QByteArray)
        return value.toString();
    const QByteArray bytes = value.toByteArray();
    return pathString(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString readablePath(const QString& path)
{
    return QString::fromStdString(showable(pathBytes(path)));
}

} // namespace ravelmoss
