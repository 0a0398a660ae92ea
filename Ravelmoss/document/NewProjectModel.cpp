/*
 * Turns the built-in presets into the sections of the template grid, names an entered size by a
 * preset, and carries the last project's format from one new-project window to the next.
 * NewProjectSettings::remember writes the size and rate as one string that LastUsedFormat::parse
 * reads back, so the two must change together. What comes back becomes a preset of its own, which
 * templateSections puts at the head of the grid.
 */
#include "Ravelmoss/document/NewProjectModel.h"

#include <QRegularExpression>
#include <QSettings>

namespace ravelmoss {

namespace newProjectModel {
namespace {

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Holds the size in both spellings, "1920x1080" and "1920 × 1080", so that a search finds either.
// The text is lowercased because templateSections lowercases the query.
QString searchText(const ProjectPreset& p)
{
    const QString w = QString::number(p.width), h = QString::number(p.height);
    return (qs(p.name) + ' ' + qs(p.detail) + ' ' + qs(rawValue(p.category)) + ' ' + w + 'x' + h + ' ' + w
            + QStringLiteral(" × ") + h)
        .toLower();
}

} // namespace
} // namespace newProjectModel

std::vector<TemplateCategory> TemplateCategory::rows()
{
    // The order matters: the window uses a row's index here as its index in the sidebar and starts
    // on row 0, all templates.
    return {{std::nullopt}, {PresetCategory::appStore}, {PresetCategory::video}, {PresetCategory::social}};
}

QString TemplateCategory::title() const
{
    return category ? newProjectModel::qs(rawValue(*category)) : QStringLiteral("All Templates");
}

std::optional<LastUsedFormat> LastUsedFormat::parse(const QString& text)
{
    std::vector<std::int64_t> numbers;
    for (const QString& piece : text.split(QLatin1Char('x'), Qt::SkipEmptyParts)) {
        bool ok = false;
        // An optional sign and digits, nothing else.
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        // A piece that is no integer is skipped and does not reject the text: "1920xabcx1080x30"
        // still gives 1920, 1080 and 30.
        if (!integer.match(piece).hasMatch())
            continue;
        const qlonglong value = piece.toLongLong(&ok);
        // A number too large for 64 bits fails here and is dropped like any other bad piece.
        if (ok)
            numbers.push_back(value);
    }
    if (numbers.size() != 3)
        return std::nullopt;
    return LastUsedFormat{numbers[0], numbers[1], numbers[2]};
}

ProjectPreset LastUsedFormat::preset() const
{
    return {"Last Used", std::to_string(fps) + " fps", width, height, PresetCategory::video};
}

std::vector<TemplateSection> templateSections(const TemplateCategory& row, const QString& search,
                                              const std::optional<LastUsedFormat>& lastUsed)
{
    using namespace newProjectModel;
    // Trimmed first, so that a search of spaces alone counts as no search.
    const QString query = search.trimmed().toLower();
    std::vector<ProjectPreset> matches;
    for (const ProjectPreset& p : ProjectPreset::all())
        if (query.isEmpty() || searchText(p).contains(query))
            matches.push_back(p);

    std::vector<TemplateSection> sections;
    // A category row gives exactly one section without a heading, even when nothing matches.
    if (row.category) {
        TemplateSection only;
        for (const ProjectPreset& p : matches)
            if (p.category == *row.category)
                only.presets.push_back(p);
        sections.push_back(std::move(only));
        return sections;
    }
    // The last format is offered only under all templates and only without a search; it is no part
    // of `matches`.
    if (query.isEmpty() && lastUsed)
        sections.push_back({QStringLiteral("Recent"), std::nullopt, {lastUsed->preset()}});
    for (PresetCategory category : {PresetCategory::appStore, PresetCategory::video, PresetCategory::social}) {
        // During a search the section carries no category, so its heading gets no "Show All"
        // button.
        TemplateSection section{newProjectModel::qs(rawValue(category)),
                                query.isEmpty() ? std::optional(category) : std::nullopt, {}};
        for (const ProjectPreset& p : matches)
            if (p.category == category)
                section.presets.push_back(p);
        if (!section.presets.empty())
            sections.push_back(std::move(section));
    }
    return sections;
}

std::optional<ProjectPreset> ProjectFormat::preset() const
{
    if (chosenPreset && chosenPreset->matches(width, height))
        return chosenPreset;
    // A preset of the entered orientation first: a landscape 1920 × 1080
    // named after a portrait phone reads as the wrong preset. A turned one
    // still names a size that only exists the other way round.
    for (const ProjectPreset& p : ProjectPreset::all())
        if (p.width == width && p.height == height)
            return p;
    for (const ProjectPreset& p : ProjectPreset::all())
        if (p.matches(width, height))
            return p;
    return std::nullopt;
}

Project ProjectFormat::makeProject() const
{
    // A rate below 1 becomes 30. The size goes in as it is, so callers check problem() or
    // ProjectPreset::validate first.
    Project project(width, height, fps >= 1 ? fps : 30);
    project.dynamicRange = hdr ? DynamicRange::hdr : DynamicRange::sdr;
    return project;
}

std::optional<LastUsedFormat> NewProjectSettings::lastUsed()
{
    const QVariant stored = QSettings().value(lastSizeKey);
    // With nothing stored, the value is an invalid QVariant, which fails this test too.
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return LastUsedFormat::parse(stored.toString());
}

bool NewProjectSettings::lastWasHDR()
{
    // A missing key reads as an empty string and so as SDR.
    return QSettings().value(lastDynamicRangeKey).toString() == QLatin1String("hdr");
}

void NewProjectSettings::remember(const Project& project)
{
    QSettings settings;
    settings.setValue(lastSizeKey, QStringLiteral("%1x%2x%3").arg(project.width).arg(project.height).arg(project.frameRate));
    settings.setValue(lastDynamicRangeKey, project.isHDR() ? QStringLiteral("hdr") : QStringLiteral("sdr"));
}

} // namespace ravelmoss
