/*
 * Turns GLSL kernel functions into GPU programs and wraps calls to them as image recipe nodes. A
 * kernel records itself in a process-wide registry when constructed, and its source is parsed,
 * wrapped in a generated main() and compiled the first time something asks for it. The parsed
 * parameter list then drives both the generated call and the argument checks in apply(), which
 * draws nothing and returns a node for a later render. Variants for other sampler decodes or
 * outputs are built from the same source on demand and cached beside the plain program. Releasing
 * the device walks the registry and clears each kernel's compiled state, so the next use starts
 * again.
 */
#include "platform/image/Kernel.h"

#include "platform/gpu/Program.h"
#include "platform/image/internal/Node.h"
#include "RavelmossImageSources.h"

#include <mutex>
#include <stdexcept>
#include <regex>
#include <sstream>

namespace ravelmoss::image {

using Parameter = Kernel::Compiled::Parameter;

namespace {

// Holds plain pointers and owns nothing. The mutex guards both lists, since objects may be added
// or listed from different threads.
struct Registry {
    std::mutex mutex;
    std::vector<const Kernel*> kernels;
    std::vector<const FilterRegistration*> filters;
};

// The local static is built on the first call, so registration works whatever order translation
// units initialise in. It is never deleted, so a static kernel destroyed at exit can still lock
// the mutex and remove itself.
Registry& registry()
{
    static Registry* r = new Registry; // kernels register during static initialisation
    return *r;
}

// Appends to out, so callers pass an empty vector. The first word of each comma-separated item is
// taken as the type and the second as the name; a qualifier such as "in" would therefore be read
// as the type and rejected.
bool parseParameters(KernelKind kind, const std::string& list, std::vector<Parameter>& out, std::string& failure)
{
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::stringstream words(item);
        std::string type, name;
        words >> type >> name;
        if (type.empty() && out.empty()) break; // "()"
        // A general kernel takes Sampler parameters and receives a sampler index to read where it
        // likes; a colour kernel takes Sample parameters and receives the value already read at
        // the destination coordinate. Mixing them is refused here, with a clearer message than the
        // GLSL compiler would give.
        if (type == "Sampler" || type == "Sample") {
            bool general = kind == KernelKind::general;
            if ((type == "Sampler") != general) {
                failure = "a " + std::string(general ? "general" : "colour") + " kernel's images are "
                    + (general ? "Sampler" : "Sample") + " parameters";
                return false;
            }
            out.push_back(Parameter::image);
        } else if (type == "float") out.push_back(Parameter::float1);
        else if (type == "int") out.push_back(Parameter::int1);
        else if (type == "vec2") out.push_back(Parameter::vec2);
        else if (type == "vec3") out.push_back(Parameter::vec3);
        else if (type == "vec4") out.push_back(Parameter::vec4);
        else {
            failure = "unsupported parameter type '" + type + "'";
            return false;
        }
    }
    return true;
}

const char* glslType(Parameter p)
{
    switch (p) {
    case Parameter::float1: return "float";
    case Parameter::int1: return "int";
    case Parameter::vec2: return "vec2";
    case Parameter::vec3: return "vec3";
    case Parameter::vec4: return "vec4";
    case Parameter::image: return "int";
    }
    return "float";
}

} // namespace

