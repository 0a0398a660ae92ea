/*
 * Finds model files on disk, caches their bytes for the life of the process and lends out networks
 * built from them. A lease first looks in a shared pool, and only when no network waits there does
 * it fetch the bytes and build one; its destructor hands the network back. A model that fails once
 * is marked as refused and not tried again. The byte cache and the pool have separate mutexes, and
 * no code here holds both.
 */
#include "platform/vision/internal/ModelNetworks.h"

#include <array>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ravelmoss::vision::internal {
namespace {

struct Source {
    const char* file;   // the package's file, under the folder
    const char* packed; // the name inside packed assets, or null for a file of its own
};

// The single place that ties a model to its file; none means that load gives null and leases of
// that model stay empty.
std::optional<Source> sourceOf(VisionModel model)
{
    switch (model) {
    case VisionModel::personSegmentation:
        return Source{"selfie_segmentation/selfie_segmentation.tflite", nullptr};
    case VisionModel::bodyPose:
        return Source{"pose/pose_landmark_full.tflite", nullptr};
    case VisionModel::faceBoxes:
        return Source{"face_detection/face_detection_full_range.tflite", nullptr};
    case VisionModel::faceLandmarks:
        return Source{"face_mesh/face_mesh_solution_packed_assets", "face_landmark.tflite"};
    case VisionModel::palms:
        return Source{"hands/hands_solution_packed_assets", "palm_detection_lite.tflite"};
    case VisionModel::handLandmarks:
        return Source{"hands/hand_landmark_full.tflite", nullptr};
    case VisionModel::imageLabels:
        return std::nullopt; // no classifier ships on this system
    }
    return std::nullopt;
}

std::optional<std::string> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The byte range the loader script lists for a packed file: its entry reads
// "filename": "…/name", "start": N, "end": M.
std::optional<std::pair<std::size_t, std::size_t>> packedRange(const std::string& loader, const std::string& name)
{
    // The slash before and the quote after make the whole file name match, so a name that is
    // merely the end or the start of a longer one is passed over.
    const std::size_t at = loader.find("/" + name + "\"");
    if (at == std::string::npos)
        return std::nullopt;
    // Reads the first run of digits after the key, searching from the matched name onwards so that
    // earlier entries are not picked up. An entry with "start": 120, "end": 500 gives {120, 500},
    // a slice of 380 bytes.
    const auto number = [&](const char* key) -> std::optional<std::size_t> {
        const std::size_t k = loader.find(key, at);
        if (k == std::string::npos)
            return std::nullopt;
        std::size_t i = loader.find_first_of("0123456789", k + std::strlen(key));
        if (i == std::string::npos)
            return std::nullopt;
        std::size_t value = 0;
        for (; i < loader.size() && std::isdigit(static_cast<unsigned char>(loader[i])); ++i)
            value = value * 10 + std::size_t(loader[i] - '0');
        return value;
    };
    const auto start = number("\"start\"");
    const auto end = number("\"end\"");
    // Refusing an empty or reversed range keeps the subtraction that sizes the slice in load from
    // wrapping round.
    if (!start || !end || *end <= *start)
        return std::nullopt;
    return std::pair{*start, *end};
}

// Gives null on every failure, with no partial result. A packed model needs two files beside each
// other: the script that lists the ranges and the data they point into.
std::shared_ptr<const std::vector<std::uint8_t>> load(VisionModel model)
{
    const auto source = sourceOf(model);
    if (!source)
        return nullptr;
    const std::filesystem::path folder = modelFolder();
    if (!source->packed) {
        const auto bytes = readAll(folder / source->file);
        if (!bytes || bytes->empty())
            return nullptr;
        return std::make_shared<const std::vector<std::uint8_t>>(bytes->begin(), bytes->end());
    }
    const auto loader = readAll(folder / (std::string(source->file) + "_loader.js"));
    if (!loader)
        return nullptr;
    const auto range = packedRange(*loader, source->packed);
    if (!range)
        return nullptr;
    std::ifstream data(folder / (std::string(source->file) + ".data"), std::ios::binary);
    if (!data)
        return nullptr;
    std::vector<std::uint8_t> bytes(range->second - range->first);
    data.seekg(std::streamoff(range->first));
    data.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A read that ends early sets the stream's fail state, so a range reaching past the end of the
    // data file is refused here.
    if (!data)
        return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Sizes the arrays indexed by a model's value, so imageLabels has to stay the highest enumerator;
// one added after it would index past their end.
constexpr std::size_t modelCount = std::size_t(VisionModel::imageLabels) + 1;

} // namespace

std::filesystem::path modelFolder()
{
    // A variable that is set but empty counts as unset.
    if (const char* set = std::getenv("RAVELMOSS_VISION_MODELS"); set && *set)
        return set;
    return "/usr/local/share/ravelmoss/vision/node_modules/@mediapipe";
}

std::shared_ptr<const std::vector<std::uint8_t>> modelBytes(VisionModel model)
{
    static std::mutex lock;
    // The outer optional tells "not tried yet" from "tried and null", so a missing file is looked
    // for once and not on each call.
    static std::array<std::optional<std::shared_ptr<const std::vector<std::uint8_t>>>, modelCount> loaded;
    // Held during the file read as well, so that two threads asking together do not both load;
    // callers for other models wait meanwhile.
    std::lock_guard guard(lock);
    auto& slot = loaded[std::size_t(model)];
    if (!slot)
        slot = load(model);
    return *slot;
}

namespace {

// Networks waiting to be lent, per model; a few are kept, the rest dropped.
constexpr std::size_t keptFree = 8;

// State shared by all leases; both arrays are touched only with the lock held.
struct Pool {
    std::mutex lock;
    std::array<std::vector<std::unique_ptr<TfliteNetwork>>, modelCount> free;
    std::array<bool, modelCount> refused{}; // the model is missing or does not build
};

Pool& pool()
{
    static Pool made;
    return made;
}

} // namespace

// Ends in one of three ways: empty for a refused model, with a waiting network, or with a newly
// built one. Callers have to test the lease before using the arrow, which hands out a null pointer
// when it is empty.
NetworkLease::NetworkLease(VisionModel model) : model_(model)
{
    Pool& p = pool();
    {
        std::lock_guard guard(p.lock);
        if (p.refused[std::size_t(model)])
            return;
        auto& free = p.free[std::size_t(model)];
        if (!free.empty()) {
            network_ = std::move(free.back());
            free.pop_back();
            return;
        }
    }
    // Built outside the lock: building takes a while and others may lend
    // meanwhile.
    const auto bytes = modelBytes(model);
    auto built = bytes ? TfliteNetwork::load(*bytes) : std::nullopt;
    if (!built) {
        std::lock_guard guard(p.lock);
        // Lasts until the process ends, so files installed later are not noticed by it. The gain
        // is that later leases return at once instead of repeating a failing build.
        p.refused[std::size_t(model)] = true;
        return;
    }
    network_ = std::make_unique<TfliteNetwork>(std::move(*built));
}

NetworkLease::~NetworkLease()
{
    if (!network_)
        return;
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    auto& free = p.free[std::size_t(model_)];
    // With eight already waiting, the network stays in the member and is destroyed after this
    // body, when the guard has released the lock.
    if (free.size() < keptFree)
        free.push_back(std::move(network_));
}

} // namespace ravelmoss::vision::internal
