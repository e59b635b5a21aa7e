/* The floor of a whole short call: the least a door can do for the call the bench
 * plays (a message line typed, ENTER twice, S to save, N to the download) with the
 * door's guarantees for the files. It reads the control file and the drop file once,
 * echoes each key with one write, writes both bulletins aside, fsyncs them and renames
 * them over the old ones only once both are written, and appends the record to the
 * log in one write under an open-file-description lock (the header first when the log
 * is empty). Its line is standard input and output. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_files.h"

static void Send(const char* text) {
  if (write(1, text, strlen(text)) < 0) _exit(0);
}

/* Writes the text to ".NAME.<pid>.tmp" beside NAME, durably; its name in temporary. */
static void WriteAside(const char* name, const char* text, char* temporary, size_t size) {
  snprintf(temporary, size, ".%s.%d.tmp", name, (int)getpid());
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 || write(fd, text, strlen(text)) < 0 || fsync(fd) != 0 || close(fd) != 0) _exit(4);
}

static void SaveBulletins(const char* message) {
  char ansi[512], plain[512], ansiAside[64], plainAside[64];
  snprintf(ansi, sizeof ansi, "\f\x1b[1;37mA logoff message\r\n\x1b[1;36m%s\r\n", message);
  snprintf(plain, sizeof plain, "\fA logoff message\r\n%s\r\n", message);
  WriteAside("ANSI.BUL", ansi, ansiAside, sizeof ansiAside);
  WriteAside("PLAIN.BUL", plain, plainAside, sizeof plainAside);
  if (rename(ansiAside, "ANSI.BUL") != 0 || rename(plainAside, "PLAIN.BUL") != 0) _exit(5);
}

static void AppendRecord(const char* message) {
  const int fd = open("Quorlin.Log", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  struct stat status;
  if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &lock) != 0 || fstat(fd, &status) != 0) _exit(6);
  char record[512];
  snprintf(record, sizeof record, "%s*** A logoff message\r\n%s\r\n",
           status.st_size == 0 ? "User Activity Log\r\n" : "", message);
  if (write(fd, record, strlen(record)) < 0 || close(fd) != 0) _exit(7);
}

int main(void) {
  char message[128];
  size_t length = 0;
  int enters = 0;
  ReadOnce("Quorlin.Ctl");
  ReadOnce("DORINFO1.DEF");
  Send("\fFloor door\r\n 1: ");
  for (;;) {
    char key;
    if (read(0, &key, 1) <= 0) return 0; /* the caller hung up */
    if (enters < 2 && key == '\r') {
      Send(++enters == 1 ? "\r\n 2: " : "\r\n\r\n<S>ave Message  <Q>uit: ");
    } else if (enters < 2) {
      if (length < sizeof message - 1) message[length++] = key;
      if (write(1, &key, 1) < 0) return 0;
    } else if (key == 's' || key == 'S') {
      message[length] = '\0';
      SaveBulletins(message);
      Send(" Done!\r\nWould you like to download the user activity log? (Y/n): ");
    } else if (key == 'n' || key == 'N') {
      AppendRecord(message);
      Send("\r\nThanks for leaving your words\r\n");
      return 0;
    }
  }
}
