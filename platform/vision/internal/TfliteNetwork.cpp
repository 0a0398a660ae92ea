#include "platform/vision/internal/TfliteNetwork.h"

#include <map>
#include <numeric>
#include <stdexcept>

namespace ravelmoss::vision::internal {
namespace {

struct Unsupported : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the network holds one of the file's tensors.
struct Slot {
    int layer = 0;
    int output = 0;
};

cv::Mat blob(const std::vector<int>& shape, const float* values = nullptr)
{
    cv::Mat m(int(shape.size()), shape.data(), CV_32F);
    if (values)
        std::copy_n(values, m.total(), m.ptr<float>());
    return m;
}

cv::dnn::DictValue intArray(const std::vector<int>& values)
{
    return cv::dnn::DictValue::arrayInt(values.data(), int(values.size()));
}

// The file's axis of a four-dimensional tensor (N, H, W, C) in the network's
// order (N, C, H, W).
int networkAxis(int axis, int rank)
{
    if (axis < 0)
        axis += rank;
    if (rank != 4)
        return axis;
    static const int mapped[] = {0, 2, 3, 1};
    return mapped[axis];
}

// Padding as the file computes SAME: the output is the input over the
// stride, rounded up, and the padding it needs goes half before (rounded
// down), the rest after.
std::pair<int, int> samePads(int in, int kernel, int stride, int dilation)
{
    const int out = (in + stride - 1) / stride;
    const int extent = (kernel - 1) * dilation + 1;
    const int total = std::max((out - 1) * stride + extent - in, 0);
    return {total / 2, total - total / 2};
}

class Builder {
public:
    Builder(const TfliteGraph& graph, cv::dnn::Net& net) : graph_(graph), net_(net) {}

    void buildAll()
    {
        if (graph_.inputs.size() != 1)
            throw Unsupported("the model has " + std::to_string(graph_.inputs.size()) + " inputs");
        const auto& input = tensor(graph_.inputs[0]);
        if (input.shape.size() != 4)
            throw Unsupported("the input is not an image");
        net_.setInputsNames({"input"});
        slots_[graph_.inputs[0]] = {0, 0};
        for (const auto& op : graph_.operators)
            build(op);
        for (int out : graph_.outputs)
            slot(out);
    }

    Slot slot(int index) const
    {
        const auto found = slots_.find(index);
        if (found == slots_.end())
            throw Unsupported("tensor " + tensor(index).name + " is used before it is made");
        return found->second;
    }
    std::string nameOf(int layer) const { return names_.at(layer); }

private:
    const TfliteTensor& tensor(int index) const
    {
        if (index < 0 || index >= int(graph_.tensors.size()))
            throw Unsupported("a tensor index is out of range");
        return graph_.tensors[std::size_t(index)];
    }
    int rank(int index) const { return int(tensor(index).shape.size()); }

    int add(const std::string& type, cv::dnn::LayerParams params, const std::vector<Slot>& inputs)
    {
        const std::string name = "l" + std::to_string(names_.size() + 1);
        params.name = name;
        params.type = type;
        const int id = net_.addLayer(name, type, params);
        if (id < 0)
            throw Unsupported("OpenCV has no " + type + " layer");
        for (std::size_t k = 0; k < inputs.size(); ++k)
            net_.connect(inputs[k].layer, inputs[k].output, id, int(k));
        names_[id] = name;
        return id;
    }
    Slot add1(const std::string& type, cv::dnn::LayerParams params, const std::vector<Slot>& inputs)
    {
        return {add(type, std::move(params), inputs), 0};
    }

    Slot activation(Slot in, TfliteActivation kind)
    {
        cv::dnn::LayerParams p;
        switch (kind) {
        case TfliteActivation::none:
            return in;
        case TfliteActivation::relu:
            return add1("ReLU", p, {in});
        case TfliteActivation::relu6:
            p.set("min_value", 0.0f);
            p.set("max_value", 6.0f);
            return add1("ReLU6", p, {in});
        case TfliteActivation::reluN1To1:
            p.set("min_value", -1.0f);
            p.set("max_value", 1.0f);
            return add1("ReLU6", p, {in});
        case TfliteActivation::tanh:
            return add1("TanH", p, {in});
        }
        throw Unsupported("an unknown fused activation");
    }

