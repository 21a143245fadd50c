// A small child program for the process tests. The first argument picks what
// it does:
//   args ...      writes each further argument as "<length>:<bytes>\n"
//   exit N        exits with code N
//   cat           copies standard input to standard output, then writes
//                 "eof\n" to standard error and exits 0
//   lines N       writes N numbered lines to stdout and "err N" to stderr
//   fds           writes the open descriptors other than 0, 1, 2 (one a line)
//   cwd           writes the working folder
//   env NAME      writes the value of NAME
//   sleep         sleeps until it is ended
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%zu:%s\n", std::strlen(argv[i]), argv[i]);
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "cat") {
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0) {
      if (write(1, buf, static_cast<size_t>(n)) != n) return 1;
    }
    std::fputs("eof\n", stderr);
    return 0;
  }
  if (mode == "lines" && argc > 2) {
    int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) std::printf("line %d\n", i);
    std::fprintf(stderr, "err %d\n", n);
    return 0;
  }
  if (mode == "fds") {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return 2;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) std::printf("%d\n", fd);
    }
    closedir(d);
    return 0;
  }
  if (mode == "cwd") {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return 2;
    std::printf("%s\n", buf);
    return 0;
  }
  if (mode == "env" && argc > 2) {
    const char* v = std::getenv(argv[2]);
    std::printf("%s\n", v ? v : "(unset)");
    return 0;
  }
  if (mode == "sleep") {
    for (;;) pause();
  }
  return 64;
}
