#include "base/Numeric.h"
#include "platform/gpu/Device.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"
#include "platform/image/internal/Node.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/FilterProgramText.h"
#include "TestSupport.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <ostream>
#include <functional>
#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace kernelTests {

using namespace ravelmoss;
using namespace ravelmoss::image;
using namespace ravelmoss::image::testing;

namespace {

KernelOptions floatOutput()
{
    KernelOptions o;
    o.floatOutput = true;
    return o;
}

// The noises at whole-numbered points of the lattice, p = the pixel's
// lower-left corner + offset, and at the middle of each lattice cell.
const Kernel latticeProbe(KernelKind::general, "testLatticeProbe", R"(
vec4 testLatticeProbe(vec4 offset)
{
    vec2 p = floor(destCoord()) + offset.xy;
    return vec4(hash12(p), valueNoise(p), valueNoise(p + 0.5), fbm(p * 0.11));
}
)", floatOutput());

const Kernel smokeProbe(KernelKind::general, "testSmokeProbe", R"(
vec4 testSmokeProbe(vec4 settings)
{
    return vec4(stageSmoke(destCoord() * 3.0, 36.0, settings.x), stageSmoke(destCoord() * 3.0, 36.0, settings.y), 0.0, 1.0);
}
)", floatOutput());

} // namespace

// What the noises every look builds on must be, whatever their formulas:
// a hash spread evenly over [0, 1) with neighbours that don't follow each
// other, a value noise that passes through the hash at the lattice and
// blends its four corners between them, an fbm below the sum of its
// octaves' weights, and the same numbers on every render.
TEST(KernelPrelude, TheNoisesHaveTheShapesTheLooksRelyOn)
{
    for (Vec4 offset : {Vec4{0, 0, 0, 0}, Vec4{1000, 500, 0, 0}}) {
        SCOPED_TRACE(offset.x);
        auto image = latticeProbe.apply(Rect{0, 0, 64, 36}, {offset});
        ASSERT_TRUE(image) << latticeProbe.failure();
        const Frame f = renderFloat(*image);
        double sum = 0, step = 0;
        int steps = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                const auto here = f.at(x, y);
                ASSERT_GE(here[0], 0.0f);
                ASSERT_LT(here[0], 1.0f);
                sum += here[0];
                EXPECT_NEAR(here[1], here[0], 1e-6) << x << "," << y;
                EXPECT_GE(here[3], 0.0f);
                EXPECT_LT(here[3], 0.96875f);
                if (x < 63 && y < 35) {
                    const float corners = here[0] + f.at(x + 1, y)[0] + f.at(x, y + 1)[0] + f.at(x + 1, y + 1)[0];
                    EXPECT_NEAR(here[2], corners / 4, 1e-5) << x << "," << y;
                    step += std::abs(f.at(x + 1, y)[0] - here[0]);
                    ++steps;
                }
            }
        // 2,304 even draws average ½ within a few hundredths, and two
        // independent ones lie ⅓ apart on average.
        EXPECT_NEAR(sum / (64 * 36), 0.5, 0.03);
        EXPECT_NEAR(step / steps, 1.0 / 3, 0.03);
        EXPECT_EQ(largestDifference(f, renderFloat(*image)), 0.0f);
    }
}

// Stage smoke: a density in [0, 1] that thins with height, under
// 0.6 + 0.4·e^(−y / 32.4) at y points up, and drifts with the clock.
TEST(KernelPrelude, StageSmokeThinsWithHeightAndDriftsWithTime)
{
    auto image = smokeProbe.apply(Rect{0, 0, 64, 36}, {Vec4{12, 40, 0, 0}});
    ASSERT_TRUE(image) << smokeProbe.failure();
    const Frame f = renderFloat(*image);
    int smoky = 0;
    float drift = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto here = f.at(x, y);
            const double ceiling = 0.6 + 0.4 * std::exp(-(y + 0.5) * 3 / (36 * 0.9));
            for (int c : {0, 1}) {
                EXPECT_GE(here[c], 0.0f) << x << "," << y;
                EXPECT_LE(here[c], ceiling + 1e-4) << x << "," << y;
            }
            smoky += here[0] > 0.05f;
            drift = std::max(drift, std::abs(here[0] - here[1]));
        }
    EXPECT_GT(smoky, 0) << "no smoke at all";
    EXPECT_LT(smoky, 64 * 36) << "smoke everywhere";
    EXPECT_GT(drift, 0.05f) << "the smoke stood still";
}

