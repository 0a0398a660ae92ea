#include "core/effects/vision/ObjectFinder.h"

#include "core/effects/vision/CutoutFinder.h"
#include "core/effects/vision/internal/VisionContext.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"
#include "platform/vision/ContourTracer.h"
#include "platform/vision/FrameRegistration.h"
#include "platform/vision/RegionName.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace ravelmoss {

using vision::BodyJoint;

namespace objectFinder {
namespace {

constexpr double analysedRows = 512;
constexpr double confident = 0.3;
// Outline points this close (in mask pixels) to another object are hidden.
constexpr int coverRadius = 3;
// A fingerprint within this mean difference per grey level is the same picture.
constexpr int printAllowance = 14;

bool usable(const image::Image& picture)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return false;
    const Rect e = picture.extent().rect();
    return e.isFinite() && e.width >= 2 && e.height >= 2;
}

double area(const Rect& r) { return r.isEmpty() ? 0 : r.width * r.height; }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The mask of a set of labels as floats (1 inside, 0 outside) at the
// analysed picture's size: the labels are stretched over it.
image::PixelBuffer scaledMask(const image::PixelBuffer& labels, const std::vector<int>& set, int width, int height)
{
    auto mask = image::PixelBuffer::allocate(width, height, image::PixelFormat::rFloat);
    if (!mask)
        return mask;
    bool inSet[256] = {};
    for (int label : set)
        if (label > 0 && label < 256)
            inSet[label] = true;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = labels.row(0, int(std::int64_t(y) * labels.height() / height));
        auto* out = reinterpret_cast<float*>(mask.row(0, y));
        for (int x = 0; x < width; ++x)
            out[x] = inSet[source[std::int64_t(x) * labels.width() / width]] ? 1.0f : 0.0f;
    }
    return mask;
}

image::PixelBuffer bufferOf(const ObjectFinder::Snapshot& snapshot)
{
    auto buffer = image::PixelBuffer::allocate(snapshot.width, snapshot.height, image::PixelFormat::grey8);
    if (!buffer)
        return buffer;
    for (int y = 0; y < snapshot.height; ++y)
        std::memcpy(buffer.row(0, y), snapshot.grey.data() + std::size_t(y) * std::size_t(snapshot.width),
                    std::size_t(snapshot.width));
    return buffer;
}

} // namespace
} // namespace objectFinder

const std::set<std::string>& ObjectFinder::genericLabels()
{
    return vision::genericLabels();
}

std::map<int, int> ObjectFinder::instancePixelCounts(const image::PixelBuffer& labels)
{
    std::map<int, int> counts;
    if (labels.isNull() || labels.format() != image::PixelFormat::grey8)
        return counts;
    for (int y = 0; y < labels.height(); ++y) {
        const std::uint8_t* row = labels.row(0, y);
        for (int x = 0; x < labels.width(); ++x)
            if (row[x] != 0)
                ++counts[row[x]];
    }
    return counts;
}

ObjectFinder::MaskValues ObjectFinder::maskValues(const image::PixelBuffer& mask)
{
    MaskValues read{mask.width(), mask.height(), std::vector<float>(std::size_t(mask.width()) * std::size_t(mask.height()), 0.0f)};
    if (mask.isNull() || mask.format() != image::PixelFormat::rFloat)
        return read;
    for (int y = 0; y < mask.height(); ++y)
        std::memcpy(read.values.data() + std::size_t(y) * std::size_t(mask.width()), mask.row(0, y),
                    sizeof(float) * std::size_t(mask.width()));
    return read;
}

bool ObjectFinder::maskCovers(int radius, int width, int height, const std::vector<float>& values, double u, double v)
{
    if (width <= 0 || height <= 0 || values.size() < std::size_t(width) * std::size_t(height) || !std::isfinite(u)
        || !std::isfinite(v))
        return false;
    const double cx = std::trunc(u * width), cy = std::trunc((1 - v) * height);
    // A point far outside the mask has no window; clamp before converting.
    const int column = int(std::clamp(cx, -1e6, 1e6)), row = int(std::clamp(cy, -1e6, 1e6));
    for (int k = std::max(row - radius, 0); k <= std::min(row + radius, height - 1); ++k)
        for (int c = std::max(column - radius, 0); c <= std::min(column + radius, width - 1); ++c)
            if (values[std::size_t(k) * std::size_t(width) + std::size_t(c)] > 0.5f)
                return true;
    return false;
}

