/* peak_rss OUTPUT PROGRAM [ARGUMENT...]: runs the program in this process's
 * working directory with its standard streams, waits for it, and writes
 * "EXIT SIGNAL PEAK_KIB" to OUTPUT: its exit status (-1 if a signal ended it),
 * the signal (0 if none) and its peak resident memory as wait4 reports it.
 *
 * A child's peak counts the memory of the process image it was forked from,
 * so a test program that measured its children directly would measure itself.
 * This one is small and static, and built without sanitizers, so that the
 * peak it reports is the program's own. */
#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: peak_rss OUTPUT PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    perror("peak_rss: fork");
    return 2;
  }
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(126);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("peak_rss: wait4");
      return 2;
    }
  }
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) {
    perror(argv[1]);
    return 2;
  }
  fprintf(out, "%d %d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
          usage.ru_maxrss);
  return fclose(out) == 0 ? 0 : 2;
}