namespace {
const Kernel definedMaths(KernelKind::general, "testDefinedMaths", R"(
vec4 testDefinedMaths(float unused)
{
    // Reversed and equal smoothstep edges, pow of negative bases.
    return vec4(smoothstep(0.8, 0.2, 0.35), smoothstep(0.5, 0.5, 0.6), pow(-2.0, 3.0), pow(-2.0, 0.5));
}
)", floatOutput());
} // namespace

TEST(KernelPrelude, smoothstepAndPowAreDefinedEverywhere)
{
    auto image = definedMaths.apply(Rect{0, 0, 64, 36}, {0.0f});
    ASSERT_TRUE(image) << definedMaths.failure();
    Frame f = renderFloat(*image);
    float t = (0.35f - 0.8f) / (0.2f - 0.8f);
    expectPixel(f, 3, 3, {t * t * (3 - 2 * t), 1.0f, -8.0f, 0.0f}, 1e-5f);
}

namespace {
const Kernel overflowing(KernelKind::general, "testOverflowing", R"(
vec4 testOverflowing(float big)
{
    // Given a big number, red overflows half float and green is not a number
    // (the registry check's 0.5 gives finite values).
    return big > 1000.0 ? vec4(big * big, sqrt(-big), 0.25, 1.0) : vec4(0.25);
}
)", withoutPrelude());
const Kernel passThrough(KernelKind::color, "testPassThrough", "vec4 testPassThrough(Sample c) { return c; }",
                         withoutPrelude());
} // namespace

namespace {
const Kernel brokenKernel(KernelKind::general, "testBroken", R"(
vec4 testBroken(Sampler s) { return sampleAt(s, destCoord()) * notDeclaredAnywhere; }
)");
}

TEST(KernelSlot, aBrokenKernelFallsBackOnEveryCallAndCompilesOnce)
{
    auto* device = ravelmoss::gpu::Device::shared();
    ASSERT_TRUE(device);
    Image picture = Image::constant({1, 0, 0, 1}).cropped({0, 0, 8, 8});
    EXPECT_FALSE(brokenKernel.apply(picture.extent(), {picture}));
    std::size_t after = device->programsCompiled();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(brokenKernel.apply(picture.extent(), {picture}));
    EXPECT_FALSE(brokenKernel.available());
    EXPECT_NE(brokenKernel.failure().find("notDeclaredAnywhere"), std::string::npos) << brokenKernel.failure();
    EXPECT_EQ(device->programsCompiled(), after);
    // It is also reported by the kernel check.
    auto problems = checkKernels({"testBroken"}, KernelCheckGroup::plain);
    bool reported = false;
    for (const auto& p : problems) reported |= p.name == "testBroken";
    EXPECT_TRUE(reported);
}