    Slot permute(Slot in, const std::vector<int>& order)
    {
        cv::dnn::LayerParams p;
        p.set("order", intArray(order));
        return add1("Permute", p, {in});
    }
    Slot toFileOrder(Slot in, int rank) { return rank == 4 ? permute(in, {0, 2, 3, 1}) : in; }
    Slot toNetworkOrder(Slot in, int rank) { return rank == 4 ? permute(in, {0, 3, 1, 2}) : in; }

    const TfliteTensor& constant(int index, const char* what) const
    {
        const auto& t = tensor(index);
        if (!t.constant)
            throw Unsupported(std::string(what) + " is not a constant");
        return t;
    }
    // A constant of exactly `count` floats (weights, biases).
    const TfliteTensor& floats(int index, std::size_t count, const char* what) const
    {
        const auto& t = constant(index, what);
        if (t.floats.size() != count)
            throw Unsupported(std::string(what) + " has " + std::to_string(t.floats.size()) + " values, not "
                              + std::to_string(count));
        return t;
    }

    void setPads(cv::dnn::LayerParams& p, const TfliteOperator& op, int inH, int inW, int kH, int kW)
    {
        std::pair<int, int> h{0, 0}, w{0, 0};
        if (op.samePadding) {
            h = samePads(inH, kH, op.strideH, op.dilationH);
            w = samePads(inW, kW, op.strideW, op.dilationW);
        }
        p.set("pad_t", h.first);
        p.set("pad_b", h.second);
        p.set("pad_l", w.first);
        p.set("pad_r", w.second);
    }

