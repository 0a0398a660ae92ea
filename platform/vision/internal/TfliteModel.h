#pragma once

// A TFLite model file read into plain values: its tensors (constants
// decoded to 32-bit floats or integers, float16 weights expanded) and its
// operators with their options. Only what the vision models use is read;
// the network builder rejects anything else.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ravelmoss::vision::internal {

// Operator codes, as the file numbers them.
enum class TfliteOp : int {
    add = 0,
    averagePool = 1,
    concatenation = 2,
    conv = 3,
    depthwiseConv = 4,
    dequantize = 6,
    fullyConnected = 9,
    logistic = 14,
    maxPool = 17,
    mul = 18,
    relu = 19,
    relu6 = 21,
    reshape = 22,
    resizeBilinear = 23,
    custom = 32,
    pad = 34,
    mean = 40,
    prelu = 54,
    hardSwish = 117,
};

enum class TfliteActivation : int { none = 0, relu = 1, reluN1To1 = 2, relu6 = 3, tanh = 4 };

struct TfliteTensor {
    std::string name;
    std::vector<int> shape;
    // Filled for constants: floats (float32 and float16 data, and DEQUANTIZE
    // outputs) or integers (int32 data such as shapes and paddings).
    std::vector<float> floats;
    std::vector<int> ints;
    bool constant = false;

    bool operator==(const TfliteTensor&) const = default;
};

struct TfliteOperator {
    TfliteOp op = TfliteOp::add;
    std::string custom; // the custom operator's name
    std::vector<int> inputs, outputs; // tensor indices; -1 for an absent input
    // Options, as each kind has them.
    bool samePadding = false;
    int strideW = 1, strideH = 1, dilationW = 1, dilationH = 1;
    int filterW = 0, filterH = 0;
    int depthMultiplier = 1;
    TfliteActivation activation = TfliteActivation::none;
    int axis = 0;
    bool keepDims = false;
    bool alignCorners = false, halfPixelCenters = false;
    std::vector<int> newShape;

    bool operator==(const TfliteOperator&) const = default;
};

struct TfliteGraph {
    std::vector<TfliteTensor> tensors;
    std::vector<TfliteOperator> operators; // in running order
    std::vector<int> inputs, outputs;

    bool operator==(const TfliteGraph&) const = default;
};

// The first subgraph of a model file, with DEQUANTIZE operators on constant
// float16 weights folded into float constants. None when the bytes are not
// a TFLite model or reach outside themselves.
std::optional<TfliteGraph> readTflite(std::span<const std::uint8_t> bytes);

} // namespace ravelmoss::vision::internal
