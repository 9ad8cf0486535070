// Texts the window backends show on their own, the same in every backend.
#pragma once

namespace velk::ui {

// The file dialog gave a path with characters the station's code page
// cannot hold; followed by the path on a line of its own.
inline constexpr char kPathOutsideCodePage[] =
    "This path has characters the station's code page cannot hold; choose a file whose "
    "path it can:\n";

}  // namespace velk::ui
