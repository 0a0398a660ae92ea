// The TFLite importer, one operator kind at a time: tiny graphs made here,
// run through the OpenCV network they become, against the operator's
// definition computed directly in the file's layout (N, H, W, C). Then the
// file reader on bytes laid out by hand, on damaged bytes, and on the
// installed models when they are there.

#include "platform/vision/internal/TfliteModel.h"
#include "platform/vision/internal/TfliteNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace tfliteImportTests {

using namespace ravelmoss::vision::internal;

namespace {

// A graph with one input, built tensor by tensor.
struct Maker {
    // Tensors are known by their index in graph.tensors, so an index stays valid while the vector
    // grows. The helpers below fill tensors and operators; each test sets graph.inputs and
    // graph.outputs itself.
    TfliteGraph graph;

    // The name takes the tensor count before the push, so it equals the index returned: the third
    // tensor is "t2" and returns 2.
    int variable(std::vector<int> shape)
    {
        graph.tensors.push_back({"t" + std::to_string(graph.tensors.size()), std::move(shape), {}, {}, false});
        return int(graph.tensors.size()) - 1;
    }
    // The values are not checked against the shape, so the caller must pass exactly count(shape)
    // of them. An empty shape stands for a single value.
    int constant(std::vector<int> shape, std::vector<float> values)
    {
        graph.tensors.push_back({"c", std::move(shape), std::move(values), {}, true});
        return int(graph.tensors.size()) - 1;
    }
    // Makes the one-dimensional operand that pad, resize and mean take for their paddings, size or
    // axes.
    int integers(std::vector<int> values)
    {
        // A braced list is evaluated from left to right, so the size is read before the values are
        // moved away.
        graph.tensors.push_back({"i", {int(values.size())}, {}, std::move(values), true});
        return int(graph.tensors.size()) - 1;
    }
    // Appends the operator together with a fresh output tensor and returns that tensor's index, so
    // calls can be nested. An inner call has finished before the outer one appends, which leaves
    // producers ahead of their consumers in graph.operators.
    int op(TfliteOperator o, std::vector<int> inputs, std::vector<int> outShape)
    {
        const int out = variable(std::move(outShape));
        o.inputs = std::move(inputs);
        o.outputs = {out};
        graph.operators.push_back(std::move(o));
        return out;
    }
};

// The other options keep TfliteOperator's defaults; a test sets only those that matter for its
// operator.
TfliteOperator kind(TfliteOp op)
{
    TfliteOperator o;
    o.op = op;
    return o;
}

// A fixed seed gives the same numbers on each run with the same standard library, so a failure can
// be repeated. Tests use different seeds for weights, bias and input to keep them from being
// copies of one another.
std::vector<float> randoms(std::size_t n, unsigned seed, float lo = -1, float hi = 1)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(random);
    return v;
}

// The product starts at 1, so an empty shape counts as one element, and {1, 3, 4, 5} gives 60.
std::size_t count(const std::vector<int>& shape)
{
    std::size_t n = 1;
    for (int d : shape)
        n *= std::size_t(d);
    return n;
}

// Runs the graph on `input` (the file's layout) and returns its outputs.
std::vector<std::vector<float>> run(const TfliteGraph& graph, const std::vector<float>& input)
{
    // The function returns a value, so it cannot use ASSERT here. A failed build is recorded with
    // its reason and gives an empty list, which the callers' ASSERT on the number of outputs then
    // stops at before they touch got[0].
    std::string why;
    auto network = TfliteNetwork::build(graph, &why);
    EXPECT_TRUE(network.has_value()) << why;
    if (!network)
        return {};
    const auto& shape = graph.tensors[std::size_t(graph.inputs[0])].shape;
    // A freshly allocated Mat is continuous, so the flat copy below fills it in N, H, W, C order.
    // The copy does not check sizes: input must not hold more values than the declared shape.
    cv::Mat in(int(shape.size()), shape.data(), CV_32F);
    std::copy(input.begin(), input.end(), in.ptr<float>());
    std::vector<std::vector<float>> outputs;
    // The values are copied into plain vectors, flattened in memory order, so that they outlive
    // the local network and can be compared element by element.
    for (const cv::Mat& m : network->run(in))
        outputs.emplace_back(m.ptr<float>(), m.ptr<float>() + m.total());
    EXPECT_EQ(outputs.size(), graph.outputs.size());
    return outputs;
}

// The allowed error grows with the expected value: with the default tolerance it is 0.0001 around
// 0 and 0.001 around 9. The comparison is written as a negated "<=" so that a NaN, which fails any
// comparison, counts as wrong. At most five elements are reported.
void expectClose(const std::vector<float>& got, const std::vector<float>& want, const std::string& what,
                 float tolerance = 1e-4f)
{
    // This ASSERT leaves only this helper, not the calling test, but it keeps the loop from
    // reading past the shorter vector.
    ASSERT_EQ(got.size(), want.size()) << what;
    int wrong = 0;
    for (std::size_t i = 0; i < got.size() && wrong < 5; ++i)
        if (!(std::abs(got[i] - want[i]) <= tolerance * (1 + std::abs(want[i])))) {
            ADD_FAILURE() << what << ": element " << i << " is " << got[i] << ", expected " << want[i];
            ++wrong;
        }
}

// N = 1 pictures in the file's layout.
struct Nhwc {
    // The order h, w, c matters, since the tests fill this struct by position.
    int h, w, c;
    std::vector<float> v;
    // Reading outside the rows or columns gives 0, which is how the reference code gets its zero
    // padding without building a padded copy. The channel k is not checked, so callers must keep
    // it within 0 to c - 1.
    float at(int y, int x, int k) const
    {
        if (y < 0 || y >= h || x < 0 || x >= w)
            return 0;
        // Channels vary fastest, then columns, then rows: with w = 4 and c = 3, row 1, column 2,
        // channel 1 is element (1 * 4 + 2) * 3 + 1 = 19.
        return v[std::size_t((y * w + x) * c + k)];
    }
};