namespace detail {

// Returns false with failure set when the entry function is not found or a parameter type is
// unsupported. The GLSL itself is not checked here; errors in it surface when the caller compiles
// the program text.
bool buildKernelProgram(KernelKind kind, const std::string& name, std::string_view source, bool prelude,
                        const VariantKey& key, std::string& program,
                        std::vector<Parameter>& parameters, std::string& failure)
{
    const std::vector<SamplerDecode>& decodes = key.samplers;
    std::string text(source);
    // The opening brace is part of the pattern, so a forward declaration ending in a semicolon is
    // passed over. The capture stops at the first closing parenthesis, so the parameter list
    // cannot contain one.
    std::regex entry("vec4\\s+" + name + "\\s*\\(([^)]*)\\)\\s*\\{");
    std::smatch match;
    if (!std::regex_search(text, match, entry)) {
        failure = name + ": no entry function 'vec4 " + name + "(...)'";
        return false;
    }
    if (!parseParameters(kind, match[1].str(), parameters, failure)) {
        failure = name + ": " + failure;
        return false;
    }
    int images = 0;
    for (Parameter p : parameters) images += p == Parameter::image;

    std::ostringstream s;
    // The version directive has to lead the text. GLSL has no zero-length arrays, so a kernel
    // without images still gets tables of one entry.
    s << "#version 450 core\n#define RM_SAMPLERS " << std::max(images, 1) << "\n";
    auto table = [&](const char* name, auto field) {
        s << "const int " << name << "[RM_SAMPLERS] = int[](";
        for (int i = 0; i < std::max(images, 1); ++i) {
            // A key with fewer decodes than images is allowed: the remaining samplers take a
            // default SamplerDecode, which is how the empty key of the plain program works.
            SamplerDecode d = std::size_t(i) < decodes.size() ? decodes[std::size_t(i)] : SamplerDecode{};
            s << (i ? ", " : "") << field(d);
        }
        s << ");\n";
    };
    table("rm_kind", [](const SamplerDecode& d) { return d.kind; });
    table("rm_transfer", [](const SamplerDecode& d) { return d.transfer; });
    table("rm_flags", [](const SamplerDecode& d) { return d.flags; });
    table("rm_checks", [](const SamplerDecode& d) { return d.checks; });
    s << "#define RM_OUTPUT " << key.output << "\n#define RM_GREY " << (key.grey ? 1 : 0) << "\n#define RM_ENCODE "
      << key.encode << "\n";
    s << embedded::RavelmossImageSources("platform/image/kernels/Color.glsl");
    s << embedded::RavelmossImageSources("platform/image/kernels/Preamble.glsl");
    if (prelude) s << embedded::RavelmossImageSources("platform/image/kernels/Prelude.glsl");
    s << "\n#line 1 1\n" << text << "\n";
    bool anyValue = false;
    for (Parameter p : parameters) anyValue |= p != Parameter::image;
    // GLSL does not allow an empty uniform block, so it is left out when all parameters are
    // images.
    if (anyValue) {
        // Whatever fills this buffer must follow std140 offsets: for float, vec3, float they are
        // 0, 16 and 28. Members are named by parameter position, counting the images that are
        // skipped.
        s << "layout(std140, binding = 1) uniform RmArguments {\n";
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i] != Parameter::image) s << "    " << glslType(parameters[i]) << " rm_a" << i << ";\n";
        s << "};\n";
    }
    // Image numbers count images alone, while rm_a numbers count all parameters. For a general
    // kernel f(Sampler, float, Sampler) the call is f(0, rm_a1, 1); a colour kernel with Sample in
    // those places gets f(sampleAt(0, destCoord()), rm_a1, sampleAt(1, destCoord())).
    s << "void main()\n{\n    rm_result = rm_finish(" << name << "(";
    int image = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i) s << ", ";
        if (parameters[i] != Parameter::image) s << "rm_a" << i;
        else if (kind == KernelKind::general) s << image++;
        else s << "sampleAt(" << image++ << ", destCoord())";
    }
    s << "));\n}\n";
    program = s.str();
    return true;
}

} // namespace detail

// The kernel's compiled state: made on first use, and dropped when the
// graphics device is released, to be made again on the next device.
struct Kernel::Once {
    std::mutex mutex; // guards tried, compiled_ and failure_
    // Set for failures too, so a kernel that cannot be built is not attempted again until
    // forgetCompiled().
    bool tried = false;
};

namespace {
// What a released device took with it: every kernel compiles again on the
// next use. Nothing draws while a device is released.
void forgetCompiledKernels()
{
    // Locks the registry first and then each kernel's own mutex. Code holding a kernel's mutex
    // must not take the registry's, or the two could deadlock.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const Kernel* kernel : r.kernels) kernel->forgetCompiled();
}
} // namespace

