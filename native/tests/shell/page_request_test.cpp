/*
 * Checks resolve_page, which turns the address a page asks for into a stored file, its content
 * type and its bytes. The fixture's table joins the pages embedded by the build with one image
 * made in memory, and the expected bytes are read from the same pages on disk. An address that
 * matches nothing falls back to /index.html, so an empty result is left for a table without that
 * file.
 */
#include "shell/page_request.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace oriel::shell {
namespace {

// The key brings its own leading "/", so it is appended to the folder as it is. Binary mode keeps
// line ends untouched on Windows, where a text read would differ from the stored bytes. A file
// that cannot be opened reads as an empty string.
std::string fixture(std::string_view key) {
    std::ifstream in(std::string(PAGES_DIR) + std::string(key), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture folder as embedded by the build, plus an image, whose type only
// its first bytes tell.
class PageTableFixture : public testing::Test {
protected:
    // Copies the built table into a vector because a row has to be added. Members are initialised
    // before this body runs, so png already holds its bytes.
    PageTableFixture() {
        auto built = stored_pages();
        files.assign(built.begin(), built.end());
        files.push_back({"/icon.png", png});
    }

    // Only the opening bytes of a PNG, not a whole image: enough for a type that is told by first
    // bytes.
    const std::vector<unsigned char> png{0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n',
                                         0,    0,   0,   '\r', 'I',  'H',  'D',  'R'};
    std::vector<StoredFile> files;
};

struct Case {
    const char* address;
    const char* file;
    const char* type;
};

TEST_F(PageTableFixture, ResolvesAddressesToStoredFilesAndTypes) {
    // "/sync/?env=vesk" loses its query and then one "/", leaving "/sync", which finds /sync.html.
    // "/sync%2F" has no "/" to cut, so decoding leaves "/sync/", which finds nothing. Broken
    // escapes such as "/%zzsync" also get the index instead of an error.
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto page = resolve_page(c.address, files);
        // Stops the test here on an empty result, since the lines below dereference it.
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->file, c.file);
        EXPECT_EQ(page->content_type, c.type);
    }
}

TEST_F(PageTableFixture, ServesTheStoredBytes) {
    // These keys are exact file names, so each serves both as the address and as the path on disk.
    // /notes.txt shows that being typed as HTML leaves the bytes alone.
    for (const char* key : {"/index.html", "/sync.txt", "/assets/app.js", "/docs/index.html", "/notes.txt"}) {
        SCOPED_TRACE(key);
        auto page = resolve_page(key, files);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->body, fixture(key));
    }
}

TEST(PageRequest, IsEmptyOnlyWhenTheTableHasNoIndex) {
    const std::vector<unsigned char> page{'<', 'p', '>'};
    const StoredFile no_index[] = {{"/sync.html", page}};
    // Having some other page is not enough: without /index.html there is nothing to fall back to.
    EXPECT_FALSE(resolve_page("/", no_index).has_value());
    const StoredFile index_only[] = {{"/index.html", page}};
    EXPECT_EQ(resolve_page("/anything", index_only)->file, "/index.html");
}

}  // namespace
}  // namespace oriel::shell
