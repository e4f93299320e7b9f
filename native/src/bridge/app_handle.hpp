#pragma once

#include "bridge/emitter.hpp"
#include "bridge/file_chooser.hpp"
#include "bridge/runtime.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace oriel::bridge {

// What a command may use of the running application. Commands receive it from
// the registry; nothing in it ever comes from a page.
class AppHandle {
public:
    using ResourceDirFn = std::function<std::optional<std::filesystem::path>()>;

    AppHandle(ResourceDirFn resource_dir, Emitter& emitter, Runtime& runtime, FileChooser* file_chooser = nullptr)
        : resource_dir_(std::move(resource_dir)), emitter_(emitter), runtime_(runtime), file_chooser_(file_chooser) {}

    // Asked afresh on every call: absent when the application cannot tell it.
    std::optional<std::filesystem::path> resource_dir() const { return resource_dir_(); }
    Emitter& emitter() const { return emitter_; }
    Runtime& runtime() const { return runtime_; }
    // The window's file dialog; none in a program without a window.
    FileChooser* file_chooser() const { return file_chooser_; }

private:
    ResourceDirFn resource_dir_;
    Emitter& emitter_;
    Runtime& runtime_;
    FileChooser* file_chooser_;
};

}  // namespace oriel::bridge
