/* The floor the benchmark measures the door against: the least a door can do on
 * the same line. It reads the control file and the drop file once, finds its line
 * as the door does (FOSSIL_COM1 unset or "stdio", "fd:N", or a device path), writes
 * a greeting, then reads each key with one blocking read and writes its echo with
 * one write ("\b \b" for a backspace), until the caller hangs up. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "floor_files.h"

static void OpenLine(int* in, int* out) {
  const char* setting = getenv("FOSSIL_COM1");
  *in = 0;
  *out = 1;
  if (setting == NULL || strcmp(setting, "stdio") == 0) return;
  if (strncmp(setting, "fd:", 3) == 0) {
    *in = *out = atoi(setting + 3);
    return;
  }
  *in = *out = open(setting, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*in < 0) _exit(3);
  struct termios modes;
  if (tcgetattr(*in, &modes) == 0) {
    cfmakeraw(&modes);
    tcsetattr(*in, TCSANOW, &modes);
  }
}

int main(void) {
  static const char greeting[] = "Floor door\r\n 1: ";
  int in = 0, out = 1;
  ReadOnce("Quorlin.Ctl");
  ReadOnce("DORINFO1.DEF");
  OpenLine(&in, &out);
  if (write(out, greeting, sizeof greeting - 1) < 0) return 1;
  for (;;) {
    char key;
    const ssize_t count = read(in, &key, 1);
    if (count <= 0) return 0;  /* the caller hung up */
    if (key == '\b' || key == 127) {
      if (write(out, "\b \b", 3) < 0) return 0;
    } else if (write(out, &key, 1) < 0) {
      return 0;
    }
  }
}
