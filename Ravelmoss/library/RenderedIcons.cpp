#include "Ravelmoss/library/RenderedIcons.h"

#include "Ravelmoss/library/IconHelper.h"

#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/model/EffectParameter.h"
#include "core/model/RGBAColor.h"
#include "core/model/TitlePreset.h"
#include "core/pipeline/VideoCompositor.h"
#include "core/titles/TextRenderer.h"
#include "core/transitions/TransitionRenderer.h"
#include "platform/draw/BitmapImage.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SHA256.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <random>
#include <unistd.h>

namespace ravelmoss {

namespace fs = std::filesystem;

const std::string RenderedIcons::didLoad = "RenderedIcons.didLoad";

namespace {

// Set when the program's main has offered to serve as a helper.
std::atomic<bool> programServesAsHelper{false};

std::string formatScale(double scale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", scale);
    return text;
}

} // namespace

int RenderedIcons::serveAsHelper(int argc, char* argv[])
{
    if (argc < 2 || std::strcmp(argv[1], IconHelper::argument) != 0) {
        programServesAsHelper = true;
        return -1;
    }
    if (argc < 5)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Options options;
    options.diskFolder = argv[2];
    options.build = argv[3];
    options.scale = std::atof(argv[4]);
    RenderedIcons icons(options);
    std::unordered_map<std::string, Render> renders;
    for (Job& job : icons.allJobs())
        renders.emplace(job.key, std::move(job.render));
    std::FILE* answers = ::fdopen(3, "w");
    if (!answers)
        return 2;
    std::string key;
    while (std::getline(std::cin, key)) {
        std::string answer = "?" + key;
        auto found = renders.find(key);
        if (found != renders.end()) {
            answer = "-" + key;
            if (std::optional<QImage> icon = found->second()) {
                icons.writeDisk(key, *icon);
                std::error_code status;
                if (fs::is_regular_file(icons.diskPath(key), status))
                    answer = key;
            }
        }
        std::fprintf(answers, "%s\n", answer.c_str());
        std::fflush(answers);
    }
    // Every icon is in place; tearing down the renderers' threads and the
    // device would only cost time.
    std::fflush(nullptr);
    ::_exit(0);
}

RenderedIcons& RenderedIcons::shared()
{
    static RenderedIcons* icons = [] {
        Options options;
        const fs::path folder = foundation::cacheFolder("Library Icons");
        options.diskFolder = folder;
        options.build = buildIdentity();
        std::error_code status;
        const fs::path program = fs::read_symlink("/proc/self/exe", status);
        if (programServesAsHelper && !status && !folder.empty())
            options.helper = {program.string(), IconHelper::argument, folder.string(), options.build,
                              formatScale(options.scale)};
        auto* shared = new RenderedIcons(options); // lives for the process
        // No render may still run while the application object and the
        // program's statics are torn down: the routine runs first thing in
        // the application's destructor.
        qAddPostRoutine([] { RenderedIcons::shared().stop(); });
        return shared;
    }();
    return *icons;
}

RenderedIcons::RenderedIcons(Options options)
    : options_(std::move(options)), alive_(std::make_shared<bool>(true)),
      queue_(std::make_unique<foundation::SerialQueue>("RenderedIcons.render"))
{
    if (!options_.helper.empty() && !options_.diskFolder.empty())
        helper_ = std::make_unique<IconHelper>(options_.helper);
}

RenderedIcons::~RenderedIcons()
{
    {
        std::lock_guard guard(lock_);
        pending_.clear();
    }
    queue_.reset(); // waits for the job in progress
}

std::string RenderedIcons::buildIdentity()
{
    std::error_code status;
    const fs::path program = fs::read_symlink("/proc/self/exe", status);
    if (status)
        return {};
    const auto size = fs::file_size(program, status);
    if (status)
        return {};
    const auto modified = fs::last_write_time(program, status);
    if (status)
        return {};
    const std::string text = std::to_string(size) + ":" + std::to_string(modified.time_since_epoch().count());
    return foundation::sha256Hex(text).substr(0, 12);
}

int RenderedIcons::pixelWidth() const { return int(std::lround(tileWidth * options_.scale)); }
int RenderedIcons::pixelHeight() const { return int(std::lround(tileHeight * options_.scale)); }

// --- Keys ------------------------------------------------------------------

std::string RenderedIcons::effectKey(EffectKind kind) { return "effect." + std::string(kind.rawValue()); }
std::string RenderedIcons::transitionKey(TransitionKind kind)
{
    return "transition." + std::string(kind.rawValue());
}
std::string RenderedIcons::titleKey(const TitlePreset& preset) { return "title." + preset.name; }

fs::path RenderedIcons::diskPath(const std::string& key) const
{
    if (options_.diskFolder.empty())
        return {};
    // Letters, digits, '.' and '-' stand as they are; every other byte
    // (spaces and slashes of preset names among them) as _XX, so two keys
    // never share a file.
    std::string name;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '.' || c == '-') {
            name += char(c);
        } else {
            name += '_';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "-%dx%d@%gx-v%d", pixelWidth(), pixelHeight(), options_.scale,
                  iconVersion);
    const std::string build = options_.build.empty() ? std::string() : "-" + options_.build;
    return options_.diskFolder / (name + suffix + build + ".png");
}

