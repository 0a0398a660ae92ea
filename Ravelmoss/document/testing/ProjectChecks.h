#pragma once

// What tests of the editor ask of the projects a document holds: which of the
// project's rules they break, and how two projects that the same commands
// made differ, whatever identifiers each gave what it made.

#include "Ravelmoss/document/ProjectHistory.h"
#include "base/UUID.h"
#include "core/model/Project.h"
#include "core/model/ProjectConsistency.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

namespace ravelmoss::testing {

// The project's rules it breaks, one a line; empty when it keeps them all.
inline std::string problems(const Project& project)
{
    std::string text;
    for (const std::string& problem : checkConsistency(project))
        text += problem + "\n";
    return text;
}

// What every project the history can reach breaks of the project's rules:
// each step's two sides are what Undo and Redo lead to.
inline std::string problemsInHistory(const ProjectHistory& history)
{
    std::string text;
    for (int i = 0; i < history.count(); ++i) {
        const ProjectHistory::Step& step = history.step(i);
        for (const auto& [side, project] : {std::pair{"before", &step.before}, std::pair{"after", &step.after}})
            if (const std::string found = problems(*project); !found.empty())
                text += "step " + std::to_string(i) + " (" + step.name.toStdString() + ") " + side + ": " + found;
    }
    return text;
}

// The project's stored form with every identifier named by the order it
// first appears in: two projects that the same commands made, each giving
// the items it made identifiers of its own, read the same.
inline std::string withIdentifiersInOrder(const Project& project)
{
    const auto encoded = encodeProject(project);
    if (!encoded)
        return "(not encoded)";
    nlohmann::json stored = nlohmann::json::parse(*encoded);
    std::unordered_map<std::string, std::string> names;
    const std::function<void(nlohmann::json&)> rename = [&](nlohmann::json& value) {
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (UUID::parse(text)) {
                const std::string name = "#" + std::to_string(names.size());
                value = names.emplace(text, name).first->second;
            }
        } else if (value.is_structured()) {
            for (nlohmann::json& member : value)
                rename(member);
        }
    };
    rename(stored);
    return stored.dump(1);
}

// The lines of the two projects' stored forms that differ, by place; none
// when they read the same.
inline std::string linesThatDiffer(const Project& got, const Project& expected)
{
    std::istringstream a(withIdentifiersInOrder(got)), b(withIdentifiersInOrder(expected));
    std::string text, left, right;
    for (int line = 1;; ++line) {
        const bool more = bool(std::getline(a, left)), moreExpected = bool(std::getline(b, right));
        if (!more && !moreExpected)
            break;
        if (!more || !moreExpected || left != right)
            text += "line " + std::to_string(line) + ": " + (more ? left : "(none)") + " | expected " +
                    (moreExpected ? right : "(none)") + "\n";
    }
    return text;
}

} // namespace ravelmoss::testing
