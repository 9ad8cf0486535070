// Image files on the local file system: writing a whole volume so that the
// old file survives any failure, and reading a local folder into a tree.
#pragma once

#include <string>

#include "components/fatengine/fat_builder.h"

namespace fat {

// Builds the volume into a temporary file beside path and renames it over
// path only when everything was written, so path keeps its old content (or
// stays missing) on any failure: readers see the old image or the new one
// whole, never a part. The file is not flushed to the medium: an image is
// scratch work that the station rebuilds on every burn, and waiting for the
// disk would double the build time. path is a native path. Returns a
// BuildResult, with the reason in why.
int WriteImageFile(const std::string& path, const Layout& layout, const BuildOptions& options,
                   const Node& tree, std::string& why);

// How deep folders may nest below the root ReadLocalTree reads.
inline constexpr int kMaxFolderDepth = 64;

// Reads the folder at dir (a native path) into root: its files and
// subfolders with their sizes and times, sorted by name so that the same
// folder always gives the same image. Symbolic links count as what they
// point to. Returns false with a reason in why when dir cannot be listed,
// an entry is neither a file nor a folder, or folders nest deeper than
// kMaxFolderDepth.
bool ReadLocalTree(const std::string& dir, Node& root, std::string& why);

}  // namespace fat
