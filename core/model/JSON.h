#pragma once

// The strict JSON layer of the project file, over nlohmann::json.
//
// nlohmann is lenient where the project file is strict (it reads 1 as true,
// 2.5 as an integer, writes NaN as null), so every value goes through the
// readers and writers here instead. Include this header only in .cpp files;
// value-type headers declare their two codec functions with the forward
// declarations of JSONCodec.h.
//
// How a value type encodes and decodes itself: it is a JSON object whose
// member names are its field names. Beside the type, in its namespace, define
//
//     void toJSON(JSONObjectWriter& out, const MediaItem& item)
//     {
//         out.write("id", item.id);
//         out.write("bookmark", item.bookmark); // std::optional: left out when absent
//         ...
//     }
//     void fromJSON(const JSONObjectReader& in, MediaItem& item)
//     {
//         in.read("id", item.id);             // required: missing, null or mistyped fails
//         in.read("bookmark", item.bookmark); // std::optional: missing or null reads as absent
//         ...
//     }
//
// read() and write() know: std::int64_t (whole numbers in the 64-bit range
// only), double (finite only when writing), bool, std::string (UTF-8),
// UUID, std::vector<std::uint8_t> (standard Base64 with padding),
// enumerations with RawValues (RawValue.h), std::vector<T>, CowList<T>,
// std::map<std::string, T>, std::optional<T> as a member, and any type with
// its own toJSON/fromJSON. A rule of the type's own is reported with
// in.fail("member", "why"). Unknown members are ignored. Errors are thrown
// inside the layer and come out of decodeJSON/encodeJSON as a JSONError
// naming the member path of the first offending value.

#include "base/Result.h"
#include "base/UUID.h"
#include "core/model/CowList.h"
#include "core/model/JSONError.h"
#include "core/model/RawValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ravelmoss {

// Where a value sits in the document, as a chain of stack-allocated links
// that becomes text only when an error is reported.
class JSONPath {
public:
    JSONPath() = default;
    JSONPath(const JSONPath& parent, std::string_view key) : parent_(&parent), key_(key) {}
    JSONPath(const JSONPath& parent, std::size_t index) : parent_(&parent), index_(index), isIndex_(true) {}

    std::string text() const;

private:
    const JSONPath* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

// What no document of this editor comes near. A project of 10,000 clips is
// about 2.3 MB of text, 80,000 values and 5 levels deep. The parser's tree
// costs 16 to 100 bytes a value, and reading takes time in line with the
// file's size whatever its shape (no more than a few times a real
// project's time per byte, for shapes made of the smallest values), so a
// hostile file within these bounds parses in about a second (a string of
// 60 MB, the slowest, in 1.5) and well under 200 MB, where an array of
// zeros within the old 1 GiB allowance would have taken tens of gigabytes.
struct JSONLimits {
    // Checked before a byte is parsed (and by callers before a file is
    // read): thirty times a project of 10,000 clips.
    static constexpr std::size_t largestDocument = std::size_t{64} << 20;
    // Objects and arrays inside one another; checked as the parser descends.
    static constexpr int deepestNesting = 64;
    // Every object, array, number, string, true, false and null, counted as
    // the parser goes: twelve times a project of 10,000 clips.
    static constexpr std::size_t mostValues = 1'000'000;
};

namespace jsondetail {

// Thrown inside the layer only; decodeJSON/encodeJSON turn it into a JSONError.
struct Failure {
    JSONError error;
};

[[noreturn]] void fail(const JSONPath& path, std::string message);

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsCowList : std::false_type {};
template <typename T>
struct IsCowList<CowList<T>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

std::int64_t readInteger(const nlohmann::json& json, const JSONPath& path);
double readDouble(const nlohmann::json& json, const JSONPath& path);
bool readBool(const nlohmann::json& json, const JSONPath& path);
const std::string& readString(const nlohmann::json& json, const JSONPath& path);
UUID readUUID(const nlohmann::json& json, const JSONPath& path);
std::vector<std::uint8_t> readBase64(const nlohmann::json& json, const JSONPath& path);
void expectObject(const nlohmann::json& json, const JSONPath& path);
void expectArray(const nlohmann::json& json, const JSONPath& path);
[[noreturn]] void failUnknownRawValue(const std::string& text, const JSONPath& path);
// The start of a text from the file, quoted, as a message may show it.
std::string excerpt(const std::string& text);

nlohmann::json writeDouble(double value, const JSONPath& path);
nlohmann::json writeString(const std::string& value, const JSONPath& path);
nlohmann::json writeBase64(const std::vector<std::uint8_t>& bytes);

template <typename T>
void decodeValue(const nlohmann::json& json, const JSONPath& path, T& out);
template <typename T>
void encodeValue(const T& value, nlohmann::json& json, const JSONPath& path);

} // namespace jsondetail

// Reads the members of one JSON object.
class JSONObjectReader {
public:
    JSONObjectReader(const nlohmann::json& object, const JSONPath& path) : object_(object), path_(path) {}

    // A required member, or an optional one when `out` is a std::optional.
    template <typename T>
    void read(std::string_view key, T& out) const
    {
        const JSONPath memberPath(path_, key);
        const auto found = object_.find(key);
        const bool absent = found == object_.end() || found->is_null();
        if constexpr (jsondetail::IsOptional<T>::value) {
            if (absent) {
                out.reset();
                return;
            }
            typename T::value_type value{};
            jsondetail::decodeValue(*found, memberPath, value);
            out = std::move(value);
        } else {
            if (found == object_.end())
                jsondetail::fail(memberPath, "missing required member");
            if (absent)
                jsondetail::fail(memberPath, "null where a value is required");
            jsondetail::decodeValue(*found, memberPath, out);
        }
    }

