#pragma once

#include "physics/Float3.h"
#include "physics/Pose.h"
#include "physics/Quaternion.h"
#include "physics/SimulationCache.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace CubePhysics {

// A small deterministic world of boxes and balls that fall under gravity,
// collide with each other and with planes that may move over time, and come
// to rest. A world is a fixed recording: the same bodies and settings give the
// same motion on any thread and in any order of reading. It is simulated once,
// ahead of need (startSimulating), and read back by time (poses).
class RigidBodies : public std::enable_shared_from_this<RigidBodies> {
    struct Passkey {};

public:
    // A box given by its half extents along its own axes.
    struct Box {
        Float3 halfExtents;
        bool operator==(const Box&) const = default;
    };
    // A sphere.
    struct Ball {
        float radius = 0;
        bool operator==(const Ball&) const = default;
    };
    using Shape = std::variant<Box, Ball>;

    struct Body {
        Shape shape;
        Float3 position;
        Quaternion orientation;
        // Simulated seconds before which the body stays put as an immovable obstacle.
        float release = 0;
        // Given to the body at its release, units per second.
        Float3 velocity;
        // Given to the body at its release, radians per second about the world axes.
        Float3 spin;
        float mass = 1;

        bool operator==(const Body&) const = default;
    };

    // The points p with normal · p = offset; bodies are kept where normal · p ≥ offset.
    struct Plane {
        Float3 normal;
        float offset = 0;
        bool operator==(const Plane&) const = default;
    };

    struct Settings {
        float gravity = 98;
        Float3 down = {0, -1, 0};
        // Seconds of motion the world simulates.
        float end = 2;
        // The planes in force at a simulated time. Called from whichever thread
        // simulates, under the world's lock: it must give the same list for the
        // same time and must not touch the world.
        std::function<std::vector<Plane>(float)> planes;
        float friction = 0.6f;
        float bounce = 0.2f;
        float bounceSpeed = 2;
        float drag = 0.05f;
        float spinDrag = 0.8f;
        float settleAfter = 0.3f;
        float touching = 0.01f;

        // The values above with the floor y = 0 as the one plane at every time.
        static Settings defaults();
    };

    struct Pair {
        int first = 0;
        int second = 0;
        bool operator==(const Pair&) const = default;
    };

    struct Cell {
        int x = 0;
        int y = 0;
        int z = 0;
        bool operator==(const Cell&) const = default;
    };

    class State;
    class Cache;

    // Recorded samples per simulated second.
    static constexpr int sampleRate = 60;
    // The fixed step: three per sample.
    static constexpr float stepLength = 1.0f / 180.0f;
    // Inputs beyond these would only exhaust memory or time: a world of more
    // bodies is made without bodies, a longer end is shortened to this.
    static constexpr std::int64_t largestBodyCount = 16384;
    static constexpr float longestEnd = 60;

    // A world at time 0 with every body waiting; nothing is simulated yet.
    // Values that would make the motion undefined are replaced first: a
    // position, velocity or spin that is not finite becomes 0, an undefined
    // orientation the identity, a mass that is not positive 1, and sizes are
    // kept between 0.0001 and 1,000,000.
    static std::shared_ptr<RigidBodies> make(std::vector<Body> bodies, Settings settings = Settings::defaults());
    RigidBodies(Passkey, std::vector<Body> bodies, Settings settings);
    ~RigidBodies();

    // Fixed after construction; readable from any thread.
    const std::vector<Body>& bodies() const;
    const Settings& settings() const;
    const std::vector<float>& inverseMass() const;
    const std::vector<Float3>& inverseInertia() const;
    const std::vector<std::uint8_t>& evenlyTurning() const;
    const std::vector<float>& reach() const;

    // One per body: 1 moving, 2 settled, 0 waiting.
    std::vector<int> phases() const;
    int sampleCount() const;
    float time() const;

