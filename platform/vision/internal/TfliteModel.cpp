/*
 * Parses a TensorFlow Lite model file, which is a flatbuffer, into a graph of tensors and
 * operators. Bytes does the bounds-checked reading, Table follows offsets on top of it, and
 * readTflite walks the tables in the order their indices need: operator codes and buffers, then
 * tensors, then the operators that refer to both. Damage found on the way throws Malformed, which
 * readTflite turns into an empty result. Constant data is copied out, so the graph does not refer
 * to the input bytes.
 */
#include "platform/vision/internal/TfliteModel.h"

#include <opencv2/core.hpp>

#include <cstring>
#include <stdexcept>

namespace ravelmoss::vision::internal {
namespace {

// Internal to the parser, so that deep reads need no error returns of their own.
struct Malformed : std::runtime_error {
    Malformed() : std::runtime_error("malformed model") {}
};

// A flatbuffer seen through bounds checks: every read that would leave the
// bytes throws Malformed, caught at readTflite's edge.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <typename T>
    T read(std::size_t at) const
    {
        // Comparing the remainder avoids the overflow that at + sizeof(T) could have with a huge
        // offset. With 10 bytes, a 4-byte read at 8 has a remainder of 2 and throws.
        if (at > bytes_.size() || bytes_.size() - at < sizeof(T))
            throw Malformed();
        T value;
        // Copied instead of cast, because an offset taken from the file need not be aligned for T.
        std::memcpy(&value, bytes_.data() + at, sizeof(T));
        return value;
    }
    // A checked pointer into the original bytes, valid as long as they are. A length of 0 passes
    // even at the very end, which lets absent vectors through.
    const std::uint8_t* at(std::size_t offset, std::size_t length) const
    {
        if (offset > bytes_.size() || bytes_.size() - offset < length)
            throw Malformed();
        return bytes_.data() + offset;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// One table: its fields found through its vtable.
class Table {
public:
    Table(const Bytes& bytes, std::size_t at) : bytes_(&bytes), at_(at)
    {
        // A table starts with a signed distance that is subtracted to reach its vtable: a table at
        // 100 holding 20 has its vtable at 80. The sum is done in 64 bits so that a negative
        // result shows and can be refused.
        const std::int64_t vtable = std::int64_t(at) - bytes.read<std::int32_t>(at);
        if (vtable < 0)
            throw Malformed();
        vtable_ = std::size_t(vtable);
        vtableSize_ = bytes.read<std::uint16_t>(vtable_);
    }

    // The field's offset from the table, 0 when it is absent.
    std::size_t field(int index) const
    {
        // The vtable opens with two 16-bit sizes, then has one 16-bit slot per field. Field 3 sits
        // at byte 10, so a vtable of 10 bytes, written before that field existed, reports it as
        // absent.
        const std::size_t slot = 4 + 2 * std::size_t(index);
        if (slot + 2 > vtableSize_)
            return 0;
        return bytes_->read<std::uint16_t>(vtable_ + slot);
    }
    template <typename T>
    T scalar(int index, T fallback) const
    {
        const std::size_t f = field(index);
        return f ? bytes_->read<T>(at_ + f) : fallback;
    }
    std::optional<Table> table(int index) const
    {
        const std::size_t f = field(index);
        if (!f)
            return std::nullopt;
        // Offsets count from the place where they are stored: 40 read at position 200 leads to a
        // table at 240.
        return Table(*bytes_, at_ + f + bytes_->read<std::uint32_t>(at_ + f));
    }
    // A vector's first element and length.
    std::pair<std::size_t, std::size_t> vector(int index) const
    {
        const std::size_t f = field(index);
        if (!f)
            return {0, 0};
        // The target begins with the 32-bit element count, and the elements follow 4 bytes later.
        // An absent vector is {0, 0}, which callers read as empty.
        const std::size_t start = at_ + f + bytes_->read<std::uint32_t>(at_ + f);
        return {start + 4, bytes_->read<std::uint32_t>(start)};
    }
    std::vector<Table> tables(int index) const
    {
        const auto [start, count] = vector(index);
        // Checks the whole extent before reserving, so a damaged count fails here instead of
        // asking for a huge allocation.
        bytes_->at(start, count * 4);
        std::vector<Table> found;
        found.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t slot = start + 4 * i;
            found.emplace_back(*bytes_, slot + bytes_->read<std::uint32_t>(slot));
        }
        return found;
    }
    std::vector<int> ints(int index) const
    {
        const auto [start, count] = vector(index);
        bytes_->at(start, count * 4);
        std::vector<int> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = bytes_->read<std::int32_t>(start + 4 * i);
        return values;
    }
    // A view into the file's bytes and not a copy; it must not outlive them.
    std::span<const std::uint8_t> bytes(int index) const
    {
        const auto [start, count] = vector(index);
        return {bytes_->at(start, count), count};
    }
    std::string string(int index) const
    {
        const auto raw = bytes(index);
        return {reinterpret_cast<const char*>(raw.data()), raw.size()};
    }

private:
    // Not owned: the Bytes object has to outlive its tables. A pointer instead of a reference
    // keeps tables assignable.
    const Bytes* bytes_;
    std::size_t at_;
    std::size_t vtable_ = 0;
    std::size_t vtableSize_ = 0;
};

// The element types that constants may have; readTflite refuses a model with constant data of
// another type.
enum TensorType : std::int8_t { float32 = 0, float16 = 1, int32 = 2 };

// The product of the dimensions, 1 for an empty shape. Since n is at most 2^31 before each step
// and d at most 2^24, the product stays within 2^55 and cannot wrap a 64-bit size before it is
// checked.
std::size_t elements(const std::vector<int>& shape)
{
    std::size_t n = 1;
    for (int d : shape) {
        if (d < 0 || d > (1 << 24))
            throw Malformed();
        n *= std::size_t(d);
        if (n > (std::size_t(1) << 31))
            throw Malformed();
    }
    return n;
}

// Fills in the options that op.op calls for, so the operator's code has to be set first. Fields
// are addressed by their index in that operator's own options table, and an absent field takes the
// fallback given beside it.
void readOptions(TfliteOperator& op, const std::optional<Table>& table, std::span<const std::uint8_t> custom)
{
    // The transpose convolution's options are a raw record of three 32-bit
    // integers: padding (1 same, 2 valid), stride across, stride down.
    if (op.op == TfliteOp::custom && custom.size() >= 12) {
        std::int32_t raw[3];
        std::memcpy(raw, custom.data(), sizeof raw);
        op.samePadding = raw[0] == 1;
        op.strideW = raw[1];
        op.strideH = raw[2];
    }
    if (!table)
        return; // every option keeps its default
    const Table& options = *table;
    // The activation's index differs between operators, so each case passes its own.
    const auto activation = [&](int field) { return TfliteActivation(options.scalar<std::int8_t>(field, 0)); };
    switch (op.op) {
    case TfliteOp::conv:
        op.samePadding = options.scalar<std::int8_t>(0, 0) == 0;
        op.strideW = options.scalar<std::int32_t>(1, 1);
        op.strideH = options.scalar<std::int32_t>(2, 1);
        op.activation = activation(3);
        op.dilationW = options.scalar<std::int32_t>(4, 1);
        op.dilationH = options.scalar<std::int32_t>(5, 1);
        break;
    case TfliteOp::depthwiseConv:
        op.samePadding = options.scalar<std::int8_t>(0, 0) == 0;
        op.strideW = options.scalar<std::int32_t>(1, 1);
        op.strideH = options.scalar<std::int32_t>(2, 1);
        // The multiplier takes index 3 here, which moves the activation and the dilations one
        // place on from where the plain convolution has them.
        op.depthMultiplier = options.scalar<std::int32_t>(3, 1);
        op.activation = activation(4);
        op.dilationW = options.scalar<std::int32_t>(5, 1);
        op.dilationH = options.scalar<std::int32_t>(6, 1);
        break;
    case TfliteOp::averagePool:
    case TfliteOp::maxPool:
        op.samePadding = options.scalar<std::int8_t>(0, 0) == 0;
        op.strideW = options.scalar<std::int32_t>(1, 1);
        op.strideH = options.scalar<std::int32_t>(2, 1);
        op.filterW = options.scalar<std::int32_t>(3, 1);
        op.filterH = options.scalar<std::int32_t>(4, 1);
        op.activation = activation(5);
        break;
    case TfliteOp::fullyConnected:
    case TfliteOp::add:
    case TfliteOp::mul:
        op.activation = activation(0);
        break;
    case TfliteOp::concatenation:
        op.axis = options.scalar<std::int32_t>(0, 0);
        op.activation = activation(1);
        break;
    case TfliteOp::resizeBilinear:
        op.alignCorners = options.scalar<std::uint8_t>(2, 0) != 0;
        op.halfPixelCenters = options.scalar<std::uint8_t>(3, 0) != 0;
        break;
    case TfliteOp::reshape:
        op.newShape = options.ints(0);
        break;
    case TfliteOp::mean:
        op.keepDims = options.scalar<std::uint8_t>(0, 0) != 0;
        break;
    default:
        break;
    }
}

} // namespace

// Gives none for anything it cannot represent, never a partly filled graph.
std::optional<TfliteGraph> readTflite(std::span<const std::uint8_t> data)
{
    try {
        const Bytes bytes(data);
        // The format's identifier stands in bytes 4 to 7, after the 32-bit offset of the root
        // table.
        if (data.size() < 8 || std::memcmp(data.data() + 4, "TFL3", 4) != 0)
            return std::nullopt;
        const Table model(bytes, bytes.read<std::uint32_t>(0));
        std::vector<int> codes;
        std::vector<std::string> customCodes;
        for (const Table& code : model.tables(1)) {
            // Old files keep the code in a byte; newer ones in an integer too.
            const int old = code.scalar<std::int8_t>(0, 0);
            const int current = code.scalar<std::int32_t>(3, 0);
            // The larger one is right for both kinds of file: an old one with 3 in the byte and no
            // integer gives max(3, 0) = 3, while a code such as 150 does not fit the signed byte
            // and comes from the integer.
            codes.push_back(std::max(old, current));
            customCodes.push_back(code.string(1));
        }
        const auto buffers = model.tables(4);
        const auto subgraphs = model.tables(2);
        if (subgraphs.empty())
            return std::nullopt;
        // Only the first subgraph is read; tensor indices below refer to its list.
        const Table& main = subgraphs[0];

        TfliteGraph graph;
        for (const Table& t : main.tables(0)) {
            TfliteTensor tensor;
            tensor.shape = t.ints(0);
            tensor.name = t.string(3);
            const auto type = t.scalar<std::int8_t>(1, 0);
            const auto buffer = t.scalar<std::uint32_t>(2, 0);
            // Buffer 0 means that the tensor has no stored data. Such tensors, and those whose
            // buffer is empty, stay non-constant.
            if (buffer > 0 && buffer < buffers.size()) {
                const auto raw = buffers[buffer].bytes(0);
                const std::size_t n = elements(tensor.shape);
                if (!raw.empty()) {
                    tensor.constant = true;
                    // Surplus bytes are accepted and ignored, while too few fall through to the
                    // refusal below.
                    if (type == float32 && raw.size() >= 4 * n) {
                        tensor.floats.resize(n);
                        std::memcpy(tensor.floats.data(), raw.data(), 4 * n);
                    } else if (type == float16 && raw.size() >= 2 * n) {
                        tensor.floats.resize(n);
                        for (std::size_t i = 0; i < n; ++i) {
                            std::uint16_t bits;
                            std::memcpy(&bits, raw.data() + 2 * i, 2);
                            // Half floats are widened here, so that users of the graph meet a
                            // single float format.
                            tensor.floats[i] = float(cv::float16_t::fromBits(bits));
                        }
                    } else if (type == int32 && raw.size() >= 4 * n) {
                        tensor.ints.resize(n);
                        std::memcpy(tensor.ints.data(), raw.data(), 4 * n);
                    } else {
                        return std::nullopt;
                    }
                }
            }
            graph.tensors.push_back(std::move(tensor));
        }
        // Run once all tensors are read, so that later code may index them unchecked. An index of
        // −1 marks an omitted optional input and is let through for operator inputs alone.
        const auto valid = [&](const std::vector<int>& indices, bool optional) {
            for (int i : indices)
                if (i >= int(graph.tensors.size()) || i < (optional ? -1 : 0))
                    throw Malformed();
        };
        graph.inputs = main.ints(1);
        graph.outputs = main.ints(2);
        valid(graph.inputs, false);
        valid(graph.outputs, false);
        for (const Table& o : main.tables(3)) {
            const auto index = o.scalar<std::uint32_t>(0, 0);
            if (index >= codes.size())
                return std::nullopt;
            TfliteOperator op;
            op.op = TfliteOp(codes[index]);
            op.custom = customCodes[index];
            op.inputs = o.ints(1);
            op.outputs = o.ints(2);
            valid(op.inputs, true);
            valid(op.outputs, false);
            readOptions(op, o.table(4), o.bytes(5));
            // Weights stored as float16 behind a DEQUANTIZE become float
            // constants; the operator goes.
            if (op.op == TfliteOp::dequantize && op.inputs.size() == 1 && op.outputs.size() == 1 && op.inputs[0] >= 0
                && graph.tensors[std::size_t(op.inputs[0])].constant) {
                auto& out = graph.tensors[std::size_t(op.outputs[0])];
                const auto& in = graph.tensors[std::size_t(op.inputs[0])];
                // Also refuses constants that hold integers, as their float list is empty and does
                // not match the output's size.
                if (in.floats.size() != elements(out.shape))
                    return std::nullopt;
                out.floats = in.floats;
                out.constant = true;
                // Operators that used the output need no change: they keep its index and now find
                // a constant there.
                continue;
            }
            graph.operators.push_back(std::move(op));
        }
        return graph;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

} // namespace ravelmoss::vision::internal
