// Saves one of the application's files over and over, for the kill tests:
//   vessmark_save_loop KIND FOLDER [COUNT]
// writes records 0, 1, 0, 1, ... of KIND (saved_records.h) into the
// configuration folder FOLDER, COUNT saves (none given: until killed).
// Prints "saving" once the first save is done, "saved N" at the end of a
// counted run; exits 1 when a save fails.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "saved_records.h"

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const auto* file = vessmark::saved_files::saved_file(argv[1]);
  if (!file) return 64;
  long count = argc > 3 ? std::atol(argv[3]) : -1;
  for (long i = 0; count < 0 || i < count; ++i) {
    auto saved = file->save(argv[2], static_cast<int>(i % 2));
    if (!saved.ok()) {
      std::fprintf(stderr, "%s\n", saved.error().message().c_str());
      return 1;
    }
    if (i == 0) {
      std::fputs("saving\n", stdout);
      std::fflush(stdout);
    }
  }
  std::printf("saved %ld\n", count);
  return 0;
}