    // The member is there and not null.
    bool contains(std::string_view key) const
    {
        const auto found = object_.find(key);
        return found != object_.end() && !found->is_null();
    }

    // Fails the whole decoding at this member, for a rule of the type's own.
    [[noreturn]] void fail(std::string_view key, std::string message) const
    {
        jsondetail::fail(JSONPath(path_, key), std::move(message));
    }

    const nlohmann::json& object() const { return object_; }
    const JSONPath& path() const { return path_; }

private:
    const nlohmann::json& object_;
    const JSONPath& path_;
};

// Writes the members of one JSON object.
class JSONObjectWriter {
public:
    JSONObjectWriter(nlohmann::json& object, const JSONPath& path) : object_(object), path_(path) {}

    // Always written, except a std::optional that is absent, which is left out.
    template <typename T>
    void write(std::string_view key, const T& value)
    {
        if constexpr (jsondetail::IsOptional<T>::value) {
            if (value)
                write(key, *value);
        } else {
            const JSONPath memberPath(path_, key);
            jsondetail::encodeValue(value, object_[std::string(key)], memberPath);
        }
    }

    // Fails the whole encoding at this member.
    [[noreturn]] void fail(std::string_view key, std::string message) const
    {
        jsondetail::fail(JSONPath(path_, key), std::move(message));
    }

    nlohmann::json& object() { return object_; }
    const JSONPath& path() const { return path_; }

private:
    nlohmann::json& object_;
    const JSONPath& path_;
};

namespace jsondetail {

template <typename T>
void decodeValue(const nlohmann::json& json, const JSONPath& path, T& out)
{
    if constexpr (std::is_same_v<T, std::int64_t>) {
        out = readInteger(json, path);
    } else if constexpr (std::is_same_v<T, double>) {
        out = readDouble(json, path);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = readBool(json, path);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = readString(json, path);
    } else if constexpr (std::is_same_v<T, UUID>) {
        out = readUUID(json, path);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        out = readBase64(json, path);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(HasRawValues<T>, "an enumeration in the project file needs RawValues");
        const std::string& text = readString(json, path);
        const std::optional<T> value = enumFromRawValue<T>(text);
        if (!value)
            failUnknownRawValue(text, path);
        out = *value;
    } else if constexpr (IsVector<T>::value || IsCowList<T>::value) {
        expectArray(json, path);
        std::vector<typename T::value_type> items(json.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            decodeValue(json[i], JSONPath(path, i), items[i]);
        out = T(std::move(items));
    } else if constexpr (IsStringMap<T>::value) {
        expectObject(json, path);
        out.clear();
        for (const auto& [key, value] : json.items()) {
            typename T::mapped_type decoded{};
            decodeValue(value, JSONPath(path, key), decoded);
            out.emplace(key, std::move(decoded));
        }
    } else {
        expectObject(json, path);
        const JSONObjectReader reader(json, path);
        fromJSON(reader, out);
    }
}

template <typename T>
void encodeValue(const T& value, nlohmann::json& json, const JSONPath& path)
{
    if constexpr (std::is_same_v<T, std::int64_t>) {
        json = value;
    } else if constexpr (std::is_same_v<T, double>) {
        json = writeDouble(value, path);
    } else if constexpr (std::is_same_v<T, bool>) {
        json = value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        json = writeString(value, path);
    } else if constexpr (std::is_same_v<T, UUID>) {
        json = value.string();
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        json = writeBase64(value);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(HasRawValues<T>, "an enumeration in the project file needs RawValues");
        json = std::string(rawValue(value));
    } else if constexpr (IsVector<T>::value || IsCowList<T>::value) {
        json = nlohmann::json::array();
        auto& array = json.get_ref<nlohmann::json::array_t&>();
        array.resize(value.size());
        std::size_t i = 0;
        for (const auto& item : value) {
            encodeValue(item, array[i], JSONPath(path, i));
            ++i;
        }
    } else if constexpr (IsStringMap<T>::value) {
        json = nlohmann::json::object();
        for (const auto& [key, item] : value)
            encodeValue(item, json[key], JSONPath(path, key));
    } else {
        json = nlohmann::json::object();
        JSONObjectWriter writer(json, path);
        toJSON(writer, value);
    }
}

// Refuses, before or while parsing, what no document of this editor can be
// (JSONLimits), and reports a damaged text by where it went wrong.
Result<nlohmann::json, JSONError> parseDocument(std::string_view text);
Result<std::string, JSONError> dumpDocument(const nlohmann::json& json);

} // namespace jsondetail

// Reads a value from JSON text; the first error anywhere fails the whole value.
template <typename T>
Result<T, JSONError> decodeJSON(std::string_view text)
{
    auto document = jsondetail::parseDocument(text);
    if (!document)
        return fail(document.error());
    try {
        T value{};
        const JSONPath root;
        jsondetail::decodeValue(*document, root, value);
        return value;
    } catch (const jsondetail::Failure& failure) {
        return fail(failure.error);
    }
}

// Writes a value as JSON text: members sorted by name, indented. Fails on a
// value that has no JSON form (a non-finite number, text that is not UTF-8).
template <typename T>
Result<std::string, JSONError> encodeJSON(const T& value)
{
    nlohmann::json document;
    try {
        const JSONPath root;
        jsondetail::encodeValue(value, document, root);
    } catch (const jsondetail::Failure& failure) {
        return fail(failure.error);
    }
    return jsondetail::dumpDocument(document);
}

} // namespace ravelmoss