    void build(const TfliteOperator& op)
    {
        const auto in = [&](std::size_t k) {
            if (k >= op.inputs.size() || op.inputs[k] < 0)
                throw Unsupported("an operator misses an input");
            return op.inputs[k];
        };
        if (op.outputs.size() != 1)
            throw Unsupported("an operator with " + std::to_string(op.outputs.size()) + " outputs");
        const int out = op.outputs[0];
        cv::dnn::LayerParams p;
        Slot made;
        switch (op.op) {
        case TfliteOp::conv:
        case TfliteOp::depthwiseConv: {
            const auto& x = tensor(in(0));
            const auto& w = constant(in(1), "a convolution's weights");
            if (x.shape.size() != 4 || w.shape.size() != 4)
                throw Unsupported("a convolution that is not two-dimensional");
            const bool depthwise = op.op == TfliteOp::depthwiseConv;
            const int kH = w.shape[1], kW = w.shape[2];
            const int inC = x.shape[3];
            const int outC = depthwise ? w.shape[3] : w.shape[0];
            // Weights: the file's [O, H, W, I] (depthwise: [1, H, W, O]) to [O, I / groups, H, W].
            const int perGroup = depthwise ? 1 : w.shape[3];
            cv::Mat weights = blob({outC, perGroup, kH, kW});
            float* dst = weights.ptr<float>();
            for (int o = 0; o < outC; ++o)
                for (int i = 0; i < perGroup; ++i)
                    for (int y = 0; y < kH; ++y)
                        for (int xx = 0; xx < kW; ++xx)
                            *dst++ = depthwise ? w.floats[std::size_t(((y * kW) + xx) * outC + o)]
                                               : w.floats[std::size_t(((o * kH + y) * kW + xx) * perGroup + i)];
            p.blobs.push_back(weights);
            const bool bias = op.inputs.size() > 2 && op.inputs[2] >= 0;
            if (bias) {
                const auto& b = floats(op.inputs[2], std::size_t(outC), "a convolution's bias");
                p.blobs.push_back(blob({1, outC}, b.floats.data()));
            }
            p.set("bias_term", bias);
            p.set("num_output", outC);
            p.set("group", depthwise ? inC : 1);
            p.set("kernel_h", kH);
            p.set("kernel_w", kW);
            p.set("stride_h", op.strideH);
            p.set("stride_w", op.strideW);
            p.set("dilation_h", op.dilationH);
            p.set("dilation_w", op.dilationW);
            setPads(p, op, x.shape[1], x.shape[2], kH, kW);
            Slot source = slot(in(0));
            if (p.get<int>("pad_t") != p.get<int>("pad_b") || p.get<int>("pad_l") != p.get<int>("pad_r")) {
                // OpenCV's convolution pads both sides alike: an uneven
                // padding (SAME with stride 2 on an even size) goes first.
                cv::dnn::LayerParams pad;
                pad.set("paddings", intArray({0, 0, 0, 0, p.get<int>("pad_t"), p.get<int>("pad_b"), p.get<int>("pad_l"),
                                              p.get<int>("pad_r")}));
                pad.set("value", 0.0);
                source = add1("Padding", pad, {source});
                for (const char* side : {"pad_t", "pad_b", "pad_l", "pad_r"})
                    p.set(side, 0);
            }
            made = activation(add1("Convolution", p, {source}), op.activation);
            break;
        }
        case TfliteOp::custom: {
            if (op.custom != "Convolution2DTransposeBias")
                throw Unsupported("the custom operator " + op.custom);
            const auto& x = tensor(in(0));
            const auto& w = constant(in(1), "a transpose convolution's weights");
            const auto& b = floats(in(2), std::size_t(w.shape.size() == 4 ? w.shape[0] : 0), "a transpose convolution's bias");
            if (x.shape.size() != 4 || w.shape.size() != 4)
                throw Unsupported("a transpose convolution that is not two-dimensional");
            const int outC = w.shape[0], kH = w.shape[1], kW = w.shape[2], inC = w.shape[3];
            // The file's [O, H, W, I] to [I, O, H, W].
            cv::Mat weights = blob({inC, outC, kH, kW});
            float* dst = weights.ptr<float>();
            for (int i = 0; i < inC; ++i)
                for (int o = 0; o < outC; ++o)
                    for (int y = 0; y < kH; ++y)
                        for (int xx = 0; xx < kW; ++xx)
                            *dst++ = w.floats[std::size_t(((o * kH + y) * kW + xx) * inC + i)];
            p.blobs.push_back(weights);
            p.blobs.push_back(blob({1, outC}, b.floats.data()));
            p.set("bias_term", true);
            p.set("num_output", outC);
            p.set("kernel_h", kH);
            p.set("kernel_w", kW);
            p.set("stride_h", op.strideH);
            p.set("stride_w", op.strideW);
            // SAME gives an output of the input times the stride.
            const auto pads = [&](int inSize, int k, int s) {
                if (!op.samePadding)
                    return std::pair<int, int>{0, 0};
                const int total = std::max((inSize - 1) * s + k - inSize * s, 0);
                return std::pair<int, int>{total / 2, total - total / 2};
            };
            const auto h = pads(x.shape[1], kH, op.strideH), wp = pads(x.shape[2], kW, op.strideW);
            p.set("pad_t", h.first);
            p.set("pad_b", h.second);
            p.set("pad_l", wp.first);
            p.set("pad_r", wp.second);
            made = add1("Deconvolution", p, {slot(in(0))});
            break;
        }
        case TfliteOp::averagePool:
        case TfliteOp::maxPool: {
            const auto& x = tensor(in(0));
            if (x.shape.size() != 4)
                throw Unsupported("a pooling that is not two-dimensional");
            p.set("pool", op.op == TfliteOp::maxPool ? "max" : "ave");
            p.set("kernel_h", op.filterH);
            p.set("kernel_w", op.filterW);
            p.set("stride_h", op.strideH);
            p.set("stride_w", op.strideW);
            p.set("ceil_mode", false);
            // Averages leave the padding out, as the file's runtime does.
            p.set("ave_pool_padded_area", false);
            TfliteOperator unit = op;
            unit.dilationH = unit.dilationW = 1;
            setPads(p, unit, x.shape[1], x.shape[2], op.filterH, op.filterW);
            made = activation(add1("Pooling", p, {slot(in(0))}), op.activation);
            break;
        }
        case TfliteOp::add:
        case TfliteOp::mul:
            made = activation(binary(op, in(0), in(1), out), op.activation);
            break;
        case TfliteOp::relu:
            made = add1("ReLU", p, {slot(in(0))});
            break;
        case TfliteOp::relu6:
            made = activation(slot(in(0)), TfliteActivation::relu6);
            break;
        case TfliteOp::logistic:
            made = add1("Sigmoid", p, {slot(in(0))});
            break;
        case TfliteOp::hardSwish:
            made = add1("HardSwish", p, {slot(in(0))});
            break;
        case TfliteOp::prelu: {
            const auto& alpha = constant(in(1), "a PReLU's slopes");
            const int channels = tensor(in(0)).shape.back();
            if (int(alpha.floats.size()) != channels)
                throw Unsupported("a PReLU whose slopes are not one per channel");
            p.blobs.push_back(blob({channels}, alpha.floats.data()));
            made = add1("PReLU", p, {slot(in(0))});
            break;
        }
        case TfliteOp::pad: {
            const auto& pads = constant(in(1), "a padding's sizes");
            const int r = rank(in(0));
            if (int(pads.ints.size()) != 2 * r)
                throw Unsupported("a padding of the wrong size");
            std::vector<int> ordered(std::size_t(2 * r));
            for (int axis = 0; axis < r; ++axis) {
                const int to = networkAxis(axis, r);
                ordered[std::size_t(2 * to)] = pads.ints[std::size_t(2 * axis)];
                ordered[std::size_t(2 * to + 1)] = pads.ints[std::size_t(2 * axis + 1)];
            }
            p.set("paddings", intArray(ordered));
            p.set("value", 0.0);
            made = add1("Padding", p, {slot(in(0))});
            break;
        }
        case TfliteOp::resizeBilinear: {
            const auto& size = constant(in(1), "a resize's size");
            if (size.ints.size() != 2 || rank(in(0)) != 4)
                throw Unsupported("a resize that is not two-dimensional");
            p.set("interpolation", "bilinear");
            p.set("height", size.ints[0]);
            p.set("width", size.ints[1]);
            p.set("align_corners", op.alignCorners);
            p.set("half_pixel_centers", op.halfPixelCenters);
            made = add1("Resize", p, {slot(in(0))});
            break;
        }
        case TfliteOp::reshape: {
            const int from = rank(in(0)), to = rank(out);
            Slot s = toFileOrder(slot(in(0)), from);
            p.set("dim", intArray(tensor(out).shape));
            s = add1("Reshape", p, {s});
            made = toNetworkOrder(s, to);
            break;
        }
        case TfliteOp::concatenation: {
            std::vector<Slot> parts;
            for (int i : op.inputs)
                parts.push_back(slot(i));
            p.set("axis", networkAxis(op.axis, rank(out)));
            made = activation(add1("Concat", p, parts), op.activation);
            break;
        }
        case TfliteOp::mean: {
            const auto& axes = constant(in(1), "a mean's axes");
            std::vector<int> sorted = axes.ints;
            for (int& a : sorted)
                if (a < 0)
                    a += 4;
            std::sort(sorted.begin(), sorted.end());
            if (rank(in(0)) != 4 || sorted != std::vector<int>{1, 2})
                throw Unsupported("a mean over other axes than height and width");
            p.set("pool", "ave");
            p.set("global_pooling", true);
            Slot s = add1("Pooling", p, {slot(in(0))});
            if (rank(out) != 4) {
                cv::dnn::LayerParams r;
                r.set("dim", intArray(tensor(out).shape));
                s = add1("Reshape", r, {s});
            }
            made = s;
            break;
        }
        case TfliteOp::fullyConnected: {
            const auto& w = constant(in(1), "a fully connected layer's weights");
            if (w.shape.size() != 2)
                throw Unsupported("fully connected weights that are not a matrix");
            const int outC = w.shape[0], inC = w.shape[1];
            Slot s = toFileOrder(slot(in(0)), rank(in(0)));
            p.blobs.push_back(blob({outC, inC}, w.floats.data()));
            const bool bias = op.inputs.size() > 2 && op.inputs[2] >= 0;
            if (bias)
                p.blobs.push_back(blob({1, outC}, floats(op.inputs[2], std::size_t(outC), "a bias").floats.data()));
            p.set("bias_term", bias);
            p.set("num_output", outC);
            p.set("axis", 1);
            made = activation(add1("InnerProduct", p, {s}), op.activation);
            break;
        }
        default:
            throw Unsupported("operator " + std::to_string(int(op.op)));
        }
        slots_[out] = made;
    }

