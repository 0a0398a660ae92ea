#pragma once

// One link of an Ogg file as FFmpeg's demuxer is given it to read: its bytes
// alone, as a file of its own, without the pages foreign to its stream.
// FFmpeg's one demuxer over a whole chained file starts its times again at
// each link and seeks by them; and a foreign page in the middle of a link it
// refuses, or, when it begins a stream, reads in place of the link's and
// then refuses every page of the link after it.

#include "platform/av/internal/FFmpegSupport.h"
#include "platform/av/internal/OggLinks.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss::av::ogg {

class LinkInput {
public:
    // Opens link `index` of the file, and `context` on it: a demuxer that
    // must not outlive the input. Null when the file can't be read.
    static std::unique_ptr<LinkInput> open(const std::string& path, const Links& links, std::size_t index,
                                           ffmpeg::FormatContext& context);
    ~LinkInput();
    LinkInput(const LinkInput&) = delete;
    LinkInput& operator=(const LinkInput&) = delete;

    // Where, among the bytes the demuxer reads, foreign pages were left
    // out, in order.
    const std::vector<std::int64_t>& cuts() const { return cuts_; }

private:
    LinkInput() = default;
    static int readBytes(void* opaque, std::uint8_t* into, int size);
    static std::int64_t seekTo(void* opaque, std::int64_t offset, int whence);

    // A run of the link's own bytes: where it lies among the bytes read,
    // and in the file.
    struct Run {
        std::int64_t at = 0;
        std::int64_t fileAt = 0;
        std::int64_t size = 0;
    };
    std::FILE* file_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::vector<Run> runs_;
    std::vector<std::int64_t> cuts_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

} // namespace ravelmoss::av::ogg
