/*
 * Shrinks an 8-bit, four-channel sRGB picture by a whole factor: each block of pixels is averaged
 * as linear light, weighted by alpha, and encoded back to one pixel. Rows go in from the top
 * through rowToFill() and rowFilled(), or addRow(), and collect in batches that end where rows of
 * blocks do. A full batch passes through handOver() to reduce() and reduceBlockRow(), on the
 * calling thread or on a helper thread while the caller fills the next batch. With a helper the
 * output is complete only once every row is in and finish() has returned; reducedInLight() runs
 * that whole sequence for a picture in memory.
 */
#include "platform/image/LightBlockReduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>
#include <stdexcept>

namespace ravelmoss::image {

namespace {

// The sRGB decoding curve for an encoded value in 0...1: a straight line near black, a power above
// it.
float lightOfCode(float e)
{
    return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

// Lookups both ways between 8-bit codes and light, so that opaque pixels need no pow().
struct LightTables {
    std::array<float, 256> linear{};
    // Light halfway between neighbouring codes: a light maps to the code
    // its encoding rounds to, the number of these it reaches.
    std::array<float, 256> between{};
    // The code of each light in steps of 1/kSteps: a light between two
    // steps has that code or the next (no code is as narrow as a step,
    // the steepest, at black, being 1/3295 wide).
    static constexpr int kSteps = 8192;
    std::array<std::uint8_t, kSteps + 1> near{};

    LightTables()
    {
        for (int code = 0; code < 256; ++code) linear[std::size_t(code)] = lightOfCode(code / 255.0f);
        for (int code = 0; code < 255; ++code)
            between[std::size_t(code)] = lightOfCode(float((code + 0.5) / 255.0));
        // code() compares with between[255] for lights near 1; a zero left here would carry code
        // 255 over to 0.
        between[255] = 2; // above any light a code holds
        for (int i = 0; i <= kSteps; ++i)
            near[std::size_t(i)] = std::uint8_t(
                std::upper_bound(between.begin(), between.begin() + 255, float(i) / kSteps) - between.begin());
    }

    // Takes the code of the step below, then adds one if the light reaches the next threshold. For
    // 0.0002 the step is 1 and its code 0; the threshold between[0] is about 0.00015, so the
    // result is 1.
    std::uint8_t code(float light) const
    {
        // Written as a negation so that NaN also gives 0 and never reaches the table index.
        if (!(light > 0)) return 0;
        if (light >= 1) return 255;
        const unsigned c = near[std::size_t(light * kSteps)];
        return std::uint8_t(c + unsigned(light >= between[c]));
    }
};

// Built on first use; initialisation of a local static is thread-safe, and the tables are only
// read afterwards, so the helper and the caller can share them.
const LightTables& lightTables()
{
    static const LightTables made;
    return made;
}

} // namespace

// The thread that reduces alongside the one adding rows, and the batches
// between them; guarded by `lock`.
struct LightBlockReduction::Helper {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::size_t> ready; // batches handed over, in order
    // A batch leaves `ready` when its reduction starts but stays held until it ends, which keeps
    // the caller from refilling rows still being read.
    std::vector<bool> held;        // batches handed over and not yet reduced
    bool ending = false;
    std::thread thread;
};

LightBlockReduction::LightBlockReduction(int width, int height, int factor, std::uint8_t* out, std::ptrdiff_t outStride,
                                         Work work, PartialBlocks partial)
    : width_(width), height_(height), factor_(factor), out_(out), outStride_(outStride)
{
    if (width < 1 || height < 1 || factor < 1 || !out)
        throw std::invalid_argument("LightBlockReduction: no picture, or a factor below 1");
    // The outer remainder turns a whole fit into 0. Width 10 with factor 4 lacks 2 columns, so the
    // blocks take 2, 4 and 4 columns instead of 4, 4 and 2.
    if (partial.firstAcross) missingAcross_ = (factor - width % factor) % factor;
    if (partial.firstDown) missingDown_ = (factor - height % factor) % factor;
    // Some 256 kB of rows a batch: few hand-overs, and the rows still in
    // the processor's cache when they are reduced.
    const std::size_t rowBytes = std::size_t(width) * 4;
    const int blockRows = std::max<int>(1, int((std::size_t(256) << 10) / (rowBytes * std::size_t(factor))));
    batchRows_ = blockRows * factor;
    const bool alongside = work == Work::alongside && height > batchRows_;
    // With a helper, one batch can be filled while another is reduced and a third waits.
    batches_.resize(alongside ? 3 : 1);
    for (Batch& batch : batches_) batch.rows.resize(rowBytes * std::size_t(batchRows_));
    if (alongside) {
        helper_ = std::make_unique<Helper>();
        // The batches, the helper and its flags must all be in place before the thread starts,
        // since it uses them at once.
        helper_->held.assign(batches_.size(), false);
        try {
            helper_->thread = std::thread([this] {
                Helper& h = *helper_;
                std::unique_lock guard(h.lock);
                for (;;) {
                    h.changed.wait(guard, [&] { return h.ending || !h.ready.empty(); });
                    // Reached with an empty queue only when ending, so batches already handed over
                    // are still reduced before the thread exits.
                    if (h.ready.empty()) return;
                    const std::size_t next = h.ready.front();
                    h.ready.pop_front();
                    // Reducing without the lock lets the caller hand over further batches
                    // meanwhile.
                    guard.unlock();
                    reduce(batches_[next]);
                    guard.lock();
                    h.held[next] = false;
                    h.changed.notify_all();
                }
            });
        } catch (const std::system_error&) {
            helper_.reset(); // no thread to be had: reduced here
            batches_.resize(1);
        }
    }
}

// Waits for the queued batches, so the output memory must stay valid until this returns.
LightBlockReduction::~LightBlockReduction()
{
    if (!helper_) return;
    {
        const std::lock_guard guard(helper_->lock);
        helper_->ending = true;
    }
    helper_->changed.notify_all();
    helper_->thread.join();
}

// The place for the next row of width × 4 bytes. It stays the same until rowFilled() counts the
// row.
std::uint8_t* LightBlockReduction::rowToFill()
{
    if (rowsIn_ >= height_) throw std::logic_error("LightBlockReduction: more rows than the picture has");
    Batch& batch = batches_[filling_];
    return batch.rows.data() + std::size_t(batch.count) * std::size_t(width_) * 4;
}

void LightBlockReduction::rowFilled()
{
    if (rowsIn_ >= height_) throw std::logic_error("LightBlockReduction: more rows than the picture has");
    ++rowsIn_;
    ++batches_[filling_].count;
    // Batches end where rows of blocks do.
    if ((rowsIn_ + missingDown_) % batchRows_ == 0 || rowsIn_ == height_) handOver();
}

void LightBlockReduction::addRow(const std::uint8_t* row)
{
    std::memcpy(rowToFill(), row, std::size_t(width_) * 4);
    rowFilled();
}

// Passes the filled batch on and makes another ready, blocking while that one is still held; this
// bounds the rows waiting in memory.
void LightBlockReduction::handOver()
{
    Batch& full = batches_[filling_];
    if (!helper_) {
        reduce(full);
        // reduce() works out the output row from `first`, so it must be the picture row that the
        // next batch starts with.
        full.first = rowsIn_;
        full.count = 0;
        return;
    }
    Helper& h = *helper_;
    std::unique_lock guard(h.lock);
    h.held[filling_] = true;
    h.ready.push_back(filling_);
    h.changed.notify_all();
    const std::size_t next = (filling_ + 1) % batches_.size();
    h.changed.wait(guard, [&] { return !h.held[next]; });
    filling_ = next;
    batches_[next].first = rowsIn_;
    batches_[next].count = 0;
}

void LightBlockReduction::finish()
{
    if (!helper_) return;
    Helper& h = *helper_;
    std::unique_lock guard(h.lock);
    h.changed.wait(guard, [&] {
        return h.ready.empty() && std::none_of(h.held.begin(), h.held.end(), [](bool held) { return held; });
    });
}

void LightBlockReduction::reduce(const Batch& batch) const
{
    const std::size_t rowBytes = std::size_t(width_) * 4;
    for (int y = 0; y < batch.count;) {
        const int at = batch.first + y + missingDown_; // counted from the first block's missing rows
        // Cuts at block boundaries. With factor 4 and 2 missing rows, picture row 0 counts as 2,
        // so the first block row takes 2 rows and the next starts at picture row 2.
        const int count = std::min(factor_ - at % factor_, batch.count - y);
        reduceBlockRow(batch.rows.data() + std::size_t(y) * rowBytes, count, at / factor_);
        y += count;
    }
}

void LightBlockReduction::reduceBlockRow(const std::uint8_t* rows, int count, int outputRow) const
{
    const LightTables& t = lightTables();
    const float* light = t.linear.data();
    const std::size_t rowBytes = std::size_t(width_) * 4;
    // The AND of all alphas stays 255 only if each one is 255; a single other value sends the
    // whole block row down the weighted path.
    std::uint8_t coverage = 255;
    for (int y = 0; y < count; ++y)
        for (int x = 0; x < width_; ++x) coverage &= rows[std::size_t(y) * rowBytes + 4 * std::size_t(x) + 3];
    const bool opaque = coverage == 255;
    std::uint8_t* out = out_ + std::ptrdiff_t(outputRow) * outStride_;
    const int blocks = outputWidth();
    for (int b = 0; b < blocks; ++b, out += 4) {
        const int left = std::max(0, b * factor_ - missingAcross_);
        const int columns = std::min(width_, (b + 1) * factor_ - missingAcross_) - left;
        // Edge blocks are averaged over the pixels they really have.
        const float pixels = float(columns * count);
        const std::uint8_t* first = rows + std::size_t(left) * 4;
        float r = 0, g = 0, bl = 0;
        if (opaque && columns == 2 && count == 2) {
            // A whole block of a halving, the common case (a preview's read
            // of a phone photo), without the loops' bookkeeping.
            const std::uint8_t* q = first + rowBytes;
            for (int c = 0; c < 3; ++c)
                out[c] = t.code(0.25f * (light[first[c]] + light[first[4 + c]] + light[q[c]] + light[q[4 + c]]));
            out[3] = 255;
            continue;
        }
        if (opaque) {
            for (int y = 0; y < count; ++y) {
                const std::uint8_t* p = first + std::size_t(y) * rowBytes;
                for (int k = 0; k < columns; ++k, p += 4) {
                    r += light[p[0]];
                    g += light[p[1]];
                    bl += light[p[2]];
                }
            }
            out[0] = t.code(r / pixels);
            out[1] = t.code(g / pixels);
            out[2] = t.code(bl / pixels);
            out[3] = 255;
            continue;
        }
        // The codes are premultiplied: light is worked out on the straight
        // colour, then weighted by coverage.
        float a = 0;
        for (int y = 0; y < count; ++y) {
            const std::uint8_t* p = first + std::size_t(y) * rowBytes;
            for (int k = 0; k < columns; ++k, p += 4) {
                const unsigned alpha = p[3];
                if (alpha == 255) {
                    r += light[p[0]];
                    g += light[p[1]];
                    bl += light[p[2]];
                    a += 1;
                } else if (alpha != 0) {
                    const float share = alpha / 255.0f;
                    // Dividing by alpha seldom gives a whole code, so the curve is computed
                    // instead of looked up. The minimum holds colours that exceed their alpha to
                    // full light.
                    auto lightOf = [&](std::uint8_t c) { return lightOfCode(std::min(1.0f, c / 255.0f / share)) * share; };
                    r += lightOf(p[0]);
                    g += lightOf(p[1]);
                    bl += lightOf(p[2]);
                    a += share;
                }
            }
        }
        const float shown = std::min(a / pixels, 1.0f);
        // A block with no coverage has no colour, and dividing by `a` would be 0/0.
        if (!(shown > 0)) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        // Dividing by coverage, not by the pixel count, keeps transparent pixels from darkening
        // the colour. One opaque white pixel among four gives code 255 and a quarter coverage,
        // stored premultiplied as 64 with alpha 64.
        out[0] = std::uint8_t(std::lround(t.code(r / a) * shown));
        out[1] = std::uint8_t(std::lround(t.code(g / a) * shown));
        out[2] = std::uint8_t(std::lround(t.code(bl / a) * shown));
        out[3] = std::uint8_t(std::lround(shown * 255));
    }
}

// Gives an empty buffer for an empty picture, another format or transfer curve, a factor below 1
// or a failed allocation. Alpha is taken as premultiplied.
PixelBuffer reducedInLight(const PixelBuffer& picture, int factor)
{
    if (!picture || (picture.format() != PixelFormat::rgba8 && picture.format() != PixelFormat::bgra8) || factor < 1
        || picture.tags().transfer != TransferFunction::srgb)
        return {};
    if (factor == 1) return picture;
    const PixelBuffer out = PixelBuffer::allocateLarge(LightBlockReduction::reducedSide(picture.width(), factor),
                                                       LightBlockReduction::reducedSide(picture.height(), factor),
                                                       picture.format(), picture.tags());
    if (!out) return {};
    LightBlockReduction reduction(picture.width(), picture.height(), factor, out.row(0, 0), out.stride(0));
    for (int y = 0; y < picture.height(); ++y) reduction.addRow(picture.row(0, y));
    reduction.finish();
    return out;
}

} // namespace ravelmoss::image