// --- The cache -------------------------------------------------------------

std::optional<QImage> RenderedIcons::cached(const std::string& key) const
{
    std::lock_guard guard(lock_);
    auto found = images_.find(key);
    if (found == images_.end())
        return std::nullopt;
    return found->second;
}

void RenderedIcons::request(Job job, bool urgent)
{
    {
        std::lock_guard guard(lock_);
        if (images_.contains(job.key) || runningKeys_.contains(job.key))
            return;
        auto queued = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const Job& other) { return other.key == job.key; });
        if (queued != pending_.end()) {
            if (urgent && queued != pending_.begin()) {
                Job moved = std::move(*queued);
                pending_.erase(queued);
                pending_.push_front(std::move(moved));
            }
            return;
        }
        if (urgent)
            pending_.push_front(std::move(job));
        else
            pending_.push_back(std::move(job));
        ++running_;
    }
    queue_->async([this] { runNext(); });
}

void RenderedIcons::runNext()
{
    Job job;
    {
        std::lock_guard guard(lock_);
        if (pending_.empty()) {
            // The destructor dropped the job this turn stood for.
            if (running_ > 0 && --running_ == 0)
                idle_.notify_all();
            return;
        }
        job = std::move(pending_.front());
        pending_.pop_front();
        runningKeys_[job.key] = true;
    }
    std::optional<QImage> icon = readDisk(job.key);
    if (icon) {
        ++diskReads_;
    } else if (job.render) {
        bool answered = false;
        if (helper_) {
            switch (helper_->render(job.key)) {
            case IconHelper::Outcome::written:
                icon = readDisk(job.key);
                answered = true;
                break;
            case IconHelper::Outcome::failed:
                answered = true;
                break;
            case IconHelper::Outcome::unknown:
                break;
            case IconHelper::Outcome::unavailable:
                helper_.reset(); // not tried again: this process renders
                break;
            }
        }
        if (!answered) {
            icon = job.render();
            if (icon)
                writeDisk(job.key, *icon);
        }
        ++renders_;
    }
    bool drained = false;
    {
        std::lock_guard guard(lock_);
        drained = pending_.empty();
    }
    // A helper ends when nothing more is asked of it, and after its share of
    // icons: either way, what it compiled goes back to the system.
    if (helper_ && (drained || helper_->answered() >= options_.rendersPerHelper))
        helper_->close();
    {
        std::lock_guard guard(lock_);
        if (icon)
            images_[job.key] = *icon;
        runningKeys_.erase(job.key);
        if (--running_ == 0)
            idle_.notify_all();
    }
    if (icon)
        scheduleNotify();
}

void RenderedIcons::stop()
{
    {
        std::lock_guard guard(lock_);
        pending_.clear();
    }
    waitUntilIdle();
}

void RenderedIcons::waitUntilIdle()
{
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return running_ == 0; });
}

void RenderedIcons::clearMemory()
{
    std::lock_guard guard(lock_);
    images_.clear();
    shown_.clear();
}

bool RenderedIcons::isPrepared() const
{
    std::lock_guard guard(lock_);
    return prepared_;
}

std::vector<RenderedIcons::Job> RenderedIcons::allJobs()
{
    std::vector<Job> jobs;
    for (TransitionKind kind : TransitionKind::allCases()) {
        if (isDrawnTransition(kind))
            continue;
        jobs.push_back({transitionKey(kind), [this, kind] { return renderTransitionIcon(kind); }});
    }
    for (EffectKind kind : EffectKind::allCases())
        jobs.push_back({effectKey(kind), [this, kind] { return renderEffectIcon(kind); }});
    for (const TitlePreset& preset : TitlePreset::all())
        jobs.push_back({titleKey(preset), [this, make = preset.make] { return renderTitleIcon(make); }});
    return jobs;
}

