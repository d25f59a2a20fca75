// Writes what the build records of the modules for the program to check at run time: the digest
// of each module's loaded bytes, as a C++ source the program is linked with. Run after the
// modules are linked, so the program always holds the digests of the modules built with it.
//
//   module-digest OUTPUT.cpp NAME MODULE [NAME MODULE]...
#include <cstdio>
#include <fstream>
#include <span>
#include <string>

#include "sound/module_file_check.h"

int main(int argc, char* argv[]) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 4 || args.size() % 2 != 0) {
    std::fprintf(stderr, "usage: module-digest OUTPUT.cpp NAME MODULE [NAME MODULE]...\n");
    return 2;
  }
  std::string source =
      "// Written by module-digest (tools/module_digest.cpp) from the modules just built.\n"
      "#include \"app/module_digests.h\"\n\nnamespace tavik::app {\n\n";
  for (std::size_t i = 2; i < args.size(); i += 2) {
    const auto digest = tavik::sound::ModuleContentDigest(args[i + 1]);
    if (!digest) {
      std::fprintf(stderr, "module-digest: %s: %s\n", args[i + 1], digest.reason().c_str());
      return 1;
    }
    source += "// " + std::string(args[i + 1]) + "\nconst sound::ModuleDigest " + args[i] + "{";
    for (std::size_t byte = 0; byte < digest->size(); ++byte) {
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), "%s0x%02x", byte == 0 ? "" : ", ", (*digest)[byte]);
      source += hex.data();
    }
    source += "};\n";
  }
  source += "\n}  // namespace tavik::app\n";
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "module-digest: cannot write %s\n", args[1]);
    return 1;
  }
  return 0;
}