TEST(KernelVariant, aVariantThatDoesNotCompileFailsTheRenderInsteadOfDrawingNothing)
{
    // Each compiles as the kernel's own program (plain samplers, output as
    // it is) and fails in one variant: reading Y'CbCr, or written as sRGB.
    const Kernel brokenReadingYCbCr(KernelKind::color, "testBrokenReadingYCbCr", R"(
vec4 testBrokenReadingYCbCr(Sample c) { float onlyForRgba[rm_kind[0] == 5 ? -1 : 1]; return c; }
)", withoutPrelude());
    const Kernel brokenWrittenAsSRGB(KernelKind::color, "testBrokenWrittenAsSRGB", R"(
#if RM_OUTPUT == 2
#error not for sRGB output
#endif
vec4 testBrokenWrittenAsSRGB(Sample c) { return c; }
)", withoutPrelude());
    PixelBuffer nv12 = PixelBuffer::allocate(8, 8, PixelFormat::nv12, ColorTags::bt709());
    std::memset(nv12.data(0), 235, std::size_t(nv12.stride(0)) * 8); // white
    std::memset(nv12.data(1), 128, std::size_t(nv12.stride(1)) * 4);
    const Image white = Image::fromPixelBuffer(nv12);
    const Image red = Image::constant({1, 0, 0, 1}).cropped({0, 0, 8, 8});
    struct Case {
        const char* what;
        Image image;
        PixelFormat format;
        OutputColorSpace space;
        bool fails;
    };
    auto through = [](const Kernel& k, const Image& in) { return *k.apply(in.extent(), {in}); };
    const Case cases[] = {
        // Drawn into an intermediate that another kernel reads.
        {"an intermediate pass", through(passThrough, through(brokenReadingYCbCr, white)), PixelFormat::rgbaFloat,
         OutputColorSpace::workingValues, true},
        // The last pass, which writes the output itself.
        {"the final pass", through(brokenWrittenAsSRGB, red), PixelFormat::bgra8, OutputColorSpace::sRGB, true},
        {"its own program, final", through(brokenWrittenAsSRGB, red), PixelFormat::rgbaFloat,
         OutputColorSpace::workingValues, false},
        {"its own program, intermediate", through(passThrough, through(brokenReadingYCbCr, red)),
         PixelFormat::bgra8, OutputColorSpace::sRGB, false},
    };
    auto* device = ravelmoss::gpu::Device::shared();
    ASSERT_TRUE(device);
    ImageContext context;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::size_t compiled = device->programsCompiled();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto out = context.render(c.image, {0, 0, 8, 8}, c.format, c.space);
            if (!c.fails) {
                ASSERT_TRUE(out.ok()) << out.error().message;
                // Opaque, not the transparent nothing a skipped pass leaves.
                float alpha = c.format == PixelFormat::bgra8 ? float(out->row(0, 4)[4 * 4 + 3]) / 255
                                                             : reinterpret_cast<const float*>(out->row(0, 4))[4 * 4 + 3];
                EXPECT_NEAR(alpha, 1, 1e-3);
                continue;
            }
            ASSERT_FALSE(out.ok()) << "drawn as if it had compiled";
            EXPECT_EQ(out.error().kind, RenderError::Kind::unavailable);
            EXPECT_NE(out.error().message.find("testBroken"), std::string::npos) << out.error().message;
        }
        // A variant that failed is not compiled again.
        if (attempt == 1) {
            EXPECT_EQ(device->programsCompiled(), compiled);
        }
    }
}

TEST(KernelSlot, twoThreadsAskingAtOnceGetOneCompile)
{
    static const Kernel fresh(KernelKind::color, "testFresh", "vec4 testFresh(Sample c) { return c.gbra; }",
                              withoutPrelude());
    auto* device = ravelmoss::gpu::Device::shared();
    ASSERT_TRUE(device);
    std::size_t before = device->programsCompiled();
    const Kernel::Compiled* seen[2] = {};
    std::thread a([&] { seen[0] = fresh.compiled(); });
    std::thread b([&] { seen[1] = fresh.compiled(); });
    a.join();
    b.join();
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(device->programsCompiled(), before + 1);
}

TEST(KernelSlot, argumentsThatDoNotMatchTheSignatureFailLoudly)
{
    Image picture = Image::constant({1, 0, 0, 1}).cropped({0, 0, 8, 8});
    struct Case {
        const Kernel& kernel;
        std::vector<KernelArgument> arguments;
        const char* why;
    };
    const Case wrong[] = {
        {latticeProbe, {picture}, "an image for a vec4"},
        {latticeProbe, {}, "too few"},
        {latticeProbe, {Vec4{}, Vec4{}}, "too many"},
        {latticeProbe, {Vec3{}}, "a vec3 for a vec4"},
        {definedMaths, {Vec2{}}, "a vec2 for a float"},
        {passThrough, {0.5f}, "a number for an image"},
        {overflowing, {picture}, "an image for a float"},
    };
    for (const Case& c : wrong) {
        try {
            c.kernel.apply(Rect{0, 0, 8, 8}, c.arguments);
            ADD_FAILURE() << c.why << ": no error";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.kernel.name()), std::string::npos) << e.what();
        }
    }
    // An empty extent is not an error: there is nothing to draw.
    EXPECT_FALSE(latticeProbe.apply(Extent(), {Vec4{}}));
    EXPECT_TRUE(latticeProbe.apply(Rect{0, 0, 8, 8}, {Vec4{}}));
    // A whole number is a fine float.
    EXPECT_TRUE(definedMaths.apply(Rect{0, 0, 8, 8}, {1}));
    EXPECT_TRUE(passThrough.apply(Rect{0, 0, 8, 8}, {picture}));
}

} // namespace kernelTests

