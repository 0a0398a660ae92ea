#pragma once

#include "base/UUID.h"
#include "core/model/JSONCodec.h"
#include "core/model/TransitionKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss {

// The lines a `trailerCard` or `computerTerminal` transition shows, written
// about the two shots it joins by the language model or taken from the
// built-in lines below. Texts are upper case; their ellipsis is the single
// character "…".
struct TransitionScript {
    // What a vision pass saw in one shot. The empty sight stands for a shot
    // that gave no picture.
    struct Sight {
        // Things in the foreground, most prominent first.
        std::vector<std::string> things;
        // Words naming the place, most confident first.
        std::vector<std::string> scene;
        std::int64_t people = 0;

        // "3 HUMANS", "HUMAN", or the first thing (else the first scene word)
        // in capitals; absent when nothing was seen.
        std::optional<std::string> subjectLabel() const;
        // The first scene word whose capitals differ from the subject label.
        std::optional<std::string> locationLabel() const;

        bool operator==(const Sight&) const = default;
    };

    // A request for a script; a key of the media catalog's tables.
    struct Request {
        struct Shot {
            UUID mediaID;
            // The time of the picture to describe, on the media's own time line.
            double seconds = 0;

            bool operator==(const Shot&) const = default;
        };

        TransitionKind kind = TransitionKind::computerTerminal;
        Shot from;
        Shot to;

        bool operator==(const Request&) const = default;
    };

    std::vector<std::string> lines;

    // Fixed lines shown while nothing is known about the shots.
    static std::vector<std::string> placeholderLines(TransitionKind kind);
    static TransitionScript placeholder(TransitionKind kind);
    // Lines made without the language model from what the shots show. Never
    // fails; only `trailerCard` reads the second sight.
    static std::vector<std::string> fallbackLines(TransitionKind kind, const Sight& first,
                                                  const Sight& second);
    static std::vector<std::string> fallback(TransitionKind kind, const Sight& first, const Sight& second)
    {
        return fallbackLines(kind, first, second);
    }
    static TransitionScript fromTemplate(TransitionKind kind, const Sight& first, const Sight& second);

    bool operator==(const TransitionScript&) const = default;
};

// The results are JSON objects named after their fields, every member
// required; the requests have no JSON form.
void toJSON(JSONObjectWriter& out, const TransitionScript& script);
void fromJSON(const JSONObjectReader& in, TransitionScript& script);
void toJSON(JSONObjectWriter& out, const TransitionScript::Sight& sight);
void fromJSON(const JSONObjectReader& in, TransitionScript::Sight& sight);

// `start` plus the code points of all the text's scalars; picks a line
// deterministically from a label.
std::int64_t unicodeScalarSum(std::int64_t start, std::string_view text);

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::TransitionScript::Request::Shot> {
    std::size_t operator()(const ravelmoss::TransitionScript::Request::Shot& shot) const noexcept;
};

template <>
struct std::hash<ravelmoss::TransitionScript::Request> {
    std::size_t operator()(const ravelmoss::TransitionScript::Request& request) const noexcept;
};
