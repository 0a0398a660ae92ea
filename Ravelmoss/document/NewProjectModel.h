#pragma once

#include "core/model/Project.h"
#include "core/model/ProjectPreset.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

// A sidebar row of the new-project window: every template, or one category.
struct TemplateCategory {
    std::optional<PresetCategory> category; // none: all templates
    bool operator==(const TemplateCategory&) const = default;

    static std::vector<TemplateCategory> rows();
    QString title() const;
};

// Templates shown under one heading.
struct TemplateSection {
    std::optional<QString> title;
    std::optional<PresetCategory> category; // gives the heading a "Show All" button
    std::vector<ProjectPreset> presets;
    bool operator==(const TemplateSection&) const = default;
};

// The format of the last project made, as the settings keep it.
struct LastUsedFormat {
    std::int64_t width = 0, height = 0, fps = 0;
    bool operator==(const LastUsedFormat&) const = default;

    // "1920x1080x30": the integers between the x's; exactly three make a format.
    static std::optional<LastUsedFormat> parse(const QString& text);
    // The template that offers it again: "Last Used", "<fps> fps", in Video.
    ProjectPreset preset() const;
};

// The sections the grid shows for a sidebar row and a search text.
std::vector<TemplateSection> templateSections(const TemplateCategory& row, const QString& search,
                                              const std::optional<LastUsedFormat>& lastUsed);

// The entered format of a new project and what names it: the chosen preset
// while the size still matches it in either orientation, else the first
// built-in preset of that size.
struct ProjectFormat {
    std::int64_t width = 0, height = 0, fps = 30;
    bool hdr = false;
    std::optional<ProjectPreset> chosenPreset;

    std::optional<ProjectPreset> preset() const;
    std::optional<std::string> problem() const { return ProjectPreset::validate(width, height); }
    Project makeProject() const;
};

// The settings a created project leaves behind, and what they give back.
struct NewProjectSettings {
    static constexpr const char* lastSizeKey = "NewProject.lastSize";
    static constexpr const char* lastDynamicRangeKey = "NewProject.lastDynamicRange";

    static std::optional<LastUsedFormat> lastUsed();
    static bool lastWasHDR();
    static void remember(const Project& project);
};

} // namespace ravelmoss
