#include "platform/port_access.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace oriel::platform {

namespace {

// The reentrant lookups: jobs on several ports check at the same time.
std::optional<std::string> group_name(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return std::string(found->gr_name);
}

std::optional<std::string> user_name(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return std::string(found->pw_name);
}

}  // namespace

std::optional<std::string> port_access_problem(const std::string& port) {
    struct stat info{};
    if (::stat(port.c_str(), &info) != 0) return std::nullopt;
    // The effective ids, as opening the device would use them.
    if (::faccessat(AT_FDCWD, port.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES) return std::nullopt;

    std::string message = "无法使用串口 " + port + ": 当前用户没有该串口的读写权限\n";
    const auto group = group_name(info.st_gid);
    // Joining root's group would be no fix anyone should be told to make.
    if (group && info.st_gid != 0 && (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP)) {
        message += "该串口属于用户组 " + *group + "，请把当前用户加入该组: sudo usermod -aG " + *group + " " +
                   user_name(::geteuid()).value_or("$USER") +
                   "\n然后注销并重新登录（或重启电脑），新的组成员身份才会生效";
    } else {
        message += "请让管理员为当前用户开放该串口的读写权限";
    }
    return message;
}

}  // namespace oriel::platform
