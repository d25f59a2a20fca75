// A library someone left in the working folder under a module's name: on being loaded it leaves
// a mark in TAVIK_PLANTED_MARK, which the program must never let happen.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
  const char* mark = std::getenv("TAVIK_PLANTED_MARK");
  if (mark == nullptr) return;
  if (std::FILE* file = std::fopen(mark, "a")) {
    std::fputs("the planted module ran\n", file);
    std::fclose(file);
  }
}

}  // namespace
