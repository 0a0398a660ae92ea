#pragma once

// Phone photos the benchmarks share: 12-megapixel JPEGs (4032 × 3024, as a
// phone writes them, the last one turned by its EXIF orientation) with a
// pattern that compresses like a real picture rather than a flat colour.

#include <QImage>
#include <QImageWriter>
#include <QString>

#include <string>
#include <vector>

namespace ravelmoss::bench {

// `count` distinct photos in `folder`, or nothing when one could not be
// written.
inline std::vector<std::string> makePhonePhotos(const std::string& folder, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        QImage picture(4032, 3024, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = qRgb((x / 7 + i * 40) % 256, (y / 5 + (x * y) % 31) % 256, ((x + y) / 11 + i * 60) % 256);
        }
        const std::string path = folder + "/made-photo-" + std::to_string(i) + ".jpg";
        QImageWriter writer(QString::fromStdString(path));
        writer.setQuality(90);
        if (i == count - 1 && count > 1)
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
        if (!writer.write(picture))
            return {};
        paths.push_back(path);
    }
    return paths;
}

} // namespace ravelmoss::bench