std::optional<Point> ObjectFinder::jointPoint(BodyJoint joint, const RecognizedPoints& points, const Rect& rect)
{
    const auto found = points.find(joint);
    if (found == points.end() || !(found->second.confidence > objectFinder::confident))
        return std::nullopt;
    const Point p = found->second.location;
    return Point{rect.x + p.x * rect.width, rect.y + p.y * rect.height};
}

ObjectFinder::Measures ObjectFinder::bodyMeasures(const RecognizedPoints& points, const Rect& rect)
{
    if (points.empty())
        return {};
    const auto ls = jointPoint(BodyJoint::leftShoulder, points, rect);
    const auto rs = jointPoint(BodyJoint::rightShoulder, points, rect);
    const auto lh = jointPoint(BodyJoint::leftHip, points, rect);
    const auto rh = jointPoint(BodyJoint::rightHip, points, rect);
    if (!ls || !rs || !lh || !rh)
        return {};
    const double shoulder = objectFinder::distance(*ls, *rs);
    const double torso = objectFinder::distance(objectFinder::midpoint(*ls, *rs), objectFinder::midpoint(*lh, *rh));
    if (!(torso > 4.0))
        return {};
    const double ratio = shoulder / torso;
    if (!(ratio > 0.5))
        return {};
    Measures measures;
    const auto nose = jointPoint(BodyJoint::nose, points, rect);
    const auto la = jointPoint(BodyJoint::leftAnkle, points, rect);
    const auto ra = jointPoint(BodyJoint::rightAnkle, points, rect);
    if (nose && la && ra) {
        // Shoulders taken as 0.34 m wide; nose to ankles as 1 / 1.12 of the height.
        const double s = objectFinder::distance(*nose, objectFinder::midpoint(*la, *ra)) * 1.12 / (shoulder / 0.34);
        if (s >= 1.2 && s <= 2.2)
            measures.stature = std::clamp(s, 1.45, 2.05);
    }
    const double index = std::clamp((ratio / 0.6) * (ratio / 0.6) * 25, 18.0, 34.0);
    const double height = measures.stature.value_or(1.75);
    measures.mass = index * height * height;
    return measures;
}

std::optional<ObjectFinder::Pose> ObjectFinder::bodyPose(const vision::ObjectDetector& detector,
                                                         const image::PixelBuffer& analysed, const Rect& region,
                                                         const Rect& rect)
{
    const auto bodies = detector.bodyPoses(analysed);
    if (bodies.empty())
        return std::nullopt;
    const auto score = [&](const vision::BodyPose& body) {
        int inside = 0;
        for (const auto& [joint, point] : body)
            if (point.confidence > objectFinder::confident && region.contains(point.location))
                ++inside;
        return inside;
    };
    std::size_t chosen = 0;
    int best = score(bodies[0]);
    for (std::size_t i = 1; i < bodies.size(); ++i)
        if (const int s = score(bodies[i]); s > best) {
            best = s;
            chosen = i;
        }
    Pose pose;
    for (const auto& [joint, point] : bodies[chosen])
        if (auto mapped = jointPoint(joint, bodies[chosen], rect))
            pose.joints[joint] = *mapped;
    const Measures measures = bodyMeasures(bodies[chosen], rect);
    pose.stature = measures.stature;
    pose.mass = measures.mass;
    return pose;
}

std::optional<std::string> ObjectFinder::classify(const vision::ObjectDetector& detector,
                                                  const image::PixelBuffer& analysed, const Rect& region)
{
    return vision::regionName(detector, analysed, region);
}