namespace ravelmoss::image {
// Names the group in the test's name.
void PrintTo(KernelCheckGroup group, std::ostream* out) { *out << kernelCheckGroupName(group); }
} // namespace ravelmoss::image

namespace kernelTests {

// One test per group of program variants, so that the groups run in parallel.
class KernelCheck : public ::testing::TestWithParam<KernelCheckGroup> {};

// The variants a group must have made of every kernel, as the planner names
// them: what an image parameter decodes (Y'CbCr kinds 5 and 6, transfers 1
// sRGB, 2 HLG, 3 PQ, flags 1 straight alpha and 2 primaries; view checks 1
// clamp, 2 crop, 4 no texture, 8 more than a move) and how a fused output is
// written.
struct Wanted {
    const char* what;
    bool output; // a kernel without images has output variants only
    std::function<bool(const ravelmoss::image::detail::VariantKey&)> matches;
};

std::vector<Wanted> wantedVariants(KernelCheckGroup group)
{
    using ravelmoss::image::detail::SamplerDecode;
    using ravelmoss::image::detail::VariantKey;
    auto decode = [](const char* what, int kind, int transfer, int flags) {
        return Wanted{what, false, [=](const VariantKey& k) {
            return std::any_of(k.samplers.begin(), k.samplers.end(), [&](const SamplerDecode& d) {
                return d.kind == kind && d.transfer == transfer && d.flags == flags;
            });
        }};
    };
    auto view = [](const char* what, int checks) {
        return Wanted{what, false, [=](const VariantKey& k) {
            return std::any_of(k.samplers.begin(), k.samplers.end(),
                               [&](const SamplerDecode& d) { return d.kind == 2 && d.checks == checks; });
        }};
    };
    auto written = [](const char* what, int output, bool grey) {
        return Wanted{what, true, [=](const VariantKey& k) { return k.output == output && k.grey == grey; }};
    };
    switch (group) {
    case KernelCheckGroup::plain: return {};
    case KernelCheckGroup::views:
        // (A pass read as it is needs no variant: it is the kernel's own program.)
        return {view("constant or nothing", 4), view("a turned, cropped pass", 2 | 8)};
    case KernelCheckGroup::rgb: return {decode("sRGB", 2, 1, 0), decode("straight, other primaries", 2, 1, 3)};
    case KernelCheckGroup::grey: return {decode("grey", 3, 0, 0), decode("red", 4, 0, 0)};
    case KernelCheckGroup::yCbCr: return {decode("two planes", 5, 1, 0), decode("three planes", 6, 1, 0)};
    case KernelCheckGroup::hlg: return {decode("two planes HLG", 5, 2, 2)};
    case KernelCheckGroup::pq: return {decode("three planes PQ", 6, 3, 2)};
    case KernelCheckGroup::output:
        return {written("sRGB", 2, false), written("cleaned", 1, false), written("HLG", 3, false),
                written("grey", 2, true)};
    }
    return {};
}

TEST_P(KernelCheck, everyRegisteredKernelCompilesAndRendersFiniteValues)
{
    for (const auto& p : checkRegisteredKernels(GetParam())) {
        if (p.name == "testBroken") continue; // broken on purpose, above
        ADD_FAILURE() << p.name << ": " << p.problem;
    }
    EXPECT_GE(registeredKernels().size(), 8u);
    std::printf("checked %zu kernels, %zu filters\n", registeredKernels().size(), registeredFilters().size());
    // The group made the programs it is there for, for every kernel.
    for (const Kernel* k : registeredKernels()) {
        const Kernel::Compiled* c = k->compiled();
        if (!c) continue;
        std::lock_guard lock(c->mutex);
        for (const Wanted& w : wantedVariants(GetParam())) {
            if (!w.output && c->imageCount == 0) continue;
            // Kernels that read each pixel many times never decode a picture
            // themselves: they read a decoded copy, plain.
            if (!w.output && k->options().readsManyTimes) continue;
            bool made = std::any_of(c->variants.begin(), c->variants.end(),
                                    [&](const auto& v) { return v.second.ok() && w.matches(v.first); });
            EXPECT_TRUE(made) << k->name() << " was never compiled reading " << w.what;
        }
    }
}

TEST(KernelCheckByName, AKernelThatIsNotThereIsReported)
{
    auto problems = checkKernels({"noSuchKernelAnywhere"}, KernelCheckGroup::plain);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].problem, "is not registered");
}