// Convolution as the file defines it: SAME padding puts the smaller half of
// the padding before.
std::vector<float> convolve(const Nhwc& x, const std::vector<float>& weights, const std::vector<float>& bias, int outC,
                            int kH, int kW, int stride, bool same, bool depthwise, int dilation = 1)
{
    // Gives the output size and the padding before the first pixel for one axis. Only the padding
    // before is needed, because reads past the far edge already give 0 through Nhwc::at.
    const auto geometry = [&](int in, int k) {
        // A dilated kernel spans its gaps too: three taps with dilation 2 reach over 5 pixels.
        const int extent = (k - 1) * dilation + 1;
        // Without padding only whole kernel positions count: 6 pixels, extent 2 and stride 2 give
        // (6 - 2) / 2 + 1 = 3.
        if (!same)
            return std::pair<int, int>{(in - extent) / stride + 1, 0};
        // SAME padding rounds the output size up. For 8 pixels, kernel 3 and stride 2 it is 4, the
        // total padding is 3 * 2 + 3 - 8 = 1, and 1 / 2 = 0 goes before, so the one padded pixel
        // lies after the picture. The max guards strides longer than the kernel, where the total
        // would be negative.
        const int out = (in + stride - 1) / stride;
        const int total = std::max((out - 1) * stride + extent - in, 0);
        return std::pair<int, int>{out, total / 2};
    };
    const auto [oh, padT] = geometry(x.h, kH);
    const auto [ow, padL] = geometry(x.w, kW);
    std::vector<float> out(std::size_t(oh * ow * outC));
    for (int y = 0; y < oh; ++y)
        for (int xx = 0; xx < ow; ++xx)
            for (int o = 0; o < outC; ++o) {
                // Summing in double keeps the reference's own rounding well below the tolerance.
                // An empty bias vector means no bias.
                double sum = bias.empty() ? 0 : bias[std::size_t(o)];
                for (int ky = 0; ky < kH; ++ky)
                    for (int kx = 0; kx < kW; ++kx) {
                        // The source position may fall outside the picture, on either side; at()
                        // then adds nothing to the sum.
                        const int sy = y * stride - padT + ky * dilation, sx = xx * stride - padL + kx * dilation;
                        // Depthwise weights lie as (1, kH, kW, outC), and output channel o reads
                        // input channel o alone, so this reference needs as many outputs as
                        // inputs. Ordinary weights lie as (outC, kH, kW, inC) and sum over the
                        // input channels.
                        if (depthwise)
                            sum += x.at(sy, sx, o) * weights[std::size_t((ky * kW + kx) * outC + o)];
                        else
                            for (int i = 0; i < x.c; ++i)
                                sum += x.at(sy, sx, i) * weights[std::size_t(((o * kH + ky) * kW + kx) * x.c + i)];
                    }
                out[std::size_t((y * ow + xx) * outC + o)] = float(sum);
            }
    return out;
}

std::vector<float> map(const std::vector<float>& v, const std::function<float(float)>& f)
{
    std::vector<float> out(v.size());
    std::transform(v.begin(), v.end(), out.begin(), f);
    return out;
}

} // namespace

// Each case becomes a graph of one operator with random weights, bias and input, and its result is
// held against convolve(). The sizes mix odd and even, with height and width often different, so
// that swapped axes or wrong padding show up.
TEST(TfliteImport, Convolutions)
{
    // Stride 2 on an even size pads one pixel after only: the case where a
    // symmetric padding would shift every output.
    struct Case {
        // Here k is the side of a square kernel, while h, w and c describe the input and outC the
        // output channels. In the depthwise cases c and outC are equal, as convolve() requires.
        const char* what;
        int h, w, c, outC, k, stride;
        bool same, depthwise;
        TfliteActivation activation;
        int dilation;
    } cases[] = {
        {"3 × 3 same", 7, 6, 3, 4, 3, 1, true, false, TfliteActivation::none, 1},
        {"3 × 3 same, stride 2, relu", 8, 8, 2, 3, 3, 2, true, false, TfliteActivation::relu, 1},
        {"1 × 1 valid, relu6", 5, 4, 3, 5, 1, 1, false, false, TfliteActivation::relu6, 1},
        {"2 × 2 valid, stride 2", 6, 6, 3, 2, 2, 2, false, false, TfliteActivation::none, 1},
        {"depthwise 3 × 3 same", 6, 5, 4, 4, 3, 1, true, true, TfliteActivation::none, 1},
        {"depthwise 5 × 5 same, stride 2", 9, 8, 3, 3, 5, 2, true, true, TfliteActivation::none, 1},
        {"depthwise 3 × 3 dilated 2", 9, 9, 2, 2, 3, 1, true, true, TfliteActivation::none, 2},
    };
    // The seed is raised before each draw and carries over from case to case, so adding a case in
    // the middle changes the random data of those after it.
    unsigned seed = 1;
    for (const auto& c : cases) {
        Maker m;
        const int x = m.variable({1, c.h, c.w, c.c});
        m.graph.inputs = {x};
        // A depthwise kernel has one k × k plane per channel, an ordinary one has a k × k × c
        // block per output: 3 × 3 with 4 channels needs 36 weights depthwise, and with 3 inputs
        // and 4 outputs 108 otherwise.
        const auto weights = randoms(std::size_t(c.depthwise ? c.k * c.k * c.outC : c.outC * c.k * c.k * c.c), ++seed);
        const auto bias = randoms(std::size_t(c.outC), ++seed);
        // The two kinds keep their output channels on different axes, last for depthwise and first
        // for the ordinary kind; the layout must agree with the indexing in convolve().
        const int w = m.constant(c.depthwise ? std::vector<int>{1, c.k, c.k, c.outC} : std::vector<int>{c.outC, c.k, c.k, c.c},
                                 weights);
        const int b = m.constant({c.outC}, bias);
        auto o = kind(c.depthwise ? TfliteOp::depthwiseConv : TfliteOp::conv);
        o.samePadding = c.same;
        o.strideW = o.strideH = c.stride;
        o.dilationW = o.dilationH = c.dilation;
        o.activation = c.activation;
        const Nhwc input{c.h, c.w, c.c, randoms(count({1, c.h, c.w, c.c}), ++seed)};
        auto want = convolve(input, weights, bias, c.outC, c.k, c.k, c.stride, c.same, c.depthwise, c.dilation);
        // A fused activation acts on the finished sum, bias included, so it is applied to the
        // reference only after convolve().
        if (c.activation == TfliteActivation::relu)
            want = map(want, [](float v) { return std::max(v, 0.0f); });
        if (c.activation == TfliteActivation::relu6)
            want = map(want, [](float v) { return std::clamp(v, 0.0f, 6.0f); });
        // The output shape has to be declared in the graph, so the sizes are worked out here by
        // the same formulas as in convolve(): SAME with 9 rows and stride 2 gives (9 + 1) / 2 = 5.
        const int extent = (c.k - 1) * c.dilation + 1;
        const int oh = c.same ? (c.h + c.stride - 1) / c.stride : (c.h - extent) / c.stride + 1;
        const int ow = c.same ? (c.w + c.stride - 1) / c.stride : (c.w - extent) / c.stride + 1;
        // The operands go in the order picture, weights, bias.
        m.graph.outputs = {m.op(o, {x, w, b}, {1, oh, ow, c.outC})};
        const auto got = run(m.graph, input.v);
        ASSERT_EQ(got.size(), 1u) << c.what;
        expectClose(got[0], want, c.what);
    }
}