std::optional<std::vector<Point>> ObjectFinder::outline(const image::PixelBuffer& mask)
{
    if (mask.isNull() || mask.format() != image::PixelFormat::rFloat || mask.width() < 2 || mask.height() < 2)
        return std::nullopt;
    auto binary = image::PixelBuffer::allocate(mask.width(), mask.height(), image::PixelFormat::grey8);
    if (!binary)
        return std::nullopt;
    for (int y = 0; y < mask.height(); ++y) {
        const auto* in = reinterpret_cast<const float*>(mask.row(0, y));
        std::uint8_t* out = binary.row(0, y);
        for (int x = 0; x < mask.width(); ++x)
            out[x] = in[x] > 0.5f ? 255 : 0;
    }
    const auto contours = vision::ContourTracer::contours(binary, 0.5, false, 0);
    if (contours.empty())
        return std::nullopt;
    const auto boxArea = [](const std::vector<Point>& points) {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const Point& p : points) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        return points.empty() ? 0.0 : (x1 - x0) * (y1 - y0);
    };
    std::size_t chosen = 0;
    double largest = boxArea(contours[0]);
    for (std::size_t i = 1; i < contours.size(); ++i)
        if (const double a = boxArea(contours[i]); a > largest) {
            largest = a;
            chosen = i;
        }
    std::vector<Point> normalised;
    normalised.reserve(contours[chosen].size());
    for (const Point& p : contours[chosen])
        normalised.push_back({p.x / mask.width(), p.y / mask.height()});
    return normalised;
}

std::optional<ObjectFinder::Object> ObjectFinder::find(const image::Image& picture, int index,
                                                       const vision::ObjectDetector& detector)
{
    if (!objectFinder::usable(picture))
        return std::nullopt;
    const Rect e = picture.extent().rect();
    const double s = std::min(objectFinder::analysedRows / e.height, 1.0);
    const int W = int(std::trunc(e.width * s)), H = int(std::trunc(e.height * s));
    if (W < 2 || H < 2)
        return std::nullopt;
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(W / e.width, H / e.height));
    auto analysed = internal::visionContext().render(picture.transformed(place).cropped({0, 0, double(W), double(H)}),
                                                     {0, 0, double(W), double(H)}, image::PixelFormat::bgra8,
                                                     image::OutputColorSpace::sRGB);
    if (!analysed)
        return std::nullopt;

    const auto instances = detector.foregroundInstances(*analysed);
    if (!instances || instances->labels.isNull() || instances->labels.format() != image::PixelFormat::grey8)
        return std::nullopt;
    const auto upperBodies = detector.humanRectangles(*analysed, true);

    const auto counts = instancePixelCounts(instances->labels);
    std::vector<int> labels = instances->instances;
    const auto count = [&](int label) {
        const auto found = counts.find(label);
        return found == counts.end() ? 0 : found->second;
    };
    std::stable_sort(labels.begin(), labels.end(), [&](int a, int b) { return count(a) > count(b); });
    if (labels.empty())
        return std::nullopt;
    const int n = int(labels.size());
    const int pick = labels[std::size_t(((index % n) + n) % n)];
    std::vector<int> others;
    for (int label : labels)
        if (label != pick)
            others.push_back(label);

    const auto pickMask = objectFinder::scaledMask(instances->labels, {pick}, W, H);
    if (!pickMask)
        return std::nullopt;
    const auto poly = outline(pickMask);
    if (!poly || poly->size() < 3)
        return std::nullopt;
    std::optional<MaskValues> othersValues;
    if (!others.empty())
        if (const auto othersMask = objectFinder::scaledMask(instances->labels, others, W, H))
            othersValues = maskValues(othersMask);

    Object object;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point& p : *poly) {
        const bool hidden = othersValues
                            && maskCovers(objectFinder::coverRadius, othersValues->width, othersValues->height,
                                          othersValues->values, p.x, p.y);
        const Point placed{e.x + p.x * e.width, e.y + p.y * e.height};
        object.outline.push_back({placed, hidden});
        x0 = std::min(x0, placed.x);
        y0 = std::min(y0, placed.y);
        x1 = std::max(x1, placed.x);
        y1 = std::max(y1, placed.y);
    }
    object.bounds = {x0, y0, x1 - x0, y1 - y0};
    const Rect region{(x0 - e.x) / e.width, (y0 - e.y) / e.height, (x1 - x0) / e.width, (y1 - y0) / e.height};

    bool person = false;
    for (const Rect& box : upperBodies) {
        const double overlap = objectFinder::area(box.intersection(region))
                               / std::max(std::min(objectFinder::area(box), objectFinder::area(region)), 0.000001);
        if (overlap > 0.5) {
            person = true;
            break;
        }
    }
    if (person) {
        object.name = "HUMAN";
        if (auto pose = bodyPose(detector, *analysed, region, e)) {
            object.joints = std::move(pose->joints);
            object.stature = pose->stature;
            object.mass = pose->mass;
        }
    } else {
        object.name = classify(detector, *analysed, region);
    }
    object.found = n;
    return object;
}