void RenderedIcons::prepare()
{
    {
        std::lock_guard guard(lock_);
        if (prepared_)
            return;
        prepared_ = true;
    }
    queue_->async([this] { pruneDisk(); });
    // The sample pictures are drawn here, on the main thread, once.
    landscapePicture();
    widePersonPicture();
    standingPersonPicture();
    for (Job& job : allJobs())
        request(std::move(job), false);
}

void RenderedIcons::pruneDisk() const
{
    if (options_.diskFolder.empty())
        return;
    // Every icon of this cache ends the way the file of any key does.
    const std::string probe = diskPath("x").filename().string();
    const std::string ending = probe.substr(1);
    std::error_code status;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(options_.diskFolder, status)) {
        const std::string name = entry.path().filename().string();
        const bool ours = name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
                          name.rfind(".tmp-", 0) != 0;
        if (!ours && entry.is_regular_file(status))
            stale.push_back(entry.path());
    }
    for (const fs::path& path : stale)
        fs::remove(path, status);
}

std::optional<QImage> RenderedIcons::readDisk(const std::string& key) const
{
    const fs::path path = diskPath(key);
    if (path.empty())
        return std::nullopt;
    std::error_code status;
    if (!fs::is_regular_file(path, status))
        return std::nullopt;
    QImageReader reader(QString::fromStdString(path.string()), "png");
    QImage icon = reader.read();
    // A damaged or foreign file is rendered again (and replaced).
    if (icon.isNull() || icon.width() != pixelWidth() || icon.height() != pixelHeight())
        return std::nullopt;
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void RenderedIcons::writeDisk(const std::string& key, const QImage& icon) const
{
    const fs::path path = diskPath(key);
    if (path.empty())
        return;
    std::error_code status;
    fs::create_directories(path.parent_path(), status);
    if (status)
        return;
    // Written beside its place and renamed, so a reader never sees half a file.
    static std::atomic<unsigned> serial{0};
    const fs::path temporary =
        path.parent_path() / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".png");
    if (!icon.save(QString::fromStdString(temporary.string()), "png")) {
        fs::remove(temporary, status);
        return;
    }
    fs::rename(temporary, path, status);
    if (status)
        fs::remove(temporary, status);
}

void RenderedIcons::scheduleNotify()
{
    if (notifyScheduled_.exchange(true))
        return;
    std::weak_ptr<bool> alive = alive_;
    foundation::runOnMainQueueAfter(std::chrono::milliseconds(50), [this, alive] {
        if (alive.expired())
            return;
        notifyScheduled_ = false;
        foundation::NotificationCenter::defaultCenter().post(didLoad, this);
    });
}

// --- Tile drawing handlers -------------------------------------------------

void RenderedIcons::drawCached(const std::string& key, Render render, QPainter& painter, const QRectF& rect)
{
    std::optional<QImage> icon = cached(key);
    if (!icon) {
        request({key, std::move(render)}, true);
        return;
    }
    painter.save();
    const QTransform transform = painter.transform();
    if (transform.type() <= QTransform::TxScale) {
        // Drawn at the tile's size from a copy scaled once, not scaled on
        // every frame.
        const QRectF device = transform.mapRect(rect);
        const QSize size(int(std::lround(device.width())), int(std::lround(device.height())));
        QImage& scaled = shown_[key];
        if (scaled.size() != size || scaled.isNull())
            scaled = icon->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.resetTransform();
        painter.drawImage(QPointF(std::round(device.x()), std::round(device.y())), scaled);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, *icon);
    }
    painter.restore();
}

void RenderedIcons::effectIcon(EffectKind kind, QPainter& painter, const QRectF& rect)
{
    drawCached(effectKey(kind), [this, kind] { return renderEffectIcon(kind); }, painter, rect);
}

void RenderedIcons::transitionIcon(TransitionKind kind, QPainter& painter, const QRectF& rect)
{
    if (isDrawnTransition(kind)) {
        drawTransitionDiagram(kind, painter, rect);
        return;
    }
    drawCached(transitionKey(kind), [this, kind] { return renderTransitionIcon(kind); }, painter, rect);
}

void RenderedIcons::titleIcon(const TitlePreset& preset, QPainter& painter, const QRectF& rect)
{
    drawCached(titleKey(preset), [this, make = preset.make] { return renderTitleIcon(make); }, painter, rect);
}

// --- Renders ---------------------------------------------------------------