Kernel::Kernel(KernelKind kind, std::string name, std::string_view source, KernelOptions options,
               std::source_location declaredAt)
    : kind_(kind), name_(std::move(name)), source_(source), options_(std::move(options)),
      declaredIn_(declaredAt.file_name()), once_(std::make_unique<Once>())
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Comes last, once the members are set, because other threads can reach the kernel from here
    // on. The registry keeps this address, so the object must stay where it is.
    r.kernels.push_back(this);
}

Kernel::~Kernel()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Waits for a walk over the registry to finish, so forgetCompiledKernels() cannot touch a
    // destroyed kernel.
    std::erase(r.kernels, this);
}

// Destroys the Compiled object along with its cached variants, so a pointer obtained earlier from
// compiled() must not be used afterwards.
void Kernel::forgetCompiled() const
{
    std::lock_guard lock(once_->mutex);
    once_->tried = false;
    compiled_.reset();
    failure_.clear();
}

// Returns null when the kernel cannot be built, leaving the reason in failure_. The lock is held
// throughout compilation, so threads arriving together wait and share one result.
const Kernel::Compiled* Kernel::compiled() const
{
    std::lock_guard lock(once_->mutex);
    if (once_->tried) return compiled_.get();
    once_->tried = true;
    // The static's initialiser runs once per process, so the release hook is installed a single
    // time, by whichever kernel gets here first.
    static const bool forgetsWithTheDevice = (gpu::Device::onRelease(forgetCompiledKernels), true);
    (void)forgetsWithTheDevice;
    gpu::Device* device = gpu::Device::shared();
    if (!device) {
        failure_ = gpu::Device::unavailableReason();
        return nullptr;
    }
    std::vector<Parameter> parameters;
    std::string text;
    if (!detail::buildKernelProgram(kind_, name_, source_, options_.prelude, {}, text, parameters, failure_))
        return nullptr;
    auto program = device->compileProgram({"", text, name_});
    if (!program.ok()) {
        failure_ = program.error().message;
        return nullptr;
    }
    auto c = std::make_unique<Compiled>();
    c->parameters = std::move(parameters);
    for (Parameter p : c->parameters) c->imageCount += p == Parameter::image;
    c->program = program.value();
    compiled_ = std::move(c);
    return compiled_.get();
}

// The plain key returns the base program without locking. Other keys are looked up and, if new,
// compiled under the lock, so two threads never build the same variant twice.
Result<std::shared_ptr<gpu::Program>, std::string> Kernel::Compiled::variant(const Kernel& kernel,
                                                                             const detail::VariantKey& key) const
{
    if (key.isPlain()) return program;
    std::lock_guard lock(mutex);
    auto found = variants.find(key);
    if (found != variants.end()) return found->second;
    // Called on the spot so that each early return ends up in made. Failures are cached like
    // successes, which spares later renders from recompiling a variant that cannot work.
    auto made = [&]() -> Result<std::shared_ptr<gpu::Program>, std::string> {
        gpu::Device* device = gpu::Device::shared();
        if (!device) return fail(gpu::Device::unavailableReason());
        std::string text, failure;
        // The same source yields the parameter list already stored in this object, so this copy is
        // dropped.
        std::vector<Parameter> unused;
        if (!detail::buildKernelProgram(kernel.kind(), kernel.name(), kernel.source_, kernel.options().prelude, key,
                                        text, unused, failure))
            return fail(failure);
        auto p = device->compileProgram({"", text, kernel.name()});
        if (!p.ok()) return fail(p.error().message);
        return p.value();
    }();
    variants.emplace(key, made);
    return made;
}

bool Kernel::available() const { return compiled() != nullptr; }

std::string Kernel::failure() const
{
    // Makes sure an attempt has been made. It locks and unlocks the mutex itself, so it must run
    // before the lock below; std::mutex is not recursive.
    compiled();
    std::lock_guard lock(once_->mutex);
    return failure_;
}

