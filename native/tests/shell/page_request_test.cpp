#include "shell/page_request.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace oriel::shell {
namespace {

std::string fixture(std::string_view key) {
    std::ifstream in(std::string(PAGES_DIR) + std::string(key), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(std::string_view data) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data());
    out.resize(size);
    return out;
}

// The fixture folder as embedded by the build, plus entries that the build
// cannot produce from files: an image and entries whose data is damaged.
class PageTableFixture : public testing::Test {
protected:
    PageTableFixture() {
        auto built = stored_pages();
        files.assign(built.begin(), built.end());
        files.push_back({"/icon.png", png});
        files.push_back({"/broken", garbage});
        files.push_back({"/broken.html", broken_html});
        files.push_back({"/truncated.html", truncated});
    }

    const std::vector<unsigned char> png = compress(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const std::vector<unsigned char> garbage{0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
    const std::vector<unsigned char> broken_html = compress("<!doctype html><title>broken.html</title>");
    const std::vector<unsigned char> truncated = [this] {
        auto whole = compress("<!doctype html><title>never served</title>");
        whole.resize(whole.size() / 2);
        return whole;
    }();
    std::vector<StoredFile> files;
};

struct Case {
    const char* address;
    const char* file;
    const char* type;
};

TEST_F(PageTableFixture, ResolvesAddressesToStoredFilesAndTypes) {
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/?env=vesk#top", "/index.html", "text/html"},
        {"/sync", "/sync.html", "text/html"},
        {"/sync/", "/sync.html", "text/html"},
        {"/sync?env=vesk&firmwarePath=%2Fopt%2Ffw&includeLittleFS=true", "/sync.html", "text/html"},
        {"/sync#progress", "/sync.html", "text/html"},
        {"/sync/?env=vesk", "/sync.html", "text/html"},
        {"/sync.html", "/sync.html", "text/html"},
        {"/sync%2Ehtml", "/sync.html", "text/html"},
        {"/sync%2ehtml?x=%2E", "/sync.html", "text/html"},
        {"/sync.txt?_rsc=1a2b", "/sync.txt", "text/plain"},
        {"/404", "/404.html", "text/html"},
        {"/theme.css", "/theme.css", "text/css"},
        {"/assets/app.js?v=2", "/assets/app.js", "text/javascript"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/icon.png", "/icon.png", "image/png"},
        // Types come from the bytes before the extension.
        {"/notes.txt", "/notes.txt", "text/html"},
        {"/blob.bin", "/blob.bin", "text/html"},
        // Unknown paths get the configuration page, typed by its bytes.
        {"/nowhere", "/index.html", "text/html"},
        {"/nowhere.js", "/index.html", "text/html"},
        {"/assets/missing.css?x", "/index.html", "text/html"},
        // Only one trailing "/" goes.
        {"/sync//", "/index.html", "text/html"},
        // A "/" that is percent-encoded is decoded after the slash is cut.
        {"/sync%2F", "/index.html", "text/html"},
        {"/sync%", "/index.html", "text/html"},
        {"/%zzsync", "/index.html", "text/html"},
        // The query and fragment never take part, even when they look like paths.
        {"/?/sync", "/index.html", "text/html"},
        {"/#/sync.txt", "/index.html", "text/html"},
        // Damaged data counts as missing; the next candidate is tried.
        {"/broken", "/broken.html", "text/html"},
        {"/truncated", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto page = resolve_page(c.address, files);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->file, c.file);
        EXPECT_EQ(page->content_type, c.type);
    }
}

TEST_F(PageTableFixture, ServesTheStoredBytesDecompressed) {
    for (const char* key : {"/index.html", "/sync.txt", "/assets/app.js", "/docs/index.html", "/notes.txt"}) {
        SCOPED_TRACE(key);
        auto page = resolve_page(key, files);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->body, fixture(key));
    }
}

TEST(PageRequest, IsEmptyOnlyWhenTheTableHasNoUsableIndex) {
    const std::vector<unsigned char> damaged{1, 2, 3};
    const StoredFile no_index[] = {{"/sync.html", damaged}};
    EXPECT_FALSE(resolve_page("/", no_index).has_value());
    const StoredFile damaged_index[] = {{"/index.html", damaged}};
    EXPECT_FALSE(resolve_page("/anything", damaged_index).has_value());
}

}  // namespace
}  // namespace oriel::shell