std::optional<QImage> RenderedIcons::renderPicture(const image::Image& image, int width, int height)
{
    auto rendered = VideoCompositor::sharedContext().render(image, Rect{0, 0, double(width), double(height)},
                                                            image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
    if (!rendered.ok())
        return std::nullopt;
    const image::PixelBuffer& buffer = rendered.value();
    QImage picture(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < buffer.height(); ++y)
        std::memcpy(picture.scanLine(y), buffer.row(0, y), std::size_t(buffer.width()) * 4);
    return picture;
}

RenderedIcons::EffectSetup RenderedIcons::effectSetup(EffectKind kind)
{
    EffectSetup setup;
    if (kind == EffectKind::motionBlur || kind == EffectKind::securityCamera || kind == EffectKind::gameBoy)
        setup.previousShift = 0.06; // of the width
    static const std::unordered_map<EffectKind, double> enlargement = {
        {EffectKind::confettiDrop, 1.8}, {EffectKind::snowfall, 3.0},      {EffectKind::cherryBlossom, 3.5},
        {EffectKind::fallingLeaves, 3.0}, {EffectKind::bubbles, 2.5},      {EffectKind::fireworks, 3.0},
        {EffectKind::mirrorBall, 2.0},    {EffectKind::embers, 3.0},       {EffectKind::fireflies, 4.0},
        {EffectKind::sunlitDust, 4.0},    {EffectKind::electricPower, 2.0}, {EffectKind::spellSparks, 3.0},
    };
    if (auto found = enlargement.find(kind); found != enlargement.end())
        setup.overrides.emplace_back(std::string(EffectParameter::enlargeKey), found->second);
    switch (kind) {
    case EffectKind::confettiDrop:
    case EffectKind::bubbles:
        setup.overrides.emplace_back("size", 1.0);
        break;
    case EffectKind::fireflies:
        setup.overrides.emplace_back("fireflies", 1.0);
        break;
    case EffectKind::coldBreath:
        setup.overrides.emplace_back("cold", 1.0);
        setup.overrides.emplace_back("chill", 1.0);
        break;
    default:
        break;
    }
    if (kind == EffectKind::fireworks) {
        setup.enlargedCanvas = true;
        setup.withPerson = true;
        setup.time = 0.4;
        return setup;
    }
    if (!kind.needsPersonMatte()) {
        if (kind == EffectKind::electricPower || kind == EffectKind::spellSparks)
            setup.time = 0.4;
        else if (kind == EffectKind::voiceprint)
            setup.time = 2.0;
        return setup;
    }
    setup.withPerson = true;
    setup.time = 0.4;
    if (kind == EffectKind::clones)
        setup.copies = 3;
    return setup;
}

std::optional<QImage> RenderedIcons::renderEffectIcon(EffectKind kind) const
{
    const EffectSetup setup = effectSetup(kind);
    Effect effect = Effect::make(UUID::random(), kind);
    for (const auto& [key, value] : setup.overrides)
        effect.parameters[key] = value;

    const int w = pixelWidth();
    const int h = pixelHeight();
    EffectRenderer::Request request;
    request.listening = EffectRenderer::Listening{};
    request.time = setup.time;
    if (setup.enlargedCanvas) {
        // Drawn four times as large and reduced, so the bursts keep their
        // fine sparks at tile size.
        auto [picture, matte] = personSample(sampleLandscape(4.0 * w, 4.0 * h));
        request.image = picture;
        request.matte = matte;
        request.height = 4.0 * h;
        image::Image result = EffectRenderer::apply({effect}, request);
        return renderPicture(result.transformed(AffineTransform::scale(0.25, 0.25)), w, h);
    }
    const image::Image sample = sampleLandscape(w, h);
    request.height = h;
    if (!setup.withPerson) {
        request.image = sample;
        if (setup.previousShift)
            request.previous = sample.clampedToExtent().transformed(
                AffineTransform::translation(-*setup.previousShift * w, 0));
        return renderPicture(EffectRenderer::apply({effect}, request), w, h);
    }
    auto [picture, matte] = personSample(sample);
    request.image = picture;
    request.matte = matte;
    if (setup.copies > 0)
        request.copies = EffectRenderer::previewCopies(picture, matte, setup.copies);
    return renderPicture(EffectRenderer::apply({effect}, request), w, h);
}

double RenderedIcons::iconProgress(TransitionKind kind)
{
    using K = TransitionKind;
    static const std::unordered_map<TransitionKind, double> table = [] {
        std::unordered_map<TransitionKind, double> t;
        auto put = [&](double p, std::initializer_list<K::Value> kinds) {
            for (K::Value k : kinds)
                t.emplace(K(k), p);
        };
        put(0.2, {K::degauss, K::flood});
        put(0.22, {K::tvOff});
        put(0.24, {K::trailerCard});
        put(0.26, {K::enhance});
        put(0.3, {K::cube, K::flip, K::filmBurn, K::channelChange, K::digitalRain, K::lightLeak, K::laserShow,
                  K::explosion, K::smokePuff, K::cinemaCurtain, K::leafShutter, K::digitized, K::jigsaw});
        put(0.36, {K::timeJump, K::battleSwirl});
        put(0.4, {K::blurDissolve, K::zoomBlur, K::mosaic, K::doorway, K::ripple, K::hyperspace, K::camcorder,
                  K::vcrBlueScreen, K::countdownLeader, K::lostLoop, K::testCard, K::mode7Floor, K::whipPan});
        put(0.45, {K::pencilSketch, K::instantPhoto, K::reelRunOut, K::splitFlap, K::videoWall, K::screenMelt,
                   K::inTheCinema, K::flatbedEditor, K::rackFocus, K::shatteredGlass});
        put(0.53, {K::cueMarks});
        put(0.55, {K::spinningHeadline, K::tapeLoading, K::dotMatrixPrint, K::dominoes});
        put(0.6, {K::flash, K::mapRoute, K::windscreenWiper, K::sitcomCredits});
        put(0.62, {K::machineVision, K::contactSheet});
        put(0.68, {K::stickerPeel});
        put(0.8, {K::computerTerminal});
        return t;
    }();
    auto found = table.find(kind);
    return found == table.end() ? 0.5 : found->second;
}

bool RenderedIcons::isDrawnTransition(TransitionKind kind)
{
    using K = TransitionKind;
    switch (kind) {
    case K::crossDissolve:
    case K::fadeThroughBlack:
    case K::fadeThroughWhite:
    case K::wipeLeft:
    case K::wipeRight:
    case K::wipeBottomLeft:
    case K::wipeBottomRight:
    case K::slideLeft:
    case K::slideRight:
    case K::wipeUp:
    case K::wipeDown:
    case K::slideUp:
    case K::slideDown:
        return true;
    default:
        return false;
    }
}

const RGBAColor& RenderedIcons::fromColor()
{
    static const RGBAColor colour{0.25, 0.45, 0.85, 1};
    return colour;
}

const RGBAColor& RenderedIcons::toColor()
{
    static const RGBAColor colour{0.95, 0.6, 0.2, 1};
    return colour;
}

std::optional<QImage> RenderedIcons::renderTransitionIcon(TransitionKind kind) const
{
    const int w = pixelWidth();
    const int h = pixelHeight();
    const image::Image sample = sampleLandscape(w, h);
    image::Image from = monochrome(fromColor(), sample);
    const image::Image to = monochrome(toColor(), sample);
    std::optional<image::Image> matte;
    if (kind == TransitionKind::rearProjection || kind == TransitionKind::stickerPeel ||
        kind == TransitionKind::sitcomCredits) {
        auto [picture, personMatte] = personSample(from);
        from = picture;
        matte = personMatte;
    }
    const image::Image result = TransitionRenderer::renderLit(from, to, kind, iconProgress(kind),
                                                              Rect{0, 0, double(w), double(h)}, std::nullopt,
                                                              std::nullopt, std::nullopt, std::nullopt, matte);
    return renderPicture(result, w, h);
}

std::optional<QImage>
RenderedIcons::renderTitleIcon(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make) const
{
    const double w = pixelWidth();
    const double h = pixelHeight();
    // The margins are given for a 320 × 180 icon and scale with it.
    const double unit = w / 320.0;
    TextOverlay title = make(0, 30).resized(1.5, 0.1);
    title.maxWidth = 0.8;
    auto measure = [&](const TextOverlay& t) {
        const Rect frame = TextRenderer::frame(t, w, h);
        return t.rotatedSize(frame.width, frame.height);
    };
    auto [a, b] = measure(title);
    double f = 1;
    if (a >= 1)
        f = std::min(f, 256 * unit / a);
    if (b >= 1)
        f = std::min(f, 132 * unit / b);
    title = title.resized(f, 0);
    title.maxWidth = 0.8;
    std::tie(a, b) = measure(title);
    title.centerX = std::min(std::max(title.centerX * w, a / 2 + 32 * unit), w - 32 * unit - a / 2) / w;
    title.centerY = std::min(std::max(title.centerY * h, b / 2 + 24 * unit), h - 24 * unit - b / 2) / h;

    const image::Image background =
        image::linearGradient({0, h, 0, 0}, {0, 0, 0, 0}, image::colorFromSRGB(0.3, 0.3, 0.3),
                              image::colorFromSRGB(0.15, 0.15, 0.15))
            .value_or(image::Image::empty())
            .cropped(Rect{0, 0, w, h});
    const image::Image result =
        TextRenderer::composite(title, background, title.duration / 2, 30, std::nullopt, w, h);
    return renderPicture(result, int(w), int(h));
}

// --- Sample pictures -------------------------------------------------------

image::Image RenderedIcons::imageFromPicture(const QImage& picture)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    draw::Bitmap bitmap;
    bitmap.format = draw::BitmapFormat::premultipliedSRGB;
    bitmap.width = source.width();
    bitmap.height = source.height();
    bitmap.pixels.resize(std::size_t(bitmap.width) * bitmap.height * 4);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(bitmap.pixels.data() + std::size_t(y) * bitmap.bytesPerRow(), source.constScanLine(y),
                    bitmap.bytesPerRow());
    return draw::toImage(std::move(bitmap));
}