TEST(TfliteImport, TransposeConvolutionWithBias)
{
    // 2 × 2 kernel, stride 2: every input pixel paints its own 2 × 2 block.
    const int h = 3, w = 4, inC = 3, outC = 2;
    Maker m;
    const int x = m.variable({1, h, w, inC});
    m.graph.inputs = {x};
    const auto weights = randoms(std::size_t(outC * 2 * 2 * inC), 5);
    const auto bias = randoms(std::size_t(outC), 6);
    auto o = kind(TfliteOp::custom);
    // A custom operator is told apart by this string rather than by its TfliteOp value, so the
    // spelling has to match the importer's exactly.
    o.custom = "Convolution2DTransposeBias";
    o.samePadding = true;
    o.strideW = o.strideH = 2;
    m.graph.outputs = {m.op(o, {x, m.constant({outC, 2, 2, inC}, weights), m.constant({outC}, bias)}, {1, 2 * h, 2 * w, outC})};
    const Nhwc input{h, w, inC, randoms(count({1, h, w, inC}), 7)};
    std::vector<float> want(std::size_t(4 * h * w * outC));
    for (int y = 0; y < 2 * h; ++y)
        for (int xx = 0; xx < 2 * w; ++xx)
            for (int k = 0; k < outC; ++k) {
                double sum = bias[std::size_t(k)];
                // As the blocks do not overlap, an output pixel has a single source: output (3, 5)
                // comes from input (1, 2) through kernel cell (1, 1). The weights lie as (outC, 2,
                // 2, inC).
                for (int i = 0; i < inC; ++i)
                    sum += input.at(y / 2, xx / 2, i) * weights[std::size_t(((k * 2 + y % 2) * 2 + xx % 2) * inC + i)];
                want[std::size_t((y * 2 * w + xx) * outC + k)] = float(sum);
            }
    const auto got = run(m.graph, input.v);
    ASSERT_EQ(got.size(), 1u);
    expectClose(got[0], want, "transpose convolution");
}

// Average and maximum, each with and without SAME padding, run on an odd height and an even width
// so that the two axes are padded differently.
TEST(TfliteImport, Pools)
{
    // Averages over SAME padding count only the pixels inside the picture.
    const int h = 5, w = 6, c = 2;
    const Nhwc input{h, w, c, randoms(count({1, h, w, c}), 9)};
    for (const bool max : {false, true})
        for (const bool same : {false, true}) {
            Maker m;
            const int x = m.variable({1, h, w, c});
            m.graph.inputs = {x};
            auto o = kind(max ? TfliteOp::maxPool : TfliteOp::averagePool);
            o.filterW = o.filterH = 3;
            o.strideW = o.strideH = 2;
            o.samePadding = same;
            // SAME rounds 5 / 2 and 6 / 2 up to 3 and 3. Without padding (5 - 3) / 2 + 1 and (6 -
            // 3) / 2 + 1 are both 2, so the last column is never read.
            const int oh = same ? 3 : 2, ow = same ? 3 : 2;
            // Rows need 2 * 2 + 3 - 5 = 2 pixels of padding, one of them before. Columns need 2 *
            // 2 + 3 - 6 = 1, which goes after, so padL is 0.
            const int padT = same ? ((oh - 1) * 2 + 3 - h) / 2 : 0, padL = same ? ((ow - 1) * 2 + 3 - w) / 2 : 0;
            std::vector<float> want;
            for (int y = 0; y < oh; ++y)
                for (int xx = 0; xx < ow; ++xx)
                    for (int k = 0; k < c; ++k) {
                        // The starting maximum only has to lie below the random input, which stays
                        // within -1 to 1.
                        double sum = 0, best = -1e9;
                        int n = 0;
                        for (int ky = 0; ky < 3; ++ky)
                            for (int kx = 0; kx < 3; ++kx) {
                                const int sy = y * 2 - padT + ky, sx = xx * 2 - padL + kx;
                                // Padding is skipped instead of read as 0. It would lower the
                                // average, and for the maximum a 0 would beat a window of negative
                                // values. The top left SAME window has rows 0 and 1 and three
                                // columns, so n is 6 there.
                                if (sy < 0 || sy >= h || sx < 0 || sx >= w)
                                    continue;
                                sum += input.at(sy, sx, k);
                                best = std::max(best, double(input.at(sy, sx, k)));
                                ++n;
                            }
                        want.push_back(float(max ? best : sum / n));
                    }
            m.graph.outputs = {m.op(o, {x}, {1, oh, ow, c})};
            const auto got = run(m.graph, input.v);
            ASSERT_EQ(got.size(), 1u);
            expectClose(got[0], want, std::string(max ? "max" : "average") + (same ? " same" : " valid"));
        }
}

