/*
 * Presents one link of an Ogg file to libavformat as a seekable file of its own. Opening it maps
 * the link's bytes, less the foreign pages, onto runs; the read and seek callbacks then share one
 * position, counted in that joined-up view. Seeking only moves the position, and reading turns it
 * into a file offset.
 */
#include "platform/av/internal/OggLinkInput.h"

#include <algorithm>

namespace ravelmoss::av::ogg {
namespace {

constexpr int kBufferBytes = 32768;

} // namespace

std::unique_ptr<LinkInput> LinkInput::open(const std::string& path, const Links& links, std::size_t index,
                                           ffmpeg::FormatContext& context)
{
    ffmpeg::initialise();
    if (index >= links.links.size())
        return nullptr;
    const Link& link = links.links[index];
    std::unique_ptr<LinkInput> input(new LinkInput);
    input->file_ = std::fopen(path.c_str(), "rb");
    if (!input->file_)
        return nullptr;
    std::int64_t from = link.begin;
    // Needs the foreign pages in file order. For a link at 100 to 500 with a foreign page of 50
    // bytes at 200, the runs are {0, 100, 100} and {100, 250, 250}, the cut is 100 and the size
    // 350. Adjacent foreign pages add a cut each but no empty run, so run starts stay distinct.
    for (const Span& foreign : links.foreignPages) {
        if (foreign.at < from || foreign.at >= link.end)
            continue;
        if (foreign.at > from)
            input->runs_.push_back({input->size_, from, foreign.at - from});
        input->size_ += foreign.at - from;
        input->cuts_.push_back(input->size_);
        from = std::min(foreign.at + foreign.size, link.end);
    }
    if (link.end > from)
        input->runs_.push_back({input->size_, from, link.end - from});
    input->size_ += std::max<std::int64_t>(0, link.end - from);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer)
        return nullptr;
    input->io_ = avio_alloc_context(buffer, kBufferBytes, 0, input.get(), &LinkInput::readBytes, nullptr,
                                    &LinkInput::seekTo);
    if (!input->io_) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return nullptr;
    opened->pb = input->io_;
    // Leaves pb to its creator: closing the demuxer doesn't free it, the destructor here does.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", ffmpeg::formatWhitelist(), 0);
    const int status = avformat_open_input(&opened, "", av_find_input_format("ogg"), &options);
    av_dict_free(&options);
    if (status < 0)
        return nullptr;
    context.reset(opened);
    return input;
}

LinkInput::~LinkInput()
{
    if (io_) {
        // The buffer is freed through io_ because libavformat may have replaced the one allocated
        // in open.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (file_)
        std::fclose(file_);
}

int LinkInput::readBytes(void* opaque, std::uint8_t* into, int size)
{
    auto& input = *static_cast<LinkInput*>(opaque);
    // Finds the first run starting after the position; the one before it holds the position.
    const auto run = std::upper_bound(input.runs_.begin(), input.runs_.end(), input.position_,
                                      [](std::int64_t at, const Run& r) { return at < r.at; });
    if (run == input.runs_.begin() || input.position_ >= input.size_)
        return AVERROR_EOF;
    const Run& within = *std::prev(run);
    const std::int64_t offset = input.position_ - within.at;
    if (offset >= within.size)
        return AVERROR_EOF;
    // A read stops at its run's end, so it may return less than asked; the next call carries on in
    // the following run, past the foreign page.
    const std::size_t wanted = std::size_t(std::min<std::int64_t>(size, within.size - offset));
    if (fseeko(input.file_, off_t(within.fileAt + offset), SEEK_SET) != 0)
        return AVERROR(EIO);
    const std::size_t got = std::fread(into, 1, wanted, input.file_);
    if (got == 0)
        return AVERROR_EOF;
    input.position_ += std::int64_t(got);
    return int(got);
}

std::int64_t LinkInput::seekTo(void* opaque, std::int64_t offset, int whence)
{
    auto& input = *static_cast<LinkInput*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return input.size_;
    std::int64_t to = offset;
    if (whence == SEEK_CUR)
        to += input.position_;
    else if (whence == SEEK_END)
        to += input.size_;
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    if (to < 0)
        return AVERROR(EINVAL);
    // A position past the end is accepted; the next read there reports end of file.
    input.position_ = to;
    return to;
}

} // namespace ravelmoss::av::ogg