namespace {

const image::Image& landscapeImage()
{
    static const image::Image image = RenderedIcons::imageFromPicture(RenderedIcons::landscapePicture());
    return image;
}

const image::Image& widePersonImage()
{
    static const image::Image image = RenderedIcons::imageFromPicture(RenderedIcons::widePersonPicture());
    return image;
}

const image::Image& standingPersonImage()
{
    static const image::Image image = RenderedIcons::imageFromPicture(RenderedIcons::standingPersonPicture());
    return image;
}

} // namespace

image::Image RenderedIcons::sampleLandscape(double width, double height)
{
    const image::Image& landscape = landscapeImage();
    if (landscape.isEmpty())
        return image::Image::constant(image::colorFromSRGB(0.5, 0.5, 0.5)).cropped(Rect{0, 0, width, height});
    const Rect e = landscape.extent().rect();
    const double s = std::max(width / e.width, height / e.height);
    const double x = std::min(std::max(e.width * s * 0.4 - width * 0.5, 0.0), e.width * s - width);
    const double y = std::min(std::max(e.height * s * 0.5 - height * 0.5, 0.0), e.height * s - height);
    const AffineTransform move = AffineTransform::translation(-e.x, -e.y)
                                     .then(AffineTransform::scale(s, s))
                                     .then(AffineTransform::translation(-x, -y));
    return landscape.transformed(move).cropped(Rect{0, 0, width, height});
}