std::optional<ObjectFinder::Snapshot> ObjectFinder::snapshot(const Rect& region, const image::Image& picture)
{
    const double longer = std::max(region.width, region.height);
    if (!(longer > 0) || !std::isfinite(longer) || picture.isEmpty())
        return std::nullopt;
    const double k = 128 / longer;
    const int width = int(std::trunc(k * region.width)), height = int(std::trunc(k * region.height));
    if (width < 1 || height < 1)
        return std::nullopt;
    const auto place = AffineTransform::translation(-region.x, -region.y).then(AffineTransform::scale(k, k));
    const image::Image grey = image::colorControls(picture.cropped(region).transformed(place), 0);
    auto pixels = internal::visionContext().render(grey, {0, 0, double(width), double(height)},
                                                   image::PixelFormat::grey8, image::OutputColorSpace::sRGB);
    if (!pixels)
        return std::nullopt;
    Snapshot snapshot{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y)
        std::memcpy(snapshot.grey.data() + std::size_t(y) * std::size_t(width), pixels->row(0, y), std::size_t(width));
    return snapshot;
}

Point ObjectFinder::registration(const Object& object, const image::Image& picture)
{
    if (!object.snapshot)
        return {};
    const auto current = snapshot(object.around, picture);
    if (!current || current->width != object.snapshot->width || current->height != object.snapshot->height)
        return {};
    const Point moved =
        vision::FrameRegistration::shift(objectFinder::bufferOf(*object.snapshot), objectFinder::bufferOf(*current));
    const double k = std::max(object.around.width, object.around.height) / 128;
    const double dx = moved.x * k, dy = moved.y * k;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) >= object.bounds.width / 3
        || std::abs(dy) >= object.bounds.height / 3)
        return {};
    return {dx, dy};
}

ObjectFinder::Store& ObjectFinder::Store::shared()
{
    static Store store;
    return store;
}

bool ObjectFinder::Store::similar(const std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& print)
{
    long diff = 0;
    for (std::size_t i = 0; i < std::min(stored.size(), print.size()); ++i)
        diff += std::abs(int(stored[i]) - int(print[i]));
    return diff <= long(objectFinder::printAllowance) * long(stored.size());
}

std::size_t ObjectFinder::Store::size() const
{
    std::lock_guard guard(lock_);
    return records_.size();
}

std::optional<ObjectFinder::Object> ObjectFinder::Store::object(const image::Image& picture, int index,
                                                                const std::string& key, bool detect,
                                                                const vision::ObjectDetector& detector)
{
    if (!objectFinder::usable(picture))
        return std::nullopt;
    const Rect e = picture.extent().rect();
    const auto print = CutoutFinder::fingerprint(picture);
    {
        std::lock_guard guard(lock_);
        for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
            if (record->key != key || !(record->extent == e))
                continue;
            if (detect && !similar(record->print, print))
                continue;
            return record->object;
        }
    }
    if (!detect)
        return std::nullopt;
    auto found = find(picture, index, detector);
    if (found) {
        found->around = found->bounds.insetBy(-0.15 * found->bounds.width, -0.15 * found->bounds.height).intersection(e);
        found->snapshot = snapshot(found->around, picture);
    }
    std::lock_guard guard(lock_);
    if (records_.size() >= capacity)
        records_.erase(records_.begin());
    records_.push_back({key, e, print, found});
    return found;
}

std::optional<ObjectFinder::Object> ObjectFinder::object(const image::Image& picture, int index,
                                                         const std::string& key, bool detect)
{
    return Store::shared().object(picture, index, key, detect, *vision::ObjectDetector::standard());
}

} // namespace ravelmoss
