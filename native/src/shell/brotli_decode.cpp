/*
 * Decompresses a Brotli stream held entirely in memory, running the streaming decoder in a loop
 * and enlarging the output string whenever it fills up.
 */
#include "shell/brotli_decode.hpp"

#include <brotli/decode.h>

#include <memory>

namespace oriel::shell {

std::optional<std::string> brotli_decode(std::span<const unsigned char> data) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    // Text compresses about four to one; start there so that most pages
    // decode without growing the buffer.
    std::string out(data.size() * 4 + 64, '\0');
    std::size_t available_in = data.size();
    const std::uint8_t* next_in = data.data();
    std::size_t written = 0;
    for (;;) {
        // Worked out anew on each turn, because resizing may move the buffer. The input pointer
        // and count carry over, as the decoder advances them itself.
        std::size_t available_out = out.size() - written;
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                                    nullptr);
        // The decoder lowers available_out by what it wrote: 100 input bytes start with a 464 byte
        // buffer, and 64 left over means 400 written.
        written = out.size() - available_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after the stream mean the entry is damaged.
                if (available_in != 0) return std::nullopt;
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The starting size is at least 64, even for empty input, so doubling does add
                // room.
                out.resize(out.size() * 2);
                break;
            // All the input was handed over at once, so a request for more means the stream is cut
            // short.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace oriel::shell