// An empty extent or a kernel that cannot be built gives nullopt, which callers must handle; a
// wrong number or type of arguments is a programming error and throws. Compilation comes first
// because the expected parameters are known from the compiled state.
std::optional<Image> Kernel::apply(const Extent& extent, const std::vector<KernelArgument>& arguments,
                                   RegionOfInterest roi) const
{
    if (extent.isEmpty()) return std::nullopt;
    const Compiled* c = compiled();
    if (!c) return std::nullopt;
    if (arguments.size() != c->parameters.size())
        throw std::logic_error(name_ + " takes " + std::to_string(c->parameters.size()) + " arguments, not "
                               + std::to_string(arguments.size()));
    auto n = std::make_shared<detail::Node>();
    n->kind = detail::Node::Kind::kernel;
    // The node keeps a plain pointer, so the kernel must outlive the images made from it.
    n->kernel = this;
    n->extent = extent;
    n->roi = std::move(roi);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const KernelArgument& a = arguments[i];
        bool ok = false;
        switch (c->parameters[i]) {
        case Parameter::image:
            if (auto* image = std::get_if<Image>(&a)) {
                // Inputs are added in parameter order, which matches the sampler indices in the
                // generated main().
                n->inputs.push_back(image->shared());
                ok = true;
            }
            break;
        // An int is accepted for a float but stored unchanged, so code reading the arguments must
        // handle an int in a float's place.
        case Parameter::float1: ok = std::holds_alternative<float>(a) || std::holds_alternative<int>(a); break;
        case Parameter::int1: ok = std::holds_alternative<int>(a); break;
        case Parameter::vec2: ok = std::holds_alternative<Vec2>(a); break;
        case Parameter::vec3: ok = std::holds_alternative<Vec3>(a); break;
        case Parameter::vec4: ok = std::holds_alternative<Vec4>(a); break;
        }
        if (!ok) {
            // The kinds in the order of both Parameter and KernelArgument.
            static const char* const kinds[] = {"an image", "a float", "an int", "a vec2", "a vec3", "a vec4"};
            throw std::logic_error(name_ + ": argument " + std::to_string(i) + " takes "
                                   + kinds[std::size_t(c->parameters[i])] + ", given " + kinds[a.index()]);
        }
        // The placeholder keeps arguments aligned with parameters: for (Sampler, float) given an
        // image and 2.5, inputs holds the image and arguments holds 0 and 2.5, so index 1 still
        // matches rm_a1.
        if (c->parameters[i] == Parameter::image) n->arguments.emplace_back(0);
        else n->arguments.push_back(a);
    }
    return Image(std::shared_ptr<const detail::Node>(std::move(n)));
}

FilterRegistration::FilterRegistration(std::string name, std::function<Image(const Image&)> apply)
    : name_(std::move(name)), apply_(std::move(apply))
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Stores the address of this object, which must stay in place while it is listed.
    r.filters.push_back(this);
}

// Returns a copy, so the caller can iterate without holding the lock and may construct kernels
// meanwhile. The pointers are good only as long as the kernels live.
std::vector<const Kernel*> registeredKernels()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.kernels;
}

std::vector<const FilterRegistration*> registeredFilters()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.filters;
}

// A negative inset grows the rectangle on each side: with r = 3, a width of 20 becomes 26. The
// input index is ignored, so all inputs get the same margin.
RegionOfInterest expandROI(double r)
{
    return [r](int, const Rect& rect) { return rect.insetBy(-r, -r); };
}

// As expandROI() with two more pixels on each side: r = 3 turns a width of 20 into 30.
RegionOfInterest expandROIPlusTwo(double r)
{
    return [r](int, const Rect& rect) { return rect.insetBy(-(r + 2), -(r + 2)); };
}

// Asks for the single pixel at the origin whatever area is being drawn, for inputs whose content
// is one value.
RegionOfInterest unitPixelROI()
{
    return [](int, const Rect&) { return Rect{0, 0, 1, 1}; };
}

} // namespace ravelmoss::image
