#include "core/model/ProjectCommit.h"

#include "core/model/JSON.h"
#include "core/model/Project.h"

#include <algorithm>

namespace ravelmoss {

std::optional<Project> commit(const Project& current, const std::function<void(Project&)>& change)
{
    Project edited = current;
    change(edited);
    edited.followConnections(current);
    if (edited == current)
        return std::nullopt;
    return edited;
}

namespace {

using nlohmann::json;

bool same(const json* a, const json* b)
{
    return a == b || (a && b && *a == *b);
}

const json* member(const json& object, const std::string& key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const json* withID(const json& array, const json& id)
{
    for (const json& element : array)
        if (const json* own = element.is_object() ? member(element, "id") : nullptr; own && *own == id)
            return &element;
    return nullptr;
}

// One value of the change's result (`changed`, made from `from`) made on
// `onto` instead; null stands for a member that is absent, in the result too.
std::optional<json> rebasedValue(const json* changed, const json* from, const json* onto)
{
    if (same(from, onto))
        return changed ? std::optional(*changed) : std::nullopt;
    if (same(changed, from))
        return onto ? std::optional(*onto) : std::nullopt;
    if (!changed)
        return std::nullopt;
    if (!from || !onto || changed->type() != from->type() || from->type() != onto->type())
        return *changed;
    if (changed->is_object()) {
        json result = json::object();
        for (const auto& [key, value] : changed->items())
            if (auto kept = rebasedValue(&value, member(*from, key), member(*onto, key)))
                result[key] = std::move(*kept);
        // A member the change left absent as `from` had it, which `onto` has.
        for (const auto& [key, value] : onto->items())
            if (!member(*changed, key) && !member(*from, key))
                result[key] = value;
        return result;
    }
    if (changed->is_array() && from->size() == onto->size()) {
        json result = json::array();
        for (std::size_t i = 0; i < changed->size(); ++i) {
            const json& element = (*changed)[i];
            const json* id = element.is_object() ? member(element, "id") : nullptr;
            const json* before = id                                              ? withID(*from, *id)
                                 : changed->size() == from->size() ? &(*from)[i]
                                                                   : nullptr;
            const json* other = id ? withID(*onto, *id) : before ? &(*onto)[i] : nullptr;
            if (before && other)
                result.push_back(*rebasedValue(&element, before, other));
            else
                result.push_back(element);
        }
        return result;
    }
    // Set by the change and by what `onto` holds: the change's value stands.
    return *changed;
}

// One member of a list: exact where one side holds it as another does, and
// read back from its stored form where both changed it, field by field.
template <typename T>
T rebasedMember(const T& changed, const T& from, const T& onto)
{
    if (from == onto)
        return changed;
    if (changed == from)
        return onto;
    try {
        const JSONPath root;
        json values[3];
        jsondetail::encodeValue(changed, values[0], root);
        jsondetail::encodeValue(from, values[1], root);
        jsondetail::encodeValue(onto, values[2], root);
        const json merged = *rebasedValue(&values[0], &values[1], &values[2]);
        T read{};
        jsondetail::decodeValue(merged, root, read);
        // Only a member its stored form holds whole can be put together
        // from it; any other keeps the change's.
        T again{};
        jsondetail::decodeValue(values[0], root, again);
        return again == changed ? read : changed;
    } catch (const jsondetail::Failure&) {
        return changed;
    } catch (const nlohmann::json::exception&) {
        return changed;
    }
}

template <typename T>
void rebaseList(CowList<T>& changed, const CowList<T>& from, const CowList<T>& onto)
{
    if (from == onto)
        return;
    std::vector<T> members = changed.items();
    bool moved = false;
    for (T& item : members) {
        const auto inFrom = std::find_if(from.begin(), from.end(), [&](const T& m) { return m.id == item.id; });
        const auto inOnto = std::find_if(onto.begin(), onto.end(), [&](const T& m) { return m.id == item.id; });
        if (inFrom == from.end() || inOnto == onto.end())
            continue;
        T merged = rebasedMember(item, *inFrom, *inOnto);
        if (merged == item)
            continue;
        item = std::move(merged);
        moved = true;
    }
    if (moved)
        changed = CowList<T>(std::move(members));
}

template <typename T>
void rebaseValue(T& changed, const T& from, const T& onto)
{
    if (changed == from)
        changed = onto;
}

} // namespace

Project rebased(const Project& changed, const Project& from, const Project& onto)
{
    Project result = changed;
    rebaseValue(result.version, from.version, onto.version);
    rebaseValue(result.width, from.width, onto.width);
    rebaseValue(result.height, from.height, onto.height);
    rebaseValue(result.frameRate, from.frameRate, onto.frameRate);
    result.backgroundColor = rebasedMember(changed.backgroundColor, from.backgroundColor, onto.backgroundColor);
    rebaseValue(result.dynamicRange, from.dynamicRange, onto.dynamicRange);
    rebaseList(result.media, from.media, onto.media);
    rebaseList(result.clips, from.clips, onto.clips);
    rebaseList(result.texts, from.texts, onto.texts);
    rebaseList(result.effects, from.effects, onto.effects);
    rebaseList(result.audioClips, from.audioClips, onto.audioClips);
    rebaseList(result.overlays, from.overlays, onto.overlays);
    return result;
}

} // namespace ravelmoss