std::optional<image::Image> RenderedIcons::placedPerson(const Rect& rect)
{
    const bool wide = rect.width >= rect.height;
    const image::Image& picture = wide ? widePersonImage() : standingPersonImage();
    if (picture.isEmpty())
        return std::nullopt;
    const double target = wide ? rect.height : std::min(1.1 * rect.height, 2.6 * rect.width);
    const double centre = wide ? 0.42 : 0.5;
    const double drop = wide ? 0 : 0.325 * target;
    const Rect p = picture.extent().rect();
    const double k = target / p.height;
    const AffineTransform place =
        AffineTransform::translation(-p.x, -p.y)
            .then(AffineTransform::scale(k, k))
            .then(AffineTransform::translation(rect.x + centre * rect.width - k * p.width / 2, rect.y - drop));
    const image::Image clear = image::Image::constant(image::Color{0, 0, 0, 0}).cropped(rect);
    return picture.transformed(place).compositedOver(clear).cropped(rect);
}

std::pair<image::Image, image::Image> RenderedIcons::personSample(const image::Image& background)
{
    const Rect r = background.extent().rect();
    std::optional<image::Image> person = placedPerson(r);
    if (!person)
        return {background, image::Image::constant(image::Color{0, 0, 0, 1}).cropped(r)};
    image::ColorMatrixVectors vectors;
    vectors.r = {0, 0, 0, 1};
    vectors.g = {0, 0, 0, 1};
    vectors.b = {0, 0, 0, 1};
    vectors.a = {0, 0, 0, 0};
    vectors.bias = {0, 0, 0, 1};
    const image::Image matte = image::colorMatrix(*person, vectors).cropped(r);
    return {person->compositedOver(background).cropped(r), matte};
}

image::Image RenderedIcons::monochrome(const RGBAColor& color, const image::Image& image)
{
    return image::colorMonochrome(image, image::colorFromSRGB(color.r, color.g, color.b, 1), 1);
}

