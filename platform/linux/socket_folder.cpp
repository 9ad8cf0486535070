/*
 * Chooses and checks a per-user folder for local sockets, lists what lies in it and tests whether
 * a socket has a server behind it. PreparePrivateFolder creates the folder, or accepts an existing
 * one once its type, owner and write permissions pass. The listings return bare entry names while
 * ProbeSocket takes a path, so a caller joins folder and name in between.
 */
#include "platform/socket_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

std::string UserRuntimeFolder(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/" + name;
  // /tmp is shared, so the user id keeps the folders of different users apart: name "app" for user
  // 1000 gives "/tmp/app-1000".
  return "/tmp/" + name + "-" + std::to_string(getuid());
}

namespace {

// Sets problem and errno; returns false.
bool Refuse(std::string& problem, std::string text, int error) {
  problem = std::move(text);
  errno = error;
  return false;
}

}  // namespace

bool PreparePrivateFolder(const std::string& folder, std::string& problem) {
  if (folder.empty()) return Refuse(problem, "no folder named", EINVAL);
  const bool created = mkdir(folder.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    return Refuse(problem, "cannot create " + folder + ": " + std::strerror(error), error);
  }
  struct stat st {};
  // lstat describes a link itself; stat would follow it, and the link check below could never
  // match.
  if (lstat(folder.c_str(), &st) != 0) {
    const int error = errno;
    return Refuse(problem, "cannot examine " + folder + ": " + std::strerror(error), error);
  }
  // Sockets in a folder that someone else can change could be anybody's:
  // such a folder is refused, not repaired, for it may be shared on purpose.
  if (S_ISLNK(st.st_mode)) {
    return Refuse(problem, folder + " is a symbolic link; name the folder itself", EPERM);
  }
  if (!S_ISDIR(st.st_mode)) return Refuse(problem, folder + " is not a folder", EPERM);
  if (st.st_uid != geteuid()) {
    return Refuse(problem, folder + " belongs to another user; name a folder of your own", EPERM);
  }
  // Only write permission for group and others counts: mode 0755 passes, 0775 is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Refuse(problem,
                  folder + " may be written by other users (mode " + mode +
                      "); name a folder only you may write",
                  EPERM);
  }
  return true;
}

namespace {

std::vector<std::string> ListOfKinds(const std::string& folder, bool files) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    struct stat st {};
    // Links are not followed, so a link to a socket is not listed. An entry that vanishes after
    // readdir fails here and is left out.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISSOCK(st.st_mode) || (files && S_ISREG(st.st_mode)))) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

}  // namespace

std::vector<std::string> ListSockets(const std::string& folder) {
  return ListOfKinds(folder, false);
}

std::vector<std::string> ListSocketsAndFiles(const std::string& folder) {
  return ListOfKinds(folder, true);
}

SocketState ProbeSocket(const std::string& path) {
  sockaddr_un addr{};
  // The terminating NUL must fit too: with Linux's 108 bytes, a path of 107 is accepted and one of
  // 108 gives kOther.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return SocketState::kOther;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so a server that no longer accepts (its queue full) can
  // never hold the caller up.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SocketState::kOther;
  const int result = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Copied before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  // On a non-blocking Unix socket EAGAIN means the listener's queue is full, so a server does
  // exist.
  if (result == 0 || error == EAGAIN) return SocketState::kAccepting;
  if (error == ECONNREFUSED) return SocketState::kRefusing;
  if (error == ENOENT) return SocketState::kMissing;
  return SocketState::kOther;
}

}  // namespace plat