// Each case pairs a function that adds operators to a Maker with the formula for one element of
// the result, so a new operator needs only one more entry in the table.
TEST(TfliteImport, ElementwiseOperators)
{
    const int h = 3, w = 4, c = 5;
    const std::vector<int> shape{1, h, w, c};
    // The range -8 to 8 reaches both flat ends of relu6 and of hard swish, which bends at -3 and
    // 3.
    const auto a = randoms(count(shape), 21, -8, 8);
    const auto perChannel = randoms(std::size_t(c), 22);
    const auto whole = randoms(count(shape), 23);
    struct Case {
        const char* what;
        // Takes the index of the input tensor and returns that of the result, which becomes the
        // graph's only output.
        std::function<int(Maker&, int)> build;
        // Takes an element's flat index and its input value. Channels vary fastest, so i % c is
        // the element's channel, which the per-channel cases rely on.
        std::function<float(std::size_t, float)> want;
    } cases[] = {
        {"relu", [](Maker& m, int x) { return m.op(kind(TfliteOp::relu), {x}, {1, h, w, c}); },
         [](std::size_t, float v) { return std::max(v, 0.0f); }},
        {"relu6", [](Maker& m, int x) { return m.op(kind(TfliteOp::relu6), {x}, {1, h, w, c}); },
         [](std::size_t, float v) { return std::clamp(v, 0.0f, 6.0f); }},
        {"logistic", [](Maker& m, int x) { return m.op(kind(TfliteOp::logistic), {x}, {1, h, w, c}); },
         [](std::size_t, float v) { return float(1 / (1 + std::exp(-double(v)))); }},
        {"hard swish", [](Maker& m, int x) { return m.op(kind(TfliteOp::hardSwish), {x}, {1, h, w, c}); },
         [](std::size_t, float v) { return v * std::clamp(v + 3.0f, 0.0f, 6.0f) / 6; }},
        {"prelu",
         [&](Maker& m, int x) { return m.op(kind(TfliteOp::prelu), {x, m.constant({1, 1, c}, perChannel)}, {1, h, w, c}); },
         [&](std::size_t i, float v) { return v >= 0 ? v : v * perChannel[i % c]; }},
        {"add of a tensor to itself",
         [](Maker& m, int x) {
             // Both operands are the same tensor, and the fused relu acts after the addition: -2
             // gives max(-4, 0) = 0, and 3 gives 6.
             auto o = kind(TfliteOp::add);
             o.activation = TfliteActivation::relu;
             return m.op(o, {x, x}, {1, h, w, c});
         },
         [](std::size_t, float v) { return std::max(2 * v, 0.0f); }},
        {"product of two tensors",
         [](Maker& m, int x) {
             // The relu serves to make a second operand that is computed in the graph, so that the
             // product joins two tensors without a constant.
             const int r = m.op(kind(TfliteOp::relu), {x}, {1, h, w, c});
             return m.op(kind(TfliteOp::mul), {x, r}, {1, h, w, c});
         },
         [](std::size_t, float v) { return v * std::max(v, 0.0f); }},
        {"product with a gate per channel",
         [](Maker& m, int x) {
             // A window as large as the picture leaves one average per channel. The logistic turns
             // it into a factor between 0 and 1, and the 1 × 1 result has to be spread over the
             // whole picture in the product.
             auto pool = kind(TfliteOp::averagePool);
             pool.filterH = h;
             pool.filterW = w;
             const int gate = m.op(kind(TfliteOp::logistic), {m.op(pool, {x}, {1, 1, 1, c})}, {1, 1, 1, c});
             return m.op(kind(TfliteOp::mul), {x, gate}, {1, h, w, c});
         },
         [&](std::size_t i, float v) {
             // The gate depends on the whole channel, so the expected value needs more than v. The
             // loop starts at the element's channel and steps by c, visiting the h * w = 12 values
             // of that channel.
             double mean = 0;
             for (std::size_t k = i % c; k < a.size(); k += c)
                 mean += a[k];
             mean /= h * w;
             return float(v / (1 + std::exp(-mean)));
         }},
        {"add of a constant per channel",
         [&](Maker& m, int x) { return m.op(kind(TfliteOp::add), {m.constant({c}, perChannel), x}, {1, h, w, c}); },
         [&](std::size_t i, float v) { return v + perChannel[i % c]; }},
        {"product with a constant per channel",
         [&](Maker& m, int x) { return m.op(kind(TfliteOp::mul), {x, m.constant({1, 1, 1, c}, perChannel)}, {1, h, w, c}); },
         [&](std::size_t i, float v) { return v * perChannel[i % c]; }},
        {"add of a single value",
         [](Maker& m, int x) { return m.op(kind(TfliteOp::add), {x, m.constant({}, {0.25f})}, {1, h, w, c}); },
         [](std::size_t, float v) { return v + 0.25f; }},
        {"add of a whole constant",
         [&](Maker& m, int x) { return m.op(kind(TfliteOp::add), {x, m.constant(shape, whole)}, {1, h, w, c}); },
         [&](std::size_t i, float v) { return v + whole[i]; }},
    };
    for (const auto& k : cases) {
        // A fresh Maker per case keeps tensor indices and operators of earlier cases out of the
        // graph.
        Maker m;
        const int x = m.variable(shape);
        m.graph.inputs = {x};
        m.graph.outputs = {k.build(m, x)};
        std::vector<float> want(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            want[i] = k.want(i, a[i]);
        const auto got = run(m.graph, a);
        ASSERT_EQ(got.size(), 1u) << k.what;
        expectClose(got[0], want, k.what);
    }
}

// Operators that move, join or resample values depend on axis order. The height, width and channel
// count all differ, so an axis mixed up on the way through the network changes the result.
TEST(TfliteImport, ShapeOperators)
{
    const int h = 4, w = 6, c = 3;
    const std::vector<int> shape{1, h, w, c};
    const Nhwc input{h, w, c, randoms(count(shape), 31)};
    const auto index = [&](int y, int x, int k) { return input.at(y, x, k); };

    // Padding by (1, 2) rows, (0, 1) columns and (0, 2) channels.
    {
        Maker m;
        const int x = m.variable(shape);
        m.graph.inputs = {x};
        // The paddings come as pairs of before and after for N, H, W and C in turn, so 4 × 6 × 3
        // grows to 7 × 7 × 5.
        m.graph.outputs = {m.op(kind(TfliteOp::pad), {x, m.integers({0, 0, 1, 2, 0, 1, 0, 2})}, {1, h + 3, w + 1, c + 2})};
        // Row y of the result shows input row y - 1, and the rows and columns around the picture
        // come out as 0 from Nhwc::at. Extra channels need their own test, because at() does not
        // check k.
        std::vector<float> want;
        for (int y = 0; y < h + 3; ++y)
            for (int xx = 0; xx < w + 1; ++xx)
                for (int k = 0; k < c + 2; ++k)
                    want.push_back(k < c ? index(y - 1, xx, k) : 0);
        const auto got = run(m.graph, input.v);
        ASSERT_EQ(got.size(), 1u);
        expectClose(got[0], want, "pad");
    }
    // Bilinear doubling with half-pixel centres, and with aligned corners.
    for (const bool aligned : {false, true}) {
        Maker m;
        const int x = m.variable(shape);
        m.graph.inputs = {x};
        auto o = kind(TfliteOp::resizeBilinear);
        o.alignCorners = aligned;
        o.halfPixelCenters = !aligned;
        const int H = 2 * h, W = 2 * w;
        m.graph.outputs = {m.op(o, {x, m.integers({H, W})}, {1, H, W, c})};
        std::vector<float> want;
        // Maps an output position to the input. For 4 rows doubled to 8, aligned corners send row
        // 7 to 7 * 3 / 7 = 3, the last row exactly, while half-pixel centres send row 1 to 1.5 * 4
        // / 8 - 0.5 = 0.25.
        const auto source = [&](int out, int in, int size) {
            if (aligned)
                return double(out) * (in - 1) / (size - 1);
            // The first half-pixel position would be -0.25; clamping it to 0 repeats the edge and
            // makes the int conversion below a true floor.
            return std::max((out + 0.5) * in / size - 0.5, 0.0);
        };
        for (int y = 0; y < H; ++y)
            for (int xx = 0; xx < W; ++xx)
                for (int k = 0; k < c; ++k) {
                    const double sy = source(y, h, H), sx = source(xx, w, W);
                    const int y0 = int(sy), x0 = int(sx);
                    // At the far edge the second neighbour is clamped: row 7 of 8 maps to 3.25, so
                    // y0 and y1 are both 3 and the blend returns the edge row.
                    const int y1 = std::min(y0 + 1, h - 1), x1 = std::min(x0 + 1, w - 1);
                    const double fy = sy - y0, fx = sx - x0;
                    want.push_back(float((index(y0, x0, k) * (1 - fx) + index(y0, x1, k) * fx) * (1 - fy)
                                         + (index(y1, x0, k) * (1 - fx) + index(y1, x1, k) * fx) * fy));
                }
        const auto got = run(m.graph, input.v);
        ASSERT_EQ(got.size(), 1u);
        expectClose(got[0], want, aligned ? "resize, corners aligned" : "resize, half-pixel centres");
    }
    // A reshape to rows of the file's order, two reshaped heads joined along
    // their rows, and a mean over the picture: the detectors' output heads.
    {
        Maker m;
        const int x = m.variable(shape);
        m.graph.inputs = {x};
        // Reshaping keeps the file's order, so pixel (y, x) becomes row y * w + x with its
        // channels side by side. A network that holds channels first inside must reorder before it
        // flattens.
        const int rows = m.op(kind(TfliteOp::reshape), {x}, {1, h * w, c});
        const int half = m.op(kind(TfliteOp::maxPool), {x}, {1, h / 2, w / 2, c});
        // op() has just appended the pool, so back() is that operator. These settings must come
        // before the next op() call, after which back() is another one.
        m.graph.operators.back().filterH = m.graph.operators.back().filterW = 2;
        m.graph.operators.back().strideH = m.graph.operators.back().strideW = 2;
        const int halfRows = m.op(kind(TfliteOp::reshape), {half}, {1, h * w / 4, c});
        auto join = kind(TfliteOp::concatenation);
        // Axis 1 is the row axis of the reshaped tensors: 24 rows followed by 6 make 30.
        join.axis = 1;
        const int joined = m.op(join, {rows, halfRows}, {1, h * w + h * w / 4, c});
        auto channels = kind(TfliteOp::concatenation);
        // A negative axis counts from the end, so -1 means the channels in the file's layout,
        // whatever order the network uses inside.
        channels.axis = -1;
        const int stacked = m.op(channels, {x, x}, {1, h, w, 2 * c});
        auto mean = kind(TfliteOp::mean);
        // Axes 1 and 2 are height and width. The declared result {1, c} drops them instead of
        // keeping them with size 1.
        const int averaged = m.op(mean, {x, m.integers({1, 2})}, {1, c});
        // The order here is the order of the vectors that run() returns, and the checks below go
        // by position.
        m.graph.outputs = {joined, stacked, averaged};

        // The first 24 joined rows are the input unchanged, so the expected vector starts as a
        // copy and only the pooled rows are appended.
        std::vector<float> wantJoined = input.v, wantStacked, wantMean(std::size_t(c), 0);
        for (int y = 0; y < h / 2; ++y)
            for (int xx = 0; xx < w / 2; ++xx)
                for (int k = 0; k < c; ++k)
                    wantJoined.push_back(std::max({index(2 * y, 2 * xx, k), index(2 * y + 1, 2 * xx, k),
                                                   index(2 * y, 2 * xx + 1, k), index(2 * y + 1, 2 * xx + 1, k)}));
        for (int y = 0; y < h; ++y)
            for (int xx = 0; xx < w; ++xx) {
                // Joining along the channels puts both copies of a pixel next to each other: its
                // three values, then the same three again, before the next pixel.
                for (int rep = 0; rep < 2; ++rep)
                    for (int k = 0; k < c; ++k)
                        wantStacked.push_back(index(y, xx, k));
                for (int k = 0; k < c; ++k)
                    wantMean[std::size_t(k)] += index(y, xx, k) / (h * w);
            }
        const auto got = run(m.graph, input.v);
        ASSERT_EQ(got.size(), 3u);
        expectClose(got[0], wantJoined, "reshape and join rows");
        expectClose(got[1], wantStacked, "join channels");
        expectClose(got[2], wantMean, "mean");
    }
    // Fully connected from a picture: flattened in the file's order.
    {
        Maker m;
        const int x = m.variable(shape);
        m.graph.inputs = {x};
        const int outC = 7, inC = h * w * c;
        // One row of h * w * c = 72 weights per output. The weights are random, so flattening the
        // picture in any other order would pair them with the wrong pixels.
        const auto weights = randoms(std::size_t(outC * inC), 41);
        const auto bias = randoms(std::size_t(outC), 42);
        m.graph.outputs = {m.op(kind(TfliteOp::fullyConnected), {x, m.constant({outC, inC}, weights), m.constant({outC}, bias)},
                                {1, outC})};
        // Written as std::size_t(outC) in these parentheses, the line would declare a function
        // with a parameter named outC; the static_cast keeps it a vector.
        std::vector<float> want(static_cast<std::size_t>(outC));
        for (int o = 0; o < outC; ++o) {
            double sum = bias[std::size_t(o)];
            for (int i = 0; i < inC; ++i)
                sum += weights[std::size_t(o * inC + i)] * input.v[std::size_t(i)];
            want[std::size_t(o)] = float(sum);
        }
        const auto got = run(m.graph, input.v);
        ASSERT_EQ(got.size(), 1u);
        expectClose(got[0], want, "fully connected");
    }
}

// Two kinds of refusal: an operator the importer does not know stops the build with a reason, and
// an input of the wrong shape gives an empty result from run().
TEST(TfliteImport, RefusesWhatItCannotRebuild)
{
    Maker m;
    const int x = m.variable({1, 4, 4, 2});
    m.graph.inputs = {x};
    auto strange = kind(TfliteOp(99)); // squared difference
    m.graph.outputs = {m.op(strange, {x, x}, {1, 4, 4, 2})};
    std::string why;
    EXPECT_FALSE(TfliteNetwork::build(m.graph, &why).has_value());
    // The message must name the operator's number, so that someone with an unsupported model can
    // tell what is missing.
    EXPECT_NE(why.find("99"), std::string::npos) << why;

    // The graph is a temporary and is gone before run() is called, so the network may not keep
    // references into it.
    auto wrongInput = TfliteNetwork::build([] {
        Maker k;
        const int x = k.variable({1, 4, 4, 2});
        k.graph.inputs = {x};
        k.graph.outputs = {k.op(kind(TfliteOp::relu), {x}, {1, 4, 4, 2})};
        return k.graph;
    }());
    ASSERT_TRUE(wrongInput.has_value());
    // Only the height differs, 3 instead of 4; the number of dimensions and the element type are
    // right, so the size alone must cause the refusal.
    cv::Mat small(std::vector<int>{1, 3, 4, 2}, CV_32F, cv::Scalar(0));
    EXPECT_TRUE(wrongInput->run(small).empty()) << "an input of the wrong size runs nothing";
}

namespace {

// A flatbuffer laid out by hand, back to front as the format's builders do:
// enough to write a model of one RELU6 with a float16 constant folded away.
class FlatWriter {
public:
    // Appends bytes at the end and returns their offset; tables refer to
    // later objects by forward offsets, so objects are written child first
    // with their offsets patched in place.
    std::size_t put(const void* data, std::size_t size, std::size_t align = 4)
    {
        // Alignment counts from the start of the buffer: at 10 bytes an item aligned to 4 is
        // preceded by two zeros and lands at 12. The returned offset is the one after this
        // padding.
        while (bytes.size() % align)
            bytes.push_back(0);
        const std::size_t at = bytes.size();
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return at;
    }
    // Numbers are copied in the machine's own byte order. The format is little-endian, so the
    // result is a valid model only on a little-endian machine.
    std::size_t u32(std::uint32_t v) { return put(&v, 4); }
    // Overwrites four bytes that must already have been written. Places are kept as offsets, not
    // pointers, because bytes may move when it grows.
    void patch(std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

    // A vector of 32-bit values.
    std::size_t vector(const std::vector<std::int32_t>& values)
    {
        // The length comes first and the values follow without gaps, since after one aligned
        // 32-bit value the next needs no padding.
        const std::size_t at = u32(std::uint32_t(values.size()));
        for (std::int32_t v : values)
            u32(std::uint32_t(v));
        return at;
    }
    // The alignment of 1 keeps the data directly behind its length. The buffer may then end at an
    // odd size; the next put() pads it if needed.
    std::size_t byteVector(const std::vector<std::uint8_t>& values)
    {
        const std::size_t at = u32(std::uint32_t(values.size()));
        put(values.data(), values.size(), 1);
        return at;
    }
    // The closing zero is stored but not counted: "c16" takes four bytes after a length of 3. The
    // length is therefore first written as 4 and then patched.
    std::size_t string(const std::string& s)
    {
        std::vector<std::uint8_t> raw(s.begin(), s.end());
        raw.push_back(0);
        const std::size_t at = byteVector(raw);
        bytes.back() = 0;
        patchLength(at, std::uint32_t(s.size()));
        return at;
    }
    void patchLength(std::size_t at, std::uint32_t n) { patch(at, n); }

    // A table whose fields are 4-byte slots: each either a scalar or an
    // offset to patch later with `refer`. Returns the table's offset and the
    // offsets of its slots.
    struct Table {
        // Both at and slots are offsets from the start of the buffer, ready to pass to refer().
        std::size_t at;
        std::vector<std::size_t> slots;
    };
    // An absent field gets 0 in the vtable, which readers take as "use the default". Its slot is
    // written all the same, so slots[i] belongs to field i in either case.
    Table table(const std::vector<std::optional<std::uint32_t>>& fields)
    {
        // vtable: size, table size, field offsets.
        std::vector<std::uint16_t> vt{std::uint16_t(4 + 2 * fields.size()), std::uint16_t(4 + 4 * fields.size())};
        // The first four bytes of a table point to its vtable, so fields start at 4. The model
        // table with five fields has a vtable of 14 bytes, a size of 24, and field offsets 4, 8,
        // 12, 0 for the absent one, and 20.
        std::uint16_t offset = 4;
        for (const auto& f : fields) {
            vt.push_back(f ? offset : 0);
            offset = std::uint16_t(offset + 4);
        }
        const std::size_t vtable = put(vt.data(), vt.size() * 2);
        const std::size_t at = u32(0);
        // A table stores the distance back to its vtable. The model's vtable starts at 8 and ends
        // at 22, padding puts the table at 24, and the stored value is 24 - 8 = 16.
        patch(at, std::uint32_t(std::int32_t(at - vtable)));
        Table t{at, {}};
        for (const auto& f : fields)
            t.slots.push_back(u32(f.value_or(0)));
        return t;
    }
    // Points a slot at an object written later (offsets are forward).
    void refer(std::size_t slot, std::size_t object) { patch(slot, std::uint32_t(object - slot)); }
    // The entries are zeros until refer() fills them. Entry i lies at the returned offset + 4 + 4
    // * i, the sum the callers write out by hand.
    std::size_t vectorOfTables(std::size_t count)
    {
        const std::size_t at = u32(std::uint32_t(count));
        for (std::size_t i = 0; i < count; ++i)
            u32(0);
        return at;
    }

    std::vector<std::uint8_t> bytes;
};

// relu6(x + c) on a 1 × 2 × 2 × 1 picture, c stored as float16 behind a
// DEQUANTIZE, with RELU6 fused into the ADD's options.
std::vector<std::uint8_t> tinyModel()
{
    FlatWriter w;
    // The model table's place is not known yet; the last patch in this function fills it in.
    w.u32(0);            // root offset
    w.put("TFL3", 4, 1); // identifier
    // The slots are version 3, operator codes, subgraphs, an absent description, and buffers.
    // Slots 1, 2 and 4 hold placeholders that refer() replaces below.
    const auto model = w.table({3u, 0u, 0u, std::nullopt, 0u});
    // operator codes: DEQUANTIZE, ADD.
    const std::size_t codes = w.vectorOfTables(2);
    w.refer(model.slots[1], codes);
    // Operators name their kind by position in this list, not by the code itself: DEQUANTIZE is
    // entry 0 and ADD entry 1.
    const auto dequantize = w.table({6u});
    w.refer(codes + 4, dequantize.at);
    const auto add = w.table({0u});
    w.refer(codes + 8, add.at);
    // buffers: the empty sentinel, the float16 constant, and nothing.
    const std::size_t buffers = w.vectorOfTables(2);
    w.refer(model.slots[4], buffers);
    const auto empty = w.table({std::nullopt});
    w.refer(buffers + 4, empty.at);
    const auto half = w.table({0u});
    w.refer(buffers + 8, half.at);
    const std::uint16_t quarter = 0x3400; // 0.25 in float16
    // The low byte goes first. 0x3400 has exponent bits 13 and no fraction, which is 2 to the
    // power 13 - 15, or 0.25.
    w.refer(half.slots[0], w.byteVector({std::uint8_t(quarter & 0xff), std::uint8_t(quarter >> 8)}));
    // one subgraph: tensors x, c16, c, y; inputs [0]; outputs [3]; two operators.
    const std::size_t subgraphs = w.vectorOfTables(1);
    w.refer(model.slots[2], subgraphs);
    // The slots are tensors, inputs, outputs and operators, in that order.
    const auto sub = w.table({0u, 0u, 0u, 0u});
    w.refer(subgraphs + 4, sub.at);
    const std::size_t tensors = w.vectorOfTables(4);
    w.refer(sub.slots[0], tensors);
    struct T {
        std::vector<std::int32_t> shape;
        // In the table below 0 is float32 and 1 is float16. Only "c16" points to buffer 1, so "c"
        // has no data of its own and can become a constant only by folding the DEQUANTIZE.
        std::int8_t type;
        std::uint32_t buffer;
        const char* name;
    } ts[] = {{{1, 2, 2, 1}, 0, 0, "x"}, {{1}, 1, 1, "c16"}, {{1}, 0, 0, "c"}, {{1, 2, 2, 1}, 0, 0, "y"}};
    for (int i = 0; i < 4; ++i) {
        // A narrow field such as the type also gets a full 4-byte slot. With the low byte first, a
        // reader that takes one byte at the slot's offset still finds the value.
        const auto t = w.table({0u, std::uint32_t(ts[i].type), ts[i].buffer, 0u});
        w.refer(tensors + 4 + 4 * std::size_t(i), t.at);
        w.refer(t.slots[0], w.vector(ts[i].shape));
        w.refer(t.slots[3], w.string(ts[i].name));
    }
    w.refer(sub.slots[1], w.vector({0}));
    w.refer(sub.slots[2], w.vector({3}));
    const std::size_t ops = w.vectorOfTables(2);
    w.refer(sub.slots[3], ops);
    // The first slot, 0, picks DEQUANTIZE from the operator codes; it reads tensor 1 and writes
    // tensor 2.
    const auto deq = w.table({0u, 0u, 0u});
    w.refer(ops + 4, deq.at);
    w.refer(deq.slots[1], w.vector({1}));
    w.refer(deq.slots[2], w.vector({2}));
    // ADD: opcode 1, inputs, outputs, options type 11 (AddOptions), options.
    const auto sum = w.table({1u, 0u, 0u, 11u, 0u});
    w.refer(ops + 8, sum.at);
    w.refer(sum.slots[1], w.vector({0, 2}));
    w.refer(sum.slots[2], w.vector({3}));
    const auto options = w.table({3u}); // fused RELU6
    w.refer(sum.slots[4], options.at);
    w.patch(0, std::uint32_t(model.at));
    return w.bytes;
}

// The binary mode keeps bytes from being translated. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// The file has two operators but the graph one: DEQUANTIZE is worked out while reading, and its
// result is stored in tensor 2. All four tensors stay, so the indices used in the file remain
// valid.
TEST(TfliteReader, ReadsAModelLaidOutByHand)
{
    const auto bytes = tinyModel();
    const auto graph = readTflite(bytes);
    ASSERT_TRUE(graph.has_value());
    ASSERT_EQ(graph->tensors.size(), 4u);
    EXPECT_EQ(graph->tensors[0].shape, (std::vector<int>{1, 2, 2, 1}));
    EXPECT_EQ(graph->tensors[3].name, "y");
    EXPECT_EQ(graph->tensors[2].floats, std::vector<float>{0.25f}) << "float16 weights folded through DEQUANTIZE";
    ASSERT_EQ(graph->operators.size(), 1u);
    EXPECT_EQ(graph->operators[0].op, TfliteOp::add);
    EXPECT_EQ(graph->operators[0].activation, TfliteActivation::relu6);

    auto network = TfliteNetwork::load(bytes);
    ASSERT_TRUE(network.has_value());
    cv::Mat in(std::vector<int>{1, 2, 2, 1}, CV_32F);
    const float values[] = {-1, 0.5f, 3, 7};
    std::copy(values, values + 4, in.ptr<float>());
    const auto out = network->run(in);
    ASSERT_EQ(out.size(), 1u);
    // Adding 0.25 gives -0.75, 0.75, 3.25 and 7.25, so the first and last values check both limits
    // of the fused RELU6.
    const float want[] = {0, 0.75f, 3.25f, 6};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[0].ptr<float>()[i], want[i], 1e-6);
}

TEST(TfliteReader, RefusesDamagedBytes)
{
    const auto good = tinyModel();
    EXPECT_FALSE(readTflite({}).has_value());
    auto wrongId = good;
    // The identifier fills bytes 4 to 7, right after the root offset.
    wrongId[4] = 'X';
    EXPECT_FALSE(readTflite(wrongId).has_value());
    // Every cut of the file, and a root pointing past its end, is refused or
    // read without reaching outside the bytes.
    for (std::size_t cut = 0; cut < good.size(); cut += 3) {
        // The result is dropped, as nothing is expected of it: the loop only asks that reading
        // returns. Steps of 3 let the cuts fall at each position within a 4-byte word.
        std::vector<std::uint8_t> part(good.begin(), good.begin() + std::ptrdiff_t(cut));
        (void)readTflite(part);
    }
    auto wild = good;
    // An offset of 2 to the power 30 is far beyond a model this small but still positive as a
    // signed 32-bit number, so a sign check alone would not catch it.
    const std::uint32_t far = 1u << 30;
    std::memcpy(wild.data(), &far, 4);
    EXPECT_FALSE(readTflite(wild).has_value());
    EXPECT_FALSE(TfliteNetwork::load(wild).has_value());
}

TEST(TfliteReader, BuildsTheInstalledModels)
{
    const std::filesystem::path folder = "/usr/local/share/ravelmoss/vision/node_modules/@mediapipe";
    const std::pair<const char*, std::vector<int>> models[] = {
        {"selfie_segmentation/selfie_segmentation.tflite", {1, 256, 256, 3}},
        {"face_detection/face_detection_full_range.tflite", {1, 192, 192, 3}},
        {"pose/pose_landmark_full.tflite", {1, 256, 256, 3}},
        {"hands/hand_landmark_full.tflite", {1, 224, 224, 3}},
    };
    for (const auto& [file, shape] : models) {
        // The skip ends the whole test at the first missing file; models listed before it have
        // been checked by then, those after it are not tried.
        if (!std::filesystem::exists(folder / file))
            GTEST_SKIP() << "the vision models are not installed (scripts/setup installs them)";
        std::string why;
        auto network = TfliteNetwork::load(fileBytes(folder / file), &why);
        ASSERT_TRUE(network.has_value()) << file << ": " << why;
        EXPECT_EQ(network->inputShape(), shape) << file;
        // A uniform grey input has no known right answer. This part checks only that each model
        // builds, has the expected input shape, and returns finite numbers.
        cv::Mat in(shape, CV_32F, cv::Scalar(0.5));
        const auto out = network->run(in);
        EXPECT_FALSE(out.empty()) << file;
        for (const auto& m : out)
            for (std::size_t i = 0; i < m.total(); ++i)
                ASSERT_TRUE(std::isfinite(m.ptr<float>()[i])) << file;
    }
}

} // namespace tfliteImportTests
