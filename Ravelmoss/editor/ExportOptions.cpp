/*
 * Turns the choices made in the export sheet into settings for the exporter, and into the
 * sentences and figures that describe them. The bit rate and the expected size are both read back
 * from settings(), so the text speaks of the rate that the exporter is given. Whether the movie
 * has sound is worked out by hasAudio() and handed by the caller to the methods that need it.
 * Nothing is kept between calls.
 */
#include "Ravelmoss/editor/ExportOptions.h"

#include "core/media/MediaCatalog.h"
#include "core/model/Project.h"
#include "core/model/Timecode.h"

#include <cmath>
#include <cstdio>

namespace ravelmoss {

namespace {

// The buffer holds 63 characters and the terminator; snprintf cuts anything longer instead of
// writing past the end.
std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

double ExportOptions::factor(Quality quality)
{
    switch (quality) {
    case Quality::standard:
        return 0.6;
    case Quality::high:
        return 1.0;
    case Quality::best:
        return 2.0;
    }
    // Reached only by a number cast to Quality that is none of its values; it counts as high.
    return 1.0;
}

ExportSettings ExportOptions::settings(const Project& project) const
{
    ExportSettings settings;
    settings.container = container;
    settings.videoBitRate =
        static_cast<std::int64_t>(factor(quality) * static_cast<double>(ExportSettings::suggestedBitRate(project)));
    // Passed on as chosen, whether or not the project has sound or is HDR; isHDRExport() is what
    // combines the HDR choice with the project's range.
    settings.silentAudioWhenEmpty = silentAudio;
    settings.hdr = hdr;
    return settings;
}

bool ExportOptions::isHDRExport(const Project& project) const
{
    return project.dynamicRange == DynamicRange::hdr && hdr;
}

bool ExportOptions::hasAudio(const Project& project, const MediaCatalog* catalog)
{
    const auto heard = [catalog](const MediaItem& media) {
        return catalog ? catalog->hasAudio(media) : media.hasAudio;
    };
    for (const Clip& clip : project.clips) {
        if (clip.muted || clip.audioDetached.value_or(false))
            continue;
        if (const auto media = project.mediaItem(clip.mediaID); media && heard(*media))
            return true;
    }
    // An unmuted audio clip counts at once: neither its media item nor the catalog is asked.
    for (const AudioClip& clip : project.audioClips)
        if (!clip.muted)
            return true;
    for (const OverlayClip& overlay : project.overlays) {
        if (overlay.muted)
            continue;
        if (const auto media = project.mediaItem(overlay.mediaID);
            media && media->kind == MediaKind::video && heard(*media))
            return true;
    }
    return false;
}

std::int64_t ExportOptions::estimatedBytes(const Project& project, bool hasAudio) const
{
    if (project.frameRate <= 0)
        return 0;
    const ExportSettings chosen = settings(project);
    // A silent track is counted at the same rate as a real one.
    const double audioRate = hasAudio || chosen.silentAudioWhenEmpty ? 256000.0 : 0.0;
    const double seconds = static_cast<double>(project.totalFrames()) / static_cast<double>(project.frameRate);
    // Ten seconds at 10,000,000 bit/s with audio give 10 × 10,256,000 ÷ 8 = 12,820,000 bytes,
    // shown as "12.8 MB".
    return static_cast<std::int64_t>(seconds * (static_cast<double>(chosen.videoBitRate) + audioRate) * 0.125);
}

std::string ExportOptions::qualityInfo(const Project& project, bool hasAudio) const
{
    const std::string codec = isHDRExport(project) ? "10-bit HEVC" : "H.264";
    const double megabits = static_cast<double>(settings(project).videoBitRate) / 1000000.0;
    return codec + " at " + printed("%.1f", megabits) + " Mbit/s, about " +
           formatByteCount(estimatedBytes(project, hasAudio)) + ".";
}

std::string ExportOptions::hdrInfo(const Project& project) const
{
    return isHDRExport(project)
               ? "HLG, as phones record. Highlights show on HDR screens; other screens show it toned down."
               : "SDR, for any screen. Highlights are eased into white.";
}

std::string ExportOptions::audioInfo(bool hasAudio)
{
    return hasAudio ? "The movie's sound, as AAC stereo."
                    : "The movie has no sound. Some players and upload services expect an audio track.";
}

std::vector<std::pair<std::string, std::string>> ExportOptions::specs(const Project& project, bool hasAudio) const
{
    const std::string audio = hasAudio ? "Stereo 48 kHz" : silentAudio ? "Silent" : "None";
    return {
        {"Resolution", std::to_string(project.width) + " × " + std::to_string(project.height)},
        {"Frame Rate", std::to_string(project.frameRate) + " fps"},
        {"Range", isHDRExport(project) ? "HDR HLG" : "SDR"},
        {"Audio", audio},
        {"Duration", Timecode::string(project.totalFrames(), project.frameRate)},
    };
}

std::string formatByteCount(std::int64_t bytes)
{
    if (bytes <= 0)
        return "Zero KB";
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const double value = static_cast<double>(bytes);
    // The limits lie where rounding would reach 1000 of a unit: 999,499 bytes are "999 KB", while
    // 999,500 become "1.0 MB" rather than "1000 KB". In the same way 999,950,000 bytes become
    // "1.00 GB".
    if (value < 999500.0)
        return printed("%.0f", std::round(value / 1e3)) + " KB";
    if (value < 999950000.0)
        return printed("%.1f", value / 1e6) + " MB";
    return printed("%.2f", value / 1e9) + " GB";
}

} // namespace ravelmoss
