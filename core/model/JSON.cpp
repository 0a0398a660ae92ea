#include "core/model/JSON.h"

#include "base/ShownText.h"
#include "core/model/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss {

std::string JSONPath::text() const
{
    if (!parent_)
        return {};
    std::string prefix = parent_->text();
    if (isIndex_)
        return prefix + "[" + std::to_string(index_) + "]";
    // A key may come from the file (a map's keys): it is shown as text is,
    // escaped and cut short like any other text from the file.
    constexpr std::size_t longestKey = 32;
    const std::string key = showable(key_, longestKey);
    if (prefix.empty())
        return key;
    return prefix + "." + key;
}

namespace jsondetail {

namespace {

const char* typeName(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::boolean: return "a Boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

[[noreturn]] void failType(const nlohmann::json& json, const JSONPath& path, const char* expected)
{
    fail(path, std::string("expected ") + expected + ", found " + typeName(json));
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string excerpt(const std::string& text)
{
    constexpr std::size_t longest = 64;
    return "\"" + showable(text, longest) + "\"";
}

void fail(const JSONPath& path, std::string message)
{
    throw Failure{JSONError{path.text(), std::move(message)}};
}

std::int64_t readInteger(const nlohmann::json& json, const JSONPath& path)
{
    switch (json.type()) {
    case nlohmann::json::value_t::number_integer:
        return json.get_ref<const nlohmann::json::number_integer_t&>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto value = json.get_ref<const nlohmann::json::number_unsigned_t&>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(path, "integer outside the signed 64-bit range");
        return static_cast<std::int64_t>(value);
    }
    case nlohmann::json::value_t::number_float: {
        // A number written with an exponent or ".0" is accepted when it is
        // whole and in range; the range test comes before the cast, which
        // would be undefined otherwise.
        const double value = json.get_ref<const nlohmann::json::number_float_t&>();
        if (!std::isfinite(value) || value != std::trunc(value))
            fail(path, "expected a whole number");
        if (value < -9223372036854775808.0 || value >= 9223372036854775808.0)
            fail(path, "integer outside the signed 64-bit range");
        return static_cast<std::int64_t>(value);
    }
    default:
        failType(json, path, "an integer");
    }
}

double readDouble(const nlohmann::json& json, const JSONPath& path)
{
    switch (json.type()) {
    case nlohmann::json::value_t::number_float:
        return json.get_ref<const nlohmann::json::number_float_t&>();
    case nlohmann::json::value_t::number_integer:
        return static_cast<double>(json.get_ref<const nlohmann::json::number_integer_t&>());
    case nlohmann::json::value_t::number_unsigned:
        return static_cast<double>(json.get_ref<const nlohmann::json::number_unsigned_t&>());
    default:
        failType(json, path, "a number");
    }
}

bool readBool(const nlohmann::json& json, const JSONPath& path)
{
    if (!json.is_boolean())
        failType(json, path, "true or false");
    return json.get_ref<const nlohmann::json::boolean_t&>();
}

const std::string& readString(const nlohmann::json& json, const JSONPath& path)
{
    if (!json.is_string())
        failType(json, path, "a string");
    return json.get_ref<const std::string&>();
}

UUID readUUID(const nlohmann::json& json, const JSONPath& path)
{
    const std::string& text = readString(json, path);
    const std::optional<UUID> id = UUID::parse(text);
    if (!id)
        fail(path, excerpt(text) + " is not an identifier");
    return *id;
}

std::vector<std::uint8_t> readBase64(const nlohmann::json& json, const JSONPath& path)
{
    const std::string& text = readString(json, path);
    if (text.size() % 4 != 0)
        fail(path, "not valid Base64");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // "=" only at the end of the last group, at most two of them.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                fail(path, "not valid Base64");
            values[k] = base64Value(c);
            if (values[k] < 0)
                fail(path, "not valid Base64");
        }
        const std::uint32_t group = std::uint32_t(values[0]) << 18 | std::uint32_t(values[1]) << 12
            | std::uint32_t(values[2]) << 6 | std::uint32_t(values[3]);
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

void expectObject(const nlohmann::json& json, const JSONPath& path)
{
    if (!json.is_object())
        failType(json, path, "an object");
}

void expectArray(const nlohmann::json& json, const JSONPath& path)
{
    if (!json.is_array())
        failType(json, path, "an array");
}

void failUnknownRawValue(const std::string& text, const JSONPath& path)
{
    fail(path, "unknown value " + excerpt(text));
}

nlohmann::json writeDouble(double value, const JSONPath& path)
{
    // nlohmann would write null, which reads back as absent or as an error.
    if (!std::isfinite(value))
        fail(path, "number is not finite");
    return value;
}

nlohmann::json writeString(const std::string& value, const JSONPath& path)
{
    if (!isWellFormedUTF8(value))
        fail(path, "text is not valid UTF-8");
    return value;
}

nlohmann::json writeBase64(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16
            | (left > 1 ? std::uint32_t(bytes[i + 1]) << 8 : 0) | (left > 2 ? std::uint32_t(bytes[i + 2]) : 0);
        text.push_back(base64Alphabet[group >> 18 & 63]);
        text.push_back(base64Alphabet[group >> 12 & 63]);
        text.push_back(left > 1 ? base64Alphabet[group >> 6 & 63] : '=');
        text.push_back(left > 2 ? base64Alphabet[group & 63] : '=');
    }
    return text;
}

namespace {

// "line 7, column 32" of the byte at `offset` (counted from 1, as the parser
// counts), in the words a person reads a text file by.
std::string placeOf(std::string_view text, std::size_t offset)
{
    const std::size_t end = std::min(offset > 0 ? offset - 1 : 0, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1);
}

// Builds the tree as nlohmann's own parser does, counting values and depth
// on the way and stopping where a bound is crossed. One pass, constant work
// a value: the parser's callback form would do the same, but it scans the
// parent array again at the end of every object in it, which made 200,000
// empty objects in one array take half a minute.
class BoundedTree {
public:
    using json = nlohmann::json;

