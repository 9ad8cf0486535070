// A folder of local (Unix-domain) sockets private to the user, the way
// simulated devices are served: preparing the folder, listing its sockets
// and looking whether anyone accepts on one.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The per-user folder for run-time files called name: $XDG_RUNTIME_DIR/name
// when that is set, else /tmp/name-<user id>.
std::string UserRuntimeFolder(const std::string& name);

// Makes sure folder exists and no other user can change it. A missing
// folder is created with mode 0700 (its parent must exist). An existing one
// is used as it is, never changed: it must be a real folder (not a symbolic
// link) owned by this user that neither its group nor others may write.
// Returns false with problem set to a sentence for the operator and errno
// set (EPERM for an existing folder that fails those checks).
bool PreparePrivateFolder(const std::string& folder, std::string& problem);

// The names of the sockets in folder, in no particular order; symbolic
// links are not followed. Empty when the folder cannot be listed.
std::vector<std::string> ListSockets(const std::string& folder);

// The names of the sockets and of the regular files in folder, in no
// particular order; symbolic links are not followed. Empty when the folder
// cannot be listed.
std::vector<std::string> ListSocketsAndFiles(const std::string& folder);

enum class SocketState {
  kAccepting,  // a server accepts on it (or its queue of connections is full)
  kRefusing,   // a socket nobody accepts on: what a server killed outright leaves
  kMissing,    // no such file
  kOther,      // anything else: no access, another kind of socket, path too long
};

// Looks at the sequenced-packet socket at path with a connection attempt
// that never waits. A server accepting on it sees a connection that is
// closed at once.
SocketState ProbeSocket(const std::string& path);

}  // namespace plat