// The landscape: a lake below mountains in the afternoon. Drawn once; its
// detail (ridges, trees, ripples) gives blurs, edges and colour looks
// something to show.
const QImage& RenderedIcons::landscapePicture()
{
    static const QImage picture = [] {
        const int w = 1440, h = 960;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double horizon = h * 0.58;
        QLinearGradient sky(0, 0, 0, horizon);
        sky.setColorAt(0, QColor(38, 96, 178));
        sky.setColorAt(0.7, QColor(132, 184, 228));
        sky.setColorAt(1, QColor(238, 214, 176));
        p.fillRect(QRectF(0, 0, w, horizon), sky);
        // The sun with a soft halo.
        QRadialGradient halo(QPointF(w * 0.72, h * 0.24), h * 0.22);
        halo.setColorAt(0, QColor(255, 250, 220, 255));
        halo.setColorAt(0.25, QColor(255, 236, 170, 230));
        halo.setColorAt(1, QColor(255, 220, 160, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(w * 0.72, h * 0.24), h * 0.22, h * 0.22);
        // Clouds.
        p.setBrush(QColor(255, 255, 255, 200));
        for (auto [cx, cy, r] : {std::tuple{0.18, 0.16, 46.0}, {0.24, 0.14, 60.0}, {0.31, 0.17, 42.0},
                                 {0.5, 0.1, 34.0}, {0.55, 0.09, 44.0}})
            p.drawEllipse(QPointF(w * cx, h * cy), r * 1.8, r);
        // Two ranges of mountains, the far one paler.
        std::mt19937 random(7);
        auto range = [&](double base, double peak, int steps, QColor colour, QColor snow) {
            QPolygonF ridge;
            ridge << QPointF(0, horizon);
            std::uniform_real_distribution<double> jitter(0.0, 1.0);
            for (int i = 0; i <= steps; ++i) {
                const double x = w * i / double(steps);
                const double y = base - peak * (0.45 + 0.55 * std::abs(std::sin(i * 1.7 + 0.4))) * jitter(random);
                ridge << QPointF(x, y);
            }
            ridge << QPointF(w, horizon);
            QLinearGradient fill(0, base - peak, 0, horizon);
            fill.setColorAt(0, snow);
            fill.setColorAt(0.25, colour.lighter(115));
            fill.setColorAt(1, colour);
            p.setBrush(fill);
            p.drawPolygon(ridge);
        };
        range(horizon - 40, 300, 14, QColor(112, 124, 160), QColor(240, 242, 250));
        range(horizon, 170, 22, QColor(58, 84, 74), QColor(120, 140, 120));
        // The lake, with the sky's colour and the sun's glitter.
        QLinearGradient lake(0, horizon, 0, h * 0.82);
        lake.setColorAt(0, QColor(150, 180, 200));
        lake.setColorAt(1, QColor(40, 84, 120));
        p.setBrush(lake);
        p.drawRect(QRectF(0, horizon, w, h * 0.82 - horizon));
        p.setBrush(QColor(255, 240, 200, 150));
        for (int i = 0; i < 18; ++i)
            p.drawRect(QRectF(w * 0.72 - 60 + 13 * std::sin(i * 2.1), horizon + 12 + i * 14, 120 - i * 4, 3));
        // The grassy shore in front, with a few dark firs.
        QPolygonF shore;
        shore << QPointF(0, h * 0.8) << QPointF(w * 0.3, h * 0.76) << QPointF(w * 0.6, h * 0.83)
              << QPointF(w, h * 0.79) << QPointF(w, h) << QPointF(0, h);
        QLinearGradient grass(0, h * 0.76, 0, h);
        grass.setColorAt(0, QColor(104, 150, 60));
        grass.setColorAt(1, QColor(52, 92, 34));
        p.setBrush(grass);
        p.drawPolygon(shore);
        p.setBrush(QColor(24, 56, 36));
        for (auto [fx, fh] : {std::pair{0.06, 210.0}, {0.11, 160.0}, {0.88, 240.0}, {0.94, 180.0}}) {
            const double x = w * fx;
            const double base = h * 0.84;
            QPolygonF tree;
            tree << QPointF(x, base - fh) << QPointF(x + fh * 0.22, base) << QPointF(x - fh * 0.22, base);
            p.drawPolygon(tree);
        }
        return image;
    }();
    return picture;
}

namespace {

// A person drawn as simple shapes on a transparent ground: hair, face,
// neck, a jacket over a shirt; `standing` adds arms, trousers and shoes.
QImage drawPerson(int w, int h, bool standing)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor skin(226, 178, 146), hair(58, 40, 30), jacket(176, 58, 52), shirt(236, 232, 222);
    const QColor trousers(44, 52, 78), shoes(30, 26, 24);
    // Lengths in units of the head's height.
    const double head = standing ? h / 7.6 : h * 0.3;
    const double cx = w / 2.0;
    const double top = standing ? head * 0.15 : h * 0.08;
    const double shoulders = top + head * 1.22;
    const double shoulderWidth = standing ? head * 2.1 : std::min(w * 0.96, head * 2.9);
    // Torso (and, for the bust, the whole lower frame).
    const double torsoBottom = standing ? top + head * 3.9 : h;
    QPainterPath torso;
    torso.moveTo(cx - shoulderWidth / 2, torsoBottom);
    torso.lineTo(cx - shoulderWidth / 2, shoulders + head * 0.35);
    torso.quadTo(cx - shoulderWidth / 2, shoulders, cx - shoulderWidth * 0.3, shoulders);
    torso.lineTo(cx + shoulderWidth * 0.3, shoulders);
    torso.quadTo(cx + shoulderWidth / 2, shoulders, cx + shoulderWidth / 2, shoulders + head * 0.35);
    torso.lineTo(cx + shoulderWidth / 2, torsoBottom);
    torso.closeSubpath();
    if (standing) {
        // Trousers and shoes under the jacket.
        p.setBrush(trousers);
        p.drawRect(QRectF(cx - head * 0.75, torsoBottom - head * 0.2, head * 0.68, head * 3.3));
        p.drawRect(QRectF(cx + head * 0.07, torsoBottom - head * 0.2, head * 0.68, head * 3.3));
        p.setBrush(shoes);
        p.drawRoundedRect(QRectF(cx - head * 0.9, torsoBottom + head * 3.0, head * 0.85, head * 0.3), 8, 8);
        p.drawRoundedRect(QRectF(cx + head * 0.05, torsoBottom + head * 3.0, head * 0.85, head * 0.3), 8, 8);
        // Arms hanging beside the jacket, hands below.
        p.setBrush(jacket.darker(115));
        p.drawRoundedRect(QRectF(cx - shoulderWidth / 2 - head * 0.36, shoulders + head * 0.1, head * 0.42,
                                 head * 2.8),
                          head * 0.2, head * 0.2);
        p.drawRoundedRect(QRectF(cx + shoulderWidth / 2 - head * 0.06, shoulders + head * 0.1, head * 0.42,
                                 head * 2.8),
                          head * 0.2, head * 0.2);
        p.setBrush(skin);
        p.drawEllipse(QPointF(cx - shoulderWidth / 2 - head * 0.15, shoulders + head * 3.0), head * 0.2,
                      head * 0.24);
        p.drawEllipse(QPointF(cx + shoulderWidth / 2 + head * 0.15, shoulders + head * 3.0), head * 0.2,
                      head * 0.24);
    }
    p.setBrush(jacket);
    p.drawPath(torso);
    // The shirt's open collar.
    QPolygonF collar;
    collar << QPointF(cx - head * 0.32, shoulders) << QPointF(cx + head * 0.32, shoulders)
           << QPointF(cx, shoulders + head * (standing ? 1.2 : 0.9));
    p.setBrush(shirt);
    p.drawPolygon(collar);
    // Neck and head.
    p.setBrush(skin.darker(108));
    p.drawRect(QRectF(cx - head * 0.2, top + head * 0.8, head * 0.4, shoulders - top - head * 0.7));
    p.setBrush(skin);
    p.drawEllipse(QRectF(cx - head * 0.38, top, head * 0.76, head));
    p.setBrush(hair);
    QPainterPath crown;
    crown.moveTo(cx - head * 0.4, top + head * 0.45);
    crown.cubicTo(cx - head * 0.45, top - head * 0.12, cx + head * 0.45, top - head * 0.12, cx + head * 0.4,
                  top + head * 0.45);
    crown.quadTo(cx + head * 0.1, top + head * 0.12, cx - head * 0.4, top + head * 0.45);
    p.drawPath(crown);
    // Eyes, so a face is a face.
    p.setBrush(QColor(40, 30, 28));
    p.drawEllipse(QPointF(cx - head * 0.14, top + head * 0.48), head * 0.045, head * 0.05);
    p.drawEllipse(QPointF(cx + head * 0.14, top + head * 0.48), head * 0.045, head * 0.05);
    return image;
}

} // namespace

const QImage& RenderedIcons::widePersonPicture()
{
    static const QImage picture = drawPerson(600, 720, false);
    return picture;
}

const QImage& RenderedIcons::standingPersonPicture()
{
    static const QImage picture = drawPerson(360, 1200, true);
    return picture;
}

} // namespace ravelmoss