    explicit BoundedTree(json& root) : tree_(root, true) {}

    // Why the parse stopped, when it did.
    std::optional<JSONError> stopped;

    bool null() { return value() && tree_.null(); }
    bool boolean(bool v) { return value() && tree_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return value() && tree_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value() && tree_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& text)
    {
        return value() && tree_.number_float(v, text);
    }
    bool string(json::string_t& v) { return value() && tree_.string(v); }
    bool binary(json::binary_t& v) { return value() && tree_.binary(v); }
    bool start_object(std::size_t n) { return enter() && tree_.start_object(n); }
    bool key(json::string_t& k) { return tree_.key(k); }
    bool end_object()
    {
        --depth_;
        return tree_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && tree_.start_array(n); }
    bool end_array()
    {
        --depth_;
        return tree_.end_array();
    }
    // `byte` counts from 1, as the parser's messages do.
    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& error)
    {
        failure_ = error.id;
        failedAt_ = byte;
        log_ = error.what();
        return false;
    }

    // The parser's own account of a damaged text, in words a person can use.
    JSONError damaged(std::string_view text) const
    {
        // 406: a number the parser reads as infinite, such as 1e400.
        if (failure_ == 406)
            return JSONError{{}, placeOf(text, failedAt_) + ": a number out of range", log_};
        return JSONError{{}, placeOf(text, failedAt_), log_};
    }

private:

    bool value()
    {
        if (++values_ <= JSONLimits::mostValues)
            return true;
        stopped = JSONError{{}, "more than " + std::to_string(JSONLimits::mostValues) + " values"};
        return false;
    }

    bool enter()
    {
        // `depth_` counts the containers around this one.
        if (depth_ >= JSONLimits::deepestNesting) {
            stopped = JSONError{{}, "nested more than " + std::to_string(JSONLimits::deepestNesting) + " levels deep"};
            return false;
        }
        ++depth_;
        return value();
    }

    nlohmann::detail::json_sax_dom_parser<json> tree_;
    std::size_t values_ = 0;
    int depth_ = 0;
    int failure_ = 0;
    std::size_t failedAt_ = 0;
    std::string log_;
};

} // namespace

Result<nlohmann::json, JSONError> parseDocument(std::string_view text)
{
    if (text.size() > JSONLimits::largestDocument)
        return ravelmoss::fail(JSONError{{}, "the file is larger than "
                                                 + std::to_string(JSONLimits::largestDocument >> 20) + " MB"});
    nlohmann::json document;
    BoundedTree tree(document);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &tree);
    } catch (const nlohmann::json::exception& error) {
        // The tree builder throws on what the parser passes it and it can't
        // hold (a string longer than it can make, say).
        return ravelmoss::fail(JSONError{{}, "not a JSON document", error.what()});
    }
    if (tree.stopped)
        return ravelmoss::fail(*tree.stopped);
    if (!parsed)
        return ravelmoss::fail(tree.damaged(text));
    return document;
}

Result<std::string, JSONError> dumpDocument(const nlohmann::json& json)
{
    try {
        // Objects are std::maps, so members come out sorted by name.
        return json.dump(2);
    } catch (const nlohmann::json::exception& error) {
        return ravelmoss::fail(JSONError{{}, error.what()});
    }
}

} // namespace jsondetail

} // namespace ravelmoss