INSTANTIATE_TEST_SUITE_P(Groups, KernelCheck, ::testing::ValuesIn(kernelCheckGroups()),
                         [](const auto& info) { return std::string(kernelCheckGroupName(info.param)); });

// A kernel that begins with a filter's program computes what the filter
// does: colour controls of saturation 0.5, brightness 0.1 and contrast 1.2
// on (0.6, 0.3, 0.1): luminance 0.34933, desaturated to (0.47467, 0.32467,
// 0.22467), brightened by 0.1, then stretched by 1.2 about 0.5.
const std::string brightControlsSource = filterProgramText({"ColorControls"}) + R"(
vec4 brightControls(Sample c) { return colorControls(c, vec3(0.5, 0.1, 1.2)); }
)";
const Kernel brightControlsKernel(KernelKind::color, "brightControls", brightControlsSource, withoutPrelude());

TEST(FilterProgramText, beginsKernelsWithTheFiltersOwnPrograms)
{
    const Image colour = Image::constant({0.6f, 0.3f, 0.1f, 1}).cropped({0, 0, 4, 4});
    const auto out = brightControlsKernel.apply(colour.extent(), {colour});
    ASSERT_TRUE(out.has_value()) << brightControlsKernel.failure();
    const auto f = ravelmoss::image::testing::renderFloat(*out, {0, 0, 4, 4});
    ravelmoss::image::testing::expectPixel(f, 1, 1, {0.589598f, 0.409598f, 0.289598f, 1}, 1e-3f);
    EXPECT_THROW(filterProgramText({"ColorControls", "NoSuchFilter"}), std::logic_error);
}

TEST(KernelRegistry, filterProgramsAreRegisteredBeforeAnyFilterRuns)
{
    // The check above sees only what has registered; a filter program made
    // on first use would be missed whenever no registration happens to run
    // it. Building every filter's recipe must register nothing new. (CTest
    // runs each test in a process of its own, where nothing has run before.)
    auto names = [] {
        std::set<std::string> out;
        for (const Kernel* k : registeredKernels()) out.insert(k->name());
        return out;
    };
    const std::set<std::string> atLoad = names();
    for (const char* name : {"gaussianBlur1", "gaussianBlur6", "gaussianHalve", "motionBlur", "areaSum", "colorMatrix", "pageCurlTransition"})
        EXPECT_TRUE(atLoad.count(name)) << name;
    const Image picture = Image::constant({0.5f, 0.5f, 0.5f, 1}).cropped({0, 0, 64, 36});
    for (const FilterRegistration* f : registeredFilters()) f->apply(picture);
    EXPECT_EQ(names(), atLoad);
}

TEST(RenderHeadroom, isScopedPerThread)
{
    EXPECT_EQ(renderHeadroom(), 1.0);
    {
        RenderHeadroomScope hdr(2.0);
        EXPECT_EQ(renderHeadroom(), 2.0);
        double other = 0;
        std::thread([&] { other = renderHeadroom(); }).join();
        EXPECT_EQ(other, 1.0);
        {
            RenderHeadroomScope inner(1.0);
            EXPECT_EQ(renderHeadroom(), 1.0);
        }
        EXPECT_EQ(renderHeadroom(), 2.0);
    }
    EXPECT_EQ(renderHeadroom(), 1.0);
}


TEST(KernelOutput, overflowAndNaNAreCleanedInTheFinalPass)
{
    auto raw = overflowing.apply(Rect{0, 0, 8, 8}, {1e5f});
    ASSERT_TRUE(raw);
    // Through a half-float intermediate and out as extended linear.
    auto image = passThrough.apply(Rect{0, 0, 8, 8}, {*raw});
    ASSERT_TRUE(image);
    Frame f = renderFloat(*image, {0, 0, 8, 8}, OutputColorSpace::extendedLinearSRGB);
    expectPixel(f, 4, 4, {65504, 0, 0.25f, 1});
    // Working values come out as computed (which is how the registry check sees them).
    Frame w = renderFloat(*raw, {0, 0, 8, 8}, OutputColorSpace::workingValues);
    EXPECT_GT(w.at(4, 4)[0], 1e9f);
    EXPECT_TRUE(std::isnan(w.at(4, 4)[1]));
}

} // namespace kernelTests
