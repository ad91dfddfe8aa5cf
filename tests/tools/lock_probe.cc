// A second process for the lock tests.
//   lock_probe PATH              exit 0 when the directory (or file) PATH could be locked (then
//                                released), 1 when another process holds it, 2 on any other error
//   lock_probe PATH hold READY   takes the lock, creates READY, and waits until it is killed
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "hold") == 0)) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 2;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? 1 : 2;
  if (argc == 2) return 0;
  int ready = open(argv[3], O_WRONLY | O_CREAT, 0666);
  if (ready < 0) return 2;
  close(ready);
  for (;;) pause();
}