    // ADD and MUL: of two tensors of one shape, of a tensor and one value per
    // channel (a constant, or a tensor such as a squeeze-and-excitation
    // gate), or of a tensor and a single value.
    Slot binary(const TfliteOperator& op, int a, int b, int out)
    {
        const bool mul = op.op == TfliteOp::mul;
        if (tensor(a).constant && !tensor(b).constant)
            std::swap(a, b);
        const auto& x = tensor(a);
        const auto& y = tensor(b);
        if (x.constant)
            throw Unsupported("an operation on two constants");
        const int r = int(x.shape.size());
        const int channels = x.shape.empty() ? 1 : x.shape.back();
        cv::dnn::LayerParams p;
        if (!y.constant) {
            if (y.shape == x.shape) {
                p.set("operation", mul ? "prod" : "sum");
                return add1("Eltwise", p, {slot(a), slot(b)});
            }
            const std::size_t total = std::accumulate(y.shape.begin(), y.shape.end(), std::size_t(1),
                                                      std::multiplies<std::size_t>());
            if (mul && r == 4 && int(total) == channels) {
                p.set("axis", 1);
                return add1("Scale", p, {slot(a), slot(b)});
            }
            throw Unsupported("an addition or product that broadcasts a tensor");
        }
        if (y.floats.size() == 1) {
            p.set("power", 1.0f);
            p.set("scale", mul ? y.floats[0] : 1.0f);
            p.set("shift", mul ? 0.0f : y.floats[0]);
            return add1("Power", p, {slot(a)});
        }
        if (int(y.floats.size()) == channels) {
            p.set("axis", r == 4 ? 1 : r - 1);
            if (mul) {
                p.blobs.push_back(blob({channels}, y.floats.data()));
                p.set("bias_term", false);
            } else {
                p.blobs.push_back(blob({channels}, std::vector<float>(std::size_t(channels), 1.0f).data()));
                p.blobs.push_back(blob({channels}, y.floats.data()));
                p.set("bias_term", true);
            }
            return add1("Scale", p, {slot(a)});
        }
        if (y.shape == tensor(out).shape) {
            // A whole constant picture: made once as a layer of its own.
            cv::Mat values = blob(y.shape, y.floats.data());
            if (r == 4) {
                cv::Mat reordered;
                cv::transposeND(values, {0, 3, 1, 2}, reordered);
                values = reordered;
            }
            cv::dnn::LayerParams c;
            c.blobs.push_back(values);
            const Slot held = add1("Const", c, {});
            p.set("operation", mul ? "prod" : "sum");
            return add1("Eltwise", p, {slot(a), held});
        }
        throw Unsupported("an addition or product with a constant of another shape");
    }