    // Makes sure samples 0 … target exist, one sample per turn of the lock,
    // so that several threads advancing together never record one twice.
    void advance(int target);
    // The poses of all bodies at a time in seconds, clamped to 0 … end;
    // missing samples are simulated on the calling thread. Any thread.
    std::vector<Pose> poses(double time);
    std::vector<Pose> currentPoses() const;
    // Positions linearly, orientations along the shorter arc.
    static std::vector<Pose> blend(const std::vector<Pose>& a, const std::vector<Pose>& b, float fraction);

    // Simulates to the end on the background pool and returns at once.
    void startSimulating();
    void simulateToEnd();

private:
    mutable std::mutex lock_;
    std::unique_ptr<State> state_;
    std::vector<std::vector<Pose>> samples_;
};

// What the step changes and what the world derives from its bodies once.
// Not thread-safe on its own: RigidBodies runs it under its lock.
class RigidBodies::State {
public:
    State(std::vector<Body> bodies, Settings settings);

    // Fixed.
    std::vector<Body> bodies;
    Settings settings;
    std::vector<float> inverseMass;
    std::vector<Float3> inverseInertia;
    std::vector<std::uint8_t> evenlyTurning;
    std::vector<float> reach;

    // Changed by the step.
    std::vector<Float3> position;
    std::vector<Quaternion> orientation;
    std::vector<Float3> velocity;
    std::vector<Float3> spin;
    std::vector<std::uint8_t> moving;
    std::vector<std::uint8_t> settled;
    std::vector<int> still;
    float time = 0;
    // Head of each broad-phase cell's list of bodies; reused between steps, never shrinks.
    std::vector<int> cells;

    int count() const { return static_cast<int>(position.size()); }
    std::vector<int> phases() const;
    std::vector<Pose> currentPoses() const;

    void step(float dt);
    std::vector<Pair> broadphase();
    static Cell cellOf(Float3 position, Float3 lowest, float cellSize, Cell dimensions);

    // Contacts, each resolved the moment it is found.
    static constexpr int noBody = -1;
    Float3 applyInverseInertia(Float3 v, int body) const;
    void applyContact(int a, int b, Float3 rA, Float3 n, float penetration, float dt, Float3 rB = {});
    void planeImpulses(Float3 normal, float offset, float dt, int body);
    void ballContact(int i, int j, float dt);
    // The corners of box a inside box b.
    void boxCornerContacts(int a, int b, float dt);
    void pushOutOfPlane(Float3 normal, float offset, int body);
    void separatePair(int a, int b);

    // Call after changing an orientation by hand; the step keeps them in step itself.
    void refreshRotations();

private:
    // The separating axes of a pair of boxes and the sum of their projected
    // half extents on each, worked out on first need: orientations do not
    // change during the position passes, so one step computes each at most once.
    struct SeparatingAxes {
        std::uint16_t known = 0;
        std::uint16_t tooShort = 0;
        std::array<Float3, 15> axis;
        std::array<float, 15> extent;
    };

    void refreshRotation(int body);
    void separate(int a, int b, SeparatingAxes& axes);

    // The shape of each body, unpacked once for the inner loops.
    std::vector<std::uint8_t> isBall_;
    std::vector<Float3> halfExtents_;
    std::vector<float> radius_;
    // The rotation matrix of each current orientation, and a box's corner
    // offsets R (h ⊙ c) in world axes.
    std::vector<Matrix3> rotation_;
    std::vector<std::array<Float3, 8>> corners_;
};

// The last few worlds by key, so that the frames of one transition share one
// simulation while it is scrubbed back and forth.
class RigidBodies::Cache {
public:
    static constexpr std::size_t capacity = 6;

    // The one cache of the process.
    static Cache& shared();

    // The world cached under key; on a miss make() builds it, it is kept and
    // its background simulation started. Any thread.
    std::shared_ptr<RigidBodies> simulation(const std::string& key,
                                            const std::function<std::shared_ptr<RigidBodies>()>& make);

private:
    SimulationCache<RigidBodies> entries_{capacity};
};

} // namespace CubePhysics
