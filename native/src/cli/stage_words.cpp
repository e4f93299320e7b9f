/*
 * Finds a stage in a fixed table of word pairs by searching on each pair's first member.
 */
#include "cli/stage_words.hpp"

#include <algorithm>
#include <utility>

namespace oriel::cli {

namespace {

constexpr std::pair<std::string_view, std::string_view> words[] = {
    {"waiting", "等待"}, {"preparing", "准备"}, {"verifying", "校验"}, {"connecting", "连接"},
    {"warning", "警告"}, {"flashing", "烧录"},  {"completed", "完成"},
};

}  // namespace

std::string_view stage_word(std::string_view stage) {
    const auto found = std::ranges::find(words, stage, &std::pair<std::string_view, std::string_view>::first);
    // An unknown stage comes back as the caller's own view, valid only while that text lives.
    return found == std::end(words) ? stage : found->second;
}

}  // namespace oriel::cli