    const TfliteGraph& graph_;
    cv::dnn::Net& net_;
    std::map<int, Slot> slots_;
    std::map<int, std::string> names_;
};

} // namespace

std::optional<TfliteNetwork> TfliteNetwork::build(const TfliteGraph& graph, std::string* why)
{
    try {
        TfliteNetwork network;
        Builder builder(graph, network.net_);
        builder.buildAll();
        network.inputShape_ = graph.tensors[std::size_t(graph.inputs[0])].shape;
        for (int out : graph.outputs) {
            const Slot s = builder.slot(out);
            if (s.layer == 0)
                throw Unsupported("an output that is the input");
            network.outputNames_.push_back(builder.nameOf(s.layer) + (s.output ? "." + std::to_string(s.output) : ""));
            network.outputShapes_.push_back(graph.tensors[std::size_t(out)].shape);
        }
        network.net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        network.net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return network;
    } catch (const Unsupported& e) {
        if (why)
            *why = e.what();
    } catch (const cv::Exception& e) {
        if (why)
            *why = e.what();
    }
    return std::nullopt;
}

std::optional<TfliteNetwork> TfliteNetwork::load(std::span<const std::uint8_t> bytes, std::string* why)
{
    const auto graph = readTflite(bytes);
    if (!graph) {
        if (why)
            *why = "not a model file";
        return std::nullopt;
    }
    return build(*graph, why);
}

std::vector<cv::Mat> TfliteNetwork::run(const cv::Mat& input)
{
    if (input.type() != CV_32F || !input.isContinuous() || input.dims != 4
        || std::vector<int>(input.size.p, input.size.p + 4) != inputShape_)
        return {};
    try {
        cv::Mat nchw;
        cv::transposeND(input, {0, 3, 1, 2}, nchw);
        net_.setInput(nchw, "input");
        std::vector<cv::Mat> raw;
        net_.forward(raw, outputNames_);
        std::vector<cv::Mat> results;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            cv::Mat result;
            if (raw[i].dims == 4)
                cv::transposeND(raw[i], {0, 2, 3, 1}, result);
            else
                result = raw[i].clone();
            results.push_back(result.reshape(1, outputShapes_[i]));
        }
        return results;
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision::internal
