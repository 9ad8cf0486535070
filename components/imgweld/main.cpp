// imgweld: builds a complete FAT image from an image description.
//   imgweld DESCRIPTION [SECOND]
// SECOND is accepted and not used. The image named by the description's
// "fsname" is written through a temporary file, so on any failure the old
// image stays as it was. Exit codes: 0 done, 1 bad command line or
// description, 2 the content cannot be stored in the described volume, 3 a
// file could not be read or written.
#include <clocale>
#include <cstdio>
#include <string>

#include "components/fatengine/image_file.h"
#include "components/imgweld/description.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "imgweld: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The character set is all the builder takes from the locale (names in
  // the station's code page); the other categories would cost a read of
  // their files at every start.
  std::setlocale(LC_CTYPE, "");
  if (argc < 2 || argc > 3) return Fail(1, "usage: imgweld DESCRIPTION [SECOND]");
  const std::string descriptionPath = plat::NativePath(argv[1]);
  std::string text;
  if (!plat::ReadWholeFile(descriptionPath, text, 1 << 20)) {
    return Fail(1, "cannot read the description \"" + descriptionPath + "\"");
  }
  imgweld::Description description;
  std::string why;
  if (!imgweld::ParseDescription(text, description, why)) return Fail(1, why);

  fat::Layout layout;
  if (!fat::PlanLayout(description.size, description.type, layout, why)) {
    return Fail(1, "cannot make the volume: " + why);
  }
  fat::Node tree;
  tree.isDirectory = true;
  for (const std::string& root : description.roots) {
    fat::Node part;
    if (!fat::ReadLocalTree(root, part, why)) return Fail(3, why);
    for (fat::Node& child : part.children) tree.children.push_back(std::move(child));
  }
  fat::BuildOptions options;
  options.clock = fat::ClockFromEnvironment();
  const int result = fat::WriteImageFile(description.imagePath, layout, options, tree, why);
  if (result == fat::kBuildBadInput || result == fat::kBuildNoSpace) {
    return Fail(2, "\"" + description.imagePath + "\" was left as it was: " + why);
  }
  if (result != fat::kBuildOk)
    return Fail(3, "\"" + description.imagePath + "\" was left as it was: " + why);
  return 0;
}
